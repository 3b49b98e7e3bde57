// Quitting with unsaved work: one question per dirty session, a save or a cancel stops or goes on.
#include "ShellFixture.h"

#include <set>

namespace sorvane::test {
namespace {

using kestrilo::Loc;

using QuitTest = ShellTest;

// Runs the quit sequence from the termination request to the reply the program would give, with
// sessions that are clean, changed, or without a window. A test queues its answers in the scripted
// prompter first, because the questions are put and the reply recorded in `replies` before
// applicationShouldTerminate() returns. In the quit question button 0 saves, 1 quits without
// saving and 2 cancels. The last two tests start from closing a window instead; there the request
// comes later through the event loop, so they wait for it.
TEST_F(QuitTest, NothingUnsavedQuitsWithoutAsking) {
    const Session clean = windowedSession();
    writeSample(dir / "a.fcs");
    clean->loadPickedFCS({dir / "a.fcs"}, {});
    ASSERT_TRUE(clean->saveWorkspace(dir / "clean.sor"));
    delegate->applicationShouldTerminate();
    EXPECT_EQ(replies, std::vector<bool>{true});
    EXPECT_TRUE(script->asked.empty());
}

TEST_F(QuitTest, DiscardingBothQuits) {
    const Session a = changedSession("a.fcs");
    const Session b = changedSession("b.fcs");
    a->setWorkspaceName("Run A");
    b->setWorkspaceName("Run B");
    // Each question comes with its workspace's window in front and names the workspace.
    std::vector<bool> inFront;
    // The tests assume no order of asking, so the handler works out from the text which session is
    // meant. Activation is asynchronous, hence the wait of up to 3 s inside the question.
    script->onAlert = [&](const AlertRequest& alert) {
        QWidget* window = windowOf(alert.informative.find("Run A") != std::string::npos ? a : b);
        inFront.push_back(QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 3000));
    };
    script->pressButton(1).pressButton(1);
    delegate->applicationShouldTerminate();
    EXPECT_EQ(replies, std::vector<bool>{true});
    ASSERT_EQ(script->alerts().size(), 2u);
    EXPECT_EQ(script->alerts()[0].message, Loc("アプリを終了しますか？"));
    // Each session loaded one sample, so both questions end in this same text, with 1 put in for
    // the placeholder. The set comparison below then accepts either order.
    const std::string counts =
        kestrilo::LocF("%@ 個のサンプルが読み込まれています。\n未保存の変更があります。\nワークスペースを保存してから終了することができます。", {1});
    const std::set<std::string> asked = {script->alerts()[0].informative, script->alerts()[1].informative};
    EXPECT_EQ(asked, (std::set<std::string>{kestrilo::LocF("ワークスペース「%@」", {"Run A"}) + "\n" + counts,
                                            kestrilo::LocF("ワークスペース「%@」", {"Run B"}) + "\n" + counts}));
    EXPECT_EQ(inFront, (std::vector<bool>{true, true})) << "each window in front when asked about";
    // The expectations above pass through the same localization lookup as the code, so they cannot
    // show a missing translation. These literals pin the English wording, including the singular
    // "1 sample is loaded."
    if (!kestrilo::AppLocalization::shared().isJapanese) {
        EXPECT_EQ(script->alerts()[0].informative.substr(0, script->alerts()[0].informative.find('\n')),
                  script->alerts()[0].informative.find("Run A") != std::string::npos ? "Workspace “Run A”"
                                                                                     : "Workspace “Run B”");
        EXPECT_NE(counts.find("1 sample is loaded."), std::string::npos) << counts;
    }
    EXPECT_EQ(script->alerts()[0].buttons,
              (std::vector<std::string>{Loc("保存して終了"), Loc("保存せずに終了"), Loc("キャンセル")}));
}

TEST_F(QuitTest, CancellingTheSecondKeepsBothAsTheyWere) {
    const Session a = changedSession("a.fcs");
    const Session b = changedSession("b.fcs");
    // The first session is given up and the second cancels. Giving one up must not clear its
    // unsaved mark at once, since a later cancel keeps the program running with both.
    script->pressButton(1).pressButton(2);
    delegate->applicationShouldTerminate();
    EXPECT_EQ(replies, std::vector<bool>{false});
    EXPECT_EQ(script->alerts().size(), 2u);
    EXPECT_TRUE(a->wsDirty());
    EXPECT_TRUE(b->wsDirty());
    EXPECT_TRUE(delegate->terminationAppQueue().empty());
}

TEST_F(QuitTest, CancelledSavePanelCancelsTheQuit) {
    changedSession("a.fcs");
    changedSession("b.fcs");
    // Neither session has a file yet, so choosing to save leads to a panel, and cancelling that
    // panel counts as refusing the quit.
    script->pressButton(0).cancelPanel();
    delegate->applicationShouldTerminate();
    EXPECT_EQ(replies, std::vector<bool>{false});
    EXPECT_EQ(script->alerts().size(), 1u) << "the second session is not asked";
    EXPECT_TRUE(delegate->terminationAppQueue().empty());
}

TEST_F(QuitTest, SavingGoesOnToTheNext) {
    const Session a = changedSession("a.fcs");
    const Session b = changedSession("b.fcs");
    // Answers are used in the order they are queued: save, the path for the panel, then quit
    // without saving for the other session.
    script->pressButton(0).choosePaths({dir / "first.sor"}).pressButton(1);
    delegate->applicationShouldTerminate();
    EXPECT_EQ(replies, std::vector<bool>{true});
    EXPECT_EQ(script->alerts().size(), 2u);
    // The two flags add up as integers, so 1 + 0 and 0 + 1 both pass and the order of asking does
    // not matter. The abandoned session stays dirty although the quit is granted.
    EXPECT_EQ(a->wsDirty() + b->wsDirty(), 1) << "one saved, one abandoned";
    EXPECT_TRUE(std::filesystem::exists(dir / "first.sor"));
}

TEST_F(QuitTest, ADirtySessionWithoutAWindowIsAskedToo) {
    // With no last active session and no window, currentSession() has to make a new session, which
    // gets no window.
    lastActiveSession() = nullptr;
    const Session windowless = currentSession();
    ASSERT_EQ(windowOf(windowless), nullptr);
    windowless->pushFileUndo();  // an unsaved change without samples
    ASSERT_TRUE(windowless->wsDirty());
    script->pressButton(2);
    delegate->applicationShouldTerminate();
    EXPECT_EQ(replies, std::vector<bool>{false});
    ASSERT_EQ(script->alerts().size(), 1u);
    EXPECT_EQ(script->alerts()[0].informative,
              kestrilo::LocF("ワークスペース「%@」", {windowless->workspaceName()}) + "\n" +
                  Loc("保存していない変更があります。\nワークスペースを保存してから終了することができます。"));
}

TEST_F(QuitTest, ClosingTheLastWindowAsksToQuit) {
    const Session session = windowedSession();
    windowOf(session)->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !replies.empty(); }, 2000));
    EXPECT_EQ(replies, std::vector<bool>{true});
}

TEST_F(QuitTest, CancellingAfterTheLastWindowClosedShowsTheUnsavedSession) {
    lastActiveSession() = nullptr;
    const Session windowless = currentSession();
    windowless->pushFileUndo();
    const Session shown = windowedSession();
    // With no callback nothing reaches `replies`, so the wait below watches the questions asked
    // instead.
    delegate->onTerminationReply = nullptr;  // the program's own reply; only a refusal is given here
    script->pressButton(2);
    windowOf(shown)->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !script->asked.empty(); }, 2000));
    settle();
    ASSERT_NE(windowOf(windowless), nullptr) << "its unsaved work must stay reachable";
    EXPECT_TRUE(windowOf(windowless)->isVisible());
    EXPECT_TRUE(windowless->wsDirty());
}

}  // namespace
}  // namespace sorvane::test
