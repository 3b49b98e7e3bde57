// FlowJo workspaces written by FlowJo itself, converted and loaded as the application opens them.
// FlowJo records its own event count on every population; the session's counts must equal them.
#include "foundation/NumberText.h"
#include "foundation/XmlDocument.h"
#include "gating/GateDesc.h"
#include "gating/MetalGating.h"
#include "plots/PlotLabelGeometry.h"
#include "plots/PlotLabels.h"
#include "plots/PlotPayloadBuilder.h"
#include "sample_data/NativeFcsStore.h"
#include "session/SorvaneApp.h"
#include "support/FlowJoWorkspaceOpen.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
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

    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    // The recorded folder is the one on the machine that wrote it; the user points at the FCS folder.
    int asked = 0;
    std::vector<std::string> missing;
    app->onWorkspaceLoadMissingFiles = [&](const std::vector<std::string>& names) { missing = names; };
    ASSERT_TRUE(kestrilo::testing::openFlowJoWorkspace(*app, *wsp, *fcsDir, &asked, false));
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

namespace {

// A .wsp opened as the window opens it.
std::shared_ptr<SorvaneApp> openAsTheWindowDoes(const std::filesystem::path& wsp, const std::filesystem::path& fcsDir) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    EXPECT_TRUE(kestrilo::testing::openFlowJoWorkspace(*app, wsp, fcsDir));
    return app;
}

// FlowJo's stored count of every population it computed, by sample name and population path
// ("RPTECs/DAPI-"); populations FlowJo did not count (-1) are left out.
std::map<std::pair<std::string, std::string>, int64_t> storedCounts(const std::filesystem::path& wsp) {
    const std::vector<uint8_t> bytes = kestrilo::testing::readFileBytes(wsp);
    const auto doc = XmlDocument::parse(ByteView(bytes));
    EXPECT_TRUE(doc);
    std::map<std::pair<std::string, std::string>, int64_t> counts;
    if (!doc) return counts;
    const std::function<void(const XmlElement&, const std::string&, const std::string&)> walk =
        [&](const XmlElement& element, const std::string& sample, const std::string& path) {
            for (const XmlElement& child : element.children()) {
                if (child.name() == "Subpopulations") {
                    walk(child, sample, path);
                    continue;
                }
                if (child.name() != "Population") continue;
                const std::string name(child.attribute("name").value_or(""));
                const std::string here = path.empty() ? name : path + "/" + name;
                const auto count = NumberText::parseInt64(child.attribute("count").value_or(""));
                if (count && *count >= 0) counts[{sample, here}] = *count;
                walk(child, sample, here);
            }
        };
    for (const XmlElement& element : doc->root().descendants())
        if (element.name() == "SampleNode") walk(element, std::string(element.attribute("name").value_or("")), "");
    return counts;
}

struct SharedWorkspace {
    const char* wsp;
    const char* fcsDir;
    size_t populations;  // populations FlowJo counted in the samples that are present
};

}  // namespace

// Every population of every FlowJo workspace in the shared data whose samples are present, counted as
// the window counts it, against the count FlowJo stored for it: all exact. The fcexpr set holds a
// polygon on a biexponential axis whose counts follow FlowJo's pixel rule for that scale (samples 0003
// and 0007 are one event short under nearest-pixel rounding).
TEST(FlowJoWorkspaceLoad, EveryPopulationCountsWhatFlowJoStored) {
    const SharedWorkspace workspaces[] = {
        {"flowjo/simple_diamond_example_quad_gate.wsp", "fcs", 4},
        {"flowjo/simple_poly_and_rect.wsp", "fcs", 0},  // FlowJo had counted none of them
        {"fcexpr_07-Oct-2021/07-Oct-2021.wsp", "fcexpr_07-Oct-2021/Exp_part_3", 144},
    };
    size_t tried = 0;
    for (const SharedWorkspace& w : workspaces) {
        SCOPED_TRACE(w.wsp);
        const auto wsp = kestrilo::testing::sharedDataFile(w.wsp);
        const auto fcsDir = kestrilo::testing::sharedDataDir(w.fcsDir);
        if (!wsp || !fcsDir) {
            std::cout << "[ SKIPPED  ] " << w.wsp << " or its FCS folder is not in ../shared/data\n";
            continue;
        }
        ++tried;
        const auto stored = storedCounts(*wsp);
        const std::shared_ptr<SorvaneApp> app = openAsTheWindowDoes(*wsp, *fcsDir);
        size_t compared = 0;
        for (const std::string& id : app->order()) {
            const SorvaneApp::LoadedFile& file = *app->files().at(id);
            for (const std::string& gid : file.gateOrder) {
                const GateObj& gate = file.gates.at(gid);
                ASSERT_TRUE(gate.linkId && gate.linkId->starts_with("lk:"));
                const auto flowJo = stored.find({file.name, gate.linkId->substr(3)});
                if (flowJo == stored.end()) continue;
                ++compared;
                const int64_t ours = app->populationCount(file.id, gid).value_or(-1);
                EXPECT_EQ(ours, flowJo->second) << file.name << " " << flowJo->first.second;
            }
        }
        EXPECT_EQ(compared, w.populations);
    }
    if (tried == 0) GTEST_SKIP() << "none of the FlowJo workspaces of ../shared/data is present";
}

