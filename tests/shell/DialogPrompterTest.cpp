// The program's own prompter: Qt's message box and file dialog, answered here as a user would.
#include "ShellFixture.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace sorvane::test {
namespace {

template <class Dialog>
Dialog* openDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<Dialog*>(widget); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

// Runs `answer` on the dialog once it is shown, from inside the modal loop that shows it.
template <class Dialog>
void whenShown(std::function<void(Dialog&)> answer) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        if (Dialog* dialog = openDialog<Dialog>()) {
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
        for (QAbstractButton* button : box.buttons())
            if (button->text() == "Discard") button->click();
    });
    EXPECT_EQ(dialogs->alert(request), 1);
    std::vector<std::string> given = request.buttons;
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
    whenShown<QDialog>([](QDialog& dialog) {
        auto* field = dialog.findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), "Gate 3");
        EXPECT_EQ(field->selectedText(), "Gate 3") << "the whole default is selected, so typing replaces it";
        EXPECT_EQ(field->width(), 220);
        QTest::keyClicks(field, "CD4+");
        QTest::keyClick(field, Qt::Key_Return);
    });
    EXPECT_EQ(dialogs->promptText(request), std::optional<std::string>("CD4+"));

    whenShown<QDialog>([](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
    EXPECT_EQ(dialogs->promptText(request), std::nullopt) << "Escape cancels";

    whenShown<QDialog>([](QDialog& dialog) {
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text().toStdString() == kestrilo::Loc("キャンセル")) button->click();
    });
    EXPECT_EQ(dialogs->promptText(request), std::nullopt) << "the second button cancels";
}

TEST(DialogPrompter, PanelsFilterBothLetterCasesAndReturnTheChosenFiles) {
    kestrilo::testing::TempDir dir;
    writeSample(dir / "upper.FCS");
    const std::shared_ptr<Prompter> dialogs = makeDialogPrompter(false);

    PanelRequest open;
    open.kind = PanelKind::openFiles;
    open.extensions = {"fcs"};
    open.directory = dir.path();
    std::optional<std::vector<std::filesystem::path>> chosen;
    dialogs->beginPanel(open, [&chosen](std::vector<std::filesystem::path> files) { chosen = std::move(files); });
    QFileDialog* dialog = openDialog<QFileDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->nameFilters(), QStringList{"*.fcs *.FCS"});
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_FALSE(chosen) << "the panel does not block";
    dialog->selectFile("upper.FCS");
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, as the Open button does
    ASSERT_TRUE(QTest::qWaitFor([&chosen] { return chosen.has_value(); }, 3000));
    EXPECT_EQ(*chosen, std::vector<std::filesystem::path>{dir / "upper.FCS"});

    PanelRequest save;
    save.kind = PanelKind::save;
    save.extensions = {"sor"};
    save.directory = dir.path();
    save.proposedName = "flow_layout.sor";
    whenShown<QFileDialog>([](QFileDialog& panel) {
        EXPECT_EQ(panel.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(panel.defaultSuffix(), "sor");
        static_cast<QDialog&>(panel).accept();
    });
    EXPECT_EQ(dialogs->runPanel(save), std::vector<std::filesystem::path>{dir / "flow_layout.sor"});

    whenShown<QFileDialog>([](QFileDialog& panel) { panel.reject(); });
    EXPECT_TRUE(dialogs->runPanel(save).empty());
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
    EXPECT_EQ(dialog->nameFilters(),
              (QStringList{"FCS files (*.fcs *.FCS)", QString::fromStdString(kestrilo::Loc("すべてのファイル")) + " (*)"}));
    dialog->selectNameFilter(dialog->nameFilters().back());
    dialog->selectFile("run.B08");
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(QTest::qWaitFor([&chosen] { return chosen.has_value(); }, 3000));
    EXPECT_EQ(*chosen, std::vector<std::filesystem::path>{dir / "run.B08"});
}

}  // namespace
}  // namespace sorvane::test
