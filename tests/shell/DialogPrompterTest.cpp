// The program's own prompter: Qt's message box and file dialog, answered here as a user would.
#include "ShellFixture.h"

#include <QAbstractButton>
#include <QAbstractFileIconProvider>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <fstream>

namespace sorvane::test {
namespace {

// Answers real Qt dialogs from the thread that shows them. alert, promptText and runPanel return
// only once their dialog is closed, so a test arms its answer with whenShown before making the
// call, and the answer runs inside the dialog's own event loop. beginPanel returns at once, so
// there the test fetches the open panel with openDialog, works it directly and, where it needs the
// result, waits for the callback. The tests about unwritable folders go through savePanelAnswered,
// which also records the message boxes raised on the way, and canMakeFileIn tells them what the
// folder really permits.
template <class Dialog>
Dialog* openDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<Dialog*>(widget); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

// Runs `answer` on the dialog once it is shown, from inside the modal loop that shows it.
template <class Dialog>
void whenShown(std::function<void(Dialog&)> answer) {
    // The timer has no parent and ends itself in its handler, so one call answers one dialog. Arm
    // it again before each further blocking call.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        if (Dialog* dialog = openDialog<Dialog>()) {
            // Stopped before the answer runs, because an answer may raise another dialog with its
            // own event loop, where a further tick would answer a second time. deleteLater, not
            // delete, since the timer is still emitting the signal that runs this lambda.
            timer->stop();
            timer->deleteLater();
            answer(*dialog);
        }
    });
    timer->start(20);
}

TEST(DialogPrompter, AlertAnswersTheIndexOfTheButtonInTheOrderGiven) {
    const std::shared_ptr<Prompter> dialogs = makeDialogPrompter(false);
    AlertRequest request;
    request.message = "Quit?";
    request.informative = "Two sessions";
    request.buttons = {"Save", "Discard", kestrilo::Loc("キャンセル")};
    std::vector<std::string> shown;
    whenShown<QMessageBox>([&shown](QMessageBox& box) {
        for (QAbstractButton* button : box.buttons()) shown.push_back(button->text().toStdString());
        EXPECT_EQ(box.defaultButton()->text(), "Save");
        EXPECT_EQ(box.text(), "Quit?");
        // "Discard" is at index 1 of the request, so alert must return 1 wherever the box places
        // that button.
        for (QAbstractButton* button : box.buttons())
            if (button->text() == "Discard") button->click();
    });
    EXPECT_EQ(dialogs->alert(request), 1);
    std::vector<std::string> given = request.buttons;
    // QMessageBox lists its buttons by its own layout rather than in the order they were added, so
    // the titles are compared as sorted lists. The returned index is what proves the order.
    std::sort(shown.begin(), shown.end());
    std::sort(given.begin(), given.end());
    EXPECT_EQ(shown, given);

    whenShown<QMessageBox>([](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); });
    EXPECT_EQ(dialogs->alert(request), 2) << "Escape is the cancel button";
}

TEST(DialogPrompter, TextPromptReturnsTheTypedTextUnlessCancelled) {
    const std::shared_ptr<Prompter> dialogs = makeDialogPrompter(false);
    TextPromptRequest request;
    request.message = "Name?";
    request.text = "Gate 3";
    request.buttons = {"OK", kestrilo::Loc("キャンセル")};
    // QDialog matches any dialog class, message boxes and file panels included, so this relies on
    // no other dialog being visible.
    whenShown<QDialog>([](QDialog& dialog) {
        auto* field = dialog.findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), "Gate 3");
        EXPECT_EQ(field->selectedText(), "Gate 3") << "the whole default is selected, so typing replaces it";
        EXPECT_EQ(field->width(), 220);
        // Typing over the selection gives "CD4+"; had the default not been selected, the result
        // would still contain "Gate 3".
        QTest::keyClicks(field, "CD4+");
        QTest::keyClick(field, Qt::Key_Return);
    });
    EXPECT_EQ(dialogs->promptText(request), std::optional<std::string>("CD4+"));

    whenShown<QDialog>([](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
    EXPECT_EQ(dialogs->promptText(request), std::nullopt) << "Escape cancels";

    whenShown<QDialog>([](QDialog& dialog) {
        // The title is compared in its localised form, the same Loc result that went into the
        // request.
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text().toStdString() == kestrilo::Loc("キャンセル")) button->click();
    });
    EXPECT_EQ(dialogs->promptText(request), std::nullopt) << "the second button cancels";
}

