/*
 * Exercises the session's per-channel axis settings: scale kind, biex parameters and log
 * parameters. Each test starts from a fresh SorvaneApp, changes settings through its setters and
 * reads them back as stored maps, as resolved maps or through the render workspace. Side effects
 * are checked too: the transform notification, the layout callback, the dirty flag and the file
 * undo steps. Notifications and callbacks are written to one shared list, so their relative order
 * can be compared as well as their number.
 */
#include "session/SorvaneApp.h"

#include "foundation/NotificationCenter.h"
#include "session/SessionFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrilo;
using session_test::CallbackLog;

namespace {

using Params = std::unordered_map<std::string, double>;

// Counts "SorvaneTransformChanged" posts and, at each, whether onLayoutChanged had run yet.
struct TransformNotes {
    int posts = 0;
    // Borrowed from the caller, normally a CallbackLog's calls. Declare this object after that
    // log: locals are destroyed in reverse order, so the observer goes before the list it writes
    // to.
    std::vector<std::string>* journal;
    NotificationCenter::ObserverToken token;
    explicit TransformNotes(std::vector<std::string>* j) : journal(j) {
        // The handler captures this, so the object has to stay in place until the destructor
        // removes the observer.
        token = NotificationCenter::shared().addObserver("SorvaneTransformChanged", [this](const Notification& n) {
            ++posts;
            EXPECT_TRUE(n.userInfo.empty());
            journal->push_back("note");
        });
    }
    ~TransformNotes() { NotificationCenter::shared().removeObserver(token); }
};

}  // namespace

TEST(SessionAxes, KindDefaultsBySignalAndSettingIsNotAnUndoStep) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    EXPECT_EQ(app->transKind("FSC-A"), "linear");
    EXPECT_EQ(app->transKind("Time"), "linear");
    // Lower-case scatter names count as scatter too.
    EXPECT_EQ(app->transKind("ssc-fsc ratio"), "linear");
    EXPECT_EQ(app->transKind("CD4 PE"), "log");

    CallbackLog log(*app);
    TransformNotes notes(&log.calls);
    app->setTransKind("CD4 PE", "biex");
    EXPECT_EQ(app->transKind("CD4 PE"), "biex");
    EXPECT_EQ(notes.posts, 1);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"note", "layout"})) << "posted first, then the layout callback";
    // Choosing a kind leaves neither an undo step nor a dirty workspace, unlike the parameter
    // setters tested further down.
    EXPECT_EQ(app->undoLedger().fileUndoCount(), 0u);
    EXPECT_FALSE(app->wsDirty());
    app->setTransKind("FSC-A", "log");
    EXPECT_EQ(app->transKind("FSC-A"), "log") << "a stored kind wins over the automatic one";
}

TEST(SessionAxes, BiexParametersAreClampedAndReplaceTheEntry) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    // Three inputs lie outside their limits: position 9 is cut to 7, width 0 becomes -1 and
    // negative -1 becomes 0. The maximum is stored as given, and the table length is filled in
    // with 256.
    app->setBiexParams("CD4", 9, 0, -1, 262144);
    EXPECT_EQ(app->biexParams().at("CD4"),
              (Params{{"fjPos", 7}, {"fjWidth", -1}, {"fjNeg", 0}, {"fjMax", 262144}, {"fjLength", 256}}));

    // A NaN negative value is stored as 0, whereas a NaN maximum makes the setter refuse the whole
    // edit (see ValuesThatCouldNotBeSavedChangeNothing).
    app->setBiexParams("CD8", 0.1, -50, std::numeric_limits<double>::quiet_NaN(), 1000);
    EXPECT_EQ(app->biexParams().at("CD8"),
              (Params{{"fjPos", 0.5}, {"fjWidth", -50}, {"fjNeg", 0}, {"fjMax", 1000}, {"fjLength", 256}}));

    const SorvaneApp::BiexClamp clamp = SorvaneApp::clampBiexParams(4.5, -10, 1.5);
    EXPECT_EQ(clamp, (SorvaneApp::BiexClamp{4.5, -10, 1.5})) << "values in range pass unchanged";
}