// A converted workspace opens in the group whose gates it has: FlowJo's own current group where it owns
// gates ("my_group"), else the group owning the most (FlowJo's "All Samples" owns none of the fcexpr
// gates, all 144 of them belonging to "Exp_part_3"). A saved workspace opens in the scope it keeps.
TEST(FlowJoWorkspaceLoad, ConvertedWorkspaceOpensInTheScopeShowingItsGates) {
    const struct {
        const char* wsp;
        const char* fcsDir;
        const char* group;
        size_t gates;
    } cases[] = {
        {"flowjo/simple_poly_and_rect.wsp", "fcs", "my_group", 2},
        {"flowjo/simple_diamond_example_quad_gate.wsp", "fcs", "All Samples", 4},
        {"fcexpr_07-Oct-2021/07-Oct-2021.wsp", "fcexpr_07-Oct-2021/Exp_part_3", "Exp_part_3", 144},
    };
    size_t tried = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wsp);
        const auto wsp = kestrilo::testing::sharedDataFile(c.wsp);
        const auto fcsDir = kestrilo::testing::sharedDataDir(c.fcsDir);
        if (!wsp || !fcsDir) continue;
        ++tried;
        const std::shared_ptr<SorvaneApp> app = openAsTheWindowDoes(*wsp, *fcsDir);
        ASSERT_LT(size_t(app->activeGroup()), app->groups().size());
        EXPECT_EQ(app->groups()[size_t(app->activeGroup())].name, c.group);
        const GateCtx scope = app->currentGroupCtx();
        size_t shown = 0;
        for (const auto& file : app->groupFiles())
            for (const auto& [gid, gate] : file->gates) shown += scope.admits(gate.groupId);
        EXPECT_EQ(shown, c.gates);

        // Saved and opened again as the system's own file: the scope of a workspace that names none.
        const std::vector<uint8_t> saved = app->encodeWorkspace();
        std::shared_ptr<SorvaneApp> again = SorvaneApp::create();
        again->resolveMissingFCS = app->resolveMissingFCS;
        ASSERT_TRUE(again->loadWorkspaceData(ByteView(saved), std::nullopt));
        EXPECT_EQ(again->activeGroup(), 0);
    }
    if (tried == 0) GTEST_SKIP() << "the FlowJo workspaces of ../shared/data are not present";
}