TEST(DialogPrompter, PanelsFilterBothLetterCasesAndReturnTheChosenFiles) {
    kestrilo::testing::TempDir dir;
    // The upper-case extension matters on a case-sensitive file system, where a lone *.fcs pattern
    // need not match it.
    writeSample(dir / "upper.FCS");
    const std::shared_ptr<Prompter> dialogs = makeDialogPrompter(false);

    PanelRequest open;
    open.kind = PanelKind::openFiles;
    open.extensions = {"fcs"};
    open.directory = dir.path();
    // The optional tells "callback not yet run" from "run with no files", which an empty vector
    // alone could not.
    std::optional<std::vector<std::filesystem::path>> chosen;
    dialogs->beginPanel(open, [&chosen](std::vector<std::filesystem::path> files) { chosen = std::move(files); });
    QFileDialog* dialog = openDialog<QFileDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->nameFilters(), QStringList{"*.fcs *.FCS"});
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_FALSE(chosen) << "the panel does not block";
    dialog->selectFile("upper.FCS");
    // The cast is needed because accept is protected in QFileDialog but public in QDialog; being
    // virtual, it still runs the file dialog's override.
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, as the Open button does
    ASSERT_TRUE(QTest::qWaitFor([&chosen] { return chosen.has_value(); }, 3000));
    EXPECT_EQ(*chosen, std::vector<std::filesystem::path>{dir / "upper.FCS"});

    PanelRequest save;
    save.kind = PanelKind::save;
    save.extensions = {"sor"};
    save.directory = dir.path();
    save.proposedName = "flow_layout.sor";
    // Nothing is selected or typed here: accepting straight away must return the folder joined
    // with proposedName.
    whenShown<QFileDialog>([](QFileDialog& panel) {
        EXPECT_EQ(panel.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(panel.defaultSuffix(), "sor");
        static_cast<QDialog&>(panel).accept();
    });
    EXPECT_EQ(dialogs->runPanel(save), std::vector<std::filesystem::path>{dir / "flow_layout.sor"});

    // A cancelled panel yields an empty list from runPanel, not an error.
    whenShown<QFileDialog>([](QFileDialog& panel) { panel.reject(); });
    EXPECT_TRUE(dialogs->runPanel(save).empty());
}

TEST(DialogPrompter, PanelsTellKindsOfFilesByNameWithoutReadingThem) {
    // Reading each listed file's first bytes on the GUI thread held the window while a big folder was listed.
    kestrilo::testing::TempDir dir;
    // A PDF header under a name without an extension: a type found by content would mention PDF,
    // one found by name cannot.
    std::ofstream(dir / "chart") << "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< >>\nendobj\n";
    std::ofstream(dir / "figure.pptx") << "PK";
    std::filesystem::create_directory(dir / "old");
    const std::shared_ptr<Prompter> dialogs = makeDialogPrompter(false);
    PanelRequest open;
    open.kind = PanelKind::openFiles;
    open.directory = dir.path();
    dialogs->beginPanel(open, [](std::vector<std::filesystem::path>) {});
    QFileDialog* dialog = openDialog<QFileDialog>();
    ASSERT_NE(dialog, nullptr);
    const QAbstractFileIconProvider* types = dialog->iconProvider();
    ASSERT_NE(types, nullptr);
    // Asks the panel's own icon provider, which supplies the type text for the files it lists.
    const auto type = [&](const char* name) { return types->type(QFileInfo(QString::fromStdString((dir / name).string()))); };
    EXPECT_FALSE(type("chart").contains("PDF", Qt::CaseInsensitive)) << "the file's content was read: " << type("chart").toStdString();
    EXPECT_EQ(type("figure.pptx").toStdString(), "PPTX");
    EXPECT_FALSE(type("old").isEmpty()) << "a folder is named as one";
    dialog->reject();
}

