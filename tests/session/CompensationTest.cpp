// Compensation in use (a new data version, the registry, the columns prepared in the background),
// presets in the user's preferences and automatic compensation, on samples written by the tests.
#include "foundation/Dates.h"
#include "foundation/Dispatch.h"
#include "foundation/Preferences.h"
#include "sample_data/CompMath.h"
#include "sample_data/MetalEventStore.h"
#include "sample_data/NativeFcsStore.h"
#include "sample_data/SampleDataPerf.h"
#include "session/SessionFixture.h"
#include "session/SorvaneApp.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

using namespace kestrilo;
using session_test::CallbackLog;
using Access = SorvaneAppTestAccess;

namespace {

using Strings = std::vector<std::string>;
using Pair = std::pair<std::string, std::string>;

// The matrix that setupKeywords() writes into $SPILLOVER: the number of channels, their names,
// then the coefficients row by row. A row is the channel that emits, a column the one it spills
// into, so FL1-A puts 0.125 of its signal into FL2-A, and FL2-A puts 0.25 into FL1-A.
const Spillover kOwn{{"FL1-A", "FL2-A"}, {{1, 0.125}, {0.25, 1}}};

// Cytometer, serial number and voltages together make the setup a preset is stored under. Voltages
// are numbered by position from $P1V; an empty list writes no $PnV keyword at all.
std::vector<Pair> setupKeywords(const std::string& cyt, const std::vector<std::string>& volts = {"400", "500", "600"}) {
    std::vector<Pair> keywords{{"$SPILLOVER", "2,FL1-A,FL2-A,1,0.125,0.25,1"}, {"$CYT", cyt}, {"$CYTSN", "SN-1"}};
    for (size_t i = 0; i < volts.size(); ++i) keywords.emplace_back("$P" + std::to_string(i + 1) + "V", volts[i]);
    return keywords;
}

// Each test starts without presets; the program's preferences are its own (SessionTestEnvironment).
class Compensation : public ::testing::Test {
protected:
    // Presets must be gone before a test as well as after it: loadFCS() applies a stored one on
    // its own, which would change the matrix a test expects from its file.
    void SetUp() override { clearPresets(); }
    void TearDown() override { clearPresets(); }
    static void clearPresets() {
        Preferences& prefs = Preferences::standard();
        for (const std::string& key : prefs.keys(CompMath::kCompPresetKeyPrefix)) prefs.remove(key);
    }
    // A sample of the file written with the keywords, opened into the session.
    std::string open(SorvaneApp& app, const std::string& name, const std::vector<Pair>& keywords) {
        const std::filesystem::path path = dir / name;
        session_test::writeSample(path, keywords);
        // EXPECT, not ASSERT, since ASSERT can only return from a void function; a failed load
        // gives an empty id.
        const std::optional<std::string> id = app.loadFCS(path);
        EXPECT_TRUE(id) << name;
        return id.value_or("");
    }
    static std::string presetKey(const SorvaneApp::LoadedFile& file) {
        return *CompMath::compPresetKey(file.compCyt, file.compCytsn, file.compPnvArr);
    }
    static void storePreset(const std::string& key, const std::string& json) {
        Preferences::standard().set(key, PreferenceValue(PreferenceValue::Data(json.begin(), json.end())));
    }

    kestrilo::testing::TempDir dir;
};

}  // namespace

// --- Putting a matrix into use -------------------------------------------------------------------------------

