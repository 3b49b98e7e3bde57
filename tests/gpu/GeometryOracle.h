#pragma once
// What a plot should look like, worked out on the CPU from the records the core made: the topmost
// triangle at a point, and the density image sampled as the GPU samples it.
#include "GpuTestSupport.h"
#include "plots/GPUVertexRecords.h"
#include "plots/RecordingRenderBackend.h"
#include "plots/StoredRecords.h"

#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace sorvane::gpu_testing {

using kestrilo::plot_testing::RecordingRenderBackend;
using kestrilo::plot_testing::storedRecords;

// The plot's records as the GPU receives them, kept on the CPU.
struct Recorded {
    RecordingRenderBackend backend;
    kestrilo::PlotGPUData data;

    explicit Recorded(const kestrilo::PlotValue::Dict& payload) {
        const std::shared_ptr<GlyphAtlas> atlas = GlyphAtlas::shared();
        const kestrilo::PlotGPUData frame = kestrilo::PlotCloudBuilder::buildFramePayload(
            payload, &backend, atlas ? &atlas->metrics() : nullptr, kestrilo::TickGlyphAtlasSpec::fontPx, 0);
        data = kestrilo::PlotCloudBuilder::buildCloudPayload(payload, frame, &backend, kestrilo::NativeFcsStore::shared()).data;
    }
};

inline float edgeSide(kestrilo::Float2 a, kestrilo::Float2 b, float x, float y) {
    return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
}

// The colour of the last triangle (drawn on top) covering (x, y); none when no triangle does.
inline std::optional<kestrilo::ColorRGBA> topColor(const std::vector<kestrilo::GeomVertexGPU>& triangles, float x, float y) {
    for (size_t i = triangles.size(); i >= 3; i -= 3) {
        const kestrilo::Float2 a = triangles[i - 3].position, b = triangles[i - 2].position, c = triangles[i - 1].position;
        const float d1 = edgeSide(a, b, x, y), d2 = edgeSide(b, c, x, y), d3 = edgeSide(c, a, x, y);
        const bool negative = d1 < 0 || d2 < 0 || d3 < 0, positive = d1 > 0 || d2 > 0 || d3 > 0;
        if (!(negative && positive)) return triangles[i - 3].color();
    }
    return std::nullopt;
}

// The same answer at (x, y) and at 8 points r around it: far from every edge.
inline bool settled(const std::vector<kestrilo::GeomVertexGPU>& triangles, float x, float y, float r) {
    const auto centre = topColor(triangles, x, y);
    for (float dx : {-r, 0.0f, r})
        for (float dy : {-r, 0.0f, r})
            if (topColor(triangles, x + dx, y + dy) != centre) return false;
    return true;
}

// A straight colour over opaque white, as the pipelines blend it.
inline std::array<int, 3> overWhite(kestrilo::ColorRGBA c) {
    auto channel = [&](float v) { return int(std::lround((v * c.a + (1 - c.a)) * 255)); };
    return {channel(c.r), channel(c.g), channel(c.b)};
}

// Bilinear sampling with clamped edges, as a linear sampler does.
inline std::array<float, 4> sampleLinear(const std::vector<uint8_t>& rgba, int w, int h, float u, float v) {
    const float x = u * float(w) - 0.5f, y = v * float(h) - 0.5f;
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const float fx = x - float(x0), fy = y - float(y0);
    std::array<float, 4> out{};
    for (int k = 0; k < 4; ++k) {
        auto texel = [&](int tx, int ty) {
            tx = std::clamp(tx, 0, w - 1), ty = std::clamp(ty, 0, h - 1);
            return float(rgba[(size_t(ty) * size_t(w) + size_t(tx)) * 4 + size_t(k)]);
        };
        const float top = texel(x0, y0) * (1 - fx) + texel(x0 + 1, y0) * fx;
        const float bottom = texel(x0, y0 + 1) * (1 - fx) + texel(x0 + 1, y0 + 1) * fx;
        out[size_t(k)] = top * (1 - fy) + bottom * fy;
    }
    return out;
}

}  // namespace sorvane::gpu_testing
