/*
 * Keeps one main window per session and decides which session a command acts on. Two static lists
 * carry the state: one owns the window controllers, the other maps windows, including plot windows
 * and editors, to their sessions. Creating a controller enters its window in both. Closing runs
 * from the window's close event through the controller's question to its cleanup, which leaves
 * both lists and deletes the controller, while the window itself is deleted on a later turn of the
 * event loop. The last active session is remembered as a fallback for commands given while no
 * registered window is active.
 */
#include "shell/SessionWindows.h"

#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"
#include "shell/ShellViewController.h"
#include "shell/Prompter.h"
#include "shell/SaveFlows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace sorvane {

// The window and its controller point at each other, and either side may let go first. controller_
// becomes null once the close is accepted or the controller is destroyed, so every use here must
// allow for null.
class SessionWindow final : public QMainWindow {
public:
    explicit SessionWindow(CombinedWindowController& controller) : controller_(&controller) {
        // The unsaved mark follows the session's flag, which many operations set; a look twice a
        // second costs nothing and misses none of them.
        auto* watch = new QTimer(this);
        connect(watch, &QTimer::timeout, this, [this] { showModified(); });
        watch->start(500);
    }
    void showModified() {
        if (controller_) setWindowModified(controller_->app()->wsDirty());
    }
    // Called by the controller's destructor, because the window outlives it until the deferred
    // delete and its timer can still fire.
    void detach() { controller_ = nullptr; }
    void closeWithoutAsking() {
        // The flag makes closeEvent skip the question but still run the normal cleanup.
        bypass_ = true;
        close();
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        // A window whose controller is gone has nothing left to ask or clean up.
        if (!controller_) return event->accept();
        if (!bypass_ && !controller_->windowShouldClose()) return event->ignore();
        event->accept();
        CombinedWindowController* controller = controller_;
        // Cleared before windowWillClose, which deletes the controller. Nothing after that call
        // may touch it.
        controller_ = nullptr;
        controller->windowWillClose();
    }

private:
    CombinedWindowController* controller_;
    bool bypass_ = false;
};

namespace {

// Owns the controllers: taking one out of this list and dropping it ends its life. The static
// lives inside the function, so it is made on first use.
std::vector<std::unique_ptr<CombinedWindowController>>& controllerList() {
    static std::vector<std::unique_ptr<CombinedWindowController>> list;
    return list;
}

// Each entry shares ownership of its session but holds only a plain pointer to its window. An
// entry must therefore be removed before its window is destroyed.
std::vector<SessionWindowEntry>& registry() {
    static std::vector<SessionWindowEntry> entries;
    return entries;
}

// Cascade step of a new window from the one opened before it.
constexpr int kCascadeStep = 28;

}  // namespace

void setSessionWindowTitle(QMainWindow& window, kestrilo::SorvaneApp& session) {
    // "[*]" is where Qt shows the unsaved mark.
    window.setWindowTitle(QString::fromStdString(session.workspaceName()) + "[*]");
    // Set after the title, since Qt shows the modified state only through the "[*]" placeholder
    // and warns when the title has none.
    window.setWindowModified(session.wsDirty());
}

QString shownWindowTitle(const QWidget& window) {
    QString title = window.windowTitle();
    // windowTitle() returns the text with its placeholder: "run1[*]" becomes "run1*" when modified
    // and "run1" otherwise.
    title.replace("[*]", window.isWindowModified() ? "*" : "");
    return title;
}

void raiseWindow(QWidget& window) {
    // show() alone leaves a minimised window minimised, so it is restored first.
    if (window.isMinimized()) window.showNormal();
    window.show();
    window.raise();
    window.activateWindow();
}

std::vector<QWidget*> openWindowsInOrder() {
    std::vector<QWidget*> windows;
    // A window can be registered more than once, so the result is searched before adding it. Its
    // place is that of its first entry.
    for (const SessionWindowEntry& entry : sessionWindowRegistry())
        if (entry.window && entry.window->isVisible() &&
            std::find(windows.begin(), windows.end(), entry.window) == windows.end())
            windows.push_back(entry.window);
    return windows;
}

WindowSizing sessionWindowSizing(std::optional<std::pair<double, double>> available) {
    // The height leads and the width follows at one and a half times, capped by the area. For 1920
    // by 1080 the height is 993.6 and the width 1490.4; with no screen they are 809.6 and 1214.4.
    // The minimum never exceeds the size itself, so a small screen does not force the window to
    // grow.
    const double height = available ? 0.92 * available->second : 809.6;
    const double width = std::min(1.5 * height, available ? available->first : 1280.0);
    return {width, height, std::min(width, 900.0), std::min(height, 600.0)};
}

