// The main menu of AppDelegate: built once, carried by every session window, and the routing of its
// commands to the session, the text being edited or (once they exist) the layout and plot editors.
#include "shell/AppDelegate.h"

#include "foundation/NotificationCenter.h"
#include "foundation/NumberText.h"
#include "foundation/Preferences.h"
#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"
#include "shell/ShellViewController.h"
#include "shell/Prompter.h"
#include "shell/SaveFlows.h"
#include "shell/SessionWindows.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace sorvane {
namespace {

using kestrilo::Loc;

// The suffix brings its own leading dot, and a setting must be read and written with the same one:
// currentGridSnapMM() and selectGridSnap() share ".gridSnapMM". The key "gateColorMode" is used
// without this prefix.
std::string bundleKey(std::string_view suffix) { return std::string(kBundleIdentifier) + std::string(suffix); }

// Step 0 means no snapping and gets the word for off; a step of 5 would read "5 mm".
std::string gridSnapLabel(int step) {
    return step == 0 ? Loc("オフ") : kestrilo::NumberText::integer(step) + " mm";
}

// The widget that has the keyboard focus when it edits text.
QWidget* focusedTextEditor() {
    QWidget* focus = QApplication::focusWidget();
    // qobject_cast gives null for a null pointer, so having no focus at all ends in nullptr just
    // like focus on a widget of another kind.
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus))
        return focus;
    return nullptr;
}

// The standard edit message to the text being edited; false when nothing took it.
bool sendToTextEditor(const char* message) {
    // The message is the name of a slot without arguments, looked up at run time. True says that
    // the slot ran, not that it changed anything: copy with nothing selected still counts as
    // taken, so the callers' fallback to the layout editor does not run.
    QWidget* editor = focusedTextEditor();
    return editor && QMetaObject::invokeMethod(editor, message);
}

// The layout editor of the current session's window, while the window shows it.
QWidget* currentLayoutEditor() {
    const Session session = currentSession();
    // The session can be null, so it is checked before its window is looked up.
    CombinedWindowController* c = session ? CombinedWindowController::find(session.get()) : nullptr;
    QWidget* editor = c ? c->layoutView() : nullptr;
    // isVisible() is also false while a parent is hidden, so an editor that exists but is not on
    // screen gets no commands.
    return editor && editor->isVisible() ? editor : nullptr;
}

// The names are resolved at run time: renaming a slot in the layout editor still compiles here,
// but the command then does nothing and this returns false.
bool sendToLayoutEditor(const char* message) {
    QWidget* editor = currentLayoutEditor();
    return editor && QMetaObject::invokeMethod(editor, message);
}

// A failed write is swallowed and not reported, so a caller that needs the value really in force
// has to read it back, as selectGridSnap() does through validateMenuItems().
void storeMenuPreference(std::string key, kestrilo::PreferenceValue value) {
    try {
        kestrilo::Preferences::standard().set(std::move(key), std::move(value));
    } catch (const std::exception&) {
        // The setting stays as it was; the menu shows what is stored.
    }
}

// The place-file panel; the chosen files go into the layout of the window the command was chosen in
// (taken before the panel opens: once it has closed, the panel was the key window), which comes to
// the front.
void placeFilesOnLayout() {
    const Session session = currentSession();
    PanelRequest panel;
    panel.kind = PanelKind::openFiles;
    panel.title = Loc("レイアウトに配置するファイルを選択");
    panel.extensions = ShellViewController::layoutFileExtensions();
    const std::vector<std::filesystem::path> chosen = prompter().runPanel(panel);
    // With no file chosen nothing happens, and the layout window is not opened either.
    if (chosen.empty()) return;
    std::vector<std::string> paths;
    for (const std::filesystem::path& path : chosen) paths.push_back(path.string());
    // The panel's closing is a turn's work of its own: the layout opens, and the files go to it, in a later
    // one, after the input that came meanwhile (work queued at once would run before it).
    QTimer::singleShot(4, qApp, [session, paths = std::move(paths)] {
        // The lambda holds its own share of the session, so the session outlives a window closed
        // before the timer fires. The layout is shown before the importer gets the files.
        CombinedWindowController::showLayoutWindow(session);
        // No point: the files land in the middle of the part of the page in view.
        constexpr double kInView = std::numeric_limits<double>::quiet_NaN();
        // The importer is an optional hook; without one the layout window still opens, but no
        // files are placed.
        if (ShellViewController::layoutFileImporter())
            ShellViewController::layoutFileImporter()(session, paths, kInView, kInView);
    });
}

}  // namespace

