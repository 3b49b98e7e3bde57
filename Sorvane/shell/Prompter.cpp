/*
 * Puts the application's questions to the user, or to a script that answers in the user's place.
 * Callers reach one shared prompter through prompter(), which builds the dialog-based one on first
 * use unless setPrompter has supplied another. The dialog version shows Qt dialogs and sends save
 * panels through a folder check and an overwrite question before it hands back a path. The
 * scripted version logs a request first and then looks at the front of its answer queue, so
 * answers have to be queued in the order the questions will come.
 */
#include "shell/Prompter.h"

#include "sample_data/Localization.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace sorvane {
namespace {

// Returned by reference so that setPrompter can swap the pointer and prompter() can fill it in. It
// starts out null.
std::shared_ptr<Prompter>& currentPrompter() {
    static std::shared_ptr<Prompter> instance;
    return instance;
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Qt's dialog filters match letter case exactly here, so each extension is offered in both cases.
QString nameFilter(const std::vector<std::string>& extensions) {
    QStringList patterns;
    for (const std::string& ext : extensions) {
        const QString e = qs(ext);
        patterns << "*." + e.toLower() << "*." + e.toUpper();
    }
    // An extension without letters gives the same pattern twice: {"csv", "001"} becomes "*.csv
    // *.CSV *.001".
    patterns.removeDuplicates();
    return patterns.join(' ');
}

// Whether a file can be made in the folder, found by making one: permission bits say nothing of a
// read-only mount, an immutable folder or what root may do. An unnamed file where the filesystem
// offers one, so nothing shows in the folder even for a moment.
bool folderTakesNewFiles(const std::filesystem::path& folder) {
    // Reads errno at the moment it is called, so it has to run straight after the failed open,
    // before another call can change the value.
    const auto refused = [] { return errno == EACCES || errno == EPERM || errno == EROFS; };
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // A refusal settles the question. Other errors, such as a filesystem without O_TMPFILE, lead
    // on to the probe with a name.
    if (refused()) return false;
    // The process id keeps two running copies apart, and O_EXCL refuses a name already present, so
    // the unlink below removes only a file made here.
    const std::filesystem::path probe = folder / (".write-test-" + std::to_string(::getpid()));
    fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return !refused();  // any other failure is the save's to report, naming the file
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// The file panel's kinds of files by their names alone: Qt's own opens each listed file and reads its
// first bytes on the GUI thread, which holds the window for a turn whenever a folder of hundreds of
// files is listed (as typing a path lists each folder on the way).
class NameTypedFiles final : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override {
        // Folders and other entries that are not regular files keep Qt's own description.
        if (!info.isFile()) return QFileIconProvider::type(info);
        return info.suffix().toUpper();
    }
};

class DialogPrompter final : public Prompter {
public:
    explicit DialogPrompter(bool nativeDialogs) : native_(nativeDialogs) {}

    int alert(const AlertRequest& request) override {
        QMessageBox box;
        box.setIcon(request.style == AlertStyle::critical  ? QMessageBox::Critical
                    : request.style == AlertStyle::warning ? QMessageBox::Warning
                                                           : QMessageBox::Information);
        box.setText(qs(request.message));
        box.setInformativeText(qs(request.informative));
        box.setWindowModality(Qt::ApplicationModal);
        std::vector<QAbstractButton*> buttons;
        // With no buttons given, a lone "OK" stands at index 0, and Qt lets Escape press a message
        // box's only button, so closing it also yields 0.
        const std::vector<std::string> titles = request.buttons.empty() ? std::vector<std::string>{"OK"} : request.buttons;
        // Cancel is recognised by its localized title alone, so callers have to pass exactly this
        // text for Escape to work as cancel.
        const std::string cancel = kestrilo::Loc("キャンセル");
        for (size_t i = 0; i < titles.size(); ++i) {
            // Titles for save, discard and cancel get the accept, destructive and reject roles.
            // The cancel test comes first, so a cancel title at index 0 is still a reject button.
            const QMessageBox::ButtonRole role = titles[i] == cancel ? QMessageBox::RejectRole
                                                 : i == 0            ? QMessageBox::AcceptRole
                                                                     : QMessageBox::DestructiveRole;
            QPushButton* button = box.addButton(qs(titles[i]), role);
            // Qt may lay the buttons out by role in another order. This list keeps the request's
            // order, which the returned index refers to.
            buttons.push_back(button);
            if (i == 0) box.setDefaultButton(button);
            if (titles[i] == cancel) box.setEscapeButton(button);
        }
        box.exec();
        for (size_t i = 0; i < buttons.size(); ++i)
            if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
        return -1;
    }

    std::optional<std::string> promptText(const TextPromptRequest& request) override {
        QDialog dialog;
        dialog.setWindowModality(Qt::ApplicationModal);
        auto* layout = new QVBoxLayout(&dialog);
        auto* message = new QLabel(qs(request.message), &dialog);
        message->setWordWrap(true);
        layout->addWidget(message);
        if (!request.informative.empty()) {
            auto* informative = new QLabel(qs(request.informative), &dialog);
            informative->setWordWrap(true);
            layout->addWidget(informative);
        }
        auto* field = new QLineEdit(qs(request.text), &dialog);
        field->setFixedWidth(request.fieldWidth);
        layout->addWidget(field);
        auto* box = new QDialogButtonBox(&dialog);
        const std::vector<std::string> titles =
            request.buttons.empty() ? std::vector<std::string>{"OK", kestrilo::Loc("キャンセル")} : request.buttons;
        // Set in the loop's first pass. The titles are never empty here, so it is not null once
        // the dialog runs.
        QPushButton* accept = nullptr;
        for (size_t i = 0; i < titles.size(); ++i) {
            QPushButton* button =
                box->addButton(qs(titles[i]), i == 0 ? QDialogButtonBox::AcceptRole : QDialogButtonBox::RejectRole);
            if (i == 0) {
                accept = button;
                button->setDefault(true);
            }
        }
        // Stays null when the dialog ends without a button, as with Escape.
        QAbstractButton* clicked = nullptr;
        // The box's accepted and rejected signals are not connected, so this handler is what makes
        // a button close the dialog. It captures locals by reference, which holds because exec()
        // returns before they go out of scope.
        QObject::connect(box, &QDialogButtonBox::clicked, &dialog, [&](QAbstractButton* b) {
            clicked = b;
            if (b == accept) dialog.accept();
            else dialog.reject();
        });
        layout->addWidget(box);
        field->selectAll();
        field->setFocus();
        // Return in the field presses the default button, Escape rejects.
        if (dialog.exec() != QDialog::Accepted || (clicked && clicked != accept)) return std::nullopt;
        // An empty field gives an empty string, which is a different answer from none.
        return field->text().toStdString();
    }

    std::vector<std::filesystem::path> runPanel(const PanelRequest& request) override {
        QFileDialog dialog;
        configure(dialog, request);
        dialog.setWindowModality(Qt::ApplicationModal);
        if (dialog.exec() != QDialog::Accepted) return {};
        return request.kind == PanelKind::save ? confirmedSave(chosen(dialog)) : chosen(dialog);
    }

    void beginPanel(const PanelRequest& request, PanelCompletion done) override {
        auto* dialog = new QFileDialog;
        // The dialog outlives this call, so Qt deletes it once it has closed.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        configure(*dialog, request);
        dialog->setWindowModality(Qt::ApplicationModal);
        // Copied out now because the request may be gone by the time the panel finishes.
        const bool save = request.kind == PanelKind::save;
        // Runs for acceptance and cancellation alike. For a save, the overwrite question is asked
        // in here, before done is called. The prompter is held as a plain pointer, so it must stay
        // alive until the panel ends.
        QObject::connect(dialog, &QDialog::finished, dialog, [this, dialog, save, done = std::move(done)](int result) {
            if (result != QDialog::Accepted) return done({});
            done(save ? confirmedSave(chosen(*dialog)) : chosen(*dialog));
        });
        dialog->open();
    }

    void beep() override { QApplication::beep(); }

private:
    void configure(QFileDialog& dialog, const PanelRequest& request) const {
        // Set before the other properties, as Qt asks for this option.
        if (!native_) dialog.setOption(QFileDialog::DontUseNativeDialog);
        // QFileDialog does not take ownership of its icon provider, so one static object serves
        // all the dialogs and outlives them.
        static NameTypedFiles types;
        dialog.setIconProvider(&types);
        // Qt's dialog has no message field: the message becomes the title when there is no title.
        dialog.setWindowTitle(qs(request.title.empty() ? request.message : request.title));
        if (request.directory) dialog.setDirectory(QString::fromStdString(request.directory->string()));
        if (!request.extensions.empty()) {
            QStringList filters;
            // With filterName "Table" and the extension "csv", the filter reads "Table (*.csv
            // *.CSV)"; without a name it is the patterns alone.
            const QString patterns = nameFilter(request.extensions);
            filters << (request.filterName.empty() ? patterns : qs(request.filterName) + " (" + patterns + ")");
            // Files are told apart by their content, so one named otherwise can still be chosen.
            if (request.offerAllFiles) filters << qs(kestrilo::Loc("すべてのファイル")) + " (*)";
            dialog.setNameFilters(filters);
        }
        switch (request.kind) {
        case PanelKind::openFile: dialog.setFileMode(QFileDialog::ExistingFile); break;
        case PanelKind::openFiles: dialog.setFileMode(QFileDialog::ExistingFiles); break;
        case PanelKind::openFolder:
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
            break;
        case PanelKind::save:
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            // The replace question is asked after the folder is known to be writable (confirmedSave).
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
            // The first extension completes a name typed without one: "run1" becomes "run1.csv".
            // The order of the extensions therefore matters for saves.
            if (!request.extensions.empty()) dialog.setDefaultSuffix(qs(request.extensions.front()));
            dialog.selectFile(qs(request.proposedName));
            break;
        }
    }

    // A folder that cannot be written is said before anything is asked; a file there already is
    // replaced only when the user says so. Empty: the save does not go on.
    std::vector<std::filesystem::path> confirmedSave(std::vector<std::filesystem::path> paths) {
        if (paths.empty()) return paths;
        const std::filesystem::path& file = paths.front();
        // A bare name such as "a.csv" has an empty parent path, which cannot be opened, so the
        // current folder is tested.
        const std::filesystem::path folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
        AlertRequest ask;
        ask.style = AlertStyle::warning;
        if (!folderTakesNewFiles(folder)) {
            ask.message = kestrilo::LocF("フォルダ「%@」には書き込めません", {folder.filename().string()});
            ask.informative = kestrilo::Loc("このフォルダに保存する権限がありません。別の場所を選んでください。");
            alert(ask);
            return {};
        }
        // With the error code, a failed lookup counts as "does not exist" instead of throwing, and
        // the path is returned without a question.
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) return paths;
        ask.message = kestrilo::LocF("「%@」はすでに存在します。置き換えますか?", {file.filename().string()});
        ask.informative = kestrilo::Loc("置き換えると、今の内容は失われます。");
        ask.buttons = {kestrilo::Loc("置き換える"), kestrilo::Loc("キャンセル")};
        // Only the replace button, index 0, lets the save go on. Cancel gives 1 and an alert ended
        // otherwise gives -1, and both return no path.
        return alert(ask) == 0 ? paths : std::vector<std::filesystem::path>{};
    }

    static std::vector<std::filesystem::path> chosen(const QFileDialog& dialog) {
        std::vector<std::filesystem::path> paths;
        for (const QString& file : dialog.selectedFiles()) paths.emplace_back(file.toStdString());
        return paths;
    }

    // Affects file panels only; alerts and text prompts do not consult it.
    bool native_;
};

}  // namespace

