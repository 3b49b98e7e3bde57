#pragma once
// Every alert and file panel of the application goes through one prompter, so that tests and the
// diagnostic mode can answer them by script. The program's own prompter shows Qt dialogs.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvane {

enum class AlertStyle { informational, warning, critical };

struct AlertRequest {
    AlertStyle style = AlertStyle::warning;
    std::string message;
    std::string informative;
    std::vector<std::string> buttons;  // in order; the first is the default. Empty: one "OK"
};

// An alert with a one-line text field; the field starts with `text`, wholly selected.
struct TextPromptRequest {
    std::string message;
    std::string informative;
    std::string text;
    std::vector<std::string> buttons;  // in order; the first accepts the text. Empty: "OK", "キャンセル"
    int fieldWidth = 220;
};

enum class PanelKind { openFile, openFiles, openFolder, save };

struct PanelRequest {
    PanelKind kind = PanelKind::openFile;
    std::string title;
    std::string message;                             // shown above the file list where there is room
    std::optional<std::filesystem::path> directory;  // none: the panel's own default
    std::vector<std::string> extensions;             // lower case, without the dot; empty: any file
    std::string filterName;                          // the extensions' filter as the dialog names it
    bool offerAllFiles = false;                      // a second filter that shows every file
    std::string proposedName;                        // save panels: the name field
};

// The question before unsaved work is closed or quit: the workspace it is about, then the
// sample-count text (its "%@" the count) when there are samples, else the plain one; buttons save,
// discard, cancel.
struct UnsavedWorkTexts {
    const char* message;
    const char* withSamples;
    const char* withoutSamples;
    const char* buttons[3];
};
AlertRequest unsavedWorkAlert(const UnsavedWorkTexts& texts, size_t samples, const std::string& workspaceName);

using PanelCompletion = std::function<void(std::vector<std::filesystem::path> chosen)>;

class Prompter {
public:
    virtual ~Prompter() = default;
    // Application-modal; the index of the button pressed, or -1 when the alert ended otherwise.
    virtual int alert(const AlertRequest& request) = 0;
    // Application-modal; the field's text as it stands when the first button is pressed, none when
    // the prompt ended otherwise.
    virtual std::optional<std::string> promptText(const TextPromptRequest& request) = 0;
    // Application-modal; the chosen paths, empty when cancelled.
    virtual std::vector<std::filesystem::path> runPanel(const PanelRequest& request) = 0;
    // Returns at once; `done` runs exactly once when the panel ends (empty when cancelled), possibly
    // before this returns.
    virtual void beginPanel(const PanelRequest& request, PanelCompletion done) = 0;
    virtual void beep() {}
};

// The prompter in use: the dialog prompter unless one was set.
Prompter& prompter();
void setPrompter(std::shared_ptr<Prompter> replacement);

// QMessageBox and QFileDialog; with nativeDialogs false the file dialogs are Qt's own widgets.
std::shared_ptr<Prompter> makeDialogPrompter(bool nativeDialogs);

// Answers from a queue, in order, and keeps every request it was given. A request with no answer
// left, or with an answer of the other kind, is counted as unanswered and cancelled.
class ScriptedPrompter final : public Prompter {
public:
    struct Asked {
        bool isAlert = true;
        AlertRequest alert;
        PanelRequest panel;
        std::optional<TextPromptRequest> textPrompt;  // set for a text prompt (isAlert false)
    };

    ScriptedPrompter& pressButton(int index);
    // Answers a text prompt with its first button and this text in the field. pressButton answers one
    // too: 0 accepts the text it was given, any other button cancels.
    ScriptedPrompter& enterText(std::string text);
    ScriptedPrompter& choosePaths(std::vector<std::filesystem::path> paths);
    ScriptedPrompter& cancelPanel() { return choosePaths({}); }

    int alert(const AlertRequest& request) override;
    std::optional<std::string> promptText(const TextPromptRequest& request) override;
    std::vector<std::filesystem::path> runPanel(const PanelRequest& request) override;
    void beginPanel(const PanelRequest& request, PanelCompletion done) override;
    void beep() override { ++beeps; }

    std::vector<Asked> asked;
    // Called with each alert as it is shown, before it is answered.
    std::function<void(const AlertRequest&)> onAlert;
    int unanswered = 0;
    int beeps = 0;
    size_t pendingAnswers() const { return answers_.size(); }
    std::vector<AlertRequest> alerts() const;

private:
    struct Answer {
        std::optional<int> button;
        std::vector<std::filesystem::path> paths;
        std::optional<std::string> text;
    };
    std::vector<Answer> answers_;
};

}  // namespace sorvane