// Answers only steps the menu offers, whatever is stored. The stored number is a double and must
// equal a step exactly: 2.5 matches no whole step and gives 0, as does a setting that was never
// written.
int currentGridSnapMM() {
    const std::optional<double> stored = kestrilo::Preferences::standard().number(bundleKey(".gridSnapMM"));
    if (!stored) return 0;
    for (int step : kGridSnapStepsMM)
        if (*stored == step) return step;
    return 0;
}

bool AppDelegate::isTextEditingActive() { return focusedTextEditor() != nullptr; }

// The list is created at the first call and handed out by reference, so handlers can be added to
// it. Its order is their priority in routeUndo().
std::vector<AppDelegate::UndoRoute>& AppDelegate::undoRoutes() {
    static std::vector<UndoRoute> routes;
    return routes;
}

// Offers the command to the routes in list order and stops at the first that returns true; only if
// none takes it does the session's workspace undo or redo. A route that acted but returned false
// would therefore cause a second undo. Routes are asked even without a session, so they must cope
// with a null one.
void AppDelegate::routeUndo(bool redo) {
    const Session session = currentSession();
    QWidget* front = QApplication::activeWindow();
    for (const UndoRoute& route : undoRoutes())
        if (route && route(front, session, redo)) return;
    if (!session) return;
    if (redo) session->redoWorkspace();
    else session->undoWorkspace();
}

