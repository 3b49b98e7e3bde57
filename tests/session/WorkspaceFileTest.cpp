// The workspace file: what a save writes, what a load reads back and repairs, and how the sample
// files of a workspace are found again.
#include "session/SessionFixture.h"
#include "support/TestSupport.h"
#include "workspace_model/JSONValue.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include <sys/stat.h>

using namespace kestrilo;
using namespace kestrilo::session_test;
namespace fs = std::filesystem;

namespace {

// Runs a SorvaneApp session against workspace files in temporary folders and checks both
// directions of the format. Save checks go through savedJson, which writes the session and parses
// the bytes found on disk. Load checks go the other way: JSON text passes through bytesOf, which
// exposes the string's own buffer, into loadWorkspaceData, and the session's samples, groups,
// layouts and counters are then compared. skipMissing stands in for the user whenever sample files
// are not found; with no resolver set, such a load stops without changing the session. A
// CallbackLog attached just before the step under test shows which notifications that step sends,
// and in what order.
ByteView bytesOf(const std::string& text) { return ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }

// Reads the result back from disk, so the checks see what the file holds and not what the session
// meant to write. The save is checked with EXPECT because gtest's ASSERT macros return without a
// value and cannot be used in a function that returns one.
JSONValue savedJson(SorvaneApp& app, const fs::path& path) {
    EXPECT_TRUE(app.saveWorkspace(path));
    const std::vector<uint8_t> bytes = kestrilo::testing::readFileBytes(path);
    return JSONValue::parse(std::string(bytes.begin(), bytes.end()));
}

// Resolves what was found and skips the rest, as the user's "skip" does.
SorvaneApp::MissingFcsResolver skipMissing(int* asked = nullptr) {
    // The counter is captured as a pointer, so the int must live as long as the resolver may be
    // called.
    return [asked](const std::vector<fs::path>& found, const std::vector<std::string>&) {
        if (asked) ++*asked;
        std::unordered_map<std::string, fs::path> map;
        // Keyed by bare file name: of two found paths with the same file name, the later one
        // replaces the earlier.
        for (const fs::path& url : found) map[url.filename().string()] = url;
        // Returns a filled optional even when the map is empty, so a load goes on with whatever
        // was found, possibly no samples at all.
        return std::optional(map);
    };
}

}  // namespace

// --- Saving ---------------------------------------------------------------------------------------------

TEST(WorkspaceSave, AnEmptySessionWritesEverySessionKey) {
    kestrilo::testing::TempDir dir;
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    CallbackLog log(*app);
    const JSONValue json = savedJson(*app, dir / "empty.sor");
    EXPECT_EQ(*json["version"], JSONValue(7));
    EXPECT_EQ(*json["files"], JSONValue(JSONValue::Object{}));
    EXPECT_EQ(*json["fileNames"], JSONValue(JSONValue::Array{}));
    EXPECT_EQ(*json["fileFolders"], JSONValue(JSONValue::Object{}));
    // Looking up an absent key gives a null pointer, while a key holding JSON null gives a value
    // whose isNull() is true. The ASSERT keeps the next line from dereferencing a null pointer
    // when the key is missing.
    ASSERT_NE(json["fcsFolder"], nullptr);
    EXPECT_TRUE(json["fcsFolder"]->isNull()) << "never omitted";
    // write() puts object keys in sorted order, which is what makes comparing whole strings
    // reliable here and below.
    EXPECT_EQ(json["groups"]->write(), R"([{"all":true,"name":"All Samples"}])");
    EXPECT_EQ(json["layoutDefaults"]->write(), R"({"textStyleDefaults":{"bold":false,"italic":false,"script":null}})");
    // The text style defaults belong inside layoutDefaults, checked just above, and must not
    // appear a second time at the top level.
    EXPECT_EQ(json["textStyleDefaults"], nullptr);
    EXPECT_EQ(json["embeddedFonts"], nullptr);
    EXPECT_EQ(json["linParams"], nullptr);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"titles", "saved"}));
    EXPECT_EQ(app->workspaceName(), "empty");
    EXPECT_EQ(app->lastWorkspaceURL(), dir / "empty.sor");
}

