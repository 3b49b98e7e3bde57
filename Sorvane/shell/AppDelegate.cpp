/*
 * Runs the program's start, the opening of files and the quit. An opened path is read on a serial
 * worker queue and comes back to the main queue, where it branches into a sample, a layout file,
 * an own workspace or FlowJo bytes, which are converted to the own JSON first. Counters of reads,
 * conversions and loads under way hold back the launch's empty window until it is clear whether a
 * file brings one. Quitting asks about the unsaved sessions one after another and ends in
 * replyToTermination.
 */
#include "shell/AppDelegate.h"

#include "flowjo_import/WorkspaceDecode.h"
#include "flowjo_import/WorkspaceFileKind.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/MemoryPressure.h"
#include "pdf_export/ExportPlotDataCache.h"
#include "foundation/NumberText.h"
#include "foundation/Preferences.h"
#include "plots/MetalStats.h"
#include "plots/PlotDataStore.h"
#include "sample_data/Localization.h"
#include "sample_data/MetalEventStore.h"
#include "sample_data/NativeFcsStore.h"
#include "session/RecentFiles.h"
#include "session/SorvaneApp.h"
#include "shell/GpuBudget.h"
#include "shell/ShellViewController.h"
#include "shell/Prompter.h"
#include "shell/SaveFlows.h"
#include "shell/SessionWindows.h"
#include "shell/WorkspaceHooks.h"
#include "text/AnnotFontResolver.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <limits>
#include <cstdio>

