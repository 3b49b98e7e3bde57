#pragma once
// The one window of each session, the map from windows to sessions, and the rule that picks the
// session a command acts on. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QMainWindow;
class QString;
class QWidget;

namespace kestrilo {
class SorvaneApp;
}

namespace sorvane {

using Session = std::shared_ptr<kestrilo::SorvaneApp>;

// The content size and minimum size of a new session window for the screen area available (none:
// no screen). Qt geometry is whole pixels: halves round up.
struct WindowSizing {
    double width = 0, height = 0, minWidth = 0, minHeight = 0;
};
WindowSizing sessionWindowSizing(std::optional<std::pair<double, double>> availableWidthHeight);

class SessionWindow;
class ShellViewController;

class CombinedWindowController {
public:
    enum class Content { workspace, layout };

    // A controller and its (hidden) window for the session, registered and listed.
    static CombinedWindowController& create(Session session);
    static CombinedWindowController* find(const kestrilo::SorvaneApp* session);
    static CombinedWindowController* find(const QWidget* window);
    // Shows the session's window with its workspace in front; a new session when none is given.
    static Session showWorkspaceWindow(Session session = nullptr);
    // Shows the session's window with its layout in front.
    static CombinedWindowController& showLayoutWindow(Session session);
    // Makes the layout editor of a new window (installed by the program; without it an empty view
    // stands in its place).
    static std::function<QWidget*(const Session&, QWidget* parent)>& layoutViewFactory();
    QWidget* layoutView() const { return layoutView_; }
    // How many listed windows are visible.
    static int hasVisibleWorkspaceWindow();
    static std::vector<CombinedWindowController*> controllers();

    // Called for every new window (the menu bar goes in) and after the last session window closed.
    static std::function<void(QMainWindow&)>& onWindowCreated();
    static std::function<void()>& onLastWindowClosed();
    // Closes every session window without asking (quitting after the questions, tests).
    static void closeAllWithoutAsking();

    ~CombinedWindowController();
    CombinedWindowController(const CombinedWindowController&) = delete;
    CombinedWindowController& operator=(const CombinedWindowController&) = delete;

    const Session& app() const { return app_; }
    QMainWindow* window() const;
    QWidget* contentBox() const { return contentBox_; }
    // The workspace content shown in the window.
    ShellViewController& shell() const { return *shell_; }
    Content showing() const { return showing_; }

    // The close question; true when the window may close now.
    bool windowShouldClose();
    void windowWillClose();

private:
    explicit CombinedWindowController(Session session);
    void applySizing();
    void bringToFront();

    Session app_;
    SessionWindow* window_ = nullptr;  // owned: deleted once the window has closed
    QWidget* contentBox_ = nullptr;
    std::unique_ptr<ShellViewController> shell_;
    QWidget* layoutView_ = nullptr;  // the layout editor view
    Content showing_ = Content::workspace;
    friend class SessionWindow;
};

// --- The registry ---------------------------------------------------------------------------------
struct SessionWindowEntry {
    QMainWindow* window;
    Session session;
};
const std::vector<SessionWindowEntry>& sessionWindowRegistry();
// Enters (removes) a window of a session that is not its combined window: a plot window, the
// compensation editor.
void registerSessionWindow(QMainWindow* window, Session session);
void unregisterSessionWindow(const QWidget* window);
Session sessionForWindow(const QWidget* window);
// The first entry of each distinct session, in registry order.
std::vector<SessionWindowEntry> distinctSessionWindows();
// Windows of the session whose content is the workspace controller itself; combined windows never are.
std::vector<QMainWindow*> sessionWorkspaceWindows(const kestrilo::SorvaneApp& session);
// The key window's session when untouched, else the first untouched registered one.
Session reusableEmptySession();
void bringSessionWindowToFront(const kestrilo::SorvaneApp& session);

Session& lastActiveSession();
Session& sessionUnderConstruction();
// The session under construction, else the key window's, else the last active one, else a new one.
Session currentSession();

// The key window: the active window, else none.
QWidget* keyWindow();

// The workspace's name as the window's title, with Qt's unsaved mark when the session is dirty.
void setSessionWindowTitle(QMainWindow& window, kestrilo::SorvaneApp& session);
// The title as the window shows it: the unsaved mark "*" in place of "[*]" when modified.
QString shownWindowTitle(const QWidget& window);
// Brought back from the dock if minimised, shown, raised and made active.
void raiseWindow(QWidget& window);
// The visible registered windows (session windows, plot windows, editors), each once, in the order
// they were opened: what the Window menu lists.
std::vector<QWidget*> openWindowsInOrder();

}  // namespace sorvane