// The file identifies samples by name, not by session id. Two samples named a.fcs therefore share
// one entry under files and fileFolders, though fileNames still lists both.
TEST(WorkspaceSave, SamplesGroupsAndPlotItemsAreWrittenByFileName) {
    kestrilo::testing::TempDir dir;
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    const std::string a1 = SorvaneAppTestAccess::addSample(*app, "a.fcs", "/data/x/a.fcs");
    const std::string b = SorvaneAppTestAccess::addSample(*app, "b.fcs", "/data/x/b.fcs");
    const std::string a2 = SorvaneAppTestAccess::addSample(*app, "a.fcs", "/data/y/a.fcs");
    // Only the second a.fcs gets a gate, so a gateOrder of g7 in the saved entry proves that it
    // came from a2; a1 would have given an empty list.
    SorvaneAppTestAccess::addGate(*app, a2, gate("g7"));
    app->addGroup("G", {b, a1});
    app->setGroupColor(0, "#ffffff");  // the All Samples group takes no colour
    app->addPlotToLayout(b, 0, 1, std::nullopt, 0, 0, 10, 10, "Dot", 96);
    app->lastFolderPath = "/data/x";
    // Must come after the group and the plot are made: the test is about references that outlive
    // their sample. Of the group's members b and a1, only a1 still has a name to write, so G is
    // saved with a.fcs alone.
    SorvaneAppTestAccess::removeSample(*app, b);  // the plot and the group member stay behind

    const JSONValue json = savedJson(*app, dir / "w.sor");
    EXPECT_EQ(json["fileNames"]->write(), R"(["a.fcs","a.fcs"])");
    EXPECT_EQ(json["files"]->asObject()->size(), 1u) << "the later of two samples of one name wins";
    EXPECT_EQ((*(*json["files"])["a.fcs"])["gateOrder"]->write(), R"(["g7"])");
    // The folder comes from the same sample as the gates: a2 in /data/y, not a1 in /data/x.
    EXPECT_EQ(json["fileFolders"]->write(), R"({"a.fcs":"\/data\/y"})") << "slashes written escaped";
    EXPECT_EQ(*json["fcsFolder"], JSONValue("/data/x"));
    EXPECT_EQ(json["groups"]->write(),
              R"([{"all":true,"name":"All Samples"},{"color":"#2e8ce6","fileNames":["a.fcs"],"name":"G"}])");
    // The reference points into json's own tree, so json has to stay alive while item is used.
    const JSONValue& item = (*(*(*json["layouts"]->asArray())[0]["items"]).asArray())[0];
    EXPECT_EQ(item["_fname"], nullptr) << "a removed sample's plot keeps the name it had (none)";
}

TEST(WorkspaceSave, KeptKeysAndUnresolvedSamplesAreWrittenBackUnchanged) {
    kestrilo::testing::TempDir dir;
    // Only here.fcs exists, and it lies beside the workspace path rather than in the recorded
    // folder /old. It is still found, while gone.fcs becomes the unresolved sample.
    writeSample(dir / "here.fcs");
    const std::string file = R"({"fileNames":["gone.fcs","here.fcs"],"fileFolders":{"gone.fcs":"\/old","here.fcs":"\/old"},)"
                             R"("files":{"gone.fcs":{"gates":{"g3":{"type":"rect","xChan":0}},"gateOrder":["g3"]}},)"
                             R"("groups":[{"all":true,"name":"All Samples"},{"name":"Day 1","fileNames":["gone.fcs","here.fcs"]}],)"
                             R"("linParams":{"FSC":{"min":0,"max":9}},"custom":{"kept":[1,2]},"compAxisRedScale":0.3})";
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    app->resolveMissingFCS = skipMissing();
    // The bytes are passed in directly and w.sor is never written. The path matters only because
    // its folder is one of the places searched for samples.
    ASSERT_TRUE(app->loadWorkspaceData(bytesOf(file), dir / "w.sor"));
    ASSERT_EQ(app->order().size(), 1u);
    EXPECT_EQ(app->unresolvedFileNames(), (std::unordered_set<std::string>{"gone.fcs"}));
    // Differs from the 0.3 in the file, so the saved number shows which of the two values was
    // written.
    app->compAxisRedScale = 0.6;

    const JSONValue json = savedJson(*app, dir / "again.sor");
    EXPECT_EQ(json["custom"]->write(), R"({"kept":[1,2]})");
    EXPECT_EQ(json["linParams"]->write(), R"({"FSC":{"max":9,"min":0}})") << "kept, though the session never writes it";
    EXPECT_EQ(*json["compAxisRedScale"], JSONValue(0.6)) << "the session's own key replaces the kept one";
    // Loaded samples are written first and unresolved names after them, so the order differs from
    // the file that was read. The group's members below change places in the same way.
    EXPECT_EQ(json["fileNames"]->write(), R"(["here.fcs","gone.fcs"])");
    EXPECT_EQ((*json["files"])["gone.fcs"]->write(), R"({"gateOrder":["g3"],"gates":{"g3":{"type":"rect","xChan":0}}})");
    EXPECT_EQ(*(*json["fileFolders"])["gone.fcs"], JSONValue("/old"));
    // A loaded sample records the folder it was actually opened from, replacing /old; the
    // unresolved one keeps its recorded folder so that a later load can look there again.
    EXPECT_EQ(*(*json["fileFolders"])["here.fcs"], JSONValue(dir.path().string()));
    EXPECT_EQ(json["groups"]->write(),
              R"([{"all":true,"name":"All Samples"},{"fileNames":["here.fcs","gone.fcs"],"name":"Day 1"}])")
        << "the sample not found keeps its group";

    // Once a loaded sample has the unresolved name, the loaded one is written, once.
    writeSample(dir / "gone.fcs");
    // Loading gone.fcs by hand does not bring back the gates kept for that name. The new sample
    // has none, so the entry with g3 gives way to one with an empty gateOrder.
    app->loadFCSThrowing(dir / "gone.fcs", {}, false);
    const JSONValue later = savedJson(*app, dir / "later.sor");
    EXPECT_EQ(later["fileNames"]->write(), R"(["here.fcs","gone.fcs"])");
    EXPECT_EQ((*(*later["files"])["gone.fcs"])["gateOrder"]->write(), "[]");
}

TEST(WorkspaceSave, AFailedWriteLeavesTheSessionAsItWas) {
    kestrilo::testing::TempDir dir;
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    SorvaneAppTestAccess::addSample(*app, "a.fcs", "/x/a.fcs");
    app->pushFileUndo();
    const std::string name = app->workspaceName();
    CallbackLog log(*app);
    // The parent folder does not exist, so the file cannot be created. The dirty flag, the
    // remembered URL, the name and the callbacks must all be as they were before the attempt.
    EXPECT_FALSE(app->saveWorkspace(dir / "no-such-folder" / "w.sor"));
    EXPECT_TRUE(app->wsDirty());
    EXPECT_EQ(app->lastWorkspaceURL(), std::nullopt);
    EXPECT_EQ(app->workspaceName(), name);
    EXPECT_TRUE(log.calls.empty());

    // A value the file cannot hold fails the save before anything is written over the old file.
    kestrilo::testing::writeFileText(dir / "w.sor", "old");
    GateObj bad = gate("g1");
    // JSON has no number form for infinity, so this gate cannot be encoded. The folder is writable
    // this time, which leaves the value as the only reason for the save to fail.
    bad.geom.x0 = std::numeric_limits<double>::infinity();
    SorvaneAppTestAccess::addGate(*app, app->order()[0], bad);
    EXPECT_FALSE(app->saveWorkspace(dir / "w.sor"));
    const std::vector<uint8_t> kept = kestrilo::testing::readFileBytes(dir / "w.sor");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "old");
    EXPECT_TRUE(app->wsDirty());
}

