// The editor takes a sample's raw events from the FCS registry: a raw version's stored columns are
// shared with the plots; for a compensated version, the raw events the plots' read left held, without
// a read of the file and without disturbing the plots' columns.
#include "comp_editor/CompEditorFixture.h"
#include "sample_data/MetalEventStore.h"
#include "sample_data/NativeFcsStore.h"
#include "sample_data/SampleDataPerf.h"

namespace kestrilo {
// The compensation switch of a sample, as a loaded workspace sets it.
struct SorvaneAppTestAccess {
    static void setUseComp(SorvaneApp& app, const std::string& fileId, bool on) { app.editFile(fileId)->useComp = on; }
};
}  // namespace kestrilo

namespace comp_editor_registry_test {

int64_t registryReads() {
    std::lock_guard guard(kestrilo::populatePerfLock());
    return kestrilo::gPerfRegistryReads;
}

}  // namespace comp_editor_registry_test

namespace sorvane::test {

using comp_editor_registry_test::registryReads;

TEST_F(CompEditorTest, RawSampleSharesTheColumnsThePlotsHold) {
    const SampleRecipe recipe = threeColourSample(300);
    const std::string id = addSample("raw.fcs", recipe);
    kestrilo::SorvaneAppTestAccess::setUseComp(*app, id, false);
    const int64_t ver = app->file(id)->ver();
    ASSERT_EQ(ver % 2, 0);
    for (int64_t c = 0; c < 4; ++c) ASSERT_TRUE(kestrilo::NativeFcsStore::shared().channelOrNative(id, ver, c));
    kestrilo::NativeFcsStore::resetPopulatePerf();

    CompEditor& e = openEditor(id);
    ASSERT_TRUE(e.dataLoaded);
    EXPECT_EQ(registryReads(), 0) << "the stored columns serve; the file is not read again";
    ASSERT_EQ(e.rawData.size(), 4u);
    for (int64_t c = 0; c < 4; ++c)
        EXPECT_EQ(e.rawData[size_t(c)].data(), kestrilo::MetalEventStore::shared().channel(id, ver, c)->data())
            << "channel " << c << " is shared, not copied";
    EXPECT_EQ(e.tot, 300);
    EXPECT_FLOAT_EQ(e.rawData[2][17], recipe.events[17][2]);
}

TEST_F(CompEditorTest, CompensatedSampleTakesTheHeldRawEventsAndThePlotsKeepTheirColumns) {
    const SampleRecipe recipe = threeColourSample(300);
    const std::string id = addSample("comp.fcs", recipe);
    const int64_t ver = app->file(id)->ver();
    ASSERT_EQ(ver % 2, 1);
    for (int64_t c = 0; c < 4; ++c) ASSERT_TRUE(kestrilo::NativeFcsStore::shared().channelOrNative(id, ver, c));
    const kestrilo::EventColumn plotted = kestrilo::MetalEventStore::shared().channel(id, ver, 2);
    kestrilo::NativeFcsStore::resetPopulatePerf();

    CompEditor& e = openEditor(id);
    ASSERT_TRUE(e.dataLoaded);
    EXPECT_EQ(registryReads(), 0) << "the raw events the plots were made from are held";
    ASSERT_EQ(e.rawData.size(), 4u);
    for (size_t ev = 0; ev < recipe.events.size(); ev += 37)
        for (size_t c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(e.rawData[c][ev], recipe.events[ev][c]) << ev << "," << c;
    EXPECT_EQ(kestrilo::MetalEventStore::shared().channel(id, ver, 2), plotted)
        << "the compensated columns stay stored as they were";
    EXPECT_FALSE(kestrilo::MetalEventStore::shared().hasChannel(id, ver - 1, 2)) << "the raw read stores nothing";
}

TEST_F(CompEditorTest, UnreadableSampleSaysSo) {
    const std::string id = addSample("gone.fcs", threeColourSample(50));
    std::filesystem::remove(dir / "gone.fcs");
    CompEditor& e = openEditor(id);
    EXPECT_FALSE(e.dataLoaded);
    EXPECT_EQ(e.statusLabel->text().toStdString(), kestrilo::Loc("FCS 読み込み失敗"));
}

}  // namespace sorvane::test