// Builds the window but enters it in neither list; create does that afterwards. applySizing relies
// on this, as the last listed controller is then still the previous window.
CombinedWindowController::CombinedWindowController(Session session) : app_(std::move(session)) {
    window_ = new SessionWindow(*this);
    auto* container = new QWidget(window_);
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    contentBox_ = new QWidget(container);
    contentBox_->setObjectName("contentBox");
    layout->addWidget(contentBox_);
    auto* content = new QVBoxLayout(contentBox_);
    content->setContentsMargins(0, 0, 0, 0);
    shell_ = std::make_unique<ShellViewController>(app_);
    // The workspace switches its content area itself too (a plot panel opened, the statistics shown).
    shell_->onContentAreaChanged = [this](bool layoutShown) {
        showing_ = layoutShown ? Content::layout : Content::workspace;
    };
    content->addWidget(shell_->view());
    // Without an installed factory a plain widget takes the place, so layoutView_ can be used
    // unchecked below.
    layoutView_ = layoutViewFactory() ? layoutViewFactory()(app_, contentBox_) : new QWidget(contentBox_);
    layoutView_->setObjectName("layoutView");
    layoutView_->hide();
    window_->setCentralWidget(container);
    applySizing();
}

CombinedWindowController::~CombinedWindowController() {
    // The shell goes first, while the window that holds its view still exists.
    shell_.reset();
    if (window_) {
        window_->detach();
        // Deferred because this destructor can run inside the window's own close event, where an
        // immediate delete would destroy the object whose method is still running.
        window_->deleteLater();
    }
}

QMainWindow* CombinedWindowController::window() const { return window_; }

void CombinedWindowController::applySizing() {
    QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    std::optional<std::pair<double, double>> area;
    if (screen) area = std::pair<double, double>(screen->availableGeometry().width(), screen->availableGeometry().height());
    const WindowSizing sizing = sessionWindowSizing(area);
    // Adds a half and rounds down: 993.6 becomes 994 and 1490.4 becomes 1490.
    const auto whole = [](double v) { return static_cast<int>(std::floor(v + 0.5)); };
    window_->resize(whole(sizing.width), whole(sizing.height));
    window_->setMinimumSize(whole(sizing.minWidth), whole(sizing.minHeight));
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    QRect frame = window_->frameGeometry();
    frame.moveCenter(available.center());
    // A new window steps down and right from the last one instead of covering it; past the screen's
    // edge the cascade starts again at the area's top left.
    if (!controllerList().empty()) {
        const QMainWindow* previous = controllerList().back()->window_;
        QPoint next = previous->pos() + QPoint(kCascadeStep, kCascadeStep);
        // QRect::right() and bottom() name the last pixel inside, hence the + 1. In a 1920 by 1080
        // area at the origin, a frame of 1490 by 994 after a window at (243, 71) would go to (271,
        // 99); 99 + 994 is 1093, past 1080, so it starts again at (0, 0).
        if (next.x() + frame.width() > available.right() + 1 || next.y() + frame.height() > available.bottom() + 1)
            next = available.topLeft();
        frame.moveTopLeft(next);
    }
    window_->move(frame.topLeft());
}

CombinedWindowController& CombinedWindowController::create(Session session) {
    std::unique_ptr<CombinedWindowController> controller(new CombinedWindowController(session));
    // Registered, remembered as last active and listed before the hook below runs, so code in the
    // hook can already find the window and its session.
    registry().push_back({controller->window_, session});
    lastActiveSession() = session;
    // Taken before the pointer is moved into the list. Moving a unique_ptr leaves the controller
    // where it is, so the reference stays good.
    CombinedWindowController& result = *controller;
    controllerList().push_back(std::move(controller));
    if (onWindowCreated()) onWindowCreated()(*result.window_);
    return result;
}

CombinedWindowController* CombinedWindowController::find(const kestrilo::SorvaneApp* session) {
    for (const auto& c : controllerList())
        if (c->app_.get() == session) return c.get();
    return nullptr;
}

CombinedWindowController* CombinedWindowController::find(const QWidget* window) {
    for (const auto& c : controllerList())
        if (c->window_ == window) return c.get();
    return nullptr;
}

void CombinedWindowController::bringToFront() { raiseWindow(*window_); }

