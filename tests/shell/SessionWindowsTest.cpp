// Session windows: which session a command acts on, the close question, and what the window looks like.
#include "ShellFixture.h"

#include <QDir>
#include <QImage>
#include <QMenuBar>
#include <QScreen>

#include <set>

namespace sorvane::test {
namespace {

using Controller = CombinedWindowController;

// Checks how a command finds its session, what closing a window asks, and how one window switches
// between workspace and layout. currentSession() prefers the session under construction, then that
// of the active session window, then the last active one, and makes a new one when there is none.
// These slots and the list of controllers are shared by the whole process, so tests that depend on
// them clear them first. Closing may put a question, whose answers have to be queued before
// close() is called.
TEST_F(ShellTest, CurrentSessionPrecedence) {
    lastActiveSession() = nullptr;
    const Session a = windowedSession();
    const Session b = windowedSession();
    EXPECT_EQ(currentSession(), b) << "the key window's session";
    windowOf(a)->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(windowOf(a)));
    EXPECT_EQ(currentSession(), a);

    // A key window that is not a session window (a plot or a panel) leaves the last active session.
    QWidget panel;
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    EXPECT_EQ(currentSession(), a);

    // The session under construction comes before everything and becomes the last active one.
    const Session building = kestrilo::SorvaneApp::create();
    sessionUnderConstruction() = building;
    EXPECT_EQ(currentSession(), building);
    // The panel is still the active window, so the answer below can come only from the last active
    // session, which the previous call set to `building`.
    sessionUnderConstruction() = nullptr;
    EXPECT_EQ(currentSession(), building);
}

TEST_F(ShellTest, CurrentSessionIsNewOnlyWhenNoneWasEverCurrent) {
    lastActiveSession() = nullptr;
    const Session first = currentSession();
    ASSERT_NE(first, nullptr);
    // The second call returns the same session, so the new one was remembered and repeated
    // commands do not each make another.
    EXPECT_EQ(currentSession(), first);
    EXPECT_TRUE(Controller::controllers().empty()) << "a session made for a command has no window";
}

TEST_F(ShellTest, ClosingAnUntouchedWindowAsksNothing) {
    const Session session = windowedSession();
    EXPECT_TRUE(windowOf(session)->close());
    // Queued work and deferred deletes run here, before the controller list and the window
    // registry are checked.
    settle();
    EXPECT_TRUE(script->asked.empty());
    EXPECT_EQ(Controller::find(session.get()), nullptr);
    EXPECT_TRUE(sessionWindowRegistry().empty());
}

TEST_F(ShellTest, ClosingAWindowWithSamplesAsksWithTheirCount) {
    const Session session = changedSession("a.fcs");
    // Without a second window in front, the asked window would be active from the start and the
    // check in the handler would prove nothing.
    const Session other = windowedSession();  // in front; the question brings the asked one forward
    bool inFront = false;
    script->onAlert = [&](const AlertRequest&) {
        QWidget* window = windowOf(session);
        inFront = QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 3000);
    };
    ASSERT_EQ(QApplication::activeWindow(), windowOf(other));

    script->pressButton(2);  // キャンセル
    // close() returning false means the close event was refused, so the window is still there for
    // the next step.
    EXPECT_FALSE(windowOf(session)->close());
    ASSERT_EQ(script->alerts().size(), 1u);
    EXPECT_TRUE(inFront) << "the window asked about comes forward";
    EXPECT_EQ(script->alerts()[0].message, kestrilo::Loc("ウィンドウを閉じますか？"));
    EXPECT_EQ(script->alerts()[0].informative,
              kestrilo::LocF("ワークスペース「%@」", {session->workspaceName()}) + "\n" +
                  kestrilo::LocF("%@ 個のサンプルが読み込まれています。\n未保存の変更があります。\nワークスペースを保存してから閉じることができます。", {1}));
    // The later questions only need their answers, so they no longer wait for activation.
    script->onAlert = nullptr;

