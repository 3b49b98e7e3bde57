// The outline's model and cell texts on hand-made snapshots: which gates a group shows, the texts of
// counts, percentages, dates and channels, the drag payload, and that a count merge changes cells in
// place without a reset.
#include "OutlineRows.h"
#include "foundation/Dates.h"
#include "shell/WorkspaceOutline.h"
#include "shell/WorkspaceViews.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <map>
#include <set>

namespace sorvane::test {

namespace {

using kestrilo::GateObj;
using kestrilo::SorvaneApp;

// Builds a rectangle gate with no geometry set. A gate without groupId is unscoped, and the
// default axes 0 and 1 are the two channels that sample() gives its files.
GateObj gateOf(std::string id, std::optional<std::string> parent, std::optional<int64_t> groupId = std::nullopt,
               int64_t x = 0, std::optional<int64_t> y = 1) {
    GateObj g;
    g.id = std::move(id);
    g.parentId = std::move(parent);
    g.groupId = groupId;
    g.xChan = x;
    g.yChan = y;
    g.type = "rect";
    // Read from g.id because the parameter id was moved from above; gate "c1" is named "Nc1".
    g.name = "N" + g.id;
    return g;
}

// Makes an immutable sample record whose gates keep the order they are passed in. That order
// decides the order of sibling rows, so the expected id lists in the tests depend on it. A changed
// sample is made by calling this again with the same id; raising dataVer stands for new data.
SorvaneApp::FileRef sample(std::string id, int64_t tot, std::vector<GateObj> gates, int64_t dataVer = 1) {
    SorvaneApp::LoadedFile f;
    f.id = std::move(id);
    f.name = f.id + ".FCS";
    f.tot = tot;
    f.dataVer = dataVer;
    f.channels = {kestrilo::FCSChannel(0, "FSC-A", "", 32, 1024), kestrilo::FCSChannel(1, "ssc-a", "", 32, 1024)};
    for (GateObj& g : gates) {
        f.gateOrder.push_back(g.id);
        // The key is read while g is still whole: std::move is only a cast, and the contents move
        // in the assignment itself, after the subscript has been evaluated. The push_back above
        // needs the id too, so it has to come first.
        f.gates[g.id] = std::move(g);
    }
    return std::make_shared<const SorvaneApp::LoadedFile>(std::move(f));
}

// Collects the gate ids in the order forEachRow visits the rows, leaving sample rows out. No view
// is involved, so "visible" means that the model has a row for the gate, not that its parent is
// expanded.
std::vector<std::string> visibleGateIds(const WSOutlineModel& model) {
    std::vector<std::string> ids;
    workspace_outline_test::forEachRow(model, [&](const QModelIndex& i) {
        if (const WSNode* n = model.nodeOf(i); n && n->kind.isGate()) ids.push_back(n->kind.gateId);
    });
    return ids;
}

// Shows one sample in four scopes. A gate needs a row for its parent as well as a matching scope
// of its own: c2 is unscoped, yet it disappears wherever g2 is hidden, and o appears in no scope
// because its parent cannot be found.
TEST(WorkspaceOutline, GateScopeDecidesWhichGatesAGroupShows) {
    // g2 belongs to group 2 and c2 lies under it unscoped; o names a parent that no longer exists;
    // loop is its own parent, as a damaged file could say.
    const auto f = sample("f1", 100, {gateOf("a", {}), gateOf("g2", {}, 2), gateOf("c2", "g2"), gateOf("g1", {}, 1),
                                      gateOf("o", "gone"), gateOf("child", "a")});
    struct Case {
        kestrilo::GateCtx ctx;
        std::vector<std::string> shown;
    };
    // For group 1, a and child are unscoped and stay, g1 matches, g2 belongs to group 2 and takes
    // c2 with it, which leaves a, child, g1. The lists are in tree order, so child follows its
    // parent a although the sample lists it last.
    const Case cases[] = {
        {kestrilo::GateCtx::allSamples(), {"a", "child"}},
        {kestrilo::GateCtx::group(1), {"a", "child", "g1"}},
        {kestrilo::GateCtx::group(2), {"a", "child", "g2", "c2"}},
        {kestrilo::GateCtx::all(), {"a", "child", "g2", "c2", "g1"}},
    };
    for (const Case& c : cases) {
        WSOutlineModel model;
        // Attached before the snapshot is set, so that the tester checks the model's indexes and
        // signals while it fills. In Fatal mode an inconsistency aborts the run instead of adding
        // a test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        OutlineSnapshot snap;
        snap.files = {f};
        snap.ctx = c.ctx;
        model.setSnapshot(snap);
        EXPECT_EQ(visibleGateIds(model), c.shown) << static_cast<int>(c.ctx.kind) << " " << c.ctx.groupIndex;
    }
}

// A gate that names itself as parent has no path up to its sample, so it gets no row. Building the
// rows must also come to an end despite the cycle, and the gates listed after it must still
// appear.
TEST(WorkspaceOutline, ASelfParentedGateIsNotShown) {
    GateObj loop = gateOf("loop", "loop");
    GateObj a = gateOf("a", {});
    GateObj b = gateOf("b", "a");
    WSOutlineModel model;
    OutlineSnapshot snap;
    snap.files = {sample("f1", 10, {loop, a, b})};
    model.setSnapshot(snap);
    EXPECT_EQ(visibleGateIds(model), (std::vector<std::string>{"a", "b"}));
}

// Follows one pair of nested gates from unknown counts through a merge to a new data version. The
// indexes p and c are plain, not persistent, so reading them again after the merge relies on the
// merge leaving the rows in place.
TEST(WorkspaceOutline, CountsShowThePlaceholderUntilMergedAndMergeInPlace) {
    WSOutlineModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    OutlineSnapshot snap;
    snap.files = {sample("f1", 2000, {gateOf("p", {}), gateOf("c", "p")})};
    model.setSnapshot(snap);
    const QModelIndex p = model.index(0, WSOutlineModel::countColumn, model.index(0, 0));
    // Child rows hang under column 0, so the parent index has to be moved there from the count
    // column first.
    const QModelIndex c = model.index(0, WSOutlineModel::countColumn, p.siblingAtColumn(0));
    EXPECT_EQ(p.data().toString(), "…");
    EXPECT_EQ(p.siblingAtColumn(WSOutlineModel::pctColumn).data().toString(), "");
    // A sample row needs no count job: its count is the record's own total, and its share is the
    // fixed text "100%", without the decimal that gate rows have.
    EXPECT_EQ(model.index(0, WSOutlineModel::countColumn).data().toString(), "2000");
    EXPECT_EQ(model.index(0, WSOutlineModel::pctColumn).data().toString(), "100%");

    // The spies start after the first snapshot, so the signals from filling the outline are not
    // counted.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The data stamp of a sample with version 1 and compensation on is 3.
    model.mergeCounts({{countKey("f1", "p", 3), 1000}, {countKey("f1", "c", 3), 250}});
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GE(changed.count(), 2);
    EXPECT_EQ(p.data().toString(), "1000");
    // A top-level gate's share is taken of the sample's total, 1000 of 2000. The share of c below
    // is taken of its parent's count, 250 of 1000, and not of the total, which would give 12.5%.
    EXPECT_EQ(p.siblingAtColumn(WSOutlineModel::pctColumn).data().toString(), "50.0%");
    EXPECT_EQ(c.data().toString(), "250");
    EXPECT_EQ(c.siblingAtColumn(WSOutlineModel::pctColumn).data().toString(), "25.0%");

    // A new data version makes the stored counts unreachable: the placeholder again.
    snap.files = {sample("f1", 2000, {gateOf("p", {}), gateOf("c", "p")}, 2)};
    model.setSnapshot(snap);
    EXPECT_EQ(model.index(0, WSOutlineModel::countColumn, model.index(0, 0)).data().toString(), "…");
}

TEST(WorkspaceOutline, CellTexts) {
    // Inputs of one percentage: tot is the denominator for a gate without a parent, parentCount
    // for a gate with one. An empty optional is a count not yet known, which differs from a count
    // of 0.
    struct Pct {
        std::optional<int64_t> count;
        bool hasParent;
        std::optional<int64_t> parentCount;
        int64_t tot;
        const char* text;
    };
    // Unknown counts give an empty text: {5, true, {}, 1000} does not fall back to the total when
    // the parent's count is missing. A denominator of 0 is taken as 1, so 3 events under an empty
    // parent read 300.0%, and 0 of 0 reads 0.0%.
    const Pct pcts[] = {
        {250, true, 1000, 0, "25.0%"},    {0, false, {}, 0, "0.0%"},      {125, false, {}, 1000, "12.5%"},
        {5, true, {}, 1000, ""},          {{}, false, {}, 1000, ""},      {3, true, 0, 1000, "300.0%"},
        {1, false, {}, 3, "33.3%"},
    };
    for (const Pct& p : pcts) EXPECT_EQ(percentText(p.count, p.hasParent, p.parentCount, p.tot), p.text) << p.text;

    // The last argument supplies the text shown, as the channels named "x" and "y" tell. A closing
    // "-A" is dropped in either case, giving "FSC" and "ssc", while "CD4-Alexa" stays whole
    // because its "-A" is not at the end.
    const std::vector<kestrilo::FCSChannel> chans = {kestrilo::FCSChannel(0, "FSC-A", "", 32, 1, std::string("FSC-A")),
                                                     kestrilo::FCSChannel(1, "x", "", 32, 1, std::string("ssc-a")),
                                                     kestrilo::FCSChannel(2, "y", "", 32, 1, std::string("CD4-Alexa"))};
    EXPECT_EQ(gateChannelText(chans, 0, 1), "FSC/ssc");
    EXPECT_EQ(gateChannelText(chans, 2, std::nullopt), "CD4-Alexa");
    // An x channel outside the list still needs a text and gets "?", whereas an unknown y channel
    // is simply left out.
    EXPECT_EQ(gateChannelText(chans, 7, std::nullopt), "?");
    EXPECT_EQ(gateChannelText(chans, 0, 9), "FSC");  // a y channel outside the list is no y channel

    // The zero date stands for no date and leaves the cell empty.
    EXPECT_EQ(outlineDateText(kestrilo::Date{0}), "");
    // Noon local time lies far from both ends of the day, so the month and day shown do not hinge
    // on a midnight boundary.
    const kestrilo::Date march7 = *kestrilo::Dates::dateFromLocalComponents({2026, 3, 7, 12, 0, 0});
    EXPECT_EQ(outlineDateText(march7), "3/7");
    const kestrilo::Date dec15 = *kestrilo::Dates::dateFromLocalComponents({2026, 12, 15, 12, 0, 0});
    EXPECT_EQ(outlineDateText(dec15), "12/15");
}

// A payload is a sample id, a bar and a gate id. Only the first bar separates, so a gate id may
// contain bars but a sample id may not, and a payload with either side empty or with no bar yields
// nothing.
TEST(WorkspaceOutline, GateRowPayloadSplitsAtTheFirstBar) {
    using P = std::optional<std::pair<std::string, std::string>>;
    EXPECT_EQ(parseGateRowPayload("s1|g2"), (P{{"s1", "g2"}}));
    EXPECT_EQ(parseGateRowPayload("s1|g2|x"), (P{{"s1", "g2|x"}}));
    for (const char* refused : {"|g2", "s1|", "s1", "", "|"}) EXPECT_EQ(parseGateRowPayload(refused), P{}) << refused;
}

// Sample s1 is in groups 1 and 3. With group 0 active its dot takes the colours of both, in group
// order; s2 is in no user group and gets the grey. With group 2 active the dot has that group's
// colour alone, even though s1 is not listed in it.
TEST(WorkspaceOutline, GroupDotColors) {
    std::vector<SorvaneApp::Group> groups = {{"All Samples", true, {}, {}, {}}, {"A", false, {"s1"}, {}, {}},
                                             {"B", false, {}, {}, {}}, {"C", false, {"s1"}, {}, {}}};
    // Makes a colour that names its group index, so the expected lists show which groups were
    // picked. The result is a six-digit colour for single-digit indexes only.
    const auto color = [](int64_t i) { return "#00000" + std::to_string(i); };
    EXPECT_EQ(groupDotColors(groups, 0, color, "s1"), (std::vector<std::string>{"#000001", "#000003"}));
    EXPECT_EQ(groupDotColors(groups, 0, color, "s2"), (std::vector<std::string>{"#808080"}));
    EXPECT_EQ(groupDotColors(groups, 2, color, "s1"), (std::vector<std::string>{"#000002"}));
}

TEST(WorkspaceOutline, FileRowsDragAsIdsAndGateRowsAsTheirPair) {
    WSOutlineModel model;
    OutlineSnapshot snap;
    snap.files = {sample("f1", 10, {gateOf("g", {})}), sample("f2", 10, {})};
    model.setSnapshot(snap);
    // mimeData hands a new object to its caller, so the test has to own and delete it.
    std::unique_ptr<QMimeData> files(model.mimeData({model.index(0, 0), model.index(1, 0)}));
    EXPECT_EQ(files->data(kFileRowMime).toStdString(), "f1\nf2");
    std::unique_ptr<QMimeData> gate(model.mimeData({model.index(0, 0, model.index(0, 0))}));
    // The same "sample|gate" form that parseGateRowPayload reads back on a drop.
    EXPECT_EQ(gate->data(kGateRowMime).toStdString(), "f1|g");
    // A gate drag must not carry the sample format as well, or a target that looks for sample rows
    // would take it for one.
    EXPECT_FALSE(gate->hasFormat(kFileRowMime));
}

}  // namespace

namespace workspace_outline_test {

// Every cell's text and the swatch of every row, in tree order: what a user sees of the outline.
std::vector<std::string> cellsOf(const WSOutlineModel& model) {
    std::vector<std::string> cells;
    forEachRow(model, [&](const QModelIndex& i) {
        std::string row;
        // The tab after each cell keeps neighbouring texts apart; without it "1" beside "0" would
        // compare equal to an empty cell beside "10".
        for (int c = 0; c < model.columnCount(); ++c) row += i.siblingAtColumn(c).data().toString().toStdString() + "\t";
        cells.push_back(row + i.data(WSOutlineModel::SwatchColorRole).toString().toStdString());
    });
    return cells;
}

// Counts signals from its construction on, so it is made after a test's setup and just before the
// step under test. The counts are of signals, not rows: a sample inserted together with its gates
// is one insertion.
struct SignalCounts {
    explicit SignalCounts(WSOutlineModel& model)
        : resets(&model, &QAbstractItemModel::modelReset), inserted(&model, &QAbstractItemModel::rowsInserted),
          removed(&model, &QAbstractItemModel::rowsRemoved), changed(&model, &QAbstractItemModel::dataChanged) {}
    QSignalSpy resets, inserted, removed, changed;
};

}  // namespace workspace_outline_test

namespace {

using namespace workspace_outline_test;

// A later snapshot reaches the view as the row edits it takes: renames and recolours as dataChanged,
// new and removed gates and samples as insertions and removals, never a reset; the rows that stay
// keep their nodes, and the outline ends as a fresh one built from the snapshot would be.
TEST(WorkspaceOutline, LaterSnapshotsAreRowEditsNotResets) {
    const std::vector<GateObj> gates{gateOf("p", {}), gateOf("c1", "p"), gateOf("c2", "p"), gateOf("q", {})};
    // Makes new records on every call. The case where nothing changed therefore passes equal
    // contents at other addresses, and the model has to compare the gates themselves to stay
    // silent.
    const auto base = [&] { return std::vector<SorvaneApp::FileRef>{sample("f1", 100, gates), sample("f2", 200, gates)}; };
    // Takes the list by value, so the change lands in a copy and the shared gates stay as they
    // were for the other cases.
    const auto withGate = [&](std::vector<GateObj> list, const std::string& id, auto change) {
        for (GateObj& g : list)
            if (g.id == id) change(g);
        return list;
    };
    struct Case {
        const char* what;
        std::vector<SorvaneApp::FileRef> files;
        kestrilo::GateCtx ctx = kestrilo::GateCtx::allSamples();
        int inserts = 0, removals = 0;
        bool changes = false;
    };
    std::vector<GateObj> renamed = withGate(gates, "c2", [](GateObj& g) { g.name = "Renamed"; });
    std::vector<GateObj> recoloured = withGate(gates, "p", [](GateObj& g) { g.color = "#ff0000"; });
    std::vector<GateObj> added = gates;
    added.push_back(gateOf("c3", "q"));
    std::vector<GateObj> scoped = withGate(gates, "q", [](GateObj& g) { g.groupId = 4; });
    const kestrilo::GateCtx scope = kestrilo::GateCtx::allSamples();
    // Removing p takes c1 and c2 along in one removal. Reversing two samples is one removal and
    // one insertion. Scoping q to group 4 hides it in both samples, hence two removals. New data
    // for f1 changes cells only, since its stored counts no longer match.
    const Case cases[] = {
        {"nothing changed", base()},
        {"a gate renamed in one sample", {sample("f1", 100, gates), sample("f2", 200, renamed)}, scope, 0, 0, true},
        {"a gate recoloured in both", {sample("f1", 100, recoloured), sample("f2", 200, recoloured)}, scope, 0, 0, true},
        {"a child gate added", {sample("f1", 100, added), sample("f2", 200, gates)}, scope, 1, 0, false},
        {"a subtree deleted", {sample("f1", 100, {gates[3]}), sample("f2", 200, gates)}, scope, 0, 1, false},
        {"a sample added", {sample("f1", 100, gates), sample("f2", 200, gates), sample("f3", 5, gates)}, scope, 1, 0, false},
        {"a sample removed", {sample("f2", 200, gates)}, scope, 0, 1, false},
        {"the samples sorted the other way", {sample("f2", 200, gates), sample("f1", 100, gates)}, scope, 1, 1, false},
        {"a gate scoped to a group not shown", {sample("f1", 100, scoped), sample("f2", 200, scoped)}, scope, 0, 2, false},
        {"new data for one sample", {sample("f1", 100, gates, 2), sample("f2", 200, gates)}, scope, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WSOutlineModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        OutlineSnapshot first;
        first.files = base();
        // The return value tells the two ways apart: true when the outline was filled in one go,
        // false below when the snapshot was applied as row edits.
        EXPECT_TRUE(model.setSnapshot(first)) << "the first snapshot fills the empty outline at once";
        // Gives f1 known counts, so that the later snapshot has something to keep, or to lose when
        // the data version rises.
        model.mergeCounts({{countKey("f1", "p", 3), 50}, {countKey("f1", "c1", 3), 10}});
        const WSNode* keptSample = model.tree().back().get();
        // A persistent index follows its row. When f1 is removed, f2 moves from row 1 to row 0 and
        // this index must stay valid; it would turn invalid if the row were taken out and made
        // again.
        const QPersistentModelIndex f2 = model.index(1, 0);

        SignalCounts spy(model);
        OutlineSnapshot next;
        next.files = c.files;
        next.ctx = c.ctx;
        EXPECT_FALSE(model.setSnapshot(next));
        EXPECT_EQ(spy.resets.count(), 0);
        EXPECT_EQ(spy.inserted.count(), c.inserts);
        EXPECT_EQ(spy.removed.count(), c.removals);
        EXPECT_EQ(spy.changed.count() > 0, c.changes);

        WSOutlineModel fresh;
        fresh.setSnapshot(next);
        // The fresh model needs the same counts, or its gate cells would show placeholders where
        // the edited model shows numbers.
        fresh.mergeCounts({{countKey("f1", "p", 3), 50}, {countKey("f1", "c1", 3), 10}});
        EXPECT_EQ(cellsOf(model), cellsOf(fresh));
        // Cases with insertions are left out because reversing the samples may take f2's row out
        // and put a new one in, which gives it another node.
        if (model.indexOfKind(WSNode::Kind::file("f2")).isValid() && c.inserts == 0) {
            EXPECT_EQ(model.nodeOf(model.indexOfKind(WSNode::Kind::file("f2"))), keptSample) << "the row kept its node";
            EXPECT_TRUE(f2.isValid());
        }
    }
}

// Merges the same counts, then one changed count, then a parent's count. A row is announced when
// its own count or its share changes, so the children of a changed gate count as changed too.
TEST(WorkspaceOutline, AMergeAnnouncesOnlyTheRowsWhoseCountsChanged) {
    WSOutlineModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    OutlineSnapshot snap;
    snap.files = {sample("f1", 100, {gateOf("p", {}), gateOf("c", "p"), gateOf("q", {})})};
    model.setSnapshot(snap);
    model.mergeCounts({{countKey("f1", "p", 3), 50}, {countKey("f1", "c", 3), 10}, {countKey("f1", "q", 3), 7}});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.mergeCounts({{countKey("f1", "p", 3), 50}, {countKey("f1", "c", 3), 10}, {countKey("f1", "q", 3), 7}});
    EXPECT_EQ(changed.count(), 0) << "the same counts again";
    // Gate q goes from 7 to 8. The count for p is keyed with stamp 2 while the sample's stamp is
    // 3, so no cell shows it and p stays at 50.
    model.mergeCounts({{countKey("f1", "q", 3), 8}, {countKey("f1", "p", 2), 1}});
    ASSERT_EQ(changed.count(), 1) << "q alone; a count of other data shows nowhere";
    EXPECT_EQ(model.nodeOf(changed.at(0).at(0).value<QModelIndex>())->kind.gateId, "q");
    // Cleared so that the next count covers the following merge alone.
    changed.clear();
    model.mergeCounts({{countKey("f1", "p", 3), 40}});
    // p's count and c's share of it.
    ASSERT_EQ(changed.count(), 2);
    // The count of c is still 10, but its parent fell from 50 to 40, so its share rises from 20.0%
    // to 25.0%.
    EXPECT_EQ(model.index(0, WSOutlineModel::pctColumn, model.index(0, 0, model.index(0, 0))).data().toString(), "25.0%");
}

// A snapshot whose samples keep their gate rows makes no rows: every row keeps its node and only the
// rows that changed are announced, each once; a change of scope with the same records still takes the
// rows it hides away. The outline ends as a fresh one would.
TEST(WorkspaceOutline, RowsThatStayAreComparedNotRebuilt) {
    const std::vector<GateObj> gates{gateOf("p", {}), gateOf("c1", "p"), gateOf("c2", "p"), gateOf("q", {}, 2)};
    std::vector<GateObj> renamed = gates;
    renamed[1].name = "Renamed";
    // Kept in a variable so that cases can pass the very same records again, unlike base() in the
    // test above, which makes new ones.
    const std::vector<SorvaneApp::FileRef> before{sample("f1", 100, gates), sample("f2", 200, gates), sample("f3", 300, gates)};
    struct Case {
        const char* what;
        std::vector<SorvaneApp::FileRef> files;
        kestrilo::GateCtx ctx;
        std::set<std::string> announced;   // "fid|gid" of the rows announced
        int removals = 0;
    };
    // Starting from the scope that shows every gate, narrowing to all samples hides q once in each
    // of the three samples: three removals and no changed cells, although the records are
    // identical.
    const Case cases[] = {
        {"c1 renamed in two samples", {sample("f1", 100, renamed), sample("f2", 200, renamed), before[2]},
         kestrilo::GateCtx::all(), {"f1|c1", "f2|c1"}},
        {"the same records, nothing changed", before, kestrilo::GateCtx::all(), {}},
        {"the same records in a scope hiding q", before, kestrilo::GateCtx::allSamples(), {}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WSOutlineModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        OutlineSnapshot first;
        first.files = before;
        first.ctx = kestrilo::GateCtx::all();
        model.setSnapshot(first);
        // Node addresses before the second snapshot, keyed "fid|gid". They are only compared
        // later, never followed, because the nodes of removed rows may be gone by then.
        std::map<std::string, const WSNode*> nodes;
        workspace_outline_test::forEachRow(model, [&](const QModelIndex& i) {
            const WSNode* n = model.nodeOf(i);
            nodes[n->kind.fileId + "|" + n->kind.gateId] = n;
        });

        SignalCounts spy(model);
        OutlineSnapshot next;
        next.files = c.files;
        next.ctx = c.ctx;
        EXPECT_FALSE(model.setSnapshot(next));
        EXPECT_EQ(spy.resets.count(), 0);
        EXPECT_EQ(spy.inserted.count(), 0);
        EXPECT_EQ(spy.removed.count(), c.removals);
        // A multiset, so that a row announced twice fails the comparison; a plain set would hide
        // the repeat.
        std::multiset<std::string> announced;
        for (const QList<QVariant>& args : spy.changed) {
            const QModelIndex from = args.at(0).value<QModelIndex>(), to = args.at(1).value<QModelIndex>();
            // One dataChanged signal can span several sibling rows, so the range is spread out
            // into its rows before comparing.
            for (int row = from.row(); row <= to.row(); ++row) {
                const WSNode* n = model.nodeOf(model.index(row, 0, from.parent()));
                announced.insert(n->kind.fileId + "|" + n->kind.gateId);
            }
        }
        EXPECT_EQ(announced, std::multiset<std::string>(c.announced.begin(), c.announced.end()));
        // Walks only the rows still present, so removed ones are not looked up. A row that was not
        // there before would find a null pointer in the map and fail.
        workspace_outline_test::forEachRow(model, [&](const QModelIndex& i) {
            const WSNode* n = model.nodeOf(i);
            EXPECT_EQ(nodes[n->kind.fileId + "|" + n->kind.gateId], n) << "the row kept its node";
        });

        WSOutlineModel fresh;
        fresh.setSnapshot(next);
        EXPECT_EQ(cellsOf(model), cellsOf(fresh));
    }
}

// A chain of gates nested 100,000 deep, as a generated or damaged workspace can hold: rows nest no
// deeper than the outline's limit, the gates below it stand in its last level in chain order, and
// the view expands, lays out and paints them all (each walk of the rows once went a level deeper
// per gate, the view's layout and a row's destruction among them, until the stack ran out).
TEST(WorkspaceOutline, AChainDeeperThanTheLimitStandsInItsLastLevel) {
    constexpr int kChain = 100000;
    std::vector<GateObj> chain;
    // Gate g0 has no parent and each later gate names the one before it, so every gate has exactly
    // one row above it to hang from until the limit is reached.
    for (int i = 0; i < kChain; ++i)
        chain.push_back(gateOf("g" + std::to_string(i), i ? std::optional<std::string>("g" + std::to_string(i - 1)) : std::nullopt));
    // Held by pointer so that the model can be destroyed at a chosen point, after the view has let
    // go of it.
    auto model = std::make_unique<WSOutlineModel>();
    OutlineSnapshot snap;
    snap.files = {sample("f1", 100, std::move(chain))};
    model->setSnapshot(snap);

    int deepest = 0;
    std::vector<std::string> ids;
    workspace_outline_test::forEachRow(*model, [&](const QModelIndex& i) {
        const WSNode* n = model->nodeOf(i);
        deepest = std::max(deepest, n->level);
        if (n->kind.isGate()) ids.push_back(n->kind.gateId);
    });
    EXPECT_EQ(deepest, kMaxOutlineLevel);
    // No gate may be lost to the depth limit. The size is asserted because the lines below index
    // into the list; they check that position i still holds gate g i near the limit and at the far
    // end.
    ASSERT_EQ(ids.size(), size_t(kChain));
    EXPECT_EQ(ids[kMaxOutlineLevel], "g" + std::to_string(kMaxOutlineLevel));
    EXPECT_EQ(ids.back(), "g" + std::to_string(kChain - 1));

    WSOutlineView view;
    view.setModel(model.get());
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.expandAllRows();
    // Expansion goes on over later turns of the event loop, so the test has to keep the loop
    // running until the view reports that it is done, for two minutes at most.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.expandingRows(); }, 120000));
    const QModelIndex last = model->indexOfKind(WSNode::Kind::gate("f1", "g" + std::to_string(kChain - 1)));
    ASSERT_TRUE(last.isValid());
    view.scrollTo(last);
    // Lets the loop run briefly so that the scrolled view gets to paint its deepest rows.
    QTest::qWait(20);
    EXPECT_TRUE(view.visualRect(last).isValid()) << "the deepest gate's row is laid out and shown";
    // The view is detached first, then the model and its rows are destroyed inside the test, which
    // makes the destruction of the deep tree part of what is tested.
    view.setModel(nullptr);
    model.reset();
}

}  // namespace
}  // namespace sorvane::test