// The save panel accepted on `name` in the folder; every message box shown meanwhile answered with
// "置き換える" when it offers it, else its only button. Returns what the panel chose and the boxes' texts.
std::pair<std::vector<std::filesystem::path>, std::vector<std::string>> savePanelAnswered(Prompter& dialogs,
                                                                                        const std::filesystem::path& folder,
                                                                                        const std::string& name) {
    PanelRequest save;
    save.kind = PanelKind::save;
    save.extensions = {"pdf"};
    save.directory = folder;
    save.proposedName = name;
    std::vector<std::string> boxes;
    // Keeps ticking, unlike whenShown, because one save may raise several boxes. It lives on the
    // stack, so it stops answering when this function returns.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&boxes] {
        QMessageBox* box = openDialog<QMessageBox>();
        if (!box) return;
        // The text is taken before the click, since the click closes the box.
        boxes.push_back(box->text().toStdString());
        // value(0) gives null for an empty list, hence the check before the click.
        QAbstractButton* press = box->buttons().value(0);
        for (QAbstractButton* button : box->buttons())
            if (button->text().toStdString() == kestrilo::Loc("置き換える")) press = button;
        if (press) press->click();
    });
    answerer.start(20);
    whenShown<QFileDialog>([](QFileDialog& panel) { static_cast<QDialog&>(panel).accept(); });
    std::vector<std::filesystem::path> chosen = dialogs.runPanel(save);
    return {std::move(chosen), std::move(boxes)};
}

// Whether the folder takes a new file, found the way a user would: by making one there.
bool canMakeFileIn(const std::filesystem::path& folder) {
    const std::filesystem::path probe = folder / "probe";
    // The temporary stream is closed at the end of this statement, before the probe is removed.
    const bool made = static_cast<bool>(std::ofstream(probe));
    // Removing a probe that was never made returns false and does not throw.
    std::filesystem::remove(probe);
    return made;
}

