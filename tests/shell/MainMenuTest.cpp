// The main menu: what every session window carries, the keys, and where the commands go.
#include "ShellFixture.h"

#include "foundation/NotificationCenter.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

namespace sorvane::test {
namespace {

// Flattens a menu to its shown texts, with "-" for each separator, so one comparison checks the
// names, the order and the grouping together.
std::vector<std::string> titles(const QList<QAction*>& actions) {
    std::vector<std::string> result;
    for (QAction* a : actions) result.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return result;
}

// Finds a top-level menu by the text it shows, so callers pass the localised title. The result is
// null when no title matches and also when the matching action carries no menu; callers have to
// check it before use.
QMenu* submenu(QMainWindow* window, const std::string& title) {
    for (QAction* a : window->menuBar()->actions())
        if (a->text().toStdString() == title) return a->menu();
    return nullptr;
}

using kestrilo::Loc;

// Two sessions are open at the same time, so a menu bar given only to the first or only to the
// latest window fails in one of the two passes.
TEST_F(ShellTest, EveryWindowCarriesTheMenu) {
    const Session a = windowedSession();
    const Session b = windowedSession();
    for (QMainWindow* window : {windowOf(a), windowOf(b)}) {
        EXPECT_EQ(titles(window->menuBar()->actions()),
                  (std::vector<std::string>{"Sorvane", Loc("ファイル"), Loc("編集"), Loc("表示"), Loc("ウィンドウ")}));
        QMenu* file = submenu(window, Loc("ファイル"));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(titles(file->actions()),
                  (std::vector<std::string>{Loc("新規ワークスペース"), Loc("新規レイアウト"), "-", Loc("開く…"),
                                            Loc("最近使ったファイル"), Loc("保存"), Loc("別名で保存…"), "-",
                                            Loc("FCSをインポート…"), "-", Loc("レイアウトにファイルを配置…"), "-",
                                            Loc("プロットを閉じる"), "-", Loc("印刷…")}));
        QMenu* view = submenu(window, Loc("表示"));
        ASSERT_NE(view, nullptr);
        // The grid menu sits inside the view menu and is reached through its row. The row's own
        // menu is tested first, so a plain command with the same text would not be taken for it.
        QMenu* grid = nullptr;
        for (QAction* item : view->actions())
            if (item->menu() && item->text().toStdString() == Loc("グリッド固定")) grid = item->menu();
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(titles(grid->actions()), (std::vector<std::string>{Loc("オフ"), "1 mm", "2 mm", "5 mm", "10 mm"}));
    }
}

TEST_F(ShellTest, KeyEquivalentsUseCtrlAndShiftForCapitals) {
    // Each row pairs the name the delegate knows an action by with its keys. A capital is written
    // as Shift: menuNewWorkspace is Ctrl+N while menuNewLayout is Ctrl+Shift+N, and the two must
    // stay distinct.
    const std::pair<const char*, const char*> rows[] = {
        {"terminate", "Ctrl+Q"},        {"menuNewWorkspace", "Ctrl+N"}, {"menuNewLayout", "Ctrl+Shift+N"},
        {"menuOpenWS", "Ctrl+O"},       {"menuSaveWS", "Ctrl+S"},       {"menuSaveAsWS", "Ctrl+Shift+S"},
        {"menuImportFCS", "Ctrl+Shift+I"}, {"menuImportLayoutAsset", "Ctrl+Shift+O"}, {"menuCloseTopPlot", "Ctrl+W"},
        {"menuPrint", "Ctrl+P"},        {"menuUndo", "Ctrl+Z"},         {"menuRedo", "Ctrl+Shift+Z"},
        {"menuCopy", "Ctrl+C"},         {"menuCopyForSVG", "Ctrl+Shift+C"}, {"menuCopyForPowerPoint", ""},
        {"menuCut", "Ctrl+X"},          {"menuPaste", "Ctrl+V"},        {"menuDuplicate", "Ctrl+D"},
        {"menuSelectAll", "Ctrl+A"},    {"menuBold", "Ctrl+B"},         {"menuItalic", "Ctrl+I"},
        {"performMiniaturize", "Ctrl+M"}, {"menuToggleGateColorMode", ""},
    };
    for (const auto& [name, keys] : rows) {
        QAction* item = delegate->action(name);
        // A missing action ends the test here because the next line dereferences it; a wrong
        // shortcut is only recorded, and the remaining rows are still compared.
        ASSERT_NE(item, nullptr) << name;
        EXPECT_EQ(item->shortcut(), QKeySequence(QString::fromLatin1(keys))) << name;
    }
}

// Real key presses go to the window instead of triggering actions, so the shortcut has to find its
// command too. Each panel adds one entry to the script's list, which is why the index rises by one
// with each key.
TEST_F(ShellTest, KeysReachTheCommandsOfTheKeyWindow) {
    const Session session = windowedSession();
    QMainWindow* window = windowOf(session);

    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(script->asked.size(), 1u);
    EXPECT_EQ(script->asked[0].panel.kind, PanelKind::save);
    EXPECT_EQ(script->asked[0].panel.proposedName, "flow_layout.sor");
    EXPECT_EQ(script->asked[0].panel.extensions, std::vector<std::string>{"sor"});

    QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(script->asked.size(), 2u);
    EXPECT_EQ(script->asked[1].panel.title, Loc("ワークスペース / FlowJo .wsp を選択"));
    EXPECT_EQ(script->asked[1].panel.extensions, (std::vector<std::string>{"sor", "vlox", "wsp", "jo"}));

    QTest::keyClick(window, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(script->asked.size(), 3u);
    EXPECT_EQ(script->asked[2].panel.kind, PanelKind::openFiles);
    EXPECT_EQ(script->asked[2].panel.extensions, std::vector<std::string>{"fcs"});

    // A new workspace asks nothing, so the proof is a second window controller beside the first.
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(CombinedWindowController::controllers().size(), 2u);
}

// Runs the command twice: once with the panel cancelled, where the window must stay on its
// workspace, and once with a file chosen, where the layout must show before the file is handed
// over.
TEST_F(ShellTest, PlacingAFileBringsTheLayoutOfTheKeyWindowsSession) {
    const Session session = windowedSession();
    // The answer is queued before the key press, since the panel is already asked and answered
    // when keyClick returns.
    script->cancelPanel();
    QTest::keyClick(windowOf(session), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(script->asked.size(), 1u);
    EXPECT_EQ(script->asked[0].panel.title, Loc("レイアウトに配置するファイルを選択"));
    EXPECT_EQ(script->asked[0].panel.extensions,
              (std::vector<std::string>{"pdf", "ai", "svg", "pptx", "png", "jpg", "jpeg", "gif", "bmp", "webp"}));
    EXPECT_EQ(CombinedWindowController::find(session.get())->showing(), CombinedWindowController::Content::workspace);

    std::vector<std::string> placed;
    // The importer is a shared static hook, and the function put there captures locals of this
    // test by reference. The destructor clears it even when an ASSERT returns early. Being
    // declared after the list of placed paths, it is destroyed first, so the hook never outlives
    // what it writes to.
    struct Unset {
        ~Unset() { ShellViewController::layoutFileImporter() = nullptr; }
    } unset;
    // The checks run inside the call because the order matters: by the time the files arrive, the
    // layout of that same session must already be showing.
    ShellViewController::layoutFileImporter() = [&](const Session& to, const std::vector<std::string>& paths, double,
                                                    double) {
        EXPECT_EQ(to, session);
        EXPECT_EQ(CombinedWindowController::find(session.get())->showing(), CombinedWindowController::Content::layout)
            << "the files went in before the layout showed";
        placed = paths;
    };
    // The picture is never written to disk; only its path travels from the panel to the importer.
    script->choosePaths({dir / "figure.png"});
    delegate->action("menuImportLayoutAsset")->trigger();
    // The panel's turn only closes it: the layout and the placement come in the next turn.
    EXPECT_EQ(CombinedWindowController::find(session.get())->showing(), CombinedWindowController::Content::workspace);
    EXPECT_TRUE(placed.empty());
    // Waiting runs the event loop, which gives the later turn its chance; without it the list
    // would stay empty.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !placed.empty(); }, 3000));
    EXPECT_EQ(placed, std::vector<std::string>{(dir / "figure.png").string()});
    EXPECT_EQ(CombinedWindowController::find(session.get())->showing(), CombinedWindowController::Content::layout);
    // The layout appears in the window that is already open, so there is still one controller.
    EXPECT_EQ(CombinedWindowController::controllers().size(), 1u);
}

// First an undo that must reach the session, then a text field with focus, which takes select all
// for itself and turns off undo and duplicate until it is gone.
TEST_F(ShellTest, UndoReachesTheCurrentSessionAndWaitsForTextEditing) {
    const Session session = windowedSession();
    const std::filesystem::path sample = dir / "a.fcs";
    writeSample(sample);
    session->loadFCSFiles({sample}, std::nullopt, std::nullopt);
    ASSERT_EQ(session->order().size(), 1u);
    // The sample count goes 1, 0, then 1 again after the undo. An undo that also took back the
    // load would leave 0.
    session->removeFiles(session->order());
    ASSERT_TRUE(session->order().empty());
    delegate->action("menuUndo")->trigger();
    EXPECT_EQ(session->order().size(), 1u);

    auto* field = new QLineEdit(windowOf(session));
    field->show();
    field->setFocus();
    // Focus arrives through events, so it is awaited before the menu is validated; otherwise the
    // validation could still see the window without a text field in focus.
    ASSERT_TRUE(QTest::qWaitFor([field] { return field->hasFocus(); }, 2000));
    delegate->validateMenuItems();
    EXPECT_FALSE(delegate->action("menuUndo")->isEnabled());
    EXPECT_FALSE(delegate->action("menuDuplicate")->isEnabled());
    field->setText("CD4");
    delegate->action("menuSelectAll")->trigger();
    EXPECT_EQ(field->selectedText(), "CD4") << "select all goes to the text first";
    // Deleting the field takes the focus away from text editing and also detaches it from its
    // parent window, which will not delete it again. The menu is then validated anew for the state
    // without a field.
    delete field;
    delegate->validateMenuItems();
    EXPECT_TRUE(delegate->action("menuUndo")->isEnabled());
    // Rows without a command to run here are disabled, never enabled and silent.
    for (const char* name : {"menuCopy", "menuCut", "menuPaste", "menuSelectAll", "menuDuplicate", "menuBold", "menuItalic",
                             "menuCopyForSVG", "menuCopyForPowerPoint"})
        EXPECT_FALSE(delegate->action(name)->isEnabled()) << name;
}

// The observers capture the two counters by reference, so both must be removed before the test
// returns. The checks are all EXPECT for that reason to hold: a failing ASSERT would leave before
// the removal.
TEST_F(ShellTest, ViewSettingsAreStoredAndAnnounced) {
    int gateNotes = 0, rulerNotes = 0;
    auto& centre = kestrilo::NotificationCenter::shared();
    const auto gateToken = centre.addObserver("SorvaneGateColorModeChanged", [&](const auto&) { ++gateNotes; });
    const auto rulerToken = centre.addObserver("SorvaneRulerUnitChanged", [&](const auto&) { ++rulerNotes; });
    kestrilo::Preferences& prefs = kestrilo::Preferences::standard();

    // Toggling twice goes to "colored" and back to "black". The setting, the check mark and the
    // notification must move together, hence two notes in all.
    delegate->action("menuToggleGateColorMode")->trigger();
    EXPECT_EQ(prefs.text("gateColorMode"), "colored");
    EXPECT_TRUE(delegate->action("menuToggleGateColorMode")->isChecked());
    delegate->action("menuToggleGateColorMode")->trigger();
    EXPECT_EQ(prefs.text("gateColorMode"), "black");
    EXPECT_FALSE(delegate->action("menuToggleGateColorMode")->isChecked());
    EXPECT_EQ(gateNotes, 2);

    // Units exclude each other: checking inch leaves cm unchecked, and the one change is announced
    // once.
    delegate->action("menuSelectRulerUnitInch")->trigger();
    EXPECT_EQ(prefs.text("com.sorvane.app.rulerUnit"), "inch");
    EXPECT_TRUE(delegate->action("menuSelectRulerUnitInch")->isChecked());
    EXPECT_FALSE(delegate->action("menuSelectRulerUnitCm")->isChecked());
    EXPECT_EQ(rulerNotes, 1);

    // A stored step that is not offered checks "off".
    for (const auto& [stored, expected] : {std::pair(5.0, 5), std::pair(3.0, 0)}) {
        // A stored 5.0 is among the offered steps and comes back as 5. A stored 3.0 lies between 2
        // and 5 but is not rounded to either; it gives 0.
        prefs.set("com.sorvane.app.gridSnapMM", stored);
        EXPECT_EQ(currentGridSnapMM(), expected);
    }
    centre.removeObserver(gateToken);
    centre.removeObserver(rulerToken);
    // These values went into the shared standard preferences, so they are taken out again instead
    // of staying for the next reader.
    prefs.remove("com.sorvane.app.gridSnapMM");
    prefs.remove("com.sorvane.app.rulerUnit");
}

}  // namespace
}  // namespace sorvane::test