// FlowJo writes "/" of a parameter name as "_" ("b-LP502 530/30-E-A" in the FCS file, "530_30" in the
// workspace): the gates on that parameter read the column of the FCS name (shown without its "-A").
TEST(FlowJoWorkspaceLoad, SlashWrittenAsUnderscoreLandsOnItsColumn) {
    const auto wsp = kestrilo::testing::sharedDataFile("fcexpr_07-Oct-2021/07-Oct-2021.wsp");
    const auto fcsDir = kestrilo::testing::sharedDataDir("fcexpr_07-Oct-2021/Exp_part_3");
    if (!wsp || !fcsDir) GTEST_SKIP() << "../shared/data/fcexpr_07-Oct-2021 is not present";
    const std::shared_ptr<SorvaneApp> app = openAsTheWindowDoes(*wsp, *fcsDir);
    ASSERT_EQ(app->order().size(), 48u);
    size_t checked = 0;
    for (const std::string& id : app->order()) {
        const SorvaneApp::LoadedFile& file = *app->files().at(id);
        for (const auto& [gid, gate] : file.gates) {
            if (gate.name != "GFP+" && gate.name != "DAPI-") continue;
            ASSERT_TRUE(gate.yChan && *gate.yChan >= 0 && size_t(*gate.yChan) < file.channels.size());
            const std::string expected = gate.name == "GFP+" ? "b-LP502 530/30-E" : "v-450/50-B";
            EXPECT_EQ(file.channels[size_t(*gate.yChan)].name, expected) << file.name << " " << *gate.name;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 96u);
}

// FlowJo saves the axes under the same spelling ("v-450_50-B": "biex"): every fluorescence channel of
// the fcexpr set, the six whose names hold "/" included, opens on FlowJo's biexponential axis (width
// −100) in the session and in the plots it draws; scatter and time stay linear.
TEST(FlowJoWorkspaceLoad, AxesSavedUnderFlowJosSpellingReachTheirChannels) {
    const auto wsp = kestrilo::testing::sharedDataFile("fcexpr_07-Oct-2021/07-Oct-2021.wsp");
    const auto fcsDir = kestrilo::testing::sharedDataDir("fcexpr_07-Oct-2021/Exp_part_3");
    if (!wsp || !fcsDir) GTEST_SKIP() << "../shared/data/fcexpr_07-Oct-2021 is not present";
    const std::shared_ptr<SorvaneApp> app = openAsTheWindowDoes(*wsp, *fcsDir);
    ASSERT_FALSE(app->order().empty());
    const SorvaneApp::LoadedFile& file = *app->files().at(app->order().front());
    const FlowWorkspace ws = app->renderWs();
    size_t fluorescence = 0, slashed = 0;
    for (size_t i = 0; i < file.channels.size(); ++i) {
        const FCSChannel& chan = file.channels[i];
        SCOPED_TRACE(chan.name);
        const auto drawn = PlotPayloadBuilder::axisTransformDict(int64_t(i), file.channels, ws);
        ASSERT_TRUE(drawn);
        const std::string* drawnKind = drawn->at("kind").asString();
        ASSERT_TRUE(drawnKind);
        const bool scatterOrTime = chan.name.starts_with("FSC") || chan.name.starts_with("SSC") || chan.name == "Time";
        if (scatterOrTime) {
            EXPECT_EQ(app->transKind(chan.name), "linear");
            EXPECT_EQ(*drawnKind, "linear");
            continue;
        }
        ++fluorescence;
        slashed += chan.name.find('/') != std::string::npos;
        EXPECT_EQ(app->transKind(chan.name), "biex");
        EXPECT_EQ(*drawnKind, "biex");
        const auto params = app->biexParamsResolved(chan.name, chan.range);
        EXPECT_EQ(params.at("fjWidth"), -100);
        EXPECT_EQ(params.at("fjPos"), 4.418539922);
        EXPECT_EQ(params.at("fjLength"), 256);
    }
    EXPECT_EQ(fluorescence, 8u);
    EXPECT_EQ(slashed, 6u);
}

// Gate names and percentages turned on for each FlowJo gate's plot (the gate's channels, its parent
// population) in a plot of 230 pixels: every name and box of the fcexpr set, whose saved label offsets
// reach 613 pixels, lands inside the plot area.
TEST(FlowJoWorkspaceLoad, GateLabelsWithSavedOffsetsStayOnThePlot) {
    const auto wsp = kestrilo::testing::sharedDataFile("fcexpr_07-Oct-2021/07-Oct-2021.wsp");
    const auto fcsDir = kestrilo::testing::sharedDataDir("fcexpr_07-Oct-2021/Exp_part_3");
    if (!wsp || !fcsDir) GTEST_SKIP() << "../shared/data/fcexpr_07-Oct-2021 is not present";
    const std::shared_ptr<SorvaneApp> app = openAsTheWindowDoes(*wsp, *fcsDir);
    ASSERT_EQ(app->order().size(), 48u);
    const FlowWorkspace ws = app->renderWs();
    size_t names = 0, boxes = 0;
    for (const std::string& id : app->order()) {
        const SorvaneApp::LoadedFile& file = *app->files().at(id);
        FileWs fileWs;
        fileWs.gates = file.gates;
        fileWs.gateOrder = file.gateOrder;
        for (const auto& [gid, gate] : file.gates) {
            SCOPED_TRACE(file.name + " " + gate.name.value_or(gid));
            ASSERT_TRUE(gate.annoOffsetX && gate.annoOffsetY);
            PlotItem item;
            item.graphType = "dot";
            item.w = 300;
            item.h = 290;
            item.xChan = gate.xChan;
            item.yChan = gate.yChan;
            item.popId = gate.parentId;
            item.showGateNames = true;
            item.showPct = true;
            const ViewRect area = PlotLabels::plotArea(item);
            ASSERT_EQ(area.h, 230);
            for (const PlotLabels::Label& label :
                 PlotLabels::hitPrefilterLabels(item, ws, fileWs, file.channels, file.name)) {
                const bool name = label.role.starts_with("gname_"), box = label.role.starts_with("gstat_");
                if (!name && !box) continue;
                SCOPED_TRACE(label.role);
                names += name;
                boxes += box;
                EXPECT_GE(label.x, area.x);
                EXPECT_LT(label.x, area.x + area.w);
                EXPECT_GE(label.y, area.y);
                EXPECT_LE(label.y + label.fontPt * 4.0 / 3.0 * 1.25, area.y + area.h + 1e-9);
            }
        }
    }
    EXPECT_EQ(names, 144u);
    EXPECT_EQ(boxes, 144u);
}