AlertRequest unsavedWorkAlert(const UnsavedWorkTexts& texts, size_t samples, const std::string& workspaceName) {
    AlertRequest alert;
    alert.style = AlertStyle::warning;
    alert.message = kestrilo::Loc(texts.message);
    // With several windows open the question must say which workspace it is about.
    alert.informative = kestrilo::LocF("ワークスペース「%@」", {workspaceName}) + "\n" +
                        (samples > 0 ? kestrilo::LocF(texts.withSamples, {samples}) : kestrilo::Loc(texts.withoutSamples));
    // The order is kept, so the index that alert returns for this request matches the position in
    // texts.buttons.
    for (const char* button : texts.buttons) alert.buttons.push_back(kestrilo::Loc(button));
    return alert;
}

// The reference is good only while this prompter stays installed or is owned elsewhere, so fetch
// it anew instead of storing it across setPrompter.
Prompter& prompter() {
    std::shared_ptr<Prompter>& instance = currentPrompter();
    if (!instance) instance = makeDialogPrompter(true);
    return *instance;
}

// Passing null restores the default: the next prompter() call builds a new dialog prompter.
void setPrompter(std::shared_ptr<Prompter> replacement) { currentPrompter() = std::move(replacement); }

std::shared_ptr<Prompter> makeDialogPrompter(bool nativeDialogs) {
    return std::make_shared<DialogPrompter>(nativeDialogs);
}