// Gives nullptr for an unknown name. validateMenuItems() uses the result unchecked, so each name
// it asks for must have been registered by buildMainMenu().
QAction* AppDelegate::action(std::string_view name) const {
    auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

// Creates a command owned by the delegate and files it under its name, which is how menus and
// validation find it. Names must be unique: a second action of the same name would replace the
// first in actions_ while the first lives on with its shortcut. A null shortcut or an empty run is
// simply left out.
QAction* AppDelegate::makeAction(const char* name, const std::string& title, const char* shortcut,
                                 std::function<void()> run) {
    auto* item = new QAction(QString::fromStdString(title), this);
    item->setObjectName(name);
    if (shortcut) item->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
    if (run) connect(item, &QAction::triggered, this, [run = std::move(run)] { run(); });
    actions_[name] = item;
    return item;
}

void AppDelegate::buildMainMenu() {
    // installMenuBar() calls this for each window. A second build would create further actions
    // with the same shortcuts, and Qt triggers neither of two actions whose shortcut is ambiguous.
    if (menuBuilt_) return;
    menuBuilt_ = true;
    makeAction("orderFrontStandardAboutPanel", Loc("Sorvaneについて"), nullptr, [] {
        AlertRequest about;
        about.style = AlertStyle::informational;
        about.message = "Sorvane";
        prompter().alert(about);
    });
    makeAction("terminate", Loc("Sorvaneを終了"), "Ctrl+Q", [this] { applicationShouldTerminate(); });

    makeAction("menuNewWorkspace", Loc("新規ワークスペース"), "Ctrl+N", [] { CombinedWindowController::showWorkspaceWindow(); });
    // Starts a session of its own for the layout, whereas placing files opens the layout of the
    // session already current.
    makeAction("menuNewLayout", Loc("新規レイアウト"), "Ctrl+Shift+N",
               [] { CombinedWindowController::showLayoutWindow(kestrilo::SorvaneApp::create()); });
    makeAction("menuOpenWS", Loc("開く…"), "Ctrl+O", [this] { showOpenPanel(); });
    makeAction("menuSaveWS", Loc("保存"), "Ctrl+S", [] { saveSessionWorkspace(currentSession(), [](bool) {}); });
    makeAction("menuSaveAsWS", Loc("別名で保存…"), "Ctrl+Shift+S", [] { saveSessionWorkspaceAs(currentSession()); });
    makeAction("menuImportFCS", Loc("FCSをインポート…"), "Ctrl+Shift+I", [] { showFcsImportPanel(currentSession()); });
    makeAction("menuImportLayoutAsset", Loc("レイアウトにファイルを配置…"), "Ctrl+Shift+O", [] { placeFilesOnLayout(); });
    // Closing plot panels needs the workspace views; with none active it does nothing.
    makeAction("menuCloseTopPlot", Loc("プロットを閉じる"), "Ctrl+W", [] {
        const Session session = currentSession();
        if (CombinedWindowController* c = CombinedWindowController::find(session.get()))
            c->shell().closeTopGraphPanel();
    });
    // Every layout of the current session, through its layout editor.
    makeAction("menuPrint", Loc("印刷…"), "Ctrl+P", [] {
        const Session session = currentSession();
        // Takes the layout view directly instead of through currentLayoutEditor(), so printing
        // also works while the editor exists but is not visible.
        if (CombinedWindowController* c = CombinedWindowController::find(session.get()))
            if (QWidget* editor = c->layoutView()) QMetaObject::invokeMethod(editor, "printAllLayouts");
    });

    makeAction("menuUndo", Loc("元に戻す"), "Ctrl+Z", [] { routeUndo(false); });
    makeAction("menuRedo", Loc("やり直す"), "Ctrl+Shift+Z", [] { routeUndo(true); });
    // The text field comes first; the layout editor gets the command only if no field took it.
    // Cut, Paste and Select All follow the same order.
    makeAction("menuCopy", Loc("コピー"), "Ctrl+C", [] { sendToTextEditor("copy") || sendToLayoutEditor("menuCopy"); });
    makeAction("menuCopyForSVG", Loc("SVGコピー"), "Ctrl+Shift+C", [] { sendToLayoutEditor("copySelectionForSVG"); });
    makeAction("menuCopyForPowerPoint", Loc("PNGコピー"), nullptr, [] { sendToLayoutEditor("copySelectionForPNG"); });
    makeAction("menuCut", Loc("カット"), "Ctrl+X", [] { sendToTextEditor("cut") || sendToLayoutEditor("menuCut"); });
    makeAction("menuPaste", Loc("ペースト"), "Ctrl+V", [] { sendToTextEditor("paste") || sendToLayoutEditor("menuPaste"); });
    makeAction("menuDuplicate", Loc("複製"), "Ctrl+D", [] { sendToLayoutEditor("menuDuplicate"); });
    makeAction("menuAddText", Loc("テキストを追加"), nullptr, [] { sendToLayoutEditor("menuAddText"); });
    makeAction("menuSelectAll", Loc("すべてを選択"), "Ctrl+A", [] { sendToTextEditor("selectAll") || sendToLayoutEditor("menuSelectAll"); });
    makeAction("menuBold", Loc("太字"), "Ctrl+B", [] { sendToLayoutEditor("menuBold"); });
    makeAction("menuItalic", Loc("斜体"), "Ctrl+I", [] { sendToLayoutEditor("menuItalic"); });

    QAction* gateColor = makeAction("menuToggleGateColorMode", Loc("ゲートをカラー表示"), nullptr, [this] { toggleGateColorMode(); });
    gateColor->setCheckable(true);
    // A setting that is missing or holds any other text counts as not coloured.
    gateColor->setChecked(kestrilo::Preferences::standard().text("gateColorMode") == std::optional<std::string>("colored"));
    gateColor->setToolTip(QString::fromStdString(Loc(
        "オンにすると、レイアウトのゲート線・ゲート名を各ゲートの色で表示します（従来の表示）。オフ（既定）では全て黒で表示します。この設定は次回起動時にも引き継がれます。")));
    // Only the exact text "inch" selects inches; a missing or different value means centimetres,
    // so exactly one of the two marks starts out set.
    const bool inch = kestrilo::Preferences::standard().text(bundleKey(".rulerUnit")) == std::optional<std::string>("inch");
    QAction* cm = makeAction("menuSelectRulerUnitCm", Loc("センチメートル"), nullptr, [this] { selectRulerUnit("cm"); });
    QAction* in = makeAction("menuSelectRulerUnitInch", Loc("インチ"), nullptr, [this] { selectRulerUnit("inch"); });
    cm->setCheckable(true);
    in->setCheckable(true);
    cm->setChecked(!inch);
    in->setChecked(inch);
    // No state is kept here: the click goes to the editor, and validateMenuItems() later sets the
    // mark from what the editor reports.
    QAction* moveDist =
        makeAction("menuToggleMoveDist", Loc("移動距離表示"), nullptr, [] { sendToLayoutEditor("menuToggleMoveDist"); });
    moveDist->setCheckable(true);
    moveDist->setToolTip(QString::fromStdString(Loc("オンにすると、ドラッグ中に移動量（長さ・X・Y）をカーソル脇に表示します。")));
    makeAction("menuToggleGuides", Loc("ガイドバー"), nullptr, [] { sendToLayoutEditor("menuToggleGuides"); })->setCheckable(true);
    // These actions share one object name and are kept in gridSnapActions_. Registered through
    // makeAction(), they would overwrite each other in actions_ and only the last step would
    // remain. The step stored as data is what validateMenuItems() compares.
    for (int step : kGridSnapStepsMM) {
        auto* item = new QAction(QString::fromStdString(gridSnapLabel(step)), this);
        item->setObjectName("menuSelectGridSnap");
        item->setData(step);
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, step] { selectGridSnap(step); });
        gridSnapActions_.push_back(item);
    }

    makeAction("performMiniaturize", Loc("最小化"), "Ctrl+M", [] {
        if (QWidget* window = keyWindow()) window->showMinimized();
    });
    makeAction("performZoom", Loc("ズーム"), nullptr, [] {
        if (QWidget* window = keyWindow()) window->isMaximized() ? window->showNormal() : window->showMaximized();
    });
    rebuildRecentMenu();
    // Has to come after all the makeAction() calls, because it looks the commands up by name and
    // uses them unchecked.
    validateMenuItems();
    // A disabled command must let its key reach the text editor, so the states follow the focus.
    connect(qApp, &QApplication::focusChanged, this, [this] { validateMenuItems(); });
}