namespace sorvane {
namespace {

// The names the values are stored under: with another spelling, a list or folder saved earlier
// would no longer be found.
constexpr std::string_view kRecentFilesKey = "recentWSFiles";
constexpr std::string_view kLastOpenFolderKey = "lastWSOpenFolder";
// Offered by both open panels. readAndDecode tests for the same four names by itself, so an
// extension added here has to be added there too.
const std::vector<std::string> kWorkspaceExtensions = {"sor", "vlox", "wsp", "jo"};

// A function-local static, so it can be used whatever the order of static initialisation. It does
// not own the delegate: the constructor sets it and the destructor clears it.
AppDelegate*& theDelegate() {
    static AppDelegate* delegate = nullptr;
    return delegate;
}

void logLine(const std::string& line) { kestrilo::Log::write(line); }

// A failure to store a preference is logged and goes no further, so it does not break off the open
// that caused it.
void setPreference(std::string key, kestrilo::PreferenceValue value) {
    try {
        kestrilo::Preferences::standard().set(std::move(key), std::move(value));
    } catch (const std::exception& error) {
        logLine(std::string("preferences: ") + error.what());
    }
}

AlertRequest openFailedAlert(std::string informative) {
    AlertRequest alert;
    alert.style = AlertStyle::warning;
    alert.message = kestrilo::Loc("ワークスペースを開けませんでした");
    alert.informative = std::move(informative);
    return alert;
}

AlertRequest unreadableContentAlert(const std::filesystem::path& url) {
    return openFailedAlert(kestrilo::LocF("ファイルの内容を読み取れませんでした（破損している可能性があります）: %@",
                                          {url.filename().string()}));
}

}  // namespace

// The size is given in units of 1048576 bytes with one decimal: 5242880 bytes prints as "5.0".
// Whatever is not .jo is named .wsp.
std::string workspaceImportStartLine(const std::string& fileName, uint64_t byteCount, bool isJo) {
    return kestrilo::LocF("[WsImport] 開始: %@ (%@ MB, %@)",
                          {fileName, kestrilo::NumberText::fixed(static_cast<double>(byteCount) / 1048576.0, 1),
                           isJo ? "FlowJo .jo" : "FlowJo .wsp"});
}

AppDelegate::AppDelegate() { theDelegate() = this; }

AppDelegate::~AppDelegate() {
    if (memoryPressureSource_) memoryPressureSource_->cancel();
    // These hooks captured a raw this in applicationWillFinishLaunching, so they have to be
    // emptied before the delegate is gone.
    kestrilo::SorvaneApp::installHooks() = nullptr;
    CombinedWindowController::onWindowCreated() = nullptr;
    CombinedWindowController::onLastWindowClosed() = nullptr;
    // Cleared just when it still points here, so that a delegate constructed later keeps its
    // place.
    if (theDelegate() == this) theDelegate() = nullptr;
    // The delegate ends as the program does: what the preferences hold must be on disk first.
    try {
        kestrilo::Preferences::standard().flush();
    } catch (const std::exception& error) {
        logLine(std::string("preferences: ") + error.what());
    }
}

AppDelegate* AppDelegate::instance() { return theDelegate(); }

// Empty until enableSelfCheck fills it, which can happen before a delegate exists because the
// holder belongs to the function. finishLaunching tests it before the call.
std::function<void(AppDelegate&)>& AppDelegate::runSelfCheck() {
    static std::function<void(AppDelegate&)> run;
    return run;
}

// --- Launch -------------------------------------------------------------------------------------------

void AppDelegate::applicationWillFinishLaunching() {
    kestrilo::SorvaneApp::installHooks() = [this](const Session& session) { installSessionHooks(session); };
    CombinedWindowController::onWindowCreated() = [this](QMainWindow& window) { installMenuBar(window); };
    // On Linux a program without a window cannot be reached: the last window closing asks to quit.
    CombinedWindowController::onLastWindowClosed() = [this] { applicationShouldTerminate(); };
}

void AppDelegate::finishLaunching(const std::vector<std::string>& arguments) {
    buildMainMenu();
    if (std::find(arguments.begin(), arguments.end(), "--selfcheck") != arguments.end()) {
        // Returns before the memory pressure source, the GPU budget and the first-window timer are
        // set up; the diagnostic run shows its own window.
        if (runSelfCheck()) return runSelfCheck()(*this);
        logLine("--selfcheck: the diagnostic mode is not part of this build");
        QCoreApplication::exit(2);
        return;
    }
    installMemoryPressureSource();
    applyGpuWorkingSet(readVideoMemoryBytes());
    QPointer<AppDelegate> self = this;
    // The delay is kept in seconds and the timer wants milliseconds. Until it fires
    // firstWindowCheckDone_ is false, and opens that end earlier leave the decision about the
    // empty window to this check.
    QTimer::singleShot(static_cast<int>(firstWindowDelaySeconds * 1000), this, [self] {
        if (self) self->openFirstWindowIfNeeded();
    });
}

void AppDelegate::openFirstWindowIfNeeded() {
    // Set before the early returns. An open that ends later looks at this flag and calls the
    // function again; without it, a launch whose file failed to open would stay without a window.
    // Repeated calls do no harm, since a visible workspace window ends them.
    firstWindowCheckDone_ = true;
    if (CombinedWindowController::hasVisibleWorkspaceWindow()) return;
    // A file named at launch that has not opened a window yet: wait while its conversion runs; when
    // nothing opened, the empty window comes after all, so the program is never left without a window.
    if (didOpenFileAtLaunch && opensInFlight()) return;
    CombinedWindowController::showWorkspaceWindow();
}

void AppDelegate::installMemoryPressureSource() {
    // A second call replaces the source, so the old one is cancelled first and an event is not
    // handled twice.
    if (memoryPressureSource_) memoryPressureSource_->cancel();
    QPointer<AppDelegate> self = this;
    memoryPressureSource_ = std::make_unique<kestrilo::MemoryPressureSource>(
        kestrilo::DispatchQueue::main(), [self](kestrilo::MemoryPressureEvent event) {
            // Any event other than critical is passed on as false. The handler runs on the main
            // queue and checks that the delegate still exists.
            if (self) self->handleMemoryPressureEvent(event == kestrilo::MemoryPressureEvent::critical);
        });
    memoryPressureSource_->resume();
}

void AppDelegate::handleMemoryPressureEvent(bool critical) {
    // Plot data first, then the export cache (when it exists), then the event store.
    kestrilo::PlotDataStore::shared().handleMemoryPressure(critical);
    kestrilo::ExportPlotDataCache::shared().handleMemoryPressure(critical);
    kestrilo::MetalEventStore::shared().handleMemoryPressure(critical);
    // The statistics' kept scratch buffers and the font resolver's per-size tables go too.
    kestrilo::MetalStats::handleMemoryPressure(critical);
    kestrilo::AnnotFontResolver::shared().handleMemoryPressure(critical);
}

void AppDelegate::installSessionHooks(const Session& session) {
    // The list holds weak pointers, so it does not keep closed sessions alive; dropping the
    // expired ones here keeps it from growing. applicationShouldTerminate reads it to find unsaved
    // sessions that have no window.
    std::erase_if(liveSessions_, [](const auto& weak) { return weak.expired(); });
    liveSessions_.push_back(session);
    // The callbacks below are stored in the session itself. A strong pointer captured in them
    // would make the session own itself, and it would not be freed.
    std::weak_ptr<kestrilo::SorvaneApp> weak = session;
    QPointer<AppDelegate> self = this;
    session->onEnsureWorkspaceWindowForFcs = [weak] {
        if (Session s = weak.lock()) ensureWorkspaceWindowForFcs(*s);
    };
    session->onReconcileEmptyWorkspaceWindow = [weak] {
        if (Session s = weak.lock()) reconcileEmptyWorkspaceWindow(*s);
    };
    session->onRefreshTitles = [weak] {
        if (Session s = weak.lock()) refreshWindowTitles(*s);
    };
    session->onWorkspaceSaved = [self](const std::filesystem::path& url) {
        if (self) self->rememberWorkspaceFolder(url);
    };
    session->onWorkspaceLoadMissingFiles = [self, weak](const std::vector<std::string>& names) {
        if (!self) return;
        // When the session is already gone there are no reasons to look up, and the names are then
        // listed as not found.
        const Session s = weak.lock();
        self->reportMissingFcsFiles(names, s ? s->unreadableFileReasons() : std::map<std::string, std::string>{});
    };
    session->resolveMissingFCS = [weak](const std::vector<std::filesystem::path>& found,
                                        const std::vector<std::string>& needed)
        -> std::optional<std::unordered_map<std::string, std::filesystem::path>> {
        if (Session s = weak.lock()) return missingFcsResolver(found, needed, *s);
        return std::nullopt;
    };
    // Called last, when the session's own callbacks are in place. The hook is optional and may be
    // empty.
    if (plotWindowHooks()) plotWindowHooks()(session);
}

std::function<void(const Session&)>& AppDelegate::plotWindowHooks() {
    static std::function<void(const Session&)> hooks;
    return hooks;
}

void AppDelegate::reportMissingFcsFiles(const std::vector<std::string>& names) { reportMissingFcsFiles(names, {}); }

void AppDelegate::reportMissingFcsFiles(const std::vector<std::string>& names,
                                        const std::map<std::string, std::string>& unreadable) {
    // A file that is there but cannot be read is a different problem from one that is gone: each is
    // listed under its own heading, the unreadable ones with why.
    std::vector<std::string> notFound, notRead;
    // With the names a.fcs and b.fcs and a reason for b.fcs, a.fcs goes to notFound and b.fcs to
    // notRead. So notRead holds nothing but keys of the map, and the at() further down finds its
    // entry.
    for (const std::string& name : names) (unreadable.count(name) ? notRead : notFound).push_back(name);
    std::string text;
    if (!notFound.empty()) {
        text = kestrilo::LocF("見つからなかったFCSファイル（%@件）:\n", {notFound.size()});
        for (size_t i = 0; i < notFound.size(); ++i) text += (i ? "\n" : "") + notFound[i];
    }
    if (!notRead.empty()) {
        // The blank line separates the two sections and is left out when the first one is missing.
        if (!text.empty()) text += "\n\n";
        text += kestrilo::LocF("読み込めなかったFCSファイル（%@件）:\n", {notRead.size()});
        for (size_t i = 0; i < notRead.size(); ++i) text += (i ? "\n" : "") + notRead[i] + ": " + unreadable.at(notRead[i]);
    }
    AlertRequest alert;
    alert.style = AlertStyle::warning;
    alert.message = kestrilo::Loc("ワークスペースの読込");
    alert.informative = text;
    prompter().alert(alert);
}

// --- Opening workspace files ----------------------------------------------------------------------

void AppDelegate::showOpenPanel() {
    PanelRequest panel;
    panel.kind = PanelKind::openFile;
    panel.title = kestrilo::Loc("ワークスペース / FlowJo .wsp を選択");
    panel.extensions = kWorkspaceExtensions;
    // Starts in the folder of the workspace last opened or saved. Without a stored folder the
    // request's directory stays at its default.
    if (auto folder = kestrilo::Preferences::standard().text(kLastOpenFolderKey)) panel.directory = *folder;
    const std::vector<std::filesystem::path> chosen = prompter().runPanel(panel);
    if (!chosen.empty()) openWorkspaceURL(chosen.front());
}

namespace {

// What a worker found at a path an open names: a sample file, the own workspace JSON already decoded
// (none when it is not a workspace document), a FlowJo workspace's bytes to convert, or why nothing
// could be read.
struct WorkspaceFileRead {
    // layout: a file the layout places (opened onto a new workspace's layout); refused: no file of
    // any kind this program opens.
    enum class Outcome { fcs, workspace, flowJo, layout, refused, tooLarge, unreadable };
    // Starts as unreadable, so a result nobody filled in counts as a failure.
    Outcome outcome = Outcome::unreadable;
    kestrilo::WorkspaceFileKind kind = kestrilo::WorkspaceFileKind::vlox;
    std::vector<uint8_t> bytes;   // a FlowJo workspace only
    // Stays null when the bytes are no workspace document; openDecodedWorkspace passes that on and
    // the user is told there.
    std::shared_ptr<kestrilo::SorvaneApp::WorkspaceLoad> decoded;
};

// Runs on a worker and so shows nothing: each way it ends is returned as an outcome, and
// readOffTheMainThread does the talking on the main queue. The order of the tests matters, since
// an earlier one wins: sample, size, picture or drawing, refused, FlowJo, own JSON.
WorkspaceFileRead readAndDecode(const std::filesystem::path& url, bool acceptFcs) {
    WorkspaceFileRead read;
    // Known by its first bytes before anything else is read: a sample file can be large.
    if (acceptFcs && kestrilo::NativeFcsStore::beginsAsFcs(url)) {
        read.outcome = WorkspaceFileRead::Outcome::fcs;
        return read;
    }
    std::vector<uint8_t> bytes;
    try {
        bytes = kestrilo::readFile(url, kestrilo::SorvaneApp::kMaxWorkspaceFileBytes);
    } catch (const kestrilo::FileError& error) {
        // EFBIG is taken as the sign that the file is over the size limit passed to readFile;
        // other file errors count as unreadable.
        read.outcome = error.code() == EFBIG ? WorkspaceFileRead::Outcome::tooLarge : WorkspaceFileRead::Outcome::unreadable;
        return read;
    }
    const kestrilo::ByteView view(bytes);
    // The text searches below look at the first 65536 bytes at most, so their cost does not grow
    // with the file.
    const std::string_view head = view.prefix(65536).asChars();
    std::string ext = url.extension().string();
    // extension() includes the dot, which is removed before the name is lowered: ".SOR" becomes
    // "sor".
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const std::vector<std::string>& layoutKinds = ShellViewController::layoutFileExtensions();
    // What the bytes are decides before the name: a drawing or a picture is no workspace.
    const bool picture = view.startsWith("\x89PNG") || view.startsWith("\xFF\xD8") || view.startsWith("GIF8");
    // When the mark is absent find returns npos, the largest size_t, and the comparison is false.
    // Text with "<svg" is a drawing only if "<Workspace" is not found as well, so a FlowJo
    // workspace that contains such a tag is not taken for a picture.
    const bool drawing = head.find("%PDF-") < 1024 || (head.find("<svg") != std::string_view::npos &&
                                                      head.find("<Workspace") == std::string_view::npos);
    if (picture || drawing || std::find(layoutKinds.begin(), layoutKinds.end(), ext) != layoutKinds.end()) {
        read.outcome = WorkspaceFileRead::Outcome::layout;
        return read;
    }
    read.kind = kestrilo::workspaceFileKind(view);
    // Skips white space and the bytes of a UTF-8 byte order mark, so a document that begins EF BB
    // BF and then "{" still counts as JSON.
    const size_t firstMark = head.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    const bool json = firstMark != std::string_view::npos && head[firstMark] == '{';
    // A file named as a workspace goes on to its own reader, which says what is wrong with it.
    const bool workspaceName = ext == "sor" || ext == "vlox" || ext == "wsp" || ext == "jo";
    // Refuses a file whose name is no workspace name and whose bytes do not bear out the kind
    // found. A notes.txt classed as vlox but starting with "H" stops here; the same bytes named
    // .sor go on and fail in the decoder.
    if (!workspaceName && ((read.kind == kestrilo::WorkspaceFileKind::wsp && head.find("<Workspace") == std::string_view::npos) ||
                           (read.kind == kestrilo::WorkspaceFileKind::vlox && !json))) {
        read.outcome = WorkspaceFileRead::Outcome::refused;
        return read;
    }
    if (read.kind != kestrilo::WorkspaceFileKind::vlox) {
        read.outcome = WorkspaceFileRead::Outcome::flowJo;
        // Only a FlowJo file still needs its bytes after this; those of the own JSON are released
        // when the function returns, since the decoded form takes their place.
        read.bytes = std::move(bytes);
        return read;
    }
    read.outcome = WorkspaceFileRead::Outcome::workspace;
    read.decoded = kestrilo::SorvaneApp::decodeWorkspace(kestrilo::ByteView(bytes));
    // Looking for the samples here, on the worker, lets findAndLoadSamples go past its own trip to
    // a worker later.
    if (read.decoded) kestrilo::SorvaneApp::findWorkspaceSamples(*read.decoded, url);
    return read;
}

// One queue for every open's read, so files come back in the order they were asked for.
kestrilo::DispatchQueue& workspaceReadQueue() {
    static const std::shared_ptr<kestrilo::DispatchQueue> queue =
        kestrilo::DispatchQueue::makeSerial("com.sorvane.workspace-read", kestrilo::QualityOfService::userInitiated);
    return *queue;
}

// The file is read (and the own JSON decoded) on a worker; `done` runs on the main queue with what
// was found, or with none after the user was told that the file could not be read.
void readOffTheMainThread(const std::filesystem::path& url, bool acceptFcs,
                          std::function<void(std::optional<WorkspaceFileRead>)> done) {
    workspaceReadQueue().async([url, acceptFcs, done = std::move(done)] {
        // Held by a shared pointer so that the result can cross to the main queue without copying
        // the file's bytes.
        auto read = std::make_shared<WorkspaceFileRead>(readAndDecode(url, acceptFcs));
        kestrilo::DispatchQueue::main().async([url, read, done] {
            const std::string name = url.filename().string();
            if (read->outcome == WorkspaceFileRead::Outcome::tooLarge) {
                // The alert comes before done, so the read still counts as under way while the
                // message is open. done runs once on each path through here, failures included;
                // readAndOpen depends on that to lower its counter.
                prompter().alert(openFailedAlert(kestrilo::LocF("ファイルが大きすぎます（2 GiB まで）: %@", {name})));
                return done(std::nullopt);
            }
            if (read->outcome == WorkspaceFileRead::Outcome::unreadable) {
                prompter().alert(openFailedAlert(kestrilo::LocF("ファイルを読み込めませんでした: %@", {name})));
                return done(std::nullopt);
            }
            if (read->outcome == WorkspaceFileRead::Outcome::refused) {
                prompter().alert(openFailedAlert(kestrilo::LocF(
                    "「%@」は開けません。ワークスペース（.sor）、FlowJo ワークスペース（.wsp、.jo）、FCS ファイル、レイアウトに配置できるファイル（PDF、AI、PPTX、SVG、画像）のどれでもありません。",
                    {name})));
                return done(std::nullopt);
            }
            done(std::move(*read));
        });
    });
}

}  // namespace

namespace {

// The document is decoded and its samples found here; their headers are read on a worker while the
// window lists them as placeholder rows; then the workspace goes into the session. done(false) when
// the bytes are not a workspace document (the session untouched).
void findAndLoadSamples(const Session& session, std::shared_ptr<kestrilo::SorvaneApp::WorkspaceLoad> decoded,
                        const std::filesystem::path& url, bool converted, std::function<void(bool)> done) {
    // The samples' folders are listed on a worker (a folder on a slow share must not stall the window);
    // the loads read on a worker come with them listed already.
    if (decoded && !kestrilo::SorvaneApp::samplesLookedFor(*decoded, url)) {
        // The session is held weakly while the worker runs. If it is gone by then, the load is
        // dropped and done is not called. Otherwise the function calls itself again, and as the
        // samples have been looked for by then, it passes this branch.
        const std::weak_ptr<kestrilo::SorvaneApp> weak = session;
        kestrilo::DispatchQueue::global(kestrilo::QualityOfService::userInitiated).async([decoded, weak, url, converted, done] {
            kestrilo::SorvaneApp::findWorkspaceSamples(*decoded, url);
            kestrilo::DispatchQueue::main().async([decoded, weak, url, converted, done] {
                if (const Session s = weak.lock()) findAndLoadSamples(s, decoded, url, converted, done);
            });
        });
        return;
    }
    std::shared_ptr<kestrilo::SorvaneApp::WorkspaceLoad> load;
    {
        // The inner braces end this guard as soon as the load has begun, before a window is shown
        // and the work moves to a worker. A second one is made for the finish.
        const OpeningWorkspace opening(url);
        load = session->beginWorkspaceLoad(std::move(decoded), url, converted);
    }
    if (!load) return done(false);
    // Placeholder rows, and a window when the session has none, are made just for a workspace that
    // has samples to open. A workspace without them gets its window from done.
    const std::vector<std::string> names = kestrilo::SorvaneApp::samplesToOpen(*load);
    if (!names.empty()) {
        if (!CombinedWindowController::find(session.get())) CombinedWindowController::showWorkspaceWindow(session);
        if (CombinedWindowController* controller = CombinedWindowController::find(session.get()))
            controller->shell().showPendingSamples(names);
    }
    const std::weak_ptr<kestrilo::SorvaneApp> weak = session;
    kestrilo::DispatchQueue::global(kestrilo::QualityOfService::userInitiated).async([load, weak, url, done] {
        // The worker and the main thread use load one after the other: the next step is queued
        // when the headers have been read, so no lock is needed.
        kestrilo::SorvaneApp::readWorkspaceHeaders(*load);
        kestrilo::DispatchQueue::main().async([load, weak, url, done] {
            const Session s = weak.lock();
            if (!s) return;
            // The placeholders are cleared before finishWorkspaceLoad, so they do not stand beside
            // the real rows. The controller is looked up again because the window may have been
            // closed meanwhile.
            if (CombinedWindowController* controller = CombinedWindowController::find(s.get()))
                controller->shell().showPendingSamples({});
            bool loaded = false;
            {
                const OpeningWorkspace opening(url);
                loaded = s->finishWorkspaceLoad(*load);
            }
            done(loaded);
        });
    });
}

// A large document is decoded on a worker too (a small one decodes within a frame, and its window
// then comes at once); finding the samples may ask the user, so it is done back on the main thread.
constexpr size_t kDecodeOnWorkerBytes = size_t{1} << 20;

void loadWorkspaceOffTheMainThread(const Session& session, const std::vector<uint8_t>& bytes,
                                   const std::filesystem::path& url, bool converted, std::function<void(bool)> done) {
    // The limit is 1 << 20, so 1048575 bytes are decoded right here and 1048576 go to a worker.
    if (bytes.size() < kDecodeOnWorkerBytes)
        return findAndLoadSamples(session, kestrilo::SorvaneApp::decodeWorkspace(kestrilo::ByteView(bytes)), url,
                                  converted, std::move(done));
    // Copied, because the caller's vector is not promised to live until the worker runs.
    auto shared = std::make_shared<const std::vector<uint8_t>>(bytes);
    const std::weak_ptr<kestrilo::SorvaneApp> weak = session;
    kestrilo::DispatchQueue::global(kestrilo::QualityOfService::userInitiated).async([shared, weak, url, converted, done] {
        std::shared_ptr<kestrilo::SorvaneApp::WorkspaceLoad> decoded =
            kestrilo::SorvaneApp::decodeWorkspace(kestrilo::ByteView(*shared));
        if (decoded) kestrilo::SorvaneApp::findWorkspaceSamples(*decoded, url);
        kestrilo::DispatchQueue::main().async([decoded = std::move(decoded), weak, url, converted, done]() mutable {
            if (const Session s = weak.lock()) findAndLoadSamples(s, std::move(decoded), url, converted, done);
        });
    });
}

// The own workspace JSON, decoded, into a reusable empty session or a new one.
void openDecodedWorkspace(std::shared_ptr<kestrilo::SorvaneApp::WorkspaceLoad> decoded, const std::filesystem::path& url,
                          bool converted) {
    // Until its window shows (or its failure is said), the launch's empty window waits: finding the
    // samples may ask the user and read headers long after the file was read.
    std::shared_ptr<void> held = AppDelegate::instance() ? AppDelegate::instance()->holdOpen() : nullptr;
    // An empty session that can take the workspace is used before a new one is made, so opening a
    // file does not leave an unused window beside it.
    Session session = reusableEmptySession();
    const bool reused = session != nullptr;
    if (!session) session = kestrilo::SorvaneApp::create();
    const std::string previousName = session->workspaceName();
    // The name without folder and extension: "/data/run1.sor" gives "run1". The old name was kept
    // above, because a failed load has to put it back in a reused session.
    session->setWorkspaceName(url.stem().string());
    // The lambda holds the session strongly, so it stays alive while workers run with weak
    // pointers to it. It also carries held, so the open counts as under way until the last copy of
    // the lambda is gone.
    auto done = [session, reused, previousName, url, held](bool loaded) {
        if (loaded) {
            ensureWorkspaceWindowForFcs(*session);
            bringSessionWindowToFront(*session);
            return;
        }
        // The session the file was meant for stays as it was, its name included.
        if (reused) {
            session->setWorkspaceName(previousName);
            refreshWindowTitles(*session);
        }
        prompter().alert(unreadableContentAlert(url));
    };
    findAndLoadSamples(session, std::move(decoded), url, converted, std::move(done));
}

}  // namespace

void AppDelegate::openFcs(const std::filesystem::path& url) {
    Session session = reusableEmptySession();
    if (!session) session = kestrilo::SorvaneApp::create();
    // The session comes forward when loadPickedFCS returns something; parse errors are passed to
    // showFcsParseErrorAlert. A new session that nothing else took hold of ends with this
    // function.
    if (!session->loadPickedFCS({url}, showFcsParseErrorAlert).empty()) bringSessionWindowToFront(*session);
}

void AppDelegate::openWorkspaceURL(const std::filesystem::path& url) { readAndOpen(url, true); }

void AppDelegate::readAndOpen(const std::filesystem::path& url, bool acceptFcs) {
    // Raised before the work is queued, so a launch check that runs in between already sees this
    // open.
    ++pendingReads_;
    QPointer<AppDelegate> self = this;
    readOffTheMainThread(url, acceptFcs, [self, url](std::optional<WorkspaceFileRead> found) {
        if (!self) return;
        // Lowers the count before the result is handled. That leaves no gap, because the window
        // check it asks for is queued and not run here: the code below has started the next stage,
        // with a count of its own, by the time it runs.
        self->readEnded();
        if (!found) return;
        WorkspaceFileRead& read = *found;
        if (read.outcome == WorkspaceFileRead::Outcome::fcs) {
            self->openFcs(url);
            return;
        }
        if (read.outcome == WorkspaceFileRead::Outcome::layout) {
            // A drawing or picture opens onto the layout of a new workspace, as if placed there.
            const Session session = kestrilo::SorvaneApp::create();
            CombinedWindowController::showLayoutWindow(session);
            constexpr double kInView = std::numeric_limits<double>::quiet_NaN();
            if (ShellViewController::layoutFileImporter())
                ShellViewController::layoutFileImporter()(session, {url.string()}, kInView, kInView);
            return;
        }
        // Samples and layout files have returned above, so the folder and the list of recent files
        // take in workspaces alone.
        self->rememberWorkspaceFolder(url);
        if (read.outcome == WorkspaceFileRead::Outcome::workspace)
            return openDecodedWorkspace(std::move(read.decoded), url, false);
        // Logged before the next line moves the bytes away; after that their size could not be
        // read.
        logLine(workspaceImportStartLine(url.filename().string(), read.bytes.size(), read.kind == kestrilo::WorkspaceFileKind::jo));
        self->convertFlowJoWorkspace(std::move(read.bytes), url);
    });
}

void AppDelegate::readEnded() {
    --pendingReads_;
    // Even a file that could not be read opens no window here: the launch check decides.
    checkFirstWindowSoon();
}

std::shared_ptr<void> AppDelegate::holdOpen() {
    ++pendingLoads_;
    QPointer<AppDelegate> self = this;
    // A shared pointer made with a deleter runs it when the last copy goes, even though it points
    // to nothing. The count therefore falls however the open ends. Testing the token as a bool
    // gives false, so its value says nothing about whether it holds.
    return std::shared_ptr<void>(nullptr, [self](void*) {
        if (!self) return;
        --self->pendingLoads_;
        self->checkFirstWindowSoon();
    });
}

void AppDelegate::checkFirstWindowSoon() {
    // Before the launch check has run there is nothing to do here, since its timer will decide.
    if (!firstWindowCheckDone_ || opensInFlight()) return;
    QPointer<AppDelegate> self = this;
    // Queued so that the caller can finish first and start a further stage. The opens are counted
    // again on arrival, because one may have begun in the meantime.
    kestrilo::DispatchQueue::main().async([self] {
        if (self && !self->opensInFlight()) self->openFirstWindowIfNeeded();
    });
}

void AppDelegate::convertFlowJoWorkspace(std::vector<uint8_t> bytes, const std::filesystem::path& url) {
    ++pendingConversions_;
    QPointer<AppDelegate> self = this;
    convertOffTheMainThread(std::move(bytes), url, true, [self, url](std::optional<std::vector<uint8_t>> json) {
        if (!self) return;
        // Comes before conversionEnded: openWorkspaceData takes a hold of its own for the load, so
        // the open does not look finished between the two stages. Without json the user has
        // already been told why.
        if (json) self->openWorkspaceData(*json, url, true);
        self->conversionEnded();
    });
}

// Returned by reference so that a test can put its own conversion in place. While it is empty, the
// real decoder is used.
WorkspaceConversion& workspaceConversionForTests() {
    static WorkspaceConversion conversion;
    return conversion;
}

void convertOffTheMainThread(std::vector<uint8_t> bytes, const std::filesystem::path& url, bool log,
                             std::function<void(std::optional<std::vector<uint8_t>> json)> done) {
    // Copied on the calling thread, so the worker does not read the shared static while it might
    // be changed.
    const WorkspaceConversion conversion = workspaceConversionForTests();
    // The dialog deletes itself on close, so it is held by a QPointer that turns null with it. The
    // empty button text leaves it without a cancel button.
    QPointer<QProgressDialog> progress = new QProgressDialog(
        QString::fromStdString(kestrilo::LocF("「%@」を変換しています…", {url.filename().string()})), QString(), 0, 100);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    // A conversion that ends sooner than 300 ms shows no dialog. Closing at 100 is switched off
    // below because the result still has to come back to the main queue, where the dialog is
    // closed.
    progress->setMinimumDuration(300);
    progress->setAutoClose(false);
    progress->setValue(0);
    auto percentShown = std::make_shared<std::atomic<int>>(0);
    auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    kestrilo::DispatchQueue::global(kestrilo::QualityOfService::userInitiated).async([progress, percentShown, shared, log, url,
                                                                                      conversion, done = std::move(done)] {
        const auto started = std::chrono::steady_clock::now();
        const auto onProgress = [progress, percentShown](double fraction) {
            const int percent = std::clamp(static_cast<int>(fraction * 100.0), 0, 100);
            // Posts to the main queue when the whole percent has grown: after 0.412 has shown 41,
            // a call with 0.418 gives 41 again and returns. This keeps a decoder that reports
            // often from flooding the queue.
            if (percent <= percentShown->exchange(percent)) return;
            kestrilo::DispatchQueue::main().async([progress, percent] {
                if (progress) progress->setValue(percent);
            });
        };
        std::string json;
        std::string failure;
        try {
            json = conversion ? conversion(*shared, onProgress) : kestrilo::decodeWorkspaceToVlox(kestrilo::ByteView(*shared), onProgress);
        } catch (const std::bad_alloc&) {
            failure = kestrilo::Loc("メモリが足りないため変換できませんでした。ほかのウィンドウやプログラムを閉じてから、もう一度開いてください。");
        } catch (const std::exception& error) {
            failure = error.what();
            // An empty failure means success further down, so an exception without a message needs
            // some text. The catch-all below sets the same mark.
            if (failure.empty()) failure = "?";
        } catch (...) {
            failure = "?";
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        kestrilo::DispatchQueue::main().async([progress, ms, log, url, done, json = std::move(json), failure = std::move(failure)] {
            // Closed before the error alert can open, so the two do not stand on top of each
            // other.
            if (progress) progress->close();
            if (!failure.empty()) {
                if (AppDelegate* delegate = AppDelegate::instance()) delegate->showConversionError(failure, url);
                // done is called after a failure too; convertFlowJoWorkspace needs that to lower
                // its count of conversions.
                return done(std::nullopt);
            }
            // Written for the caller that also logged a start line; openWorkspaceFile passes
            // false.
            if (log)
                logLine(kestrilo::LocF("[WsImport] 完了: %@ ms, JSON %@ KB",
                                       {kestrilo::NumberText::fixed(ms, 0),
                                        kestrilo::NumberText::fixed(static_cast<double>(json.size()) / 1024.0, 1)}));
            done(std::vector<uint8_t>(json.begin(), json.end()));
        });
    });
}

void AppDelegate::conversionEnded() {
    --pendingConversions_;
    // Checks at once and not through the queue, because a load that follows the conversion has
    // already taken its hold when this is called.
    if (firstWindowCheckDone_ && !opensInFlight()) openFirstWindowIfNeeded();
}

void AppDelegate::showConversionError(const std::string& description, const std::filesystem::path& url) {
    AlertRequest alert;
    alert.style = AlertStyle::warning;
    alert.message = kestrilo::Loc("ワークスペース変換エラー");
    // With several files opened at once the reason alone would not say which one failed.
    alert.informative = kestrilo::LocF("「%@」を変換できませんでした: %@", {url.filename().string(), description});
    prompter().alert(alert);
}

void AppDelegate::openWorkspaceData(const std::vector<uint8_t>& bytes, const std::filesystem::path& url, bool converted) {
    if (bytes.size() < kDecodeOnWorkerBytes)
        return openDecodedWorkspace(kestrilo::SorvaneApp::decodeWorkspace(kestrilo::ByteView(bytes)), url, converted);
    auto shared = std::make_shared<const std::vector<uint8_t>>(bytes);
    // holdOpen() is evaluated here, while the lambda is made, so the open is counted before this
    // function returns. The token travels on to the main queue and is let go after
    // openDecodedWorkspace has taken its own.
    kestrilo::DispatchQueue::global(kestrilo::QualityOfService::userInitiated).async([shared, url, converted, held = holdOpen()] {
        auto decoded = kestrilo::SorvaneApp::decodeWorkspace(kestrilo::ByteView(*shared));
        if (decoded) kestrilo::SorvaneApp::findWorkspaceSamples(*decoded, url);
        kestrilo::DispatchQueue::main().async([decoded = std::move(decoded), url, converted, held]() mutable {
            openDecodedWorkspace(std::move(decoded), url, converted);
        });
    });
}

void AppDelegate::openFiles(const std::vector<std::string>& paths) {
    // Makes openFirstWindowIfNeeded wait for opens under way instead of showing the empty window
    // beside the file's own.
    didOpenFileAtLaunch = true;
    // Each is read on a worker; they open in the order given.
    for (const std::string& path : paths) readAndOpen(std::filesystem::absolute(path), true);
}

void AppDelegate::rememberWorkspaceFolder(const std::filesystem::path& url) {
    setPreference(std::string(kLastOpenFolderKey), url.parent_path().string());
    addRecentFile(url);
}

std::vector<std::string> AppDelegate::recentFiles() const {
    std::vector<std::string> paths;
    const auto value = kestrilo::Preferences::standard().value(kRecentFilesKey);
    // A missing value and one of another type both give an empty list, so a damaged preference
    // costs the recent files and nothing else.
    if (!value || !value->list()) return paths;
    for (const kestrilo::PreferenceValue& item : *value->list()) {
        if (!item.text()) return {};  // not a list of texts: counts as empty
        paths.push_back(*item.text());
    }
    return paths;
}

void AppDelegate::storeRecentFiles(const std::vector<std::string>& paths) {
    kestrilo::PreferenceValue::List list(paths.begin(), paths.end());
    setPreference(std::string(kRecentFilesKey), std::move(list));
}

void AppDelegate::addRecentFile(const std::filesystem::path& url) {
    storeRecentFiles(kestrilo::RecentFiles::updated(recentFiles(), url.string()));
    rebuildRecentMenu();
}

void AppDelegate::openRecentFile(const std::filesystem::path& url) {
    std::error_code error;
    // With the error_code form a path that cannot be examined counts as missing and does not
    // throw.
    if (std::filesystem::exists(url, error)) return openWorkspaceURL(url);
    AlertRequest alert;
    alert.style = AlertStyle::warning;
    alert.message = kestrilo::Loc("ファイルが見つかりません");
    alert.informative = kestrilo::LocF("「%@」は削除されたか、移動された可能性があります。", {url.filename().string()});
    prompter().alert(alert);
    // Read after the alert was answered, so a change made while it was open is kept. The entry is
    // removed by its exact text.
    std::vector<std::string> paths = recentFiles();
    std::erase(paths, url.string());
    storeRecentFiles(paths);
    rebuildRecentMenu();
}

void AppDelegate::clearRecentFiles() {
    try {
        kestrilo::Preferences::standard().remove(kRecentFilesKey);
    } catch (const std::exception& error) {
        logLine(std::string("preferences: ") + error.what());
    }
    rebuildRecentMenu();
}

// --- Opening into a window's own session ------------------------------------------------------------

void openWorkspaceWithPanel(const Session& session) {
    PanelRequest panel;
    panel.kind = PanelKind::openFile;
    panel.extensions = kWorkspaceExtensions;
    // The panel may still be open when the window's session ends. The weak pointer turns a late
    // choice into nothing and does not keep the session alive.
    std::weak_ptr<kestrilo::SorvaneApp> weak = session;
    prompter().beginPanel(panel, [weak](std::vector<std::filesystem::path> chosen) {
        if (Session session = weak.lock(); session && !chosen.empty()) openWorkspaceFile(session, chosen.front());
    });
}

// Opens into the session it is given, unlike openWorkspaceURL, which looks for an empty session or
// makes a new one. The session is held weakly across the read and the conversion, so closing it
// drops the open.
void openWorkspaceFile(const Session& session, const std::filesystem::path& url) {
    if (!AppDelegate::instance()) return;
    const std::weak_ptr<kestrilo::SorvaneApp> weak = session;
    readOffTheMainThread(url, true, [weak, url](std::optional<WorkspaceFileRead> found) {
        AppDelegate* delegate = AppDelegate::instance();
        const Session session = weak.lock();
        if (!found || !delegate || !session) return;
        if (found->outcome == WorkspaceFileRead::Outcome::fcs) {  // a sample chosen here joins this window's samples
            session->loadPickedFCS({url}, showFcsParseErrorAlert);
            return;
        }
        delegate->rememberWorkspaceFolder(url);
        // Success needs no message here, because the window of this session is already in front of
        // the user.
        const auto told = [url](bool loaded) {
            if (!loaded) prompter().alert(unreadableContentAlert(url));
        };
        if (found->outcome == WorkspaceFileRead::Outcome::workspace)
            return findAndLoadSamples(session, std::move(found->decoded), url, false, told);
        convertOffTheMainThread(std::move(found->bytes), url, false, [weak, url, told](std::optional<std::vector<uint8_t>> json) {
            if (Session s = weak.lock(); s && json) loadWorkspaceOffTheMainThread(s, *json, url, true, told);
        });
    });
}

// --- Quitting -------------------------------------------------------------------------------------

void AppDelegate::applicationShouldTerminate() {
    // Starts from an empty queue on each request to quit. The queue holds strong pointers, so a
    // session cannot vanish between being listed and being asked about.
    terminationAppQueue_.clear();
    for (const SessionWindowEntry& entry : distinctSessionWindows())
        if (entry.session->wsDirty()) terminationAppQueue_.push_back(entry.session);
    // Sessions without a window (one a command made current, say) hold unsaved work too.
    for (const auto& weak : liveSessions_) {
        Session session = weak.lock();
        if (!session || !session->wsDirty()) continue;
        // A session with a window is in both lists; this search keeps it from being asked about
        // twice.
        if (std::find(terminationAppQueue_.begin(), terminationAppQueue_.end(), session) == terminationAppQueue_.end())
            terminationAppQueue_.push_back(session);
    }
    if (terminationAppQueue_.empty()) return replyToTermination(true);
    askNextUnsavedSession();
}

// Takes sessions off the front until one needs a save or the user cancels. With A and B unsaved,
// "quit without saving" for A goes on to B; "save" for B leaves the loop, and quitSaveCompleted
// comes back here to find the queue empty and let the program end.
void AppDelegate::askNextUnsavedSession() {
    for (;;) {
        if (terminationAppQueue_.empty()) return replyToTermination(true);
        Session session = terminationAppQueue_.front();
        terminationAppQueue_.erase(terminationAppQueue_.begin());
        // Looked at again because the session may have been saved since the queue was filled.
        if (!session->wsDirty()) continue;
        askingSession_ = session;
        static constexpr UnsavedWorkTexts kQuitTexts = {
            "アプリを終了しますか？",
            "%@ 個のサンプルが読み込まれています。\n未保存の変更があります。\nワークスペースを保存してから終了することができます。",
            "保存していない変更があります。\nワークスペースを保存してから終了することができます。",
            {"保存して終了", "保存せずに終了", "キャンセル"}};
        // The window of the workspace asked about comes forward first, so the user sees what is meant.
        bringSessionWindowToFront(*session);
        const int answer =
            prompter().alert(unsavedWorkAlert(kQuitTexts, session->order().size(), session->workspaceName()));
        // The answers are button positions in kQuitTexts: 0 saves, 1 discards, and anything else
        // cancels. Reordering the buttons there would change what they do here.
        if (answer == 1) continue;
        if (answer == 0) {
            QPointer<AppDelegate> self = this;
            saveSessionWorkspace(session, [self](bool saved) {
                if (self) self->quitSaveCompleted(saved);
            });
            return;
        }
        // A cancel stops the whole quit, so the sessions not yet asked about are dropped as well.
        terminationAppQueue_.clear();
        return replyToTermination(false);
    }
}

// A save that failed or was given up ends the quit, so the work it concerned is not lost.
void AppDelegate::quitSaveCompleted(bool saved) {
    if (saved) return askNextUnsavedSession();
    terminationAppQueue_.clear();
    replyToTermination(false);
}

void AppDelegate::replyToTermination(bool mayTerminate) {
    // Taken out and cleared in one step, so that no path leaves the delegate holding a session
    // after the quit is settled.
    Session asked = std::exchange(askingSession_, nullptr);
    // When set, this receives the answer in place of the closing and reopening below.
    if (onTerminationReply) return onTerminationReply(mayTerminate);
    if (mayTerminate) {
        // The questions have been answered by now, so the windows are closed without asking again.
        CombinedWindowController::closeAllWithoutAsking();
        QCoreApplication::exit(0);
        return;
    }
    // The quit came from closing the last window: the unsaved work must stay reachable.
    if (!CombinedWindowController::hasVisibleWorkspaceWindow())
        CombinedWindowController::showWorkspaceWindow(asked);
}

}  // namespace sorvane
