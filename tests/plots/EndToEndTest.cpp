// One sample from a written FCS file through the FCS registry, its gates and the plot payload to the
// GPU data of every graph type the plot menu offers, checked against counts known from the events.
#include "foundation/Json.h"
#include "gating/FlowWorkspace.h"
#include "gating/GateCtx.h"
#include "gating/GateDesc.h"
#include "gating/GateModel.h"
#include "gating/MetalGating.h"
#include "plots/PlotCatalog.h"
#include "plots/PlotCloudContent.h"
#include "plots/PlotDataStore.h"
#include "plots/PlotGPUData.h"
#include "plots/PlotPayloadBuilder.h"
#include "plots/RecordingRenderBackend.h"
#include "sample_data/FcsFixtureWriter.h"
#include "sample_data/NativeFcsStore.h"
#include "support/TestSupport.h"
#include "workspace_model/PlotItem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kestrilo;
using kestrilo::plot_testing::RecordingRenderBackend;

// 2000 events on a grid: FSC-A takes 50 values 500, 1500, ... 49500 and SSC-A 40 values 500, ...
// 39500, every pair once, so a box gate holds (FSC values inside) × (SSC values inside) events.
constexpr int64_t kEvents = 2000;

// FSC-A changes fastest: event e has column e % 50 and row e / 50. For example, event 51 has FSC-A
// 1500 and SSC-A 1500. The third channel, 10 + e, differs for each event.
std::vector<std::vector<float>> gridEvents() {
    std::vector<std::vector<float>> events;
    for (int64_t e = 0; e < kEvents; ++e)
        events.push_back({float((e % 50) * 1000 + 500), float((e / 50) * 1000 + 500), float(10 + e)});
    return events;
}

// The tests pass bounds in whole thousands while event values end in 500, so no event lies on an
// edge and the counts don't depend on whether edges are inside.
GateObj box(std::string id, std::optional<std::string> parent, double x0, double x1, double y0, double y1) {
    GateGeom geom;
    geom.x0 = x0, geom.x1 = x1, geom.y0 = y0, geom.y1 = y1;
    GateObj gate(std::move(id), std::move(parent), 0, 1, "rect", geom);
    // Taken from gate.id because the parameter id has already been moved from.
    gate.name = gate.id;
    return gate;
}

// Writes the grid to a temporary file, registers it in the shared store under fileId and builds
// three nested gates. The directory is a member so that it lives as long as the sample, since the
// store is given a path and not the events.
struct Sample {
    kestrilo::testing::TempDir dir;
    std::string fileId;  // each test its own, in a range no session of this program uses
    std::vector<FCSChannel> chans;
    FlowWorkspace ws;
    FileWs fileWs;

    explicit Sample(std::string id) : fileId(std::move(id)) {
        // The file has to be written before it is registered and its channels are asked for.
        kestrilo::testing::floatFcs({"FSC-A", "SSC-A", "CD4"}, gridEvents()).write(dir / "grid.fcs");
        NativeFcsStore::shared().registerFile(fileId, (dir / "grid.fcs").string(), std::nullopt);
        // A failed read becomes an empty list, because a constructor can't use the ASSERT macros;
        // the tests check for three channels before going on.
        chans = NativeFcsStore::shared().channels(fileId).value_or(std::vector<FCSChannel>{});
        // g1: FSC 10500...29500 (20 values) × SSC 5500...24500 (20 values) = 400 events;
        // g2 inside it: FSC 10500...19500 (10 values) = 200; g3 inside g2: FSC 10500...14500 = 100.
        for (GateObj gate : {box("g1", std::nullopt, 10000, 30000, 5000, 25000), box("g2", "g1", 10000, 20000, 5000, 25000),
                             box("g3", "g2", 10000, 15000, 5000, 25000)}) {
            // Kept in step with the map below: the order list holds the ids and the map holds the
            // gates, parents first.
            fileWs.gateOrder.push_back(gate.id);
            fileWs.gates.emplace(gate.id, gate);
        }
    }
};

// Describes a plot of g2, so the tests below expect its 200 events and not the 2000 of the file. A
// histogram gets no y channel.
PlotItem itemFor(const std::string& graphType, const std::string& fileId) {
    PlotItem item;
    item.id = "L7";
    item.fileId = fileId;
    item.popId = "g2";
    item.graphType = graphType;
    item.xChan = 0;
    if (graphType != "hist") item.yChan = 1;
    item.w = 230;
    item.h = 240;  // a square plot area of 160 at (60, 18)
    // With the plot area of 160 pixels this makes one cell 2.5 pixels wide, the dot size expected
    // below.
    item.resolution = 64;
    return item;
}

// Copies the stored bytes into typed records, so Record must be trivially copyable and laid out as
// it was uploaded. A missing buffer gives an empty list, and bytes short of a whole record are
// ignored.
template <class Record>
std::vector<Record> recordsOf(const std::optional<GPUBuffer>& buffer) {
    std::vector<Record> records;
    if (!buffer || !buffer->handle) return records;
    const auto& bytes = RecordingRenderBackend::stored(buffer->handle).bytes;
    records.resize(bytes.size() / sizeof(Record));
    std::memcpy(records.data(), bytes.data(), records.size() * sizeof(Record));
    return records;
}