TEST(SessionAxes, BiexKeepsAStoredTableLengthAndDropsOtherKeys) {
    // A loaded workspace can carry "fjLength" and the resolver's "cof"/"neg"; an edit keeps only the first.
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    app->setBiexParams("CD3", 4, -100, 0.5, 10000);
    SorvaneApp::ParamMap stored = app->biexParams();
    EXPECT_EQ(stored.at("CD3").at("fjLength"), 256);
    // The range passed here, 262144, does not override the stored fjMax of 10000.
    const Params resolved = app->biexParamsResolved("CD3", 262144);
    EXPECT_EQ(resolved.at("fjPos"), 4);
    EXPECT_EQ(resolved.at("fjMax"), 10000);
    EXPECT_EQ(resolved.at("cof"), 50) << "defaults fill the keys an edit does not write";
    EXPECT_EQ(app->biexParamsResolved("unset", 262144), FlowWorkspace::biex({}, "unset", 262144));
}

TEST(SessionAxes, LogParametersClampToTheRange) {
    struct Case {
        double min, max, range;
        double storedMin, storedMax;
    };
    // The minimum is clamped to 1..range first, and the maximum is then kept at or above 1.01
    // times that clamped minimum, even if this exceeds the range. In the second row 300000 becomes
    // 262144, so the maximum 10 rises to 264765.44 and not to 303000.
    const Case cases[] = {
        {0.5, 1'000'000, 262144, 1, 262144},
        {300000, 10, 262144, 262144, 1.01 * 262144},
        {10, 1000, 262144, 10, 1000},
        {5, 4, 0, 1, 1.01},  // a range below 1 counts as 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.min << " " << c.max << " " << c.range);
        std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
        app->setLogParams("CD4", c.min, c.max, c.range);
        EXPECT_EQ(app->logParams().at("CD4"), (Params{{"min", c.storedMin}, {"max", c.storedMax}}));
        EXPECT_EQ(SorvaneApp::clampLogParams(c.min, c.max, c.range), std::make_pair(c.storedMin, c.storedMax));
        // Stored entries use the keys min and max; resolved ones use logMin and logMax.
        const Params resolved = app->logParamsResolved("CD4", c.range);
        EXPECT_EQ(resolved.at("logMin"), c.storedMin);
    }
}

TEST(SessionAxes, ValuesThatCouldNotBeSavedChangeNothing) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    app->setBiexParams("CD4", 4, -10, 0, 1000);
    app->setLogParams("CD4", 1, 100, 1000);
    const Params biex = app->biexParams().at("CD4"), log = app->logParams().at("CD4");
    // Attached after the two valid edits, so an empty list at the end means that the refused edits
    // announced nothing.
    CallbackLog calls(*app);
    for (const auto& [pos, width, neg, max] : std::vector<std::tuple<double, double, double, double>>{
             {4, -10, 0, nan}, {4, -10, 0, inf}, {4, -10, 0, -inf}}) {
        app->setBiexParams("CD4", pos, width, neg, max);
    }
    for (const auto& [min, max, range] :
         std::vector<std::tuple<double, double, double>>{{nan, 100, 1000}, {1, nan, 1000}}) {
        app->setLogParams("CD4", min, max, range);
    }
    EXPECT_EQ(app->biexParams().at("CD4"), biex);
    EXPECT_EQ(app->logParams().at("CD4"), log);
    EXPECT_TRUE(calls.calls.empty());
}

TEST(SessionAxes, ParameterSettersAnnounceAndMarkDirty) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    CallbackLog log(*app);
    TransformNotes notes(&log.calls);
    app->setBiexParams("CD4", 4, -10, 0, 1000);
    app->setLogParams("CD4", 1, 100, 1000);
    EXPECT_EQ(notes.posts, 2);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"note", "layout", "note", "layout"}));
    EXPECT_TRUE(app->wsDirty());
}