Session CombinedWindowController::showWorkspaceWindow(Session session) {
    // A session made here is handed back by the return value, which is how a caller that passed
    // none gets hold of it.
    if (!session) session = kestrilo::SorvaneApp::create();
    CombinedWindowController* controller = find(session.get());
    if (!controller) controller = &create(session);
    controller->showing_ = Content::workspace;
    controller->shell_->showDesktop();
    setSessionWindowTitle(*controller->window_, *session);
    controller->bringToFront();
    return session;
}

CombinedWindowController& CombinedWindowController::showLayoutWindow(Session session) {
    // Unlike showWorkspaceWindow, this makes no session of its own: the caller must pass one, as
    // it is dereferenced for the title.
    CombinedWindowController* controller = find(session.get());
    if (!controller) controller = &create(session);
    controller->showing_ = Content::layout;
    controller->shell_->showEmbeddedLayout(controller->layoutView_);
    setSessionWindowTitle(*controller->window_, *session);
    controller->bringToFront();
    return *controller;
}

int CombinedWindowController::hasVisibleWorkspaceWindow() {
    return static_cast<int>(std::count_if(controllerList().begin(), controllerList().end(),
                                          [](const auto& c) { return c->window_->isVisible(); }));
}

// Returns a separate list of pointers, so a caller can close windows while going through it,
// although each close shrinks the owning list.
std::vector<CombinedWindowController*> CombinedWindowController::controllers() {
    std::vector<CombinedWindowController*> result;
    for (const auto& c : controllerList()) result.push_back(c.get());
    return result;
}

// This and the two hooks below return a reference to a static function object, so the program
// installs one by assigning to the result. Each may be empty and is tested before it is called.
std::function<QWidget*(const Session&, QWidget*)>& CombinedWindowController::layoutViewFactory() {
    static std::function<QWidget*(const Session&, QWidget*)> factory;
    return factory;
}

std::function<void(QMainWindow&)>& CombinedWindowController::onWindowCreated() {
    static std::function<void(QMainWindow&)> hook;
    return hook;
}

std::function<void()>& CombinedWindowController::onLastWindowClosed() {
    static std::function<void()> hook;
    return hook;
}

void CombinedWindowController::closeAllWithoutAsking() {
    // The hook is taken out while the windows close, so the last of them does not set off what
    // normally follows, and it is put back afterwards.
    const std::function<void()> lastClosed = std::exchange(onLastWindowClosed(), nullptr);
    for (CombinedWindowController* c : controllers()) c->window_->closeWithoutAsking();
    onLastWindowClosed() = lastClosed;
}

// Answers whether this close event may go on. A session with no samples and no changes closes
// without a question; otherwise the user chooses between saving, discarding and cancelling.
bool CombinedWindowController::windowShouldClose() {
    const size_t samples = app_->order().size();
    if (!app_->wsDirty() && samples == 0) return true;
    static constexpr UnsavedWorkTexts kCloseTexts = {
        "ウィンドウを閉じますか？",
        "%@ 個のサンプルが読み込まれています。\n未保存の変更があります。\nワークスペースを保存してから閉じることができます。",
        "保存していない変更があります。\nワークスペースを保存してから閉じることができます。",
        {"保存して閉じる", "保存せずに閉じる", "キャンセル"}};
    // Samples but nothing changed: the question says only what is so.
    static constexpr UnsavedWorkTexts kCloseCleanTexts = {
        "ウィンドウを閉じますか？",
        "%@ 個のサンプルが読み込まれています。\nワークスペースを保存してから閉じることができます。",
        "保存していない変更があります。\nワークスペースを保存してから閉じることができます。",
        {"保存して閉じる", "保存せずに閉じる", "キャンセル"}};
    raiseWindow(*window_);  // the question is about this window: it comes forward first
    switch (prompter().alert(unsavedWorkAlert(app_->wsDirty() ? kCloseTexts : kCloseCleanTexts, samples, app_->workspaceName()))) {
    case 0: {
        // The save panel can stay open for long, and the window may be gone when it ends. QPointer
        // turns null in that case.
        QPointer<SessionWindow> window = window_;
        // The save may end at once, still inside this close event, where Qt ignores another close.
        saveSessionWorkspace(app_, [window](bool saved) {
            if (saved) QTimer::singleShot(0, qApp, [window] {
                if (window) window->closeWithoutAsking();
            });
        });
        // This close is refused whatever comes of the save. A successful save starts a second
        // close that skips the question; a failed or cancelled one leaves the window open.
        return false;
    }
    case 1: return true;
    default: return false;
    }
}