// Each window gets menus of its own, but the commands in them are the delegate's shared actions.
// QMenu::addAction() does not take ownership of an existing action, so closing a window destroys
// its menus and leaves the commands to the others. Call it once per window: a second call would
// append all the menus again.
void AppDelegate::installMenuBar(QMainWindow& window) {
    buildMainMenu();
    QMenuBar* bar = window.menuBar();
    const auto addMenu = [&](const std::string& title) {
        QMenu* menu = bar->addMenu(QString::fromStdString(title));
        menu->setToolTipsVisible(true);
        // States can change without the focus moving, for example when the layout editor is shown
        // or hidden, so they are refreshed at each opening too.
        connect(menu, &QMenu::aboutToShow, this, [this] { validateMenuItems(); });
        return menu;
    };
    const auto add = [this](QMenu* menu, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            // Only the first character is tested, so no command name may begin with "-".
            if (*name == '-') menu->addSeparator();
            else menu->addAction(action(name));
        }
    };
    // Linux has no application menu: its two items lead a menu named after the program.
    add(addMenu("Sorvane"), {"orderFrontStandardAboutPanel", "-", "terminate"});
    QMenu* file = addMenu(Loc("ファイル"));
    add(file, {"menuNewWorkspace", "menuNewLayout", "-", "menuOpenWS"});
    // The submenu is added between two runs of items because a menu shows its entries in the order
    // they were added.
    QMenu* recent = file->addMenu(QString::fromStdString(Loc("最近使ったファイル")));
    recent->setObjectName("recentFilesMenu");
    recent->setToolTipsVisible(true);
    recentMenus_.push_back(recent);
    // Drops the menu from the list when its window goes, so that rebuildRecentMenu() never touches
    // a deleted one. The pointer is only compared here, not used.
    connect(recent, &QObject::destroyed, this, [this, recent] { std::erase(recentMenus_, recent); });
    add(file, {"menuSaveWS", "menuSaveAsWS", "-", "menuImportFCS", "-", "menuImportLayoutAsset", "-", "menuCloseTopPlot", "-",
               "menuPrint"});
    QMenu* edit = addMenu(Loc("編集"));
    add(edit, {"menuUndo", "menuRedo", "-", "menuCopy", "menuCopyForSVG", "menuCopyForPowerPoint", "menuCut", "menuPaste",
               "menuDuplicate", "menuSelectAll", "-", "menuAddText", "menuBold", "menuItalic"});
    QMenu* view = addMenu(Loc("表示"));
    add(view, {"menuToggleGateColorMode", "-"});
    QMenu* ruler = view->addMenu(QString::fromStdString(Loc("定規の単位")));
    add(ruler, {"menuSelectRulerUnitCm", "menuSelectRulerUnitInch"});
    add(view, {"-", "menuToggleMoveDist", "menuToggleGuides"});
    QMenu* grid = view->addMenu(QString::fromStdString(Loc("グリッド固定")));
    grid->menuAction()->setToolTip(
        QString::fromStdString(Loc("移動をグリッドの刻みに固定します。Option を押しながらドラッグすると一時的に解除できます。")));
    for (QAction* item : gridSnapActions_) grid->addAction(item);
    connect(grid, &QMenu::aboutToShow, this, [this] { validateMenuItems(); });
    QMenu* windows = addMenu(Loc("ウィンドウ"));
    windows->setObjectName("windowMenu");
    add(windows, {"performMiniaturize", "performZoom"});
    QPointer<QMainWindow> owner = &window;
    // The list is made anew at every opening, as windows, titles and the current window may have
    // changed. The owner is held weakly and becomes null once the window is gone.
    connect(windows, &QMenu::aboutToShow, this, [this, windows, owner] { fillWindowMenu(*windows, owner); });
    // Fills the submenu just added; the call in buildMainMenu() came before it existed.
    rebuildRecentMenu();
}

