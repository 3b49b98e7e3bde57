// Converted .wsp workspaces gated as the application gates them: the workspace JSON decoded, each gate
// turned into its membership test, each population counted on the sample's events. FlowJo stores its
// own count for every population; ours must equal it.
#include "flowjo_import/WspConverter.h"
#include "foundation/XmlDocument.h"
#include "gating/FlowWorkspace.h"
#include "gating/GateDesc.h"
#include "gating/MetalGating.h"
#include "plots/PlotGateGeometry.h"
#include "sample_data/MetalEventStore.h"
#include "sample_data/NativeFcsStore.h"
#include "sample_data/FcsFixtureWriter.h"
#include "support/TestSupport.h"
#include "workspace_model/VloxCodec.h"
#include "workspace_model/Workspace.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kestrilo {
namespace wsp_population_counts_test {

std::string readText(const std::filesystem::path& path) {
    const auto bytes = testing::readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Event count of every converted population of one sample, by population name.
std::map<std::string, int64_t> gatedCounts(const std::string& wspText, const std::string& fileName,
                                           const std::filesystem::path& fcsPath) {
    const std::string json = convertWspToVlox(wspText);
    const FlowWorkspace ws(VloxCodec::decode(ByteView::of(json)));
    const auto file = ws.files.find(fileName);
    // A helper that returns a value can't use ASSERT_NE, which expands to a bare return. The
    // expectation records the failure and carries on, so the check after it must leave before
    // end() is dereferenced. The caller then gets an empty map, which fails its own comparison as
    // well.
    EXPECT_NE(file, ws.files.end()) << fileName;
    if (file == ws.files.end()) return {};
    const FileWs& fileWs = file->second;

    MetalEventStore events;
    // The store is built on events, so events is declared first and destroyed last.
    NativeFcsStore store(events);
    NativeFcsStore::NameSet keep;
    // The set of channels to keep has to be complete before registerFile receives it. A workspace
    // without such a list leaves it empty.
    if (fileWs.forceKeepChannels) keep.insert(fileWs.forceKeepChannels->begin(), fileWs.forceKeepChannels->end());
    store.registerFile(fileName, fcsPath.string(), std::nullopt, keep);
    const auto chans = store.channels(fileName);
    const auto tot = store.totalEvents(fileName);
    EXPECT_TRUE(chans && tot);
    // Both values are dereferenced from here on, the channels for the gate geometry and the total
    // for the counting.
    if (!chans || !tot) return {};

    // Every gate is described before a population is resolved. A gate refers to its parent by id,
    // and resolvePopulation is given the whole map, so the order in which the gates are listed
    // does not matter.
    std::unordered_map<std::string, GateDesc> descs;
    for (const auto& [id, gate] : fileWs.gates) {
        GateDesc desc = GateDesc::parse(PlotPayloadBuilder::gateDescDict(gate, *chans, ws));
        // Id and parent are taken from the workspace entry, so desc.id equals its key in descs.
        desc.id = id;
        desc.parentId = gate.parentId;
        descs.emplace(id, std::move(desc));
    }
    std::map<std::string, int64_t> counts;
    // One memo serves all gates of this sample. It is local to the call, so results of one file
    // never reach the count of another.
    MetalGating::PopulationMemo memo;
    const auto reader = MetalGating::channelReader(store, fileName, 2);
    for (const auto& [id, gate] : fileWs.gates) {
        const auto pop = MetalGating::resolvePopulation(descs, id, fileName, 2, *tot, reader, memo, true);
        EXPECT_TRUE(pop) << id;
        // A gate without a name is listed under its id. Names act as keys, so two populations with
        // the same name would leave just the later one. An unresolved population gets -1, which no
        // real count can equal, so it can't pass for an empty one.
        counts[gate.name.value_or(id)] = pop ? int64_t(pop->size()) : -1;
    }
    return counts;
}

// FlowJo's own count of every population, by name, read from the XML directly.
std::map<std::string, int64_t> storedCounts(const std::string& wspText) {
    std::map<std::string, int64_t> counts;
    const auto doc = XmlDocument::parse(ByteView::of(wspText));
    EXPECT_TRUE(doc);
    if (!doc) return counts;
    for (const auto& element : doc->root().descendants()) {
        if (element.name() != "Population") continue;
        const auto count = element.attribute("count");
        // A population without a stored count gets no entry instead of a zero, so the comparison
        // of the two maps shows it. Text that is not a number makes std::stoll throw, which fails
        // the test.
        if (count) counts[std::string(element.attribute("name").value_or(""))] = std::stoll(std::string(*count));
    }
    return counts;
}

TEST(WspPopulationCounts, QuadrantWorkspaceGivesFlowJoCountsExactly) {
    const auto wsp = testing::sharedDataFile("flowjo/simple_diamond_example_quad_gate.wsp");
    const auto fcs = testing::sharedDataFile("fcs/test_data_diamond_01.fcs");
    // GTEST_SKIP returns from the test, so the two paths are dereferenced below only when both
    // files were found.
    if (!wsp || !fcs)
        GTEST_SKIP() << "shared data files flowjo/simple_diamond_example_quad_gate.wsp and "
                        "fcs/test_data_diamond_01.fcs not present";
    const std::string text = readText(*wsp);
    const auto ours = gatedCounts(text, "test_data_diamond_01.fcs", *fcs);
    // The four counts add up to 200000. An event put on the wrong side of a divider lowers one
    // count and raises another, so exact equality catches a single misplaced event.
    const std::map<std::string, int64_t> flowJo = {
        {"Q1: channel_A- , channel_B+", 49671},
        {"Q2: channel_A+ , channel_B+", 50596},
        {"Q3: channel_A+ , channel_B-", 50330},
        {"Q4: channel_A- , channel_B-", 49403},
    };
    // The literals are first checked against the XML. If the data file changes, this expectation
    // fails; if only the next one fails, the conversion or the gating is at fault.
    EXPECT_EQ(storedCounts(text), flowJo);
    EXPECT_EQ(ours, flowJo);
}

// A FlowJo quadrant gate over whole-number events, many of them on its dividers (x = 5, y = 7): the four
// cells take every event exactly once.
TEST(WspPopulationCounts, QuadrantCellsOfAnImportedGatePartitionTheSample) {
    // The grid has 11 by 11 = 121 events, and the expected cells 30 + 36 + 30 + 25 add up to the
    // same. If both sides took the events at x = 5, UL would hold 6 * 6 = 36 instead of 30.
    std::vector<std::vector<float>> events;
    for (int x = 0; x <= 10; ++x)
        for (int y = 2; y <= 12; ++y) events.push_back({float(x), float(y)});
    const testing::TempDir dir;
    testing::floatFcs({"CD3", "CD4"}, events).write(dir.path() / "grid.fcs");

    // Builds one quadrant cell. A location only has to lie on the wanted side of its divider: 0 is
    // below both 5 and 7, 10 is above both. The stored count of 0 is not compared in this test.
    const auto cell = [](const std::string& name, const char* xSide, const char* ySide) {
        return "<Population name=\"" + name + "\" count=\"0\"><Gate><gating:QuadrantGate>"
               "<gating:divider gating:id=\"dx\"><data-type:fcs-dimension data-type:name=\"CD3\"/>"
               "<gating:value data-type:value=\"5\"/></gating:divider>"
               "<gating:divider gating:id=\"dy\"><data-type:fcs-dimension data-type:name=\"CD4\"/>"
               "<gating:value data-type:value=\"7\"/></gating:divider>"
               "<gating:Quadrant><gating:position gating:divider_ref=\"dx\" gating:location=\"" +
               std::string(xSide) + "\"/><gating:position gating:divider_ref=\"dy\" gating:location=\"" + ySide +
               "\"/></gating:Quadrant><data-type:fcs-dimension data-type:name=\"CD3\"/>"
               "<data-type:fcs-dimension data-type:name=\"CD4\"/></gating:QuadrantGate></Gate></Population>";
    };
    // The sample name grid.fcs must match the name handed to gatedCounts, and CD3 and CD4 must
    // match the channels written to the file. The path in the uri need not exist, because the
    // events are read from the temporary directory.
    const std::string wsp =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Workspace><Groups/><SampleList><Sample>"
        "<DataSet uri=\"file:/data/grid.fcs\" sampleID=\"1\"/><Keywords><Keyword name=\"$P1N\" value=\"CD3\"/>"
        "<Keyword name=\"$P2N\" value=\"CD4\"/></Keywords><SampleNode name=\"grid.fcs\" sampleID=\"1\">"
        "<Subpopulations>" +
        cell("UL", "0", "10") + cell("UR", "10", "10") + cell("LR", "10", "0") + cell("LL", "0", "0") +
        "</Subpopulations></SampleNode></Sample></SampleList></Workspace>";
    const auto counts = gatedCounts(wsp, "grid.fcs", dir.path() / "grid.fcs");
    // x below 5: 0 to 4 (5 values), else 5 to 10 (6); y below 7: 2 to 6 (5 values), else 7 to 12 (6).
    EXPECT_EQ(counts, (std::map<std::string, int64_t>{{"UL", 30}, {"UR", 36}, {"LR", 30}, {"LL", 25}}));
}

}  // namespace wsp_population_counts_test
}  // namespace kestrilo