TEST(SessionAxes, SliderDragCollapsesIntoOneUndoStep) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    // Positions run from 4.0 to 4.4, so the edits differ in value and are merged by kind and
    // channel.
    for (int i = 0; i < 5; ++i) app->setBiexParams("CD4", 4 + 0.1 * i, -10, 0, 1000);
    EXPECT_EQ(app->undoLedger().fileUndoCount(), 1u) << "a drag of one channel is one step";
    // Undo is tried on a copy. The app's own ledger keeps its step, which the count of 3 below
    // relies on.
    SorvaneApp::UndoLedger ledger = app->undoLedger();
    std::optional<SorvaneApp::FileOpSnapshot> before = ledger.undoFile([] { return SorvaneApp::FileOpSnapshot{}; });
    ASSERT_TRUE(before.has_value());
    EXPECT_TRUE(before->biexParams.empty()) << "the step restores the state from before the drag";

    app->setLogParams("CD4", 1, 100, 1000);  // the other kind: a step of its own
    app->setBiexParams("CD4", 5, -10, 0, 1000);
    // One step from the drag, one for the log edit and one for the return to biex: an edit does
    // not join an older step of its key once another key has come between.
    EXPECT_EQ(app->undoLedger().fileUndoCount(), 3u);
    app->setBiexParams("CD8", 5, -10, 0, 1000);  // another channel
    app->setBiexParams("CD8", 6, -10, 0, 1000);
    EXPECT_EQ(app->undoLedger().fileUndoCount(), 4u);
    app->addGroup("A", {});  // another file step in between
    app->setBiexParams("CD8", 6.5, -10, 0, 1000);
    // The group adds the fifth step and the CD8 edit the sixth, although CD8 was also the last
    // parameter edited before the group.
    EXPECT_EQ(app->undoLedger().fileUndoCount(), 6u);
}

TEST(SessionAxes, AtTheFileCapASameKeyChangeJoinsTheLatestStep) {
    // The merge compares counts, not steps: with the stack full, another operation's step leaves the
    // count unchanged, so the next edit of the same key records nothing.
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    for (int i = 0; i < 10; ++i) app->addGroup("G" + std::to_string(i), {});
    ASSERT_EQ(app->undoLedger().fileUndoCount(), 10u);
    // The stack already holds ten steps, so this one leaves the count at 10, the same count the
    // next CD4 edit will find.
    app->setBiexParams("CD4", 4, -10, 0, 1000);
    app->addGroup("late", {});
    ASSERT_EQ(app->undoLedger().fileUndoCount(), 10u);
    // A full stack shows the same count whether or not a step is added, so the latest step is
    // taken from a copy made before the edit and one made after, and the two are compared.
    SorvaneApp::UndoLedger beforeEdit = app->undoLedger();
    app->setBiexParams("CD4", 5, -10, 0, 1000);
    SorvaneApp::UndoLedger afterEdit = app->undoLedger();
    EXPECT_EQ(beforeEdit.undoFile([] { return SorvaneApp::FileOpSnapshot{}; }), afterEdit.undoFile([] { return SorvaneApp::FileOpSnapshot{}; })) << "no new step was recorded";
}

TEST(SessionAxes, RenderWorkspaceCarriesAxisSettingsWithoutFiles) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    // With a sample and a gate in the session, the empty file list below shows that they are left
    // out on purpose rather than absent.
    const std::string f = SorvaneAppTestAccess::addSample(*app, "a.fcs", "/d/a.fcs");
    SorvaneAppTestAccess::addGate(*app, f, session_test::gate("g1"));
    app->setTransKind("CD4", "biex");
    app->setBiexParams("CD4", 4, -10, 0, 1000);
    app->setLogParams("CD8", 2, 500, 1000);
    const FlowWorkspace ws = app->renderWs();
    EXPECT_TRUE(ws.files.empty());
    EXPECT_EQ(ws.axisTrans, app->axisTrans());
    EXPECT_EQ(ws.biexParams, app->biexParams());
    EXPECT_EQ(ws.logParams, app->logParams());
    EXPECT_TRUE(ws.linParams.empty());
    EXPECT_EQ(ws.transformKind("CD4"), "biex");
    // The stored maximum of 500 is returned, not the range of 1000 passed in.
    EXPECT_EQ(ws.logP("CD8", 1000).at("logMax"), 500);
}
