// FlowJo workspaces written by FlowJo itself, converted and loaded as the application opens them.
// FlowJo records its own event count on every population; the session's counts must equal them.
#include "flowjo_import/WorkspaceDecode.h"
#include "gating/GateDesc.h"
#include "gating/MetalGating.h"
#include "plots/PlotPayloadBuilder.h"
#include "sample_data/NativeFcsStore.h"
#include "session/SorvaneApp.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace kestrilo;

namespace {

// The population's event count as the session computes it: the gate chain from the root down,
// over the sample's columns in the registry at its current data version.
int64_t populationCount(const SorvaneApp& app, const SorvaneApp::LoadedFile& file, const std::string& gid) {
    FileWs fileWs;
    fileWs.gates = file.gates;
    fileWs.gateOrder = file.gateOrder;
    std::vector<GateDesc> chain;
    for (const PlotValue::Dict& desc : PlotPayloadBuilder::gateChain(gid, fileWs, file.channels, app.renderWs()))
        chain.push_back(GateDesc::parse(desc));
    const MetalGating::Population pop = MetalGating::population(
        file.tot, chain, MetalGating::channelReader(NativeFcsStore::shared(), file.id, file.ver()));
    return pop ? static_cast<int64_t>(pop->size()) : -1;
}

}  // namespace

TEST(FlowJoWorkspaceLoad, QuadrantPopulationsCountWhatFlowJoRecorded) {
    const auto wsp = kestrilo::testing::sharedDataFile("flowjo/simple_diamond_example_quad_gate.wsp");
    const auto fcsDir = kestrilo::testing::sharedDataDir("fcs");
    if (!wsp || !fcsDir || !std::filesystem::exists(*fcsDir / "test_data_diamond_01.fcs"))
        GTEST_SKIP() << "../shared/data/flowjo/simple_diamond_example_quad_gate.wsp or its FCS file is not present";

    const std::vector<uint8_t> bytes = kestrilo::testing::readFileBytes(*wsp);
    const std::string json = decodeWorkspaceToVlox(ByteView(bytes));

    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    // The recorded folder is the one on the machine that wrote it; the user points at the FCS folder.
    int asked = 0;
    app->resolveMissingFCS = [&](const std::vector<std::filesystem::path>& found,
                                 const std::vector<std::string>& names) {
        ++asked;
        std::unordered_map<std::string, std::filesystem::path> map;
        for (const auto& url : found) map[url.filename().string()] = url;
        if (const auto more = SorvaneApp::fcsFilesIn(*fcsDir, names))
            for (const auto& url : *more) map[url.filename().string()] = url;
        return std::optional(map);
    };
    std::vector<std::string> missing;
    app->onWorkspaceLoadMissingFiles = [&](const std::vector<std::string>& names) { missing = names; };
    ASSERT_TRUE(app->loadWorkspaceData(ByteView(reinterpret_cast<const uint8_t*>(json.data()), json.size()),
                                       std::nullopt));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(missing.empty());
    ASSERT_EQ(app->order().size(), 1u);
    const SorvaneApp::LoadedFile& file = *app->files().at(app->order()[0]);
    EXPECT_EQ(file.name, "test_data_diamond_01.fcs");
    ASSERT_EQ(file.tot, 200000);

    // FlowJo's own counts, from the Population elements of the .wsp.
    const std::map<std::string, int64_t> flowJoCounts = {
        {"Q1: channel_A- , channel_B+", 49671},
        {"Q2: channel_A+ , channel_B+", 50596},
        {"Q3: channel_A+ , channel_B-", 50330},
        {"Q4: channel_A- , channel_B-", 49403},
    };
    std::map<std::string, int64_t> ours, session;
    for (const std::string& gid : file.gateOrder) {
        const GateObj& gate = file.gates.at(gid);
        ours[gate.name.value_or(gid)] = populationCount(*app, file, gid);
        session[gate.name.value_or(gid)] = app->populationCount(file.id, gid).value_or(-1);
    }
    EXPECT_EQ(ours, flowJoCounts);
    EXPECT_EQ(session, flowJoCounts) << "the count the plot window shows";
}