TEST_F(Compensation, SingleFileGetsANewVersionPreparedInTheBackground) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    const std::string id = open(*app, "one.fcs", {});
    const int64_t before = app->file(id)->dataVer;
    // Switched off first, so that the check of useComp further down shows that applying a matrix
    // turns it on.
    Access::edit(*app, id).useComp = false;
    // A plot shows the sample: its columns are held.
    ASSERT_TRUE(NativeFcsStore::shared().channelOrNative(id, app->file(id)->ver(), 0));
    CallbackLog log(*app);
    const Spillover edited{{"FL1-A", "FL2-A"}, {{1, 0.5}, {0, 1}}};
    app->applyCompToSingleFile(id, edited);

    const SorvaneApp::FileRef file = app->file(id);
    EXPECT_EQ(file->dataVer, before + 1);
    EXPECT_TRUE(file->useComp);
    // A file opened at data version 1 is now at 2, and with compensation on ver() is 2 * 2 + 1 =
    // 5. Columns are looked up under ver(), so those of the old matrix cannot be taken for the new
    // one's.
    EXPECT_EQ(file->ver(), file->dataVer * 2 + 1);
    EXPECT_EQ(file->spill, edited);
    EXPECT_EQ(NativeFcsStore::shared().spill(id), edited) << "the registry has the new matrix";
    EXPECT_EQ(log.calls, (Strings{"files", "refreshAll", "layout"}));
    EXPECT_TRUE(app->wsDirty());
    EXPECT_FALSE(app->canUndoWorkspace()) << "compensation is no undo step";

    ASSERT_TRUE(runMainQueueUntilIdle());
    // Asked of the store itself: channelOrNative() would read a missing column on the spot and
    // hide that the job had not run.
    const EventColumn fl2 = MetalEventStore::shared().channel(id, file->ver(), 2);
    ASSERT_TRUE(fl2) << "the job prepared the new version";
    // Event 4: FL1 = 8, FL2 = 12; FL2 loses half of FL1's spill into it: 12 - 0.5 * 8.
    EXPECT_FLOAT_EQ((*fl2)[4], 8.0f);
    EXPECT_EQ(app->populationCount(id, std::nullopt), 10);
    app->applyCompToSingleFile("f-none", edited);  // passed over
}

TEST_F(Compensation, AllFilesMergeSharedCoefficientsByNameWithoutRegardToCase) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    const std::string src = Access::addSample(*app, "src.fcs", "/data/src.fcs");
    const std::string mixed = Access::addSample(*app, "mixed.fcs", "/data/mixed.fcs");
    const std::string bare = Access::addSample(*app, "bare.fcs", "/data/bare.fcs");
    const std::string foreign = Access::addSample(*app, "foreign.fcs", "/data/foreign.fcs");
    const std::string twice = Access::addSample(*app, "twice.fcs", "/data/twice.fcs");
    // The edit's two channels cover the upper left 2 by 2 block. Row 0 becomes 0.95, 0.1 and keeps
    // its 3, row 1 becomes 0.2, 0.9 and keeps its 5, and the APC-A row stays as it was, as does
    // the spelling fitc-a.
    Access::edit(*app, mixed).spill = Spillover{{"fitc-a", "PE-A", "APC-A"}, {{1, 2, 3}, {4, 1, 5}, {6, 7, 1}}};
    Access::edit(*app, foreign).spill = Spillover{{"BV421-A"}, {{1}}};
    // FITC-A stands at 0 and 2, and the later place wins: 0.95 goes to [2][2] while [0][0] stays
    // 1. PE-A is not among the names, so its coefficients are dropped.
    Access::edit(*app, twice).spill = Spillover{{"FITC-A", "X", "FITC-A"}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    Access::edit(*app, bare).useComp = false;
    app->addGroup("Only src", {src});  // the active group plays no part
    CallbackLog log(*app);

    EXPECT_EQ(app->applyCompToAllFiles(src, Spillover{{"FITC-A", "PE-A"}, {{0.95, 0.1}, {0.2, 0.9}}}), 3)
        << "the source, mixed and twice took it";
    EXPECT_EQ(app->file(mixed)->spill->names, (Strings{"fitc-a", "PE-A", "APC-A"}));
    EXPECT_EQ(app->file(mixed)->spill->mat, (std::vector<std::vector<double>>{{0.95, 0.1, 3}, {0.2, 0.9, 5}, {6, 7, 1}}));
    EXPECT_EQ(app->file(mixed)->dataVer, 2);
    EXPECT_FALSE(app->file(bare)->spill);
    EXPECT_FALSE(app->file(bare)->useComp) << "a sample without a matrix keeps its state";
    EXPECT_EQ(app->file(bare)->dataVer, 1);
    EXPECT_EQ(app->file(foreign)->spill->mat, (std::vector<std::vector<double>>{{1}}));
    EXPECT_EQ(app->file(foreign)->dataVer, 1) << "no shared channel: it keeps its own matrix and data";
    EXPECT_TRUE(app->file(foreign)->useComp);
    EXPECT_EQ(app->file(twice)->spill->mat, (std::vector<std::vector<double>>{{1, 0, 0}, {0, 1, 0}, {0, 0, 0.95}}))
        << "FITC-A's diagonal goes to its later position only";
    EXPECT_EQ(app->file(src)->dataVer, 2);
    EXPECT_EQ(log.calls, (Strings{"files", "refreshAll", "layout"}));
    ASSERT_TRUE(runMainQueueUntilIdle());  // the jobs of files that do not exist only log
}