// The edges count as inside, so a dot drawn exactly on the border passes.
bool insideArea(Float2 p, PlotAreaGPU a) {
    return p.x >= a.x && p.x <= a.x + a.w && p.y >= a.y && p.y <= a.y + a.h;
}

TEST(EndToEnd, TheSampleAndItsPopulationsThroughTheRegistry) {
    Sample sample("f900001");
    ASSERT_EQ(sample.chans.size(), 3u);
    EXPECT_EQ(NativeFcsStore::shared().totalEvents(sample.fileId), kEvents);

    const MetalGating::ChannelReader reader = MetalGating::channelReader(NativeFcsStore::shared(), sample.fileId, 0);
    struct Case {
        const char* popId;
        size_t chainLength, events;
    };
    // A chain holds the gate and all its ancestors, so its length is the depth: g3 comes after g1
    // and g2.
    for (const Case c : {Case{"g1", 1, 400}, Case{"g2", 2, 200}, Case{"g3", 3, 100}}) {
        SCOPED_TRACE(c.popId);
        std::vector<GateDesc> chain;
        for (const PlotValue::Dict& desc : PlotPayloadBuilder::gateChain(c.popId, sample.fileWs, sample.chans, sample.ws))
            chain.push_back(GateDesc::parse(desc));
        ASSERT_EQ(chain.size(), c.chainLength);
        const MetalGating::Population pop = MetalGating::population(kEvents, chain, reader);
        // Stops here if there is no population, since the next lines dereference it.
        ASSERT_TRUE(pop);
        EXPECT_EQ(pop->size(), c.events);
        // Members are event indices, so the value is worked out again from the grid formula. The
        // bounds are those of g1, which also hold for the gates nested in it; the counts tell the
        // three apart.
        for (const int32_t e : *pop) {  // every member really lies in the gate's box
            const float fsc = float((e % 50) * 1000 + 500);
            EXPECT_TRUE(fsc > 10000 && fsc < 30000) << e;
        }
    }
}