// --- Loading --------------------------------------------------------------------------------------------

TEST(WorkspaceLoad, ADocumentWithoutSamplesStillRestoresSettingsGroupsAndLayouts) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    // A plot placed by an earlier session of the same number: its id lies in this session's range.
    const std::string loadedPlot = "np" + std::to_string(app->idBase() + 7);
    // Several values have the wrong type or are out of range on purpose: a number and a word for
    // booleans, a string for the red scale, and an active layout of 9 when there are two layouts.
    const std::string file =
        R"({"version":3,"layouts":[{"id":"lay5","items":[{"id":")" + loadedPlot + R"(","fileId":"f9"}]},{"id":"lay6"}],)"
        R"("activeLayout":9,"groups":[{"name":"G","fileNames":["x.fcs"]},{"name":"Everything","all":true}],)"
        R"("axisTrans":{"FL1-A":"log"},"compAxisRedScale":"0.25",)"
        R"("layoutDefaults":{"textStyleDefaults":{"bold":1,"italic":"yes","script":"sub"}}})";
    int asked = 0;
    app->resolveMissingFCS = skipMissing(&asked);
    CallbackLog log(*app);
    ASSERT_TRUE(app->loadWorkspaceData(bytesOf(file), std::nullopt));
    // With no sample names in the document nothing can be missing, so the resolver is not called.
    EXPECT_EQ(asked, 0);
    // The -A suffix is dropped from the channel name when the map is read: FL1-A is stored under
    // FL1.
    EXPECT_EQ(app->axisTrans(), (SorvaneApp::AxisTransMap{{"FL1", "log"}}));
    EXPECT_EQ(app->compAxisRedScale, 0.25);
    // The number 1 reads as true, but the word "yes" does not and leaves italic false.
    EXPECT_EQ(app->textStyleDefaults, (SorvaneApp::TextStyleDefaults{true, false, std::string("sub")}));
    // The first group in the file, G, is not an all-samples group, so one is put in front: All
    // Samples, G, Everything. A later group with the all flag does not prevent this.
    ASSERT_EQ(app->groups().size(), 3u) << "All Samples in front; the later all-samples group stays";
    EXPECT_EQ(app->groups()[0].name, "All Samples");
    EXPECT_TRUE(app->groups()[0].all);
    EXPECT_TRUE(app->groups()[1].fileIds.empty()) << "members that did not load are dropped";
    EXPECT_TRUE(app->groups()[2].all);
    ASSERT_EQ(app->layoutDoc().layouts().size(), 2u);
    EXPECT_EQ(app->layoutDoc().activeLayout(), 1) << "beyond the last: the last";
    // An item whose sample this load did not open never names a sample of this session.
    const PlotItem& item = app->layoutDoc().layouts()[0]->itemsv()[0];
    // Session ids such as f9 are given out anew in each session, so a bare f9 from the file could
    // later match an unrelated sample. The prefix keeps the old id while ruling out that match.
    EXPECT_EQ(item.fileId, std::optional<std::string>(std::string(SorvaneApp::kUnresolvedFileIdPrefix) + "f9"));
    // Plots placed now take ids above those loaded.
    EXPECT_EQ(app->addPlotToLayout("f1", 0, 1, std::nullopt, 0, 0, 1, 1, "Dot", 96),
              "np" + std::to_string(app->idBase() + 8));
    EXPECT_EQ(app->lastWorkspaceURL(), std::nullopt) << "no file: the name and titles stay";
    EXPECT_EQ(std::count(log.calls.begin(), log.calls.end(), "titles"), 0);
    EXPECT_EQ(log.calls.back(), "layout") << "the plot placed last";
}