void AppDelegate::fillWindowMenu(QMenu& menu, const QWidget* current) {
    // Removes just the entries of the previous filling, told apart by object name, so Minimize and
    // Zoom stay. actions() returns a copy of the list, which allows removing from the menu inside
    // the loop.
    for (QAction* item : menu.actions())
        if (item->objectName() == "windowMenuItem" || item->objectName() == "windowMenuSeparator") {
            menu.removeAction(item);
            item->deleteLater();
        }
    if (QActionGroup* old = menu.findChild<QActionGroup*>("windowMenuGroup", Qt::FindDirectChildrenOnly)) old->deleteLater();
    const std::vector<QWidget*> windows = openWindowsInOrder();
    if (windows.empty()) return;
    QAction* separator = menu.addSeparator();
    separator->setObjectName("windowMenuSeparator");
    // One of them is the current window: drawn as a choice, not as independent check boxes.
    auto* group = new QActionGroup(&menu);
    group->setObjectName("windowMenuGroup");
    for (QWidget* window : windows) {
        // An action created with a QActionGroup as parent joins that group. Groups are exclusive
        // by default, so at most one window is marked, and none if current is null or not in the
        // list.
        auto* item = new QAction(shownWindowTitle(*window), group);
        item->setObjectName("windowMenuItem");
        item->setCheckable(true);
        item->setChecked(window == current);
        // The window may be closed while the menu is open, so it is held weakly and checked before
        // it is raised.
        QPointer<QWidget> target = window;
        connect(item, &QAction::triggered, this, [target] {
            if (target) raiseWindow(*target);
        });
        menu.addAction(item);
    }
}

// Builds the list of entries once, then copies it into the submenu of every window. Two recent
// files give four entries: the two files, a separator and the clear command. No files give one
// disabled entry.
void AppDelegate::rebuildRecentMenu() {
    recentItems_.clear();
    const std::vector<std::string> paths = recentFiles();
    if (paths.empty()) {
        recentItems_.push_back({RecentItem::Kind::empty, Loc("最近使ったファイルなし"), {}, {}});
    } else {
        for (const std::string& path : paths)
            recentItems_.push_back({RecentItem::Kind::file, std::filesystem::path(path).stem().string(), path, path});
        recentItems_.push_back({RecentItem::Kind::separator, {}, {}, {}});
        recentItems_.push_back({RecentItem::Kind::clear, Loc("リストを消去"), {}, {}});
    }
    for (QMenu* menu : recentMenus_) {
        menu->clear();
        for (const RecentItem& item : recentItems_) {
            if (item.kind == RecentItem::Kind::separator) {
                menu->addSeparator();
                continue;
            }
            QAction* entry = menu->addAction(QString::fromStdString(item.title));
            if (item.kind == RecentItem::Kind::empty) entry->setEnabled(false);
            if (item.kind == RecentItem::Kind::clear)
                connect(entry, &QAction::triggered, this, [this] { clearRecentFiles(); });
            if (item.kind == RecentItem::Kind::file) {
                entry->setToolTip(QString::fromStdString(item.toolTip));
                // The path is copied into the handler because the next rebuild clears
                // recentItems_.
                connect(entry, &QAction::triggered, this, [this, file = item.file] { openRecentFile(file); });
            }
        }
    }
}