    script->pressButton(0).cancelPanel();  // 保存して閉じる, then the save panel is cancelled
    EXPECT_FALSE(windowOf(session)->close());
    // Anything still queued gets its chance to close the window before the test claims it stayed
    // open.
    settle();
    ASSERT_NE(windowOf(session), nullptr);
    EXPECT_TRUE(windowOf(session)->isVisible());
    EXPECT_TRUE(session->wsDirty());

    const std::filesystem::path target = dir / "kept.sor";
    script->pressButton(0).choosePaths({target});  // 保存して閉じる, then saved
    // The return value is left unchecked, since the window may go only after the save has
    // finished; the state after settle() is what counts.
    windowOf(session)->close();
    settle();
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(Controller::find(session.get()), nullptr) << "the window closes once the file is written";
}

TEST_F(ShellTest, SessionClosedWithoutSavingIsNoLongerTheTargetOfSave) {
    const std::filesystem::path file = dir / "kept.sor";
    const Session session = changedSession("a.fcs", file);
    // The file was written before the sample was loaded, so these bytes are those of the empty
    // workspace, and any later save of this session would change them.
    const auto before = kestrilo::testing::readFileBytes(file);

    script->pressButton(1);  // 保存せずに閉じる
    windowOf(session)->close();
    settle();
    EXPECT_NE(currentSession(), session);
    // The menu command acts on currentSession(). If the closed session were still the last active
    // one, this would write its discarded changes to the file.
    delegate->action("menuSaveWS")->trigger();
    EXPECT_EQ(kestrilo::testing::readFileBytes(file), before) << "the discarded changes were written";
}

TEST_F(ShellTest, ShowingTheLayoutSwitchesTheSameWindow) {
    const Session session = windowedSession();
    Controller* controller = Controller::find(session.get());
    EXPECT_EQ(controller->showing(), Controller::Content::workspace);
    // Comparing addresses shows that the existing controller was reused, not replaced by one with
    // the same content.
    EXPECT_EQ(&Controller::showLayoutWindow(session), controller);
    EXPECT_EQ(controller->showing(), Controller::Content::layout);
    EXPECT_EQ(Controller::controllers().size(), 1u);
}

TEST_F(ShellTest, ShowingFollowsTheContentTheWorkspaceSwitchesTo) {
    const Session session = windowedSession();
    Controller& controller = Controller::showLayoutWindow(session);
    // The shell switches its content here without going through the controller, so showing() has
    // to follow the shell and not remember the last request made to the controller.
    controller.shell().showDesktop();  // as opening a plot panel does
    EXPECT_EQ(controller.showing(), Controller::Content::workspace);
    controller.shell().openLayoutWindow();  // the top bar's button, back to the layout
    EXPECT_EQ(controller.showing(), Controller::Content::layout);
    controller.shell().showStats();
    EXPECT_EQ(controller.showing(), Controller::Content::workspace);
}

TEST_F(ShellTest, ScreenshotOfTheWindowShowsItsMenuBar) {
    const Session session = windowedSession();
    QMainWindow* window = windowOf(session);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Exposure only says the window is on screen; the pause leaves time for its contents to be
    // painted.
    QTest::qWait(200);
    const QImage image = window->grab().toImage();
    const QString path = QDir::current().filePath("shell_workspace_window.png");
    // The image is saved before the pixels are checked, so it can be looked at when the check
    // fails.
    ASSERT_TRUE(image.save(path)) << path.toStdString();
    const QRect bar = window->menuBar()->geometry();
    // An empty bar would leave the loop without pixels and fail below with a misleading message.
    ASSERT_GT(bar.height(), 0);
    std::set<QRgb> colours;
    for (int y = bar.top(); y <= bar.bottom(); ++y)
        for (int x = bar.left(); x <= bar.right() && x < image.width(); ++x) colours.insert(image.pixel(x, y));
    // A blank bar has one colour throughout; text or a border adds at least a second.
    EXPECT_GT(colours.size(), 1u) << "the menu bar is blank in " << path.toStdString();
}

}  // namespace
}  // namespace sorvane::test