TEST(WorkspaceLoad, LayoutFallbacksAndActiveIndexLimits) {
    struct Case {
        const char* file;
        size_t layouts;
        int64_t active;
    };
    // A negative active index becomes 0. The single layout is used when layouts is absent and also
    // when it is an empty list; if neither gives a readable page, the session keeps the one it
    // started with.
    const Case cases[] = {
        {R"({"activeLayout":-3,"layouts":[{"id":"lay1"},{"id":"lay2"}]})", 2, 0},
        {R"({"layout":{"id":"lay1","items":[{"id":"L1"}]}})", 1, 0},   // the single-layout form
        {R"({"layouts":[],"layout":{"id":"lay1"}})", 1, 0},
        {R"({"layout":{"items":"not a list"}})", 1, 0},                  // unreadable: the layouts stay
        {R"({})", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
        // Taken before the load, so the page found afterwards can be compared with the one the
        // session was created with.
        const LayoutRef fresh = app->layoutDoc().layouts()[0];
        ASSERT_TRUE(app->loadWorkspaceData(bytesOf(c.file), std::nullopt));
        EXPECT_EQ(app->layoutDoc().layouts().size(), c.layouts);
        EXPECT_EQ(app->layoutDoc().activeLayout(), c.active);
        // Cases with a readable layout are recognised by the text lay1. A new case that loads a
        // layout must contain that id, or it will be held to the rule that the page did not
        // change.
        if (std::string(c.file).find("lay1") == std::string::npos)
            EXPECT_EQ(app->layoutDoc().layouts()[0], fresh) << "the session's own page, untouched";
    }
}

TEST(WorkspaceLoad, UndecodableOrAbandonedLoadsLeaveTheSessionUntouched) {
    kestrilo::testing::TempDir dir;
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    const std::string a = SorvaneAppTestAccess::addSample(*app, "a.fcs", "/x/a.fcs");
    app->pushFileUndo();
    CallbackLog log(*app);
    // Captured after the sample and the undo step are in place, so the comparisons below cover a
    // session that has something to lose.
    const SorvaneApp::DebugWorkspaceState before = app->debugCaptureWorkspaceState();

    EXPECT_FALSE(app->loadWorkspaceData(bytesOf("{\"layouts\":"), dir / "w.sor"));
    // Valid JSON, but a layouts value that is not a list fails the whole load, unlike an
    // unreadable single layout, which is passed over.
    EXPECT_FALSE(app->loadWorkspaceData(bytesOf(R"({"layouts":{"not":"a list"}})"), dir / "w.sor"));
    // A sample that cannot be found and no one to ask: the load stops, reported as done.
    EXPECT_TRUE(app->loadWorkspaceData(bytesOf(R"({"fileNames":["gone.fcs"],"groups":[]})"), dir / "w.sor"));
    // The abandoned load returned true, so true alone does not mean the session was replaced. The
    // unchanged state and the empty log are what tell the two outcomes apart.
    EXPECT_EQ(app->debugCaptureWorkspaceState(), before);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(app->lastWorkspaceURL(), std::nullopt);
    EXPECT_TRUE(app->canUndoWorkspace());

    // Too large to be a workspace file: refused before it is read.
    EXPECT_FALSE(app->loadWorkspace(dir / "absent.sor"));
    EXPECT_EQ(app->debugCaptureWorkspaceState(), before);
}

TEST(WorkspaceLoad, SavedSpilloverIsTakenOnlyWhenItCanCompensate) {
    kestrilo::testing::TempDir dir;
    // The keyword gives the channel count, the names and then the matrix row by row: 2, FL1-A,
    // FL2-A, then 1, 0.5 and 0.5, 1. That is the matrix in own, which the rejected cases must fall
    // back to.
    writeSample(dir / "s.fcs", {{"$SPILLOVER", "2,FL1-A,FL2-A,1,0.5,0.5,1"}});
    const Spillover own{{"FL1-A", "FL2-A"}, {{1, 0.5}, {0.5, 1}}};
    struct Case {
        const char* spillover;
        std::optional<Spillover> expected;  // none: the file's own
    };
    // A saved matrix is accepted only if it has at least one name, as many rows as names, and rows
    // of that same length. Each rejected case breaks one of these conditions and must leave the
    // sample's own matrix in force without failing the load.
    const Case cases[] = {
        {R"({"names":["FL1-A","FL2-A"],"mat":[[1,0.1],[0.2,1]]})", Spillover{{"FL1-A", "FL2-A"}, {{1, 0.1}, {0.2, 1}}}},
        {R"({"names":[],"mat":[]})", std::nullopt},
        {R"({"names":["FL1-A","FL2-A"],"mat":[[1,0.1]]})", std::nullopt},       // too few rows
        {R"({"names":["FL1-A","FL2-A"],"mat":[[1,0.1,3],[0.2,1,3]]})", std::nullopt},  // rows too long
        {R"({"names":["FL1-A"],"mat":[[1,0.1],[0.2,1]]})", std::nullopt},       // side is not the name count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spillover);
        // The text is left open after the spillover key; the three closing braces at the end
        // complete the sample entry, files and the document.
        const std::string file = std::string(R"({"fileNames":["s.fcs"],"files":{"s.fcs":{"gates":{},"gateOrder":[],)") +
                                 R"("spillover":)" + c.spillover + "}}}";
        std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
        ASSERT_TRUE(app->loadWorkspaceData(bytesOf(file), dir / "w.sor"));
        ASSERT_EQ(app->order().size(), 1u);
        const SorvaneApp::LoadedFile& loaded = *app->file(app->order()[0]);
        EXPECT_EQ(loaded.spill, c.expected.value_or(own));
        // The data version tells whether the matrix was replaced: 1 after a plain open, 2 once the
        // saved spillover has been applied.
        EXPECT_EQ(loaded.dataVer, c.expected ? 2 : 1);
    }
}

TEST(WorkspaceLoad, ANameListedTwiceOpensOnceForEachListingWhenTheResolverGoesOn) {
    kestrilo::testing::TempDir dir;
    writeSample(dir / "s.fcs");
    const std::string file = R"({"fileNames":["s.fcs","s.fcs"],"files":{"s.fcs":{"gates":{"g2":{"type":"rect","xChan":0}},"gateOrder":["g2"]}},)"
                             R"("groups":[{"name":"G","fileNames":["s.fcs"]}]})";
    std::shared_ptr<SorvaneApp> without = SorvaneApp::create();
    EXPECT_TRUE(without->loadWorkspaceData(bytesOf(file), dir / "w.sor"));
    // Found files are kept by name, so two listings of s.fcs give one entry, and one found against
    // two wanted counts as incomplete. With no resolver the load is then abandoned, yet still
    // returns true.
    EXPECT_TRUE(without->files().empty()) << "the searches alone never complete the list";

    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    int asked = 0;
    app->resolveMissingFCS = skipMissing(&asked);
    ASSERT_TRUE(app->loadWorkspaceData(bytesOf(file), dir / "w.sor"));
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(app->order().size(), 2u);
    // Both copies receive the gates saved under the shared name.
    for (const std::string& id : app->order()) EXPECT_EQ(app->file(id)->gateOrder, (std::vector<std::string>{"g2"}));
    // Index 1 because All Samples was put in front of G. The name maps to a single id, so the
    // group gets one member although two samples carry that name.
    EXPECT_EQ(app->groups()[1].fileIds, (std::vector<std::string>{app->order()[1]})) << "the last id for the name";
    EXPECT_EQ(app->nextGid(), 3) << "gate ids continue above those read";
}

// The window repairs a load's gate ids with the headers, on a worker; the session ends as when they are
// repaired in the last step. A session whose gate counter moved in between repairs them itself, its
// counter still ending above every id.
TEST(WorkspaceLoad, GateIdsRepairedWithTheHeadersEndAsWhenRepairedLast) {
    kestrilo::testing::TempDir dir;
    for (const char* name : {"a.fcs", "b.fcs", "c.fcs"}) writeSample(dir / name);
    // Builds the saved entry of one sample from the inside of its gates object and the inside of
    // its gateOrder list.
    const auto gates = [](const std::string& entries, const std::string& order) {
        return R"({"gates":{)" + entries + R"(},"gateOrder":[)" + order + "]}";
    };
    // Link L joins three kinds (ellipse keeps it), M one kind; g9 is the largest id.
    const std::string file =
        R"({"fileNames":["a.fcs","b.fcs","c.fcs","gone.fcs"],"files":{"a.fcs":)" +
        gates(R"("g1":{"type":"rect","linkId":"L"},"g5":{"type":"rect","linkId":"M"})", R"("g1","g5")") +
        R"(,"b.fcs":)" + gates(R"("g2":{"type":"ellipse","linkId":"L"},"g6":{"type":"rect","linkId":"M"})", R"("g2","g6")") +
        R"(,"c.fcs":)" + gates(R"("g9":{"type":"poly","linkId":"L"})", R"("g9")") +
        R"(,"gone.fcs":)" + gates(R"("g3":{"type":"range","linkId":"M"})", R"("g3")") + "}}";
    // Flattens the links of all loaded samples into one sorted map, so sessions can be compared
    // without regard to sample ids.
    const auto links = [](const SorvaneApp& app) {
        std::map<std::string, std::optional<std::string>> out;   // "sample/gate" -> link
        for (const SorvaneApp::FileRef& f : app.orderedFiles())
            for (const auto& [gid, g] : f->gates) out[f->name + "/" + gid] = g.linkId;
        return out;
    };
    // Each variant starts from a new session, so that counters begin alike. The resolver is needed
    // because gone.fcs is not on disk, and without it all three loads would be abandoned.
    const auto opened = [&] {
        std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
        app->resolveMissingFCS = skipMissing();
        return app;
    };

    // Repaired in the last step: the headers are read there too.
    const std::shared_ptr<SorvaneApp> last = opened();
    // readWorkspaceHeaders is deliberately not called between the two steps, which leaves reading
    // the headers and repairing the ids to finishWorkspaceLoad.
    const std::shared_ptr<SorvaneApp::WorkspaceLoad> lastLoad = last->beginWorkspaceLoad(bytesOf(file), dir / "w.sor");
    ASSERT_TRUE(lastLoad && last->finishWorkspaceLoad(*lastLoad));
    // A link may join gates of one kind only. The largest id is g9, so new links start at g10: the
    // ellipse keeps L, the polygon gets g10 and the rectangle g11, which puts the next id at 12. M
    // joins two rectangles and stays; had the range gate of gone.fcs counted, M would have been
    // split too.
    const std::map<std::string, std::optional<std::string>> expected{
        {"a.fcs/g1", "g11"}, {"a.fcs/g5", "M"}, {"b.fcs/g2", "L"}, {"b.fcs/g6", "M"}, {"c.fcs/g9", "g10"}};
    EXPECT_EQ(links(*last), expected) << "the sample not found takes no part";
    EXPECT_EQ(last->nextGid(), 12);

    // Repaired with the headers.
    const std::shared_ptr<SorvaneApp> early = opened();
    ASSERT_TRUE(early->loadWorkspaceData(bytesOf(file), dir / "w.sor"));
    EXPECT_EQ(links(*early), expected);
    EXPECT_EQ(early->nextGid(), 12);

    // The counter moved between the headers and the last step.
    const std::shared_ptr<SorvaneApp> moved = opened();
    writeSample(dir / "own.fcs");
    // Gives the session a sample of its own to add gates to, since the workspace's samples do not
    // exist until the load is finished.
    const std::vector<std::string> own = moved->loadPickedFCS({dir / "own.fcs"}, {});
    ASSERT_EQ(own.size(), 1u);
    const std::shared_ptr<SorvaneApp::WorkspaceLoad> load = moved->beginWorkspaceLoad(bytesOf(file), dir / "w.sor");
    ASSERT_TRUE(load);
    // Called by hand to open a gap between the header step and the last step, in which the session
    // can change.
    SorvaneApp::readWorkspaceHeaders(*load);
    // Twenty new gates carry the counter past g10 and g11, the ids the header step would give out,
    // so those can no longer be used as they are.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(moved->addRectGate(own[0], 0, 1, 0, 1, 0, 1, std::nullopt, std::nullopt));
    const int64_t counter = moved->nextGid();
    ASSERT_TRUE(moved->finishWorkspaceLoad(*load));
    const auto split = links(*moved);
    // Equal sizes show that own.fcs and its twenty gates were replaced by the load. The ASSERT
    // also stops the test before the at() lookups below could throw on a missing key.
    ASSERT_EQ(split.size(), expected.size());
    EXPECT_EQ(split.at("b.fcs/g2"), "L");
    // Exact new ids are not compared here because they depend on how far the counter had moved.
    // What counts is that the three kinds end up with three different links.
    EXPECT_NE(split.at("a.fcs/g1"), split.at("c.fcs/g9")) << "each further kind its own link";
    EXPECT_NE(split.at("a.fcs/g1"), "L");
    EXPECT_NE(split.at("c.fcs/g9"), "L");
    EXPECT_GE(moved->nextGid(), counter) << "never lowered";
    // Only links given out by the repair have the form g plus a number; L and M are skipped. A
    // link at or above the counter could be handed out again to a later gate.
    for (const auto& [gate, link] : split)
        if (link && link->starts_with("g")) EXPECT_LT(std::stoll(link->substr(1)), moved->nextGid()) << gate;
}

// --- Finding the sample files ---------------------------------------------------------------------------

TEST(WorkspaceLocate, FcsSignaturesAreTheFourVersionStamps) {
    kestrilo::testing::TempDir dir;
    // The first six characters decide, and they are case-sensitive. What follows them is ignored,
    // and a file too short to hold them is refused.
    const std::pair<const char*, bool> cases[] = {
        {"FCS3.1    rest", true}, {"FCS1.0", true}, {"FCS2.0x", true}, {"FCS3.0", true},
        {"FCS3.2    ", false},    {"fcs3.1", false}, {"FCS3.", false},   {"", false},
    };
    for (const auto& [text, accepted] : cases) {
        SCOPED_TRACE(text);
        kestrilo::testing::writeFileText(dir / "f", text);
        EXPECT_EQ(SorvaneApp::hasFCSMagic(dir / "f"), accepted);
    }
    // A file that cannot be opened counts as not matching; it is not an error.
    EXPECT_FALSE(SorvaneApp::hasFCSMagic(dir / "absent"));
}

// A file is returned if its name is wanted, exactly and in the same case, and it is a regular file
// with either an fcs extension in any case or a valid signature. So e.fcs does not match E.fcs,
// and ../d.fcs does not reach d.fcs.
TEST(WorkspaceLocate, AFolderYieldsTheWantedFcsFilesOnly) {
    kestrilo::testing::TempDir dir;
    // The content carries no signature, so this file can only be accepted by its extension; b.lmd
    // is the reverse, accepted only by its signature.
    kestrilo::testing::writeFileText(dir / "a.FCS", "anything");
    kestrilo::testing::writeFileText(dir / "b.lmd", "FCS2.0 data");
    kestrilo::testing::writeFileText(dir / "c.txt", "other text");
    kestrilo::testing::writeFileText(dir / "d.fcs", "FCS3.0");
    kestrilo::testing::writeFileText(dir / "E.fcs", "FCS3.0");
    ASSERT_EQ(::mkfifo((dir / "pipe.fcs").c_str(), 0600), 0);  // opening it would block forever
    fs::create_directories(dir / "sub.fcs");
    const auto found = SorvaneApp::fcsFilesIn(dir.path(), {"a.FCS", "b.lmd", "c.txt", "e.fcs", "pipe.fcs", "sub.fcs",
                                                           "../d.fcs"});
    ASSERT_TRUE(found.has_value());
    std::vector<std::string> names;
    for (const fs::path& url : *found) names.push_back(url.filename().string());
    // Directory listings come in no fixed order, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.FCS", "b.lmd"}));
    // No value means the folder could not be listed, while an empty list means it gave nothing
    // that was asked for. Callers can tell the two apart.
    EXPECT_EQ(SorvaneApp::fcsFilesIn(dir / "absent", {"a.FCS"}), std::nullopt);
    EXPECT_EQ(SorvaneApp::fcsFilesIn(dir.path(), {}), std::vector<fs::path>{});
}

TEST(WorkspaceLocate, RecordedFoldersThenTheLastFcsFolderThenTheWorkspaceFolder) {
    kestrilo::testing::TempDir root;
    for (const char* sub : {"x", "y", "last", "ws"}) fs::create_directories(root / sub);
    writeSample(root / "x" / "a.fcs");
    writeSample(root / "y" / "b.fcs");
    writeSample(root / "last" / "c.fcs");
    writeSample(root / "ws" / "d.fcs");
    writeSample(root / "ws" / "a.fcs");  // a.fcs is found in its recorded folder first
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    int asked = 0;
    app->resolveMissingFCS = skipMissing(&asked);
    // c.fcs is recorded in x, where it does not exist, so the search has to move on to the last
    // FCS folder. d.fcs has no recorded folder and turns up only in the workspace folder.
    const std::unordered_map<std::string, std::string> folders = {{"a.fcs", (root / "x").string()},
                                                                  {"b.fcs", (root / "y").string()},
                                                                  {"c.fcs", (root / "x").string()}};
    const auto map = app->locateWorkspaceFiles({"a.fcs", "b.fcs", "c.fcs", "d.fcs"}, folders,
                                               (root / "last").string(), (root / "ws").string());
    ASSERT_TRUE(map.has_value());
    // The folders together supplied every name, so nobody had to be asked.
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(*map, (std::unordered_map<std::string, fs::path>{{"a.fcs", root / "x" / "a.fcs"},
                                                                {"b.fcs", root / "y" / "b.fcs"},
                                                                {"c.fcs", root / "last" / "c.fcs"},
                                                                {"d.fcs", root / "ws" / "d.fcs"}}));
    // Still missing: the resolver decides, handed what was found; without one the load is abandoned.
    const auto partial = app->locateWorkspaceFiles({"a.fcs", "z.fcs"}, folders, std::nullopt, std::nullopt);
    EXPECT_EQ(asked, 1);
    // The resolver's answer is taken as the result even though z.fcs is missing from it; accepting
    // a partial map is what lets a load go on without some samples.
    EXPECT_EQ(partial, (std::optional(std::unordered_map<std::string, fs::path>{{"a.fcs", root / "x" / "a.fcs"}})));
    app->resolveMissingFCS = nullptr;
    EXPECT_EQ(app->locateWorkspaceFiles({"z.fcs"}, {}, std::nullopt, (root / "ws").string()), std::nullopt);
}

// --- Groups ---------------------------------------------------------------------------------------------

TEST(WorkspaceGroups, GroupsAreReadLenientlyWithAllSamplesInFront) {
    const std::unordered_map<std::string, std::string> nameToFid = {{"s1.fcs", "f1"}, {"s2.fcs", "f2"}};
    struct Case {
        const char* groups;
        std::vector<SorvaneApp::Group> expected;
    };
    const SorvaneApp::Group allSamples{"All Samples", true, {}, std::nullopt, {}};
    // Names with no loaded sample and entries that are not strings are dropped from the members,
    // but repeats stay: s1, s3, 4, s1 becomes f1, f1. An all-samples group loses its colour and
    // members. The string "true" does not set the all flag, and entries without a text name are
    // left out.
    const Case cases[] = {
        {R"({})", {allSamples}},
        {R"({"groups":{"name":"A"}})", {allSamples}},
        {R"({"groups":[{"name":"A","fileNames":["s1.fcs","s3.fcs",4,"s1.fcs"],"color":"#010203"}]})",
         {allSamples, {"A", false, {"f1", "f1"}, "#010203", {}}}},
        {R"({"groups":[{"name":"Everything","all":true,"color":"#ffffff","fileNames":["s1.fcs"]}]})",
         {{"Everything", true, {}, std::nullopt, {}}}},
        {R"({"groups":[{"name":"B","all":false},{"name":"C","all":"true"},{"name":4},{},[1],{"fileNames":[]}]})",
         {allSamples, {"B", false, {}, std::nullopt, {}}, {"C", false, {}, std::nullopt, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.groups);
        std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
        // A group from before the read, which must be gone afterwards: reading replaces the list
        // and does not add to it.
        app->addGroup("Before", {});
        CallbackLog log(*app);
        // The parsed value is a temporary that lasts only until the end of this statement, so the
        // object pointer taken from it must not be kept.
        app->groupsFromJSON(*JSONValue::parse(c.groups).asObject(), nameToFid);
        EXPECT_EQ(app->groups(), c.expected);
        EXPECT_EQ(app->activeGroup(), 0);
        EXPECT_EQ(log.calls, (std::vector<std::string>{"groups", "refreshAll"}));
    }
}

// --- Damaged files ----------------------------------------------------------------------------------------

TEST(WorkspaceLoad, DamagedFilesGiveAnErrorOrARepairNeverACrash) {
    kestrilo::testing::TempDir dir;
    writeSample(dir / "s.fcs");
    // Even this undamaged text needs repairs: the gate is its own parent, gateOrder lists it
    // twice, the layout has no id, and the plot and its series carry different sample ids for the
    // same file name.
    const std::string good =
        R"({"version":7,"fileNames":["s.fcs"],"files":{"s.fcs":{"gates":{"g1":{"type":"rect","xChan":0,"yChan":1,)"
        R"("geom":{"x0":1,"x1":2,"y0":1,"y1":2},"parentId":"g1"}},"gateOrder":["g1","g1"]}},)"
        R"("groups":[{"name":"G","fileNames":["s.fcs"]}],"layouts":[{"items":[{"id":"L1","fileId":"f1","_fname":"s.fcs",)"
        R"("series":[{"fileId":"f2","_fname":"s.fcs"}]}]}]})";
    std::vector<std::string> inputs;
    // Starts at length 0, so the empty document is among the inputs.
    for (size_t cut = 0; cut < good.size(); cut += 7) inputs.push_back(good.substr(0, cut));  // truncated
    for (size_t at = 0; at < good.size(); at += 5) {                                            // byte-flipped
        std::string flipped = good;
        // The mask is not zero, so the byte really changes, and its top bit is clear, so ASCII
        // stays ASCII. For example, the opening brace 0x7b becomes 0x21, an exclamation mark.
        flipped[at] = static_cast<char>(flipped[at] ^ 0x5a);
        inputs.push_back(flipped);
    }
    // Depth is the danger here: a parser that recursed without a limit could exhaust the stack,
    // which would end the whole test program and not just fail one check.
    inputs.push_back(std::string(100000, '[') + std::string(100000, ']'));  // deeply nested
    inputs.push_back("{\"groups\":" + std::string(50000, '[') + "]}");
    for (const std::string& input : inputs) {
        std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
        // Damage may alter the sample's name. Without a resolver such a load would be abandoned
        // and still return true, and the later loading steps would not be exercised.
        app->resolveMissingFCS = skipMissing();
        if (!app->loadWorkspaceData(bytesOf(input), dir / "w.sor")) {
            EXPECT_TRUE(app->files().empty()) << input;
            continue;
        }
        EXPECT_FALSE(app->wsDirty());
        EXPECT_TRUE(app->groups()[0].all);
        // Saving rejects values such as infinity, so a load that let one in would leave the user
        // with a session that cannot be saved.
        EXPECT_NO_THROW(app->encodeWorkspace()) << "whatever loads can be saved: " << input;
    }
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    ASSERT_TRUE(app->loadWorkspaceData(bytesOf(good), dir / "w.sor"));
    const PlotItem& item = app->layoutDoc().layouts()[0]->itemsv()[0];
    // The plot said f1 and its series f2. Both are matched through _fname instead, so both end up
    // with the id that s.fcs received in this session.
    EXPECT_EQ(item.fileId, app->order()[0]);
    EXPECT_EQ((*item.series)[0].fileId, app->order()[0]);
}