namespace compensation_test {

// Counts the times a file was read to fill columns. The counter is shared with the worker jobs, so
// it is read under their lock.
int64_t populateReads() {
    std::lock_guard guard(populatePerfLock());
    return gPerfRegistryReads;
}

// Counts the fills themselves, whether or not one had to read the file; the two counters part when
// raw events are still held.
int64_t populateRuns() {
    std::lock_guard guard(populatePerfLock());
    return gPerfPopulateCalls;
}

}  // namespace compensation_test

// A drag sends edit after edit to every sample: each shown sample is prepared once, at its newest matrix,
// from the raw events its first read left held, so the edits read no file; a sample nobody reads waits
// for its first request, which reads the file once for the newest version.
TEST_F(Compensation, EditsInARowReadEachShownSampleOnceAtItsNewestMatrix) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    // Set on the member directly before any file is opened, so no preset comes in at load;
    // setUseAutoComp() would also go over the loaded files and send callbacks.
    app->useAutoComp = false;
    std::vector<std::string> ids;
    for (int i = 0; i < 4; ++i) ids.push_back(open(*app, "drag" + std::to_string(i) + ".fcs", setupKeywords("Drag")));
    const std::vector<std::string> shown{ids[0], ids[1], ids[2]};
    // A first request is what makes a sample count as shown. The fourth sample gets none, so its
    // columns stay unread until the end of the test.
    for (const std::string& id : shown) ASSERT_TRUE(NativeFcsStore::shared().channelOrNative(id, app->file(id)->ver(), 2));
    // Work from these first requests must be finished before the counters are reset, or it would
    // be counted with the edits.
    ASSERT_TRUE(runMainQueueUntilIdle());

    NativeFcsStore::resetPopulatePerf();
    // Kept outside the block because the checks below need the last value, 0.5, which makes event
    // 4 read 12 - 0.5 * 8 = 8.
    double coef = 0;
    {
        // Keeps the jobs waiting until all five edits are in. If a worker ran between two edits,
        // an overtaken version could be prepared and the count of three would depend on timing.
        kestrilo::testing::WorkerPoolHold hold;
        for (int edit = 1; edit <= 5; ++edit) {
            coef = 0.1 * edit;
            EXPECT_EQ(app->applyCompToAllFiles(ids[0], Spillover{{"FL1-A", "FL2-A"}, {{1, coef}, {0, 1}}}), 4);
        }
        hold.release();
        ASSERT_TRUE(runMainQueueUntilIdle());
    }
    EXPECT_EQ(compensation_test::populateRuns(), 3) << "one job per shown sample, none per overtaken edit";
    EXPECT_EQ(compensation_test::populateReads(), 0) << "the shown samples' raw events are held: no file read";
    for (const std::string& id : shown) {
        const int64_t ver = app->file(id)->ver();
        ASSERT_TRUE(MetalEventStore::shared().hasChannel(id, ver, 2)) << id << " prepared at its newest version";
        // Event 4: FL1 = 8, FL2 = 12, less coef of FL1.
        EXPECT_FLOAT_EQ((*MetalEventStore::shared().channel(id, ver, 2))[4], float(12 - coef * 8)) << id;
    }
    const std::string& unseen = ids[3];
    // Has to come before the request below, which fills the store for this sample.
    EXPECT_FALSE(MetalEventStore::shared().holdsFile(unseen)) << "nobody shows it: nothing read ahead";
    const EventColumn first = NativeFcsStore::shared().channelOrNative(unseen, app->file(unseen)->ver(), 2);
    ASSERT_TRUE(first);
    EXPECT_FLOAT_EQ((*first)[4], float(12 - coef * 8)) << "its first request reads the newest matrix";
    EXPECT_EQ(compensation_test::populateReads(), 1);
}

// --- Presets -------------------------------------------------------------------------------------------------