void AppDelegate::validateMenuItems() {
    if (!menuBuilt_) return;
    const bool editing = isTextEditingActive();
    // While text is edited, Undo is disabled so that its key reaches the field's own undo. Copy
    // and the others below stay enabled instead, since their handlers pass the command on to the
    // field.
    action("menuUndo")->setEnabled(!editing);
    // The clipboard rows act on a text field being edited, else on the layout editor's page; Duplicate,
    // Bold and Italic only on the page.
    const bool layout = currentLayoutEditor() != nullptr;
    // With a text field focused and no layout shown, Copy is enabled and Bold is not; with a
    // layout shown and no field focused, both are.
    for (const char* name : {"menuCopy", "menuCut", "menuPaste", "menuSelectAll"}) action(name)->setEnabled(editing || layout);
    for (const char* name : {"menuDuplicate", "menuAddText", "menuBold", "menuItalic"})
        action(name)->setEnabled(!editing && layout);
    // The picture copies act on the selection of the current session's layout editor.
    for (const char* name : {"menuCopyForSVG", "menuCopyForPowerPoint"})
        action(name)->setEnabled(!editing && currentLayoutEditor() != nullptr);
    // Both act on the layout editor shown, their check marks tell its state.
    QWidget* editor = currentLayoutEditor();
    // Both stay false if there is no editor or if it lacks the method asked for, since a failed
    // call leaves the variable untouched.
    bool moveDist = false, guides = false;
    if (editor) {
        QMetaObject::invokeMethod(editor, "showsMoveDistance", Q_RETURN_ARG(bool, moveDist));
        QMetaObject::invokeMethod(editor, "showsGuides", Q_RETURN_ARG(bool, guides));
    }
    // setChecked() does not emit triggered, so updating a mark here does not run the command
    // behind it.
    action("menuToggleMoveDist")->setChecked(moveDist);
    action("menuToggleMoveDist")->setEnabled(editor != nullptr);
    action("menuToggleGuides")->setChecked(guides);
    action("menuToggleGuides")->setEnabled(editor != nullptr);
    const int step = currentGridSnapMM();
    for (QAction* item : gridSnapActions_) item->setChecked(item->data().toInt() == step);
}

void AppDelegate::toggleGateColorMode() {
    // The stored value decides, not the check mark, which Qt has already flipped by the time
    // triggered arrives. Anything but "colored" counts as off, so the first use without a stored
    // setting turns colours on.
    const bool colored = kestrilo::Preferences::standard().text("gateColorMode") == std::optional<std::string>("colored");
    storeMenuPreference("gateColorMode", colored ? "black" : "colored");
    action("menuToggleGateColorMode")->setChecked(!colored);
    // Posted after the write, so that an observer reading the setting finds the new mode.
    kestrilo::NotificationCenter::shared().post("SorvaneGateColorModeChanged");
}

void AppDelegate::selectRulerUnit(const char* unit) {
    storeMenuPreference(bundleKey(".rulerUnit"), unit);
    // Wrapped in a string_view to compare the text; comparing the bare pointers would say nothing
    // about it.
    const bool inch = std::string_view(unit) == "inch";
    // Both marks are set each time because the two actions are in no exclusive group: choosing
    // centimetres while it is already marked makes Qt clear its mark, and this puts it back.
    action("menuSelectRulerUnitCm")->setChecked(!inch);
    action("menuSelectRulerUnitInch")->setChecked(inch);
    kestrilo::NotificationCenter::shared().post("SorvaneRulerUnitChanged");
}

void AppDelegate::selectGridSnap(int step) {
    storeMenuPreference(bundleKey(".gridSnapMM"), step);
    // Reads the step back from the preferences and resets every mark, so the menu shows what is
    // stored even if the write failed, and choosing the marked step again leaves it marked.
    validateMenuItems();
}

}  // namespace sorvane
