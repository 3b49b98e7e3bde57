#pragma once
// The application's delegate: launch, the hooks every session gets, the main menu and its commands,
// opening workspace files and the recent list, and quitting with unsaved work. One per process.
#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QMainWindow;
class QMenu;
class QProgressDialog;
class QWidget;

namespace kestrilo {
class MemoryPressureSource;
class SorvaneApp;
}

namespace sorvane {

using Session = std::shared_ptr<kestrilo::SorvaneApp>;

class AppDelegate final : public QObject {
public:
    // One entry of the recent-files submenu.
    struct RecentItem {
        enum class Kind { file, empty, separator, clear };
        Kind kind = Kind::file;
        std::string title;
        std::string toolTip;
        std::filesystem::path file;
    };

    AppDelegate();
    ~AppDelegate() override;
    static AppDelegate* instance();

    // --- Launch --------------------------------------------------------------------------------------
    void applicationWillFinishLaunching();  // installs the session hook
    // The menu, the diagnostic branch, memory pressure, the GPU budget and the first-window check.
    void finishLaunching(const std::vector<std::string>& arguments);
    void openFirstWindowIfNeeded();
    void installMemoryPressureSource();
    void handleMemoryPressureEvent(bool critical);
    void installSessionHooks(const Session& session);
    void reportMissingFcsFiles(const std::vector<std::string>& names);
    // The same, with the files among `names` that were found but could not be read, and why.
    void reportMissingFcsFiles(const std::vector<std::string>& names, const std::map<std::string, std::string>& unreadable);
    // Fills a new session's plot-window callbacks; the program sets it to the plot window registry.
    static std::function<void(const Session&)>& plotWindowHooks();
    // Runs the diagnostic mode when "--selfcheck" is given; unset until that mode exists.
    static std::function<void(AppDelegate&)>& runSelfCheck();

    bool didOpenFileAtLaunch = false;
    double firstWindowDelaySeconds = 0.3;

    // --- Main menu -----------------------------------------------------------------------------------
    void buildMainMenu();
    // Gives a session window its menu bar (every window carries the whole menu).
    void installMenuBar(QMainWindow& window);
    // The command by its action name ("menuSaveWS", "terminate"); null before the menu is built.
    QAction* action(std::string_view name) const;
    // The Window menu's list of open windows after its own commands, `current` checked; rebuilt each
    // time the menu opens. Choosing one brings it to the front.
    void fillWindowMenu(QMenu& menu, const QWidget* current);
    // Enabled states and check marks, as the menu shows them.
    void validateMenuItems();
    static bool isTextEditingActive();
    // Windows that keep their own history (the compensation editor, the layout editor): each route takes
    // the window in front and answers whether it took the undo (or redo) step; when none does, the
    // current session's workspace history takes it.
    using UndoRoute = std::function<bool(QWidget* frontWindow, const Session& session, bool redo)>;
    static std::vector<UndoRoute>& undoRoutes();
    static void routeUndo(bool redo);

    // --- Opening workspace files ---------------------------------------------------------------------
    void showOpenPanel();
    // Reads the file on a worker, then opens it by what it holds: an FCS file (known by its first
    // bytes, whatever its name) as a sample, else as a workspace file. Files open in the order asked.
    void openWorkspaceURL(const std::filesystem::path& url);
    // The same for a file known to be no sample (acceptFcs false) or that may be one.
    void readAndOpen(const std::filesystem::path& url, bool acceptFcs);
    // Loads the FCS file as a sample into an untouched window's session or a new one.
    void openFcs(const std::filesystem::path& url);
    // `converted`: the bytes came from converting the FlowJo file at url.
    void openWorkspaceData(const std::vector<uint8_t>& bytes, const std::filesystem::path& url, bool converted = false);
    void convertFlowJoWorkspace(std::vector<uint8_t> bytes, const std::filesystem::path& url);
    void showConversionError(const std::string& description, const std::filesystem::path& url);
    void rememberWorkspaceFolder(const std::filesystem::path& url);
    void addRecentFile(const std::filesystem::path& url);
    void rebuildRecentMenu();
    const std::vector<RecentItem>& recentMenuItems() const { return recentItems_; }
    std::vector<std::string> recentFiles() const;
    // The files named at launch.
    void openFiles(const std::vector<std::string>& paths);
    void openRecentFile(const std::filesystem::path& url);
    void clearRecentFiles();
    // FlowJo conversions still running.
    int pendingConversions() const { return pendingConversions_; }
    // Files of opens still being read.
    int pendingReads() const { return pendingReads_; }
    // Opens read but not yet in a window (their samples being found, the user perhaps asked).
    int pendingLoads() const { return pendingLoads_; }
    // Counts one open as in flight until the last copy of the token is gone.
    std::shared_ptr<void> holdOpen();