TEST_F(Compensation, PresetsRoundTripThroughThePreferencesFile) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    const std::string id = open(*app, "s.fcs", setupKeywords("Aria"));
    const SorvaneApp::FileRef file = app->file(id);
    EXPECT_EQ(file->compPnvArr, (Strings{"400", "500", "600"}));
    const std::string key = presetKey(*file);
    EXPECT_EQ(key.rfind("qrd_comp_", 0), 0u);

    const Date before = Date::now();
    ASSERT_TRUE(app->saveCompToPrefs(id));
    EXPECT_EQ(Preferences::standard().filePath(), session_test::configHome() / "sorvane" / "preferences.json");
    // Read back from the file by a store of its own, as another run would.
    Preferences reread(session_test::configHome() / "sorvane");
    const std::optional<std::vector<uint8_t>> bytes = reread.data(key);
    ASSERT_TRUE(bytes);
    const std::optional<CompMath::CompPreset> preset = CompMath::CompPreset::decode(*bytes);
    ASSERT_TRUE(preset);
    EXPECT_EQ(preset->cyt, "Aria");
    EXPECT_EQ(preset->cytsn, "SN-1");
    EXPECT_EQ(preset->pnvs, (std::map<std::string, std::string>{{"$P1V", "400"}, {"$P2V", "500"}, {"$P3V", "600"}}));
    EXPECT_EQ(preset->spillover.names, kOwn.names);
    EXPECT_EQ(preset->spillover.mat, kOwn.mat);
    ASSERT_TRUE(preset->savedAt.ends_with("Z")) << preset->savedAt;
    const std::optional<Date> savedAt = Dates::parseIso8601(preset->savedAt);
    ASSERT_TRUE(savedAt);
    // fabs, because a stamp cut to whole seconds can lie before the time taken ahead of the save.
    EXPECT_LE(std::fabs(savedAt->timeIntervalSince1970 - before.timeIntervalSince1970), 2.0);

    // Saving again keeps one preset; the list names it.
    ASSERT_TRUE(app->saveCompToPrefs(id));
    // The key comes from the setup and not from the time of saving, so the second save replaced
    // the first.
    const std::vector<CompMath::CompPresetSummary> list = app->listCompPresets();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].key, key);
    EXPECT_EQ(list[0].cyt, "Aria");
    EXPECT_EQ(list[0].paramNames, kOwn.names);
    EXPECT_TRUE(list[0].savedAt);

    // An empty voltage list still saves, under a key of its own, with empty "pnvs".
    const std::string none = open(*app, "n.fcs", setupKeywords("Aria", {}));
    ASSERT_TRUE(app->saveCompToPrefs(none));
    EXPECT_NE(presetKey(*app->file(none)), key);
    // reread was made before this save, so data() has to find what the file holds now, not what it
    // held then.
    EXPECT_TRUE(CompMath::CompPreset::decode(*reread.data(presetKey(*app->file(none))))->pnvs.empty());
    // Voltages in another order are another setup.
    const std::string swapped = open(*app, "w.fcs", setupKeywords("Aria", {"500", "400", "600"}));
    // The same three values as the first file, but $P1V and $P2V have changed places, and the key
    // follows the places.
    EXPECT_NE(presetKey(*app->file(swapped)), key);

    // Refusals store nothing.
    const std::string plain = open(*app, "p.fcs", {});
    EXPECT_FALSE(app->saveCompToPrefs(plain)) << "no matrix";
    EXPECT_FALSE(app->saveCompToPrefs("f-none"));
    // Put into the matrix in memory, as saving has to refuse it before anything is written.
    Access::edit(*app, swapped).spill->mat[0][1] = std::nan("");
    EXPECT_FALSE(app->saveCompToPrefs(swapped)) << "a coefficient that is not finite";
    EXPECT_FALSE(Preferences::standard().value(presetKey(*app->file(swapped))));
}