ScriptedPrompter& ScriptedPrompter::pressButton(int index) {
    answers_.push_back({index, {}, std::nullopt});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::enterText(std::string text) {
    answers_.push_back({0, {}, std::move(text)});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::choosePaths(std::vector<std::filesystem::path> paths) {
    // The missing button index marks this as a panel answer. Empty paths stand for a cancelled
    // panel.
    answers_.push_back({std::nullopt, std::move(paths), std::nullopt});
    return *this;
}

int ScriptedPrompter::alert(const AlertRequest& request) {
    asked.push_back({true, request, {}, std::nullopt});
    // Runs before the queue is looked at, so the callback can still queue the answer to this very
    // alert.
    if (onAlert) onAlert(request);
    // An answer of the wrong kind stays at the front, where a later panel can still take it.
    if (answers_.empty() || !answers_.front().button) {
        ++unanswered;
        return -1;
    }
    const int button = *answers_.front().button;
    answers_.erase(answers_.begin());
    return button;
}

std::optional<std::string> ScriptedPrompter::promptText(const TextPromptRequest& request) {
    asked.push_back({false, {}, {}, request});
    if (answers_.empty() || !answers_.front().button) {
        ++unanswered;
        return std::nullopt;
    }
    const Answer answer = std::move(answers_.front());
    answers_.erase(answers_.begin());
    if (*answer.button != 0) return std::nullopt;
    // For a request whose text is "A", enterText("B") returns "B", pressButton(0) returns "A", and
    // pressButton(1) has already returned none above.
    return answer.text.value_or(request.text);
}

std::vector<std::filesystem::path> ScriptedPrompter::runPanel(const PanelRequest& request) {
    asked.push_back({false, {}, request, std::nullopt});
    // The reverse of the test in alert: here an answer with a button index is the wrong kind and
    // stays queued.
    if (answers_.empty() || answers_.front().button) {
        ++unanswered;
        return {};
    }
    std::vector<std::filesystem::path> paths = std::move(answers_.front().paths);
    answers_.erase(answers_.begin());
    return paths;
}

// Calls done before returning, so a caller must have its state ready before it begins a panel.
void ScriptedPrompter::beginPanel(const PanelRequest& request, PanelCompletion done) { done(runPanel(request)); }

std::vector<AlertRequest> ScriptedPrompter::alerts() const {
    std::vector<AlertRequest> result;
    for (const Asked& a : asked)
        if (a.isAlert) result.push_back(a.alert);
    return result;
}

}  // namespace sorvane