    // --- Quitting ------------------------------------------------------------------------------------
    // Asks about every session with unsaved changes, one at a time, then replies.
    void applicationShouldTerminate();
    void askNextUnsavedSession();
    void quitSaveCompleted(bool saved);
    const std::vector<Session>& terminationAppQueue() const { return terminationAppQueue_; }
    // The reply to a quit request: true when the program may end. Unset: end the event loop.
    std::function<void(bool mayTerminate)> onTerminationReply;

private:
    void conversionEnded();
    void readEnded();
    bool opensInFlight() const { return pendingReads_ > 0 || pendingConversions_ > 0 || pendingLoads_ > 0; }
    // The launch's empty window, on a later main-queue turn, once no open is in flight.
    void checkFirstWindowSoon();
    void replyToTermination(bool mayTerminate);
    void storeRecentFiles(const std::vector<std::string>& paths);
    QAction* makeAction(const char* name, const std::string& title, const char* shortcut, std::function<void()> run);
    void toggleGateColorMode();
    void selectRulerUnit(const char* unit);
    void selectGridSnap(int step);

    std::map<std::string, QAction*, std::less<>> actions_;
    std::vector<QAction*> gridSnapActions_;
    std::vector<RecentItem> recentItems_;
    std::vector<QMenu*> recentMenus_;  // one per window, removed when its window goes
    std::unique_ptr<kestrilo::MemoryPressureSource> memoryPressureSource_;
    std::vector<Session> terminationAppQueue_;
    Session askingSession_;
    std::vector<std::weak_ptr<kestrilo::SorvaneApp>> liveSessions_;
    int pendingConversions_ = 0;
    int pendingReads_ = 0;
    int pendingLoads_ = 0;
    bool firstWindowCheckDone_ = false;
    bool menuBuilt_ = false;
};

// A FlowJo workspace converted on a worker while a progress dialog shows; `done` runs on the main
// queue with the workspace JSON, or with none after the conversion error was shown.
void convertOffTheMainThread(std::vector<uint8_t> bytes, const std::filesystem::path& url, bool log,
                             std::function<void(std::optional<std::vector<uint8_t>> json)> done);
// Tests only: stands in for the conversion convertOffTheMainThread runs (empty: the reader's own), so
// a test can make it run out of memory part way, which no file small enough for a test does.
using WorkspaceConversion = std::function<std::string(std::span<const uint8_t> bytes, const std::function<void(double)>& progress)>;
WorkspaceConversion& workspaceConversionForTests();

// The window's own open button: a file loaded into that window's session, whatever it holds, with
// no other session chosen and no renaming.
void openWorkspaceWithPanel(const Session& session);
void openWorkspaceFile(const Session& session, const std::filesystem::path& url);

// The log line written when a FlowJo workspace starts converting: name, size in MB, kind.
std::string workspaceImportStartLine(const std::string& fileName, uint64_t byteCount, bool isJo);

// The gate colour mode and the grid step in the preferences.
inline constexpr std::string_view kBundleIdentifier = "com.sorvane.app";
inline constexpr int kGridSnapStepsMM[] = {0, 1, 2, 5, 10};
int currentGridSnapMM();

}  // namespace sorvane