TEST_F(Compensation, ListingSkipsWhatIsNotAPresetAndSortsDatedFirst) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    const auto preset = [](const char* savedAt, const char* cyt) {
        return std::string(R"({"savedAt":")") + savedAt + R"(","cyt":")" + cyt +
               R"(","cytsn":"","pnvs":{},"spillover":{"names":["A"],"mat":[[1]]}})";
    };
    storePreset("qrd_comp_old", preset("2020-01-01T00:00:00Z", "Old"));
    storePreset("qrd_comp_new", preset("2024-06-01T12:00:00Z", "New"));
    // b is stored before a, and the older date before the newer, so the expected order cannot be
    // the order of storing.
    storePreset("qrd_comp_undated_b", preset("yesterday", "B"));
    storePreset("qrd_comp_undated_a", preset("", "A"));
    storePreset("qrd_comp_broken", R"({"savedAt":"2024-06-01T12:00:00Z"})");
    Preferences::standard().set("qrd_comp_text", PreferenceValue("not a blob"));
    storePreset("other_prefix", preset("2030-01-01T00:00:00Z", "Other"));

    Strings keys;
    for (const CompMath::CompPresetSummary& s : app->listCompPresets()) keys.push_back(s.key);
    EXPECT_EQ(keys, (Strings{"qrd_comp_new", "qrd_comp_old", "qrd_comp_undated_a", "qrd_comp_undated_b"}));

    // The three are old, broken and text: deleting goes by prefix and presence and does not ask
    // whether the value decodes.
    EXPECT_EQ(app->deleteCompPresets({"qrd_comp_old", "qrd_comp_old", "other_prefix", "qrd_comp_missing",
                                      "qrd_comp_broken", "qrd_comp_text"}),
              3)
        << "a key twice counts once; another prefix and an absent key not at all; broken ones go too";
    EXPECT_TRUE(Preferences::standard().value("other_prefix"));
    EXPECT_FALSE(Preferences::standard().value("qrd_comp_text"));
    // clearPresets() goes by the preset prefix and would leave this one behind for later tests.
    Preferences::standard().remove("other_prefix");
}

TEST_F(Compensation, InfoTextSaysWhetherAPresetIsStored) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    const std::string id = open(*app, "s.fcs", setupKeywords("Info"));
    const std::string plain = open(*app, "p.fcs", {});
    // No text unless automatic compensation is on and the sample exists and has a matrix; a sample
    // that meets all three but has no preset gets the text for no stored data.
    EXPECT_EQ(app->autoCompInfoText(std::nullopt), "");
    EXPECT_EQ(app->autoCompInfoText(std::string("f-none")), "");
    EXPECT_EQ(app->autoCompInfoText(plain), "") << "no matrix";
    EXPECT_EQ(app->autoCompInfoText(id), "(保存データなし)");
    ASSERT_TRUE(app->saveCompToPrefs(id));
    const std::string text = app->autoCompInfoText(id);
    EXPECT_TRUE(text.starts_with("適用中: ") && text.ends_with(" 保存")) << text;
    app->useAutoComp = false;
    EXPECT_EQ(app->autoCompInfoText(id), "");
    app->useAutoComp = true;
    storePreset(presetKey(*app->file(id)), R"({"savedAt":"soon","cyt":"","cytsn":"","pnvs":{},"spillover":{"names":[],"mat":[]}})");
    EXPECT_EQ(app->autoCompInfoText(id), "") << "a date that does not read";
}

// --- Automatic compensation ------------------------------------------------------------------------------------

TEST_F(Compensation, StoredPresetIsAppliedOnOpenWhileAutomaticCompensationIsOn) {
    // The preset names the channels in other letter case; its own spelling is what goes in place.
    std::shared_ptr<SorvaneApp> writer = SorvaneApp::create();
    const std::string first = open(*writer, "first.fcs", setupKeywords("Auto"));
    const Spillover preset{{"fl1-a", "fl2-a"}, {{1, 0.3}, {0.4, 1}}};
    Access::edit(*writer, first).spill = preset;
    ASSERT_TRUE(writer->saveCompToPrefs(first));

    std::shared_ptr<SorvaneApp> on = SorvaneApp::create();
    const std::string id = open(*on, "again.fcs", setupKeywords("Auto"));
    EXPECT_EQ(on->file(id)->spill, preset);
    EXPECT_EQ(on->file(id)->origSpill, kOwn) << "the file's own matrix is kept";
    EXPECT_EQ(NativeFcsStore::shared().spill(id), preset) << "and the registry compensates with the preset";
    const std::string other = open(*on, "other.fcs", setupKeywords("Auto", {"400", "500", "601"}));
    EXPECT_EQ(on->file(other)->spill, kOwn) << "one voltage differs: another setup";
    // On opening, the first matrix is kept only where a preset took its place, so an empty
    // origSpill says that nothing was replaced.
    EXPECT_FALSE(on->file(other)->origSpill);

    std::shared_ptr<SorvaneApp> off = SorvaneApp::create();
    // Has to be set before open(), which is where a preset would be applied.
    off->useAutoComp = false;
    const std::string raw = open(*off, "raw.fcs", setupKeywords("Auto"));
    EXPECT_EQ(off->file(raw)->spill, kOwn);
    EXPECT_FALSE(off->file(raw)->origSpill);
}