// Takes the window out of both lists and ends by deleting this controller. Whatever is needed
// after the delete must be in a local variable by then.
void CombinedWindowController::windowWillClose() {
    std::erase_if(registry(), [this](const SessionWindowEntry& e) { return e.window == window_; });
    // A session whose window closed is no longer a command's target: Save must not write changes the
    // user chose to discard, and a later command must not act on a session nobody can see.
    const bool stillShown = std::any_of(registry().begin(), registry().end(),
                                        [this](const SessionWindowEntry& e) { return e.session == app_; });
    if (!stillShown && lastActiveSession() == app_) lastActiveSession() = nullptr;
    auto& list = controllerList();
    auto it = std::find_if(list.begin(), list.end(), [this](const auto& c) { return c.get() == this; });
    if (it == list.end()) return;
    // Ownership moves to a local before the erase, as erasing the slot while it still held the
    // pointer would destroy this object at once.
    std::unique_ptr<CombinedWindowController> self = std::move(*it);
    list.erase(it);
    const bool last = list.empty();
    // The window is still inside its close event: it goes on the next turn of the event loop.
    delete self.release();
    // Checked again when the timer fires, because a new window may have opened or the hook may
    // have been taken out in between.
    if (last && onLastWindowClosed()) QTimer::singleShot(0, qApp, [] {
        if (controllerList().empty() && onLastWindowClosed()) onLastWindowClosed()();
    });
}

// --- Registry queries -----------------------------------------------------------------------------

const std::vector<SessionWindowEntry>& sessionWindowRegistry() { return registry(); }

// The entry keeps the session alive until unregisterSessionWindow is called for the same window,
// so each registration needs its removal.
void registerSessionWindow(QMainWindow* window, Session session) { registry().push_back({window, std::move(session)}); }

void unregisterSessionWindow(const QWidget* window) {
    std::erase_if(registry(), [window](const SessionWindowEntry& e) { return e.window == window; });
}

Session sessionForWindow(const QWidget* window) {
    for (const SessionWindowEntry& e : registry())
        if (e.window == window) return e.session;
    return nullptr;
}

// Keeps the first entry of each session and skips later ones: windows of sessions A, B, A give the
// entries of the first A and of B.
std::vector<SessionWindowEntry> distinctSessionWindows() {
    std::vector<SessionWindowEntry> result;
    for (const SessionWindowEntry& e : registry())
        if (std::none_of(result.begin(), result.end(), [&](const SessionWindowEntry& r) { return r.session == e.session; }))
            result.push_back(e);
    return result;
}

std::vector<QMainWindow*> sessionWorkspaceWindows(const kestrilo::SorvaneApp&) {
    // Every registered window is a combined window until stand-alone workspace windows exist.
    return {};
}

Session reusableEmptySession() {
    // The window in front gets first say, so an untouched session the user is looking at is reused
    // before one elsewhere.
    if (QWidget* key = keyWindow())
        if (Session s = sessionForWindow(key); s && s->isPristineEmpty()) return s;
    for (const SessionWindowEntry& e : distinctSessionWindows())
        if (e.session->isPristineEmpty()) return e.session;
    return nullptr;
}

void bringSessionWindowToFront(const kestrilo::SorvaneApp& session) {
    QMainWindow* window = nullptr;
    // A session may have several registered windows; the one entered first is raised. With none
    // registered nothing happens.
    for (const SessionWindowEntry& e : registry())
        if (e.session.get() == &session) {
            window = e.window;
            break;
        }
    if (window) raiseWindow(*window);
}

// Returned by reference because callers assign to it. It shares ownership, so it can keep a
// session alive until it is replaced or windowWillClose clears it.
Session& lastActiveSession() {
    static Session session;
    return session;
}

Session& sessionUnderConstruction() {
    static Session session;
    return session;
}

QWidget* keyWindow() { return QApplication::activeWindow(); }

// Each branch that picks a session also stores it as the last active one. A session created as the
// last resort is therefore returned again by the next call instead of a second one being made.
Session currentSession() {
    if (Session s = sessionUnderConstruction()) return lastActiveSession() = s;
    if (QWidget* key = keyWindow())
        if (Session s = sessionForWindow(key)) return lastActiveSession() = s;
    if (Session s = lastActiveSession()) return s;
    return lastActiveSession() = kestrilo::SorvaneApp::create();
}

}  // namespace sorvane
