/*
 * Drives the group operations of a SorvaneApp session and checks four results of each: the group
 * list, the gates' group ids, the undo steps and the callbacks. Samples and gates are seeded
 * straight into the session, so no sample file is read. Gates refer to a group by its index, so an
 * operation that deletes or moves groups has to renumber gates in the samples too. Index 0 is the
 * All Samples group and user groups start at 1. A CallbackLog is attached after the seeding, so
 * that it holds just the calls of the operation under test.
 */
#include "session/SorvaneApp.h"

#include "session/SessionFixture.h"

#include <gtest/gtest.h>

using namespace kestrilo;
using session_test::CallbackLog;
using session_test::gate;

namespace session_groups_test {

using Strings = std::vector<std::string>;

// Owns one session and the ids of its seeded samples, in display order. The reads below return
// plain strings and numbers, so a failed comparison prints values that can be read.
struct Session {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    Strings ids;

    // Samples named as given, in this display order, each a day later than the one before.
    explicit Session(const Strings& names = {"a.fcs", "b.fcs", "c.fcs"}) {
        double day = 0;
        for (const std::string& name : names)
            ids.push_back(SorvaneAppTestAccess::addSample(*app, name, "/data/" + name, Date{86400 * ++day}));
    }
    // Lets a test write s->addGroup(...) for the session's own operations, while s.ids and
    // s.groupNames() remain the helper's.
    SorvaneApp* operator->() const { return app.get(); }
    Strings groupNames() const {
        Strings out;
        for (const auto& g : app->groups()) out.push_back(g.name);
        return out;
    }
    // Reads the files shown for the active group, which can be fewer than the ids stored in it: an
    // id without a loaded sample gives no entry.
    Strings groupFileIds() const {
        Strings out;
        for (const auto& f : app->groupFiles()) out.push_back(f->id);
        return out;
    }
    // Both lookups use at(), so a wrong sample or gate id throws and fails the test instead of
    // passing for a gate without a group.
    std::optional<int64_t> groupIdOf(const std::string& fileId, const std::string& gid) const {
        return app->files().at(fileId)->gates.at(gid).groupId;
    }
};

// Each case runs in its own session, so a case that did change something could not hide or cause a
// failure in the next one.
TEST(SessionGroups, OutOfRangeArgumentsChangeNothingRecordNothingCallNothing) {
    struct Case {
        const char* what;
        std::function<void(Session&)> run;
        std::function<void(Session&)> setup = {};
    };
    // The session of each case has two groups, All Samples at 0 and A at 1. That makes 2 the first
    // index past the end, which the "count" cases use, while 0 is a valid index that these
    // operations refuse because it is All Samples.
    const Case cases[] = {
        {"setActiveGroup -1", [](Session& s) { s->setActiveGroup(-1); }},
        {"setActiveGroup count", [](Session& s) { s->setActiveGroup(2); }},
        {"renameGroup 0", [](Session& s) { s->renameGroup(0, "x"); }},
        {"renameGroup count", [](Session& s) { s->renameGroup(2, "x"); }},
        {"renameGroup -1", [](Session& s) { s->renameGroup(-1, "x"); }},
        {"setGroupColor -1", [](Session& s) { s->setGroupColor(-1, "#000000"); }},
        {"setGroupColor count", [](Session& s) { s->setGroupColor(2, "#000000"); }},
        {"setGroupColor all-samples", [](Session& s) { s->setGroupColor(0, "#000000"); }},
        {"deleteGroup 0", [](Session& s) { s->deleteGroup(0); }},
        {"deleteGroup count", [](Session& s) { s->deleteGroup(2); }},
        {"moveGroup from 0", [](Session& s) { s->moveGroup(0, 1); }},
        {"moveGroup to 0", [](Session& s) { s->moveGroup(1, 0); }},
        {"moveGroup to count", [](Session& s) { s->moveGroup(1, 2); }},
        {"moveGroup same", [](Session& s) { s->moveGroup(1, 1); }},
        {"addFilesToActiveGroup with all samples active", [](Session& s) { s->addFilesToActiveGroup({s.ids[2]}); },
         [](Session& s) { s->setActiveGroup(0); }},
        {"addFilesToActiveGroup no new id", [](Session& s) { s->addFilesToActiveGroup({s.ids[0], s.ids[0]}); }},
        {"addFilesToActiveGroup empty", [](Session& s) { s->addFilesToActiveGroup({}); }},
        {"addFilesToGroup 0", [](Session& s) { s->addFilesToGroup(0, {s.ids[2]}); }},
        {"addFilesToGroup count", [](Session& s) { s->addFilesToGroup(2, {s.ids[2]}); }},
        {"addFilesToGroup not loaded", [](Session& s) { s->addFilesToGroup(1, {"f999"}); }},
        {"addFilesToGroup already member", [](Session& s) { s->addFilesToGroup(1, {s.ids[0]}); }},
        {"removeFilesFromGroup 0", [](Session& s) { s->removeFilesFromGroup(0, {s.ids[0]}); }},
        {"removeFilesFromGroup count", [](Session& s) { s->removeFilesFromGroup(2, {s.ids[0]}); }},
        {"templates into group -1", [](Session& s) { s->applyGroupTemplatesToFile(s.ids[2], -1); }},
        {"templates into group count", [](Session& s) { s->applyGroupTemplatesToFile(s.ids[2], 2); }},
        {"templates of the all-flag group", [](Session& s) { s->applyGroupTemplatesToFile(s.ids[2], 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        // This gate is a template of group 1: linked, top level and scoped to that group. Without
        // it the "templates into" cases would have nothing to copy and would pass whatever the
        // index check did.
        SorvaneAppTestAccess::addGate(*s.app, s.ids[0], gate("g1", std::nullopt, 1, std::string("L1")));
        s->addGroup("A", {s.ids[0]});  // active group 1
        // The seeded g1 did not go through the id counter. From 2 on, a gate copied by mistake
        // would become g2 and raise the counter to 3, which the nextGid check below would catch.
        SorvaneAppTestAccess::setNextGid(*s.app, 2);
        if (c.setup) c.setup(s);
        // addGroup has set the unsaved changes flag, so it is cleared here; otherwise the wsDirty
        // check could not tell what the case itself did.
        SorvaneAppTestAccess::markClean(*s.app);
        // Plain auto takes copies, not references, so these values stay as they were while the
        // case runs and can be compared afterwards.
        const auto files = s->files();
        const auto groups = s->groups();
        const int64_t active = s->activeGroup();
        const size_t undoSteps = s->undoLedger().fileUndoCount();
        const int64_t nextGid = s->nextGid();
        // The callbacks capture the log's address, so the log must stay in place while the session
        // can still call them. Created after the setup, it misses the calls of addGroup and
        // setActiveGroup.
        CallbackLog log(*s.app);
        c.run(s);
        EXPECT_EQ(s->files(), files);
        EXPECT_EQ(s->groups(), groups);
        EXPECT_EQ(s->activeGroup(), active);
        EXPECT_EQ(s->undoLedger().fileUndoCount(), undoSteps);
        EXPECT_EQ(s->nextGid(), nextGid);
        EXPECT_FALSE(s->wsDirty());
        EXPECT_EQ(log.calls, Strings{});
    }
}

// An index outside the list gives grey instead of failing: with three groups, -1 and 3 both give
// #808080. All Samples and the first user group share the first palette colour.
TEST(SessionGroups, DisplayColours) {
    Session s;
    s->addGroup("A", {});
    s->addGroup("B", {});
    EXPECT_EQ(s->groupDisplayColor(0), "#2e8ce6") << "All Samples takes the first colour";
    EXPECT_EQ(s->groupDisplayColor(1), "#2e8ce6");
    EXPECT_EQ(s->groupDisplayColor(2), "#1aa16e");
    EXPECT_EQ(s->groupDisplayColor(-1), "#808080");
    EXPECT_EQ(s->groupDisplayColor(3), "#808080");
    // Three groups exist already, so these seven take the indices 3 to 9, and index 9 is the ninth
    // user group.
    for (int i = 0; i < 7; ++i) s->addGroup("G" + std::to_string(i), {});
    EXPECT_EQ(s->groupDisplayColor(9), "#2e8ce6") << "the ninth user group wraps";
    // The palette colour is written into the group when it is created, so it is part of the
    // group's data and not just worked out for display.
    EXPECT_EQ(s->groups()[9].color, std::optional<std::string>("#2e8ce6"));

    // A stored colour wins; the palette index counts user groups before, whatever their colours.
    s->pushFileUndo();
    // setGroupColor adds no undo step of its own. A caller that wants one pushes it first, while
    // the groups still hold the old colour.
    s->setGroupColor(1, "#123456");
    EXPECT_EQ(s->groupDisplayColor(1), "#123456");
    Session t;
    t->addGroup("A", {});
    t->addGroup("B", {});
    t->addGroup("C", {});
    t->setGroupColor(1, "#000000");
    t->setGroupColor(2, "#000000");
    // D has three user groups before it and so takes the fourth palette colour. If the choice went
    // by colours in use, the two groups painted black would have freed earlier ones.
    EXPECT_EQ(t->addGroup("D", {}), 4);
    EXPECT_EQ(t->groups()[4].color, std::optional<std::string>("#8f59d4"));
}

TEST(SessionGroups, AddGroupAppendsActivatesAndRecordsOneStep) {
    Session s;
    CallbackLog log(*s.app);
    const int64_t index = s->addGroup("Day 1", {s.ids[2], s.ids[0], s.ids[2], "f-missing"});
    EXPECT_EQ(index, 1);
    EXPECT_EQ(s->activeGroup(), 1);
    // The commas inside the braces would split the macro's arguments, so the expected value stands
    // in its own parentheses, as the Strings lists with several entries do. The false marks a user
    // group; just All Samples carries true.
    EXPECT_EQ(s->groups()[1], (SorvaneApp::Group{"Day 1", false, {s.ids[2], s.ids[0], s.ids[2], "f-missing"},
                                                 std::string("#2e8ce6"), {}}))
        << "ids kept as given";
    EXPECT_EQ(s->undoLedger().fileUndoCount(), 1u);
    EXPECT_TRUE(s->wsDirty());
    EXPECT_EQ(log.calls, (Strings{"groups", "refreshAll"}));
}

TEST(SessionGroups, GroupFilesFollowTheGroupsOwnOrder) {
    Session s;
    EXPECT_EQ(s.groupFileIds(), s.ids) << "All Samples lists the display order";
    s->addGroup("G", {s.ids[2], s.ids[0]});
    EXPECT_EQ(s.groupFileIds(), (Strings{s.ids[2], s.ids[0]}));
    // Takes the sample out of the session's files and display order but leaves the group lists
    // alone, which is the state in which a group holds an id that is no longer loaded.
    SorvaneAppTestAccess::removeSample(*s.app, s.ids[2]);
    EXPECT_EQ(s.groupFileIds(), (Strings{s.ids[0]})) << "a removed sample is left out";
    EXPECT_EQ(s->groups()[1].fileIds.size(), 2u) << "but stays in the group's list";

    // The static form works on plain data: for each group its ids and whether it is the
    // all-samples one, then the loaded ids. Group 1 lists c, x, a and x is not loaded, so c, a
    // remain in the group's order. An index outside the list, here 2 or -1, gives the whole
    // display order.
    const std::vector<std::pair<Strings, bool>> groups = {{{}, true}, {{"c", "x", "a"}, false}};
    EXPECT_EQ(SorvaneApp::orderedGroupFiles(1, groups, {"a", "b", "c"}), (Strings{"c", "a"}));
    EXPECT_EQ(SorvaneApp::orderedGroupFiles(0, groups, {"a", "b"}), (Strings{"a", "b"}));
    EXPECT_EQ(SorvaneApp::orderedGroupFiles(2, groups, {"a", "b"}), (Strings{"a", "b"}));
    EXPECT_EQ(SorvaneApp::orderedGroupFiles(-1, groups, {"a"}), (Strings{"a"}));
}

// The target is the neighbour in the list, with the ends joined: from c at index 2 one step
// forward gives 3, which wraps to a at 0. There is no target if the list is empty, holds just the
// current sample or lacks it. In a, b, a the first a counts as the current position, so the next
// one is b.
TEST(SessionGroups, NavigationWrapsAround) {
    struct Case {
        Strings files;
        std::string current;
        int64_t dir;
        std::optional<std::string> target;
    };
    const Case cases[] = {
        {{"a", "b", "c"}, "c", 1, "a"}, {{"a", "b", "c"}, "a", -1, "c"}, {{"a", "b", "c"}, "b", 1, "c"},
        {{"a", "b", "c"}, "b", -1, "a"}, {{"a"}, "a", 1, std::nullopt},   {{}, "a", 1, std::nullopt},
        {{"a", "b"}, "z", 1, std::nullopt}, {{"a", "b", "a"}, "a", 1, "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current + " " + std::to_string(c.dir));
        EXPECT_EQ(SorvaneApp::navSampleTarget(c.files, c.current, c.dir), c.target);
    }
}

// A second click on the same column reverses it, and a click on another column starts that one
// unreversed. Sorting is a matter of view: each click announces the groups once but leaves no undo
// step and no unsaved change.
TEST(SessionGroups, HeaderClicksToggleAndSwitchTheSort) {
    Session s;
    CallbackLog log(*s.app);
    s->sortByCol("name");
    EXPECT_EQ(s->sortOrder, "name");
    EXPECT_FALSE(s->sortReverse);
    s->sortByCol("name");
    EXPECT_TRUE(s->sortReverse);
    s->sortByCol("date");
    EXPECT_EQ(s->sortOrder, "date");
    EXPECT_FALSE(s->sortReverse);
    EXPECT_EQ(log.calls, (Strings{"groups", "groups", "groups"}));
    EXPECT_FALSE(s->wsDirty());
    EXPECT_EQ(s->undoLedger().fileUndoCount(), 0u);
}

// The reverse order is the finished list turned round, not a sort with the opposite comparison.
// The difference shows in the ties: tieA, tieB becomes tieB, tieA, where a stable descending sort
// would have kept tieA first.
TEST(SessionGroups, SortingIsStableAndReversesWhole) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    // The samples are added by hand because the case needs two equal dates and two equal names,
    // while Session gives every sample a different date.
    const std::string late = SorvaneAppTestAccess::addSample(*app, "b10.fcs", "/d/b10.fcs", Date{300});
    const std::string tieA = SorvaneAppTestAccess::addSample(*app, "B2.fcs", "/d/B2.fcs", Date{100});
    const std::string tieB = SorvaneAppTestAccess::addSample(*app, "a.fcs", "/d/a.fcs", Date{100});
    const std::string twin = SorvaneAppTestAccess::addSample(*app, "a.fcs", "/e/a.fcs", Date{200});
    const Strings given = {late, tieA, tieB, twin, "f-gone"};

    app->sortOrder = "date";
    EXPECT_EQ(app->sortedFileIds(given), (Strings{"f-gone", tieA, tieB, twin, late}))
        << "equal dates keep their given order; a missing sample counts as 1970";
    app->sortReverse = true;
    EXPECT_EQ(app->sortedFileIds(given), (Strings{late, twin, tieB, tieA, "f-gone"}));

    // Names compare without regard to case: by plain character codes B2.fcs would come before
    // a.fcs. The id without a sample sorts ahead of every name, as it does with dates.
    app->sortOrder = "name";
    app->sortReverse = false;
    // Digits compare as characters: b10 before B2; the equal names keep their given order.
    EXPECT_EQ(app->sortedFileIds(given), (Strings{"f-gone", tieB, twin, late, tieA}));
    app->sortReverse = true;
    EXPECT_EQ(app->sortedFileIds(given), (Strings{tieA, late, twin, tieB, "f-gone"}));
    EXPECT_EQ(app->order(), (Strings{late, tieA, tieB, twin})) << "sorting leaves the display order alone";

    app->sortOrder = "anything";
    app->sortReverse = false;
    EXPECT_EQ(app->sortedFileIds({late, tieB}), (Strings{tieB, late})) << "any other key sorts by date";
}

// Deleting group 1 clears the group id of gates scoped to it and lowers higher ids by one, so g2
// goes from 2 to 1 and still belongs to B. The active index is handled differently: it keeps its
// number while that is in range and becomes 0 otherwise, so it does not follow the group it named.
TEST(SessionGroups, DeletingAGroupUnscopesItsGatesAndShiftsLaterOnes) {
    Session s;
    s->addGroup("A", {s.ids[0]});
    s->addGroup("B", {s.ids[1]});  // active 2
    SorvaneAppTestAccess::addGate(*s.app, s.ids[0], gate("g1", std::nullopt, 1));
    SorvaneAppTestAccess::addGate(*s.app, s.ids[1], gate("g2", std::nullopt, 2));
    SorvaneAppTestAccess::addGate(*s.app, s.ids[1], gate("g3"));
    CallbackLog log(*s.app);
    s->deleteGroup(1);
    EXPECT_EQ(s.groupNames(), (Strings{"All Samples", "B"}));
    EXPECT_EQ(s->activeGroup(), 0) << "index 2 no longer exists";
    EXPECT_EQ(s.groupIdOf(s.ids[0], "g1"), std::nullopt);
    EXPECT_EQ(s.groupIdOf(s.ids[1], "g2"), 1);
    EXPECT_EQ(s.groupIdOf(s.ids[1], "g3"), std::nullopt);
    // Two steps come from addGroup and one from the deletion, which covers the groups and the
    // gates together.
    EXPECT_EQ(s->undoLedger().fileUndoCount(), 3u);
    EXPECT_EQ(log.calls, (Strings{"groups", "refreshAll"}));

    Session t;
    t->addGroup("A", {});
    t->addGroup("B", {});
    t->addGroup("C", {});
    // addGroup has made C active at 3, so B is chosen here to get an index that is still in range
    // once A is gone.
    t->setActiveGroup(2);
    t->deleteGroup(1);
    EXPECT_EQ(t->activeGroup(), 2) << "an index still in range stays: now C";
    EXPECT_EQ(t->groups()[2].name, "C");
}

// The destination is the index the group has afterwards, not a gap to insert at. Groups between
// the two places shift by one and those outside keep their index. Moving 3 to 1 puts C at 1, A at
// 2 and B at 3, so an active B goes from 2 to 3; moving 1 to 2 leaves C at 3.
TEST(SessionGroups, MovingAGroupRenumbersGatesAndTheActiveIndex) {
    struct Case {
        int64_t from, to, activeBefore, activeAfter;
        Strings names;
    };
    const Case cases[] = {
        {3, 1, 2, 3, {"All Samples", "C", "A", "B"}},
        {3, 1, 3, 1, {"All Samples", "C", "A", "B"}},
        {3, 1, 0, 0, {"All Samples", "C", "A", "B"}},
        {1, 3, 1, 3, {"All Samples", "B", "C", "A"}},
        {1, 3, 2, 1, {"All Samples", "B", "C", "A"}},
        {1, 2, 3, 3, {"All Samples", "B", "A", "C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " to " << c.to << " active " << c.activeBefore);
        Session s;
        s->addGroup("A", {});
        s->addGroup("B", {});
        s->addGroup("C", {});
        SorvaneAppTestAccess::addGate(*s.app, s.ids[0], gate("gA", std::nullopt, 1));
        SorvaneAppTestAccess::addGate(*s.app, s.ids[1], gate("gB", std::nullopt, 2));
        SorvaneAppTestAccess::addGate(*s.app, s.ids[2], gate("gC", std::nullopt, 3));
        // A gate without a group id belongs to no group, so no move may give it one.
        SorvaneAppTestAccess::addGate(*s.app, s.ids[2], gate("gAll"));
        s->setActiveGroup(c.activeBefore);
        CallbackLog log(*s.app);
        s->moveGroup(c.from, c.to);
        EXPECT_EQ(s.groupNames(), c.names);
        EXPECT_EQ(s->activeGroup(), c.activeAfter);
        // Each gate keeps pointing at its own group, wherever that moved.
        const auto indexOf = [&](const std::string& name) {
            // The expected names begin with All Samples at 0, so a name's position in the list is
            // also the group id its gate must have.
            return static_cast<int64_t>(std::find(c.names.begin(), c.names.end(), name) - c.names.begin());
        };
        EXPECT_EQ(s.groupIdOf(s.ids[0], "gA"), indexOf("A"));
        EXPECT_EQ(s.groupIdOf(s.ids[1], "gB"), indexOf("B"));
        EXPECT_EQ(s.groupIdOf(s.ids[2], "gC"), indexOf("C"));
        EXPECT_EQ(s.groupIdOf(s.ids[2], "gAll"), std::nullopt);
        EXPECT_EQ(log.calls, (Strings{"groups", "refreshAll"}));
        // Three steps come from addGroup and one from the move; choosing the active group adds
        // none.
        EXPECT_EQ(s->undoLedger().fileUndoCount(), 4u);
    }
}

TEST(SessionGroups, RenameAndColour) {
    Session s;
    s->addGroup("A", {});
    const size_t steps = s->undoLedger().fileUndoCount();
    CallbackLog log(*s.app);
    s->renameGroup(1, "  spaced  ");
    EXPECT_EQ(s->groups()[1].name, "  spaced  ") << "kept untrimmed";
    EXPECT_EQ(s->undoLedger().fileUndoCount(), steps + 1);
    // addGroup has already set the flag, so it is cleared to show that setGroupColor sets it by
    // itself, even though it records no undo step.
    SorvaneAppTestAccess::markClean(*s.app);
    s->setGroupColor(1, "#abcdef");
    EXPECT_TRUE(s->wsDirty());
    EXPECT_EQ(s->groups()[1].color, std::optional<std::string>("#abcdef"));
    EXPECT_EQ(s->undoLedger().fileUndoCount(), steps + 1) << "the caller records the colour step";
    EXPECT_EQ(log.calls, (Strings{"groups", "groups", "refreshAll"}));
}

TEST(SessionGroups, JoiningAndLeavingGroups) {
    Session s;
    s->addGroup("A", {s.ids[0]});
    CallbackLog log(*s.app);
    // One new sample, one that is already a member, one id that is not loaded and one repeat: the
    // first and the third are added, so the list grows by two.
    s->addFilesToActiveGroup({s.ids[1], s.ids[0], "f-unknown", s.ids[1]});
    EXPECT_EQ(s->groups()[1].fileIds, (Strings{s.ids[0], s.ids[1], "f-unknown"}))
        << "new ids in the given order, each once; the active group takes ids it cannot verify";
    s->addFilesToGroup(1, {"f-other", s.ids[2]});
    EXPECT_EQ(s->groups()[1].fileIds, (Strings{s.ids[0], s.ids[1], "f-unknown", s.ids[2]}))
        << "a chosen group takes loaded samples only";
    EXPECT_EQ(s->undoLedger().fileUndoCount(), 3u);
    s->removeFilesFromGroup(1, {s.ids[1], "f-unknown", "f-never"});
    EXPECT_EQ(s->groups()[1].fileIds, (Strings{s.ids[0], s.ids[2]}));
    EXPECT_EQ(s->files().size(), 3u) << "the samples stay loaded";
    // Adding samples that are all members already records nothing, but a removal that finds no
    // member still records its step and announces the groups.
    s->removeFilesFromGroup(1, {"f-never"});
    EXPECT_EQ(s->undoLedger().fileUndoCount(), 5u) << "an undo step even when nothing was a member";
    EXPECT_EQ(log.calls, (Strings{"groups", "groups", "groups", "groups"}));
}

// A gate is a template of a group if it is top level, linked, not unique and scoped to that group;
// the gates below it are copied along. Each of g3 to g6 fails one of these conditions. The link id
// decides whether the joining sample already has the gate.
TEST(SessionGroups, SampleJoiningAGroupReceivesItsTemplateGatesOnce) {
    Session s({"a.fcs", "b.fcs", "c.fcs", "d.fcs"});
    const std::string a = s.ids[0], b = s.ids[1], c = s.ids[2];
    s->addGroup("A", {a, b});
    // The seeded gates g1 to g7 bypass the counter. Starting at 10 keeps the copies clear of them
    // and makes their ids known: g10 for the template and g11 for its child.
    SorvaneAppTestAccess::setNextGid(*s.app, 10);
    // In a: a linked top-level gate of group 1 with a child, and gates that are no templates.
    GateObj tmpl = gate("g1", std::nullopt, 1, std::string("L1"));
    tmpl.name = "Lymphocytes";
    tmpl.color = "#ff0000";
    SorvaneAppTestAccess::addGate(*s.app, a, tmpl);
    SorvaneAppTestAccess::addGate(*s.app, a, gate("g2", std::string("g1"), 1, std::string("L2")));
    SorvaneAppTestAccess::addGate(*s.app, a, gate("g3", std::nullopt, 1, std::nullopt));                // no link
    SorvaneAppTestAccess::addGate(*s.app, a, gate("g4", std::nullopt, 1, std::string("L4"), true));     // unique
    SorvaneAppTestAccess::addGate(*s.app, a, gate("g5", std::nullopt, std::nullopt, std::string("L5"))); // all
    SorvaneAppTestAccess::addGate(*s.app, a, gate("g6", std::nullopt, 2, std::string("L6")));           // other group
    // b carries the same link L1 with another name: a, first in the group, supplies the template.
    GateObj copyInB = gate("g7", std::nullopt, 1, std::string("L1"));
    copyInB.name = "from b";
    SorvaneAppTestAccess::addGate(*s.app, b, copyInB);

    s->addFilesToGroup(1, {c});
    const SorvaneApp::LoadedFile& target = *s->files().at(c);
    ASSERT_EQ(target.gateOrder, (Strings{"g10", "g11"}));
    const GateObj& top = target.gates.at("g10");
    EXPECT_EQ(top.parentId, std::nullopt);
    EXPECT_EQ(top.name, std::optional<std::string>("Lymphocytes"));
    EXPECT_EQ(top.color, std::optional<std::string>("#ff0000"));
    EXPECT_EQ(top.linkId, std::optional<std::string>("L1"));
    EXPECT_EQ(top.groupId, 1);
    EXPECT_EQ(top.geom, tmpl.geom);
    // The copied child must point at the copied parent. Had it kept g1, it would name a gate that
    // this sample does not have.
    EXPECT_EQ(target.gates.at("g11").parentId, std::optional<std::string>("g10"));
    EXPECT_EQ(target.gates.at("g11").linkId, std::optional<std::string>("L2"));
    EXPECT_EQ(s->nextGid(), 12);

    // Leaving and joining again copies nothing: the sample still holds a gate of that link.
    s->removeFilesFromGroup(1, {c});
    s->addFilesToGroup(1, {c});
    EXPECT_EQ(s->files().at(c)->gateOrder.size(), 2u);
    EXPECT_EQ(s->nextGid(), 12);
}

// Here the templates are the linked top-level gates without a group id, taken from all samples.
// From a come g1 and its child, as g20 and g21. From b comes g4 as g22, while g5 is passed over
// because a has supplied L1 already.
TEST(SessionGroups, AllSamplesTemplatesAreCopiedUnscoped) {
    Session s;
    const std::string a = s.ids[0], b = s.ids[1], c = s.ids[2];
    SorvaneAppTestAccess::setNextGid(*s.app, 20);
    SorvaneAppTestAccess::addGate(*s.app, a, gate("g1", std::nullopt, std::nullopt, std::string("L1")));
    // A child scoped to a group: the copy drops the scope with the rest of the subtree.
    SorvaneAppTestAccess::addGate(*s.app, a, gate("g2", std::string("g1"), 3, std::string("L2")));
    SorvaneAppTestAccess::addGate(*s.app, a, gate("g3", std::nullopt, 1, std::string("L3")));  // group gate
    SorvaneAppTestAccess::addGate(*s.app, b, gate("g4", std::nullopt, std::nullopt, std::string("L4")));
    SorvaneAppTestAccess::addGate(*s.app, b, gate("g5", std::nullopt, std::nullopt, std::string("L1")));

    s->applyAllSamplesTemplatesToFile(c);
    const SorvaneApp::LoadedFile& target = *s->files().at(c);
    ASSERT_EQ(target.gateOrder, (Strings{"g20", "g21", "g22"}));
    EXPECT_EQ(target.gates.at("g20").linkId, std::optional<std::string>("L1"));
    EXPECT_EQ(target.gates.at("g21").linkId, std::optional<std::string>("L2"));
    EXPECT_EQ(target.gates.at("g21").groupId, std::nullopt);
    EXPECT_EQ(target.gates.at("g22").linkId, std::optional<std::string>("L4"));
    // Unlike addFilesToGroup, this call neither marks the session changed nor adds an undo step,
    // so a caller that needs either has to do it.
    EXPECT_FALSE(s->wsDirty());
    EXPECT_EQ(s->undoLedger().fileUndoCount(), 0u);

    s->applyAllSamplesTemplatesToFile("f-unknown");  // no target, nothing to do
    EXPECT_EQ(s->nextGid(), 23);
}

TEST(SessionGroups, UndoStepRestoresGroupsAndActiveIndex) {
    Session s;
    s->addGroup("A", {s.ids[0]});
    s->addGroup("B", {s.ids[1]});
    s->setActiveGroup(2);
    // A copy from before the deletion, kept to compare the number of steps at the end.
    SorvaneApp::UndoLedger ledger = s->undoLedger();
    s->deleteGroup(2);
    SorvaneApp::UndoLedger after = s->undoLedger();
    // The undo runs on a copied ledger, so the session itself stays as the deletion left it. The
    // function passed in supplies a snapshot in exchange for the one returned; an empty one will
    // do, since the copy is thrown away.
    std::optional<SorvaneApp::FileOpSnapshot> before = after.undoFile([] { return SorvaneApp::FileOpSnapshot{}; });
    ASSERT_TRUE(before.has_value());
    ASSERT_EQ(before->groups.size(), 3u);
    EXPECT_EQ(before->groups[2].name, "B");
    // The snapshot was taken before the deletion: index 2 is valid with its three groups but would
    // not be with the two that remain.
    EXPECT_EQ(before->activeGroup, 2);
    EXPECT_EQ(ledger.fileUndoCount() + 1, s->undoLedger().fileUndoCount());
}

}  // namespace session_groups_test