// Replacing a file that can be written, in a folder that cannot: the folder is named before the
// replace question, which is then not asked. Root writes where permission bits say no, so the folder
// is locked by a flag that stops root too.
TEST(DialogPrompter, AFolderThatCannotBeWrittenIsSaidBeforeTheReplaceQuestion) {
    kestrilo::testing::TempDir dir;
    const std::filesystem::path locked = dir / "locked";
    std::filesystem::create_directory(locked);
    // Written before the lock, as an immutable folder takes no new entries.
    kestrilo::testing::writeFileText(locked / "figure.pdf", "%PDF-1.4 old");
    if (std::system(("chattr +i '" + locked.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "chattr +i is not available here (it needs CAP_LINUX_IMMUTABLE and a filesystem that keeps the flag)";
    // A shared_ptr runs its deleter even for a null pointer, so this clears the flag on every way
    // out, a failed ASSERT included. Declared after dir, it is destroyed first, while the folder
    // still exists.
    const std::shared_ptr<void> unlock(nullptr, [&locked](void*) { std::system(("chattr -i '" + locked.string() + "'").c_str()); });
    ASSERT_FALSE(canMakeFileIn(locked));
    // Opened for appending so that the check leaves the old content in place. The flag on the
    // folder stops changes to its entries, not to the data of a file in it.
    ASSERT_TRUE(static_cast<bool>(std::ofstream(locked / "figure.pdf", std::ios::app))) << "the file itself can be written";
    const std::shared_ptr<Prompter> dialogs = makeDialogPrompter(false);
    const auto [chosen, boxes] = savePanelAnswered(*dialogs, locked, "figure.pdf");
    EXPECT_TRUE(chosen.empty()) << "the save does not go on";
    // Comparing the whole list also proves that no replace question followed. The message carries
    // the folder's last name, not its path.
    EXPECT_EQ(boxes, std::vector<std::string>{kestrilo::LocF("フォルダ「%@」には書き込めません", {"locked"})});
}

// Permission bits alone decide nothing: a folder whose bits forbid writing, which this user may write
// all the same (root), asks to replace; one this user may not write is named instead.
TEST(DialogPrompter, APermissionBitsOnlyFolderIsJudgedByWhatCanBeWrittenThere) {
    kestrilo::testing::TempDir dir;
    const std::filesystem::path folder = dir / "bits";
    std::filesystem::create_directory(folder);
    kestrilo::testing::writeFileText(folder / "figure.pdf", "%PDF-1.4 old");
    // Replaces the whole mode with read and search for owner and group, so nobody keeps a write
    // bit.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                             std::filesystem::perms::group_read | std::filesystem::perms::group_exec);
    const std::shared_ptr<void> restore(nullptr, [&folder](void*) {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    });
    // Measured after the bits change, and it picks the expected outcome: true for root, false for
    // an ordinary owner.
    const bool writable = canMakeFileIn(folder);
    const std::shared_ptr<Prompter> dialogs = makeDialogPrompter(false);
    const auto [chosen, boxes] = savePanelAnswered(*dialogs, folder, "figure.pdf");
    if (writable) {
        EXPECT_EQ(chosen, std::vector<std::filesystem::path>{folder / "figure.pdf"});
        // One box, the replace question, which savePanelAnswered agreed to; that is why the
        // existing file comes back as the choice.
        EXPECT_EQ(boxes, std::vector<std::string>{kestrilo::LocF("「%@」はすでに存在します。置き換えますか?", {"figure.pdf"})});
    } else {
        EXPECT_TRUE(chosen.empty());
        EXPECT_EQ(boxes, std::vector<std::string>{kestrilo::LocF("フォルダ「%@」には書き込めません", {"bits"})});
    }
}

TEST(DialogPrompter, AnFcsPanelOffersAllFilesBesideItsNamedFilter) {
    kestrilo::testing::TempDir dir;
    writeSample(dir / "run.B08");  // an FCS 2.0 file as instruments name them
    const std::shared_ptr<Prompter> dialogs = makeDialogPrompter(false);
    PanelRequest open;
    open.kind = PanelKind::openFiles;
    open.title = "Import FCS Files";
    open.extensions = {"fcs"};
    open.filterName = "FCS files";
    open.offerAllFiles = true;
    open.directory = dir.path();
    std::optional<std::vector<std::filesystem::path>> chosen;
    dialogs->beginPanel(open, [&chosen](std::vector<std::filesystem::path> files) { chosen = std::move(files); });
    QFileDialog* dialog = openDialog<QFileDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Import FCS Files");
    // With filterName set, the patterns go in brackets after the name; without it, as in the
    // earlier open panel, the filter is the bare "*.fcs *.FCS".
    EXPECT_EQ(dialog->nameFilters(),
              (QStringList{"FCS files (*.fcs *.FCS)", QString::fromStdString(kestrilo::Loc("すべてのファイル")) + " (*)"}));
    // The filter is switched first because run.B08 matches neither FCS pattern; the all-files
    // entry is the last one.
    dialog->selectNameFilter(dialog->nameFilters().back());
    dialog->selectFile("run.B08");
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(QTest::qWaitFor([&chosen] { return chosen.has_value(); }, 3000));
    EXPECT_EQ(*chosen, std::vector<std::filesystem::path>{dir / "run.B08"});
}

}  // namespace
}  // namespace sorvane::test