TEST(EndToEnd, EveryGraphTypeFromPayloadToGpuData) {
    Sample sample("f900002");
    ASSERT_EQ(sample.chans.size(), 3u);
    const PlotAreaGPU area{60, 18, 160, 160};
    // The limit of 2^30 is far above what these small plots take, so nothing has to be dropped and
    // the total can be compared with the running sum.
    PlotDataStore store(int64_t{1} << 30);
    int64_t storedBytes = 0;
    for (const PlotCatalog::KeyLabel& graph : PlotCatalog::graphTypes()) {
        const std::string type(graph.key);
        SCOPED_TRACE(type);
        const bool isHist = type == "hist";
        // Not const, because the statistics request is added between the frame stage and the
        // content stage.
        PlotValue::Dict payload = PlotPayloadBuilder::body(itemFor(type, sample.fileId), sample.ws, sample.fileWs,
                                                           sample.chans, sample.fileId, 0, kEvents, GateCtx::all());
        EXPECT_EQ(payload.at("plotId"), PlotValue("L7"));
        EXPECT_EQ(payload.at("fileId"), PlotValue(sample.fileId));
        EXPECT_EQ(payload.at("tot"), PlotValue(kEvents));
        ASSERT_TRUE(plotvalue::text(payload, "graphType"));
        EXPECT_EQ(*plotvalue::text(payload, "graphType"), type);
        const PlotValue::List* chain = plotvalue::dictList(payload, "gateChain");
        ASSERT_TRUE(chain);
        // The plotted population is g2, so the chain is g1 and then g2.
        EXPECT_EQ(chain->size(), 2u);
        EXPECT_TRUE(plotvalue::dict(payload, "xTrans"));
        EXPECT_EQ(plotvalue::dict(payload, "yTrans") != nullptr, !isHist);
        ASSERT_TRUE(plotvalue::dict(payload, "frame"));

        RecordingRenderBackend backend;
        const PlotGPUData frame = PlotCloudBuilder::buildFramePayload(payload, &backend, nullptr, 28, 1.5f);
        // Pseudo and contour plots share the density kind; they differ in which buffers the
        // content stage fills.
        const PlotGPUData::Kind expectedKind = isHist ? PlotGPUData::Kind::hist
                                               : type == "dot" ? PlotGPUData::Kind::dot
                                                               : PlotGPUData::Kind::density;
        EXPECT_EQ(frame.kind, expectedKind);
        EXPECT_EQ(frame.plotArea, area);
        EXPECT_EQ(frame.tileSize, (PlotGPUData::TileSize{230, 240}));
        EXPECT_TRUE(frame.frameGeomBuffer);
        EXPECT_GT(frame.frameGeomVertexCount, 0);
        // The frame stage must leave the content buffers empty, as they belong to the next stage.
        EXPECT_FALSE(frame.pointBuffer || frame.polyGeomBuffer || frame.densityTexture);

        // The statistics a plot asks for: the share of g3 within the plotted g2.
        PlotValue::Dict g3 = PlotPayloadBuilder::gateChain("g3", sample.fileWs, sample.chans, sample.ws).back();
        // The statistics come back under this id, which is how g3 is found in the parsed result.
        g3["gid"] = "g3";
        payload["stats"] = PlotValue::Dict{{"show", PlotValue::Dict{{"pct", true}}}, {"gates", PlotValue::List{g3}}};

        const PlotCloudBuilder::CloudPayload cloud = PlotCloudBuilder::buildCloudPayload(payload, frame, &backend, NativeFcsStore::shared());
        const PlotGPUData& data = cloud.data;
        PlotGPUData frameOfData = frame;
        // Lays the frame part of the finished data over a copy of the original frame; if the
        // content stage had altered any of it, the two would no longer be equal.
        frameOfData.mergeFrameStage(data);
        EXPECT_EQ(frameOfData, frame) << "the content stage changed the frame stage";
        EXPECT_EQ(data.kind, frame.kind);

        if (type == "dot" || type == "pseudo") {
            // One point for each event of g2.
            EXPECT_EQ(data.pointCount, 200);
            EXPECT_FLOAT_EQ(data.pointSizeCSS, 2.5f);  // 160 pixels over 64 cells
            const auto dots = recordsOf<PointVertexGPU>(data.pointBuffer);
            ASSERT_EQ(dots.size(), 200u);
            for (const PointVertexGPU& dot : dots) EXPECT_TRUE(insideArea(dot.position, area));
            // The size may grow by the point records alone, so a buffer that was left uncounted or
            // counted twice would show.
            EXPECT_EQ(data.approxByteSize(), frame.approxByteSize() + 200 * int64_t(sizeof(PointVertexGPU)));
        } else if (type == "density") {
            ASSERT_TRUE(data.densityTexture);
            EXPECT_EQ(data.densityTexture->pixelWidth, 64);
            EXPECT_EQ(data.densityTexture->pixelHeight, 64);
            const auto& rgba = RecordingRenderBackend::stored(data.densityTexture->handle).bytes;
            size_t coloured = 0;
            // Four bytes a pixel; a pixel counts as coloured if its red, green or blue differs
            // from white. Alpha is not looked at.
            for (size_t p = 0; p + 3 < rgba.size(); p += 4)
                coloured += (rgba[p] != 255 || rgba[p + 1] != 255 || rgba[p + 2] != 255) ? 1 : 0;
            EXPECT_GT(coloured, 0u);
            EXPECT_LT(coloured, size_t(64 * 64)) << "the events fill only part of the plot";
            // 64 × 64 pixels of four bytes add 16384 bytes to the frame's size.
            EXPECT_EQ(data.approxByteSize(), frame.approxByteSize() + 64 * 64 * 4);
        } else if (type == "contour") {
            EXPECT_GT(data.polyGeomVertexCount, 0);
            EXPECT_EQ(data.polyGeomVertexCount % 6, 0) << "contour segments are quads of two triangles";
            for (const GeomVertexGPU& v : recordsOf<GeomVertexGPU>(data.polyGeomBuffer))
                EXPECT_TRUE(insideArea(v.position, {59, 17, 162, 162}));  // a line's half width beyond the area
        } else {
            ASSERT_TRUE(isHist);
            EXPECT_GT(data.polyGeomVertexCount, 0);
            // Whole triangles, three vertices each.
            EXPECT_EQ(data.polyGeomVertexCount % 3, 0);
            EXPECT_FALSE(data.pointBuffer);
        }

        ASSERT_TRUE(cloud.statsJSON);
        const JsonNode stats = Json::parse(*cloud.statsJSON);
        ASSERT_TRUE(stats.find("viewTotal"));
        // The total is the plotted population, after gating.
        EXPECT_EQ(stats.find("viewTotal")->number(), 200.0);
        const JsonNode* gates = stats.find("gates");
        ASSERT_TRUE(gates && gates->find("g3") && gates->find("g3")->array());
        // g3 holds 100 of the 200 events of g2.
        EXPECT_EQ(*gates->find("g3"), JsonNode(JsonNode::Array{"50.0%"}));
        ASSERT_TRUE(stats.find("all") && stats.find("all")->array());
        EXPECT_TRUE(stats.find("all")->array()->empty());

        // The drawn plot is cached by its plot id and comes back as it was stored.
        store.store(type, data);
        // Summed over the loop, so the store must still hold the plots of the earlier types as
        // well.
        storedBytes += data.approxByteSize();
        EXPECT_EQ(store.totalBytes(), storedBytes);
        ASSERT_TRUE(store.data(type));
        EXPECT_EQ(*store.data(type), data);
    }
    // The graph type is the key, so the count matches only if each type has its own entry.
    EXPECT_EQ(store.entryCount(), PlotCatalog::graphTypes().size());
}

}  // namespace
