/*
 * Builds the frame stage of a plot tile from its payload, copies that stage from one tile to
 * another and adds up the GPU bytes a tile holds. buildFramePayload reads the plain values first
 * and stops there without a backend; otherwise the frame and gate builders make the buffers, which
 * move into the result along with their counts and strokes. The plot area has to be read before
 * the gates are built, because their outlines are cut to it.
 */
#include "plots/PlotGPUData.h"

#include "plots/PlotFrameBuilder.h"
#include "plots/PlotGateBuilder.h"

namespace kestrilo {

int64_t PlotGPUData::approxByteSize() const {
    // Four bytes per RGBA8 pixel: a 512 by 512 texture counts as 1,048,576 bytes.
    int64_t bytes = densityTexture ? densityTexture->pixelWidth * densityTexture->pixelHeight * 4 : 0;
    // Pointers to the optionals avoid copying them. The stroke lists are not counted, as they lie
    // in ordinary memory.
    for (const std::optional<GPUBuffer>* buffer :
         {&frameGeomBuffer, &frameGlyphBuffer, &pointBuffer, &gateGeomBuffer, &polyGeomBuffer})
        if (*buffer) bytes += (*buffer)->byteLength;
    return bytes;
}

// Absent buffers in other clear the ones here. A field added to the frame stage must be copied
// here as well, or a merged tile would keep its old value; counts and strokes must travel with the
// buffers they describe.
void PlotGPUData::mergeFrameStage(const PlotGPUData& other) {
    plotArea = other.plotArea;
    tileSize = other.tileSize;
    opaqueBg = other.opaqueBg;
    frameGeomBuffer = other.frameGeomBuffer;
    frameGeomVertexCount = other.frameGeomVertexCount;
    frameGlyphBuffer = other.frameGlyphBuffer;
    frameGlyphVertexCount = other.frameGlyphVertexCount;
    gateGeomBuffer = other.gateGeomBuffer;
    gateGeomVertexCount = other.gateGeomVertexCount;
    frameStrokes = other.frameStrokes;
    gateStrokes = other.gateStrokes;
}

namespace PlotCloudBuilder {

namespace {

// The match is exact and case-sensitive; missing and unknown texts both give none.
PlotGPUData::Kind kindOf(const std::string* text) {
    if (!text) return PlotGPUData::Kind::none;
    if (*text == "density") return PlotGPUData::Kind::density;
    if (*text == "dot") return PlotGPUData::Kind::dot;
    if (*text == "hist") return PlotGPUData::Kind::hist;
    if (*text == "gate") return PlotGPUData::Kind::gate;
    return PlotGPUData::Kind::none;
}

float numberOr(const PlotValue::Dict& dict, std::string_view key, float fallback) {
    const std::optional<double> value = plotvalue::number(dict, key);
    return value ? static_cast<float>(*value) : fallback;
}

}  // namespace

PlotGPUData buildFramePayload(const PlotValue::Dict& payload, RenderBackend* backend,
                              const GlyphMetricsTable* glyphMetrics, double glyphFontSize, float gateHaloWidth) {
    PlotGPUData data;
    data.kind = kindOf(plotvalue::text(payload, "kind"));
    data.tileSize = {numberOr(payload, "tileW", 1), numberOr(payload, "tileH", 1)};
    // A number stands for its truth value.
    const std::optional<double> opaque = plotvalue::number(payload, "opaqueBg");
    data.opaqueBg = opaque && *opaque != 0;
    // Without a plotArea dictionary the member default stays, which equals the fallbacks used here
    // for single missing keys.
    if (const PlotValue::Dict* area = plotvalue::dict(payload, "plotArea"))
        data.plotArea = {numberOr(*area, "x", 0), numberOr(*area, "y", 0), numberOr(*area, "w", 1),
                         numberOr(*area, "h", 1)};
    if (!backend) return data;

    if (const PlotValue::Dict* frame = plotvalue::dict(payload, "frame")) {
        PlotFrameBuilder::Built built = PlotFrameBuilder::build(*frame, *backend, glyphMetrics, glyphFontSize);
        data.frameGeomBuffer = std::move(built.geom);
        data.frameGeomVertexCount = built.geomCount;
        data.frameGlyphBuffer = std::move(built.glyph);
        data.frameGlyphVertexCount = built.glyphCount;
        data.frameStrokes = std::move(built.strokes);
    }
    if (const PlotValue::List* gates = plotvalue::dictList(payload, "gates"); gates && !gates->empty()) {
        // The 1 is the line width of a gate that has no real lineWidth of its own. data.plotArea
        // is already final at this point.
        PlotGateBuilder::Built built = PlotGateBuilder::build(*gates, *backend, data.plotArea, 1, gateHaloWidth);
        data.gateGeomBuffer = std::move(built.buffer);
        data.gateGeomVertexCount = built.count;
        data.gateStrokes = std::move(built.strokes);
    }
    return data;
}

}  // namespace PlotCloudBuilder
}  // namespace kestrilo