TEST_F(Compensation, SwitchingAutomaticCompensationOnAndOff) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    // Off while the files are opened, so that the switch further down, not the loading, brings the
    // preset in.
    app->useAutoComp = false;
    const std::string fits = open(*app, "fits.fcs", setupKeywords("Switch"));
    const std::string none = open(*app, "none.fcs", setupKeywords("Nothing stored"));
    const std::string plain = open(*app, "plain.fcs", {});
    const Spillover preset{{"FL1-A", "FL2-A"}, {{1, 0.7}, {0.6, 1}}};
    // The preset's own voltage list is empty although the file has three. It is found all the
    // same, since the lookup goes by the key it is stored under.
    storePreset(presetKey(*app->file(fits)),
                *CompMath::CompPreset("2024-01-01T00:00:00Z", "Switch", "SN-1", {}, preset.names, preset.mat).encoded());
    // Opening may have left the workspace changed; from here the dirty state can only come from
    // the switch.
    Access::markClean(*app);
    CallbackLog log(*app);

    app->setUseAutoComp(true);
    EXPECT_TRUE(app->useAutoComp);
    EXPECT_EQ(app->file(fits)->spill, preset);
    EXPECT_EQ(app->file(fits)->origSpill, kOwn);
    EXPECT_EQ(app->file(fits)->dataVer, 2);
    EXPECT_EQ(app->file(none)->dataVer, 1);
    EXPECT_EQ(app->file(plain)->dataVer, 1);
    EXPECT_EQ(log.calls, (Strings{"files", "refreshAll", "layout"}));
    EXPECT_TRUE(app->wsDirty()) << "asked about at close like any change";
    EXPECT_FALSE(app->canUndoWorkspace());

    // Again on: nothing differs, so only the files callback.
    log.calls.clear();
    app->setUseAutoComp(true);
    EXPECT_EQ(log.calls, (Strings{"files"}));
    EXPECT_EQ(app->file(fits)->dataVer, 2);

    // Off gives the first matrix back, also over an edit made since; a sample never changed stays.
    Access::edit(*app, fits).spill = Spillover{{"FL1-A", "FL2-A"}, {{1, 0}, {0, 1}}};
    log.calls.clear();
    app->setUseAutoComp(false);
    EXPECT_EQ(app->file(fits)->spill, kOwn);
    // Going back to the first matrix is a change too and takes the next version, 3, rather than
    // returning to 1, so columns held for an older version are not taken for it.
    EXPECT_EQ(app->file(fits)->dataVer, 3);
    EXPECT_FALSE(app->file(none)->origSpill);
    EXPECT_EQ(app->file(none)->dataVer, 1);
    EXPECT_EQ(log.calls, (Strings{"files", "refreshAll", "layout"}));
    // The current version reads compensated with the first matrix again (the job of an older version
    // may finish later and drop it, so the read may fill it itself). Event 4 is FL1 8, FL2 12.
    ASSERT_TRUE(runMainQueueUntilIdle());
    const EventColumn fl1 = NativeFcsStore::shared().channelOrNative(fits, app->file(fits)->ver(), 1);
    ASSERT_TRUE(fl1);
    // The full inverse of the two by two matrix, as FL1 and FL2 spill into each other: (8 - 3) /
    // (1 - 0.03125) is about 5.1613.
    EXPECT_NEAR((*fl1)[4], (8 - 0.25 * 12) / (1 - 0.25 * 0.125), 1e-4);

    // The editor's capture keeps the first matrix only.
    app->ensureOrigSpillCaptured(none);
    EXPECT_EQ(app->file(none)->origSpill, kOwn);
    // A second capture must not take this matrix for the first one, or switching off would bring
    // back the preset.
    Access::edit(*app, none).spill = preset;
    app->ensureOrigSpillCaptured(none);
    EXPECT_EQ(app->file(none)->origSpill, kOwn);
    app->ensureOrigSpillCaptured(plain);
    EXPECT_FALSE(app->file(plain)->origSpill);
}
