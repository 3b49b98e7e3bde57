#pragma once
// Shared helpers of the GPU tests: the device (skipping when there is none), read-back pixels, a
// written sample through the FCS registry and its plot payloads, and screenshots in the build tree.
#include "gating/FlowWorkspace.h"
#include "gating/GateCtx.h"
#include "gating/GateModel.h"
#include "gpu/GlyphAtlas.h"
#include "gpu/GpuDevice.h"
#include "gpu/GLPlotPipelines.h"
#include "gpu/GLRenderBackend.h"
#include "gpu/PlotGLView.h"
#include "plots/PlotCloudContent.h"
#include "plots/PlotPayloadBuilder.h"
#include "sample_data/FcsFixtureWriter.h"
#include "sample_data/NativeFcsStore.h"
#include "support/TestSupport.h"
#include "workspace_model/PlotItem.h"

#include <QImage>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace sorvane::gpu_testing {

#define REQUIRE_GPU()                                                                   \
    if (!sorvane::GpuDevice::shared()) GTEST_SKIP() << "no OpenGL 4.3 core device"

struct Pixel {
    int b = 0, g = 0, r = 0, a = 0;
    bool near(int red, int green, int blue, int alpha, int tolerance = 8) const {
        return std::abs(r - red) <= tolerance && std::abs(g - green) <= tolerance && std::abs(b - blue) <= tolerance &&
               std::abs(a - alpha) <= tolerance;
    }
    bool whiteOpaque() const { return near(255, 255, 255, 255, 3); }
    bool dark() const { return a > 128 && r < 128 && g < 128 && b < 128; }
};

inline std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "rgba(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

// Read-back BGRA rows top first, addressed in tile pixels through the scale of the render.
struct Rendered {
    int width = 0, height = 0;
    float scale = 1;  // target pixels per tile pixel
    std::vector<uint8_t> bgra;

    Pixel at(int x, int y) const {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
        return {bgra[i], bgra[i + 1], bgra[i + 2], bgra[i + 3]};
    }
    Pixel atTile(float x, float y) const {
        return at(std::clamp(int(x * scale), 0, width - 1), std::clamp(int(y * scale), 0, height - 1));
    }
    // Pixels in a tile-pixel box that satisfy a test.
    template <class Test>
    int countIn(float x0, float y0, float x1, float y1, Test test) const {
        int n = 0;
        for (int y = std::max(0, int(y0 * scale)); y < std::min(height, int(y1 * scale)); ++y)
            for (int x = std::max(0, int(x0 * scale)); x < std::min(width, int(x1 * scale)); ++x) n += test(at(x, y)) ? 1 : 0;
        return n;
    }
};

inline std::optional<Rendered> render(const kestrilo::PlotGPUData& data, int width, int height) {
    std::optional<std::vector<uint8_t>> bytes =
        renderPlotOffscreenPixels(data, width, height, GLPlotPipelines::shared());
    if (!bytes) return std::nullopt;
    return Rendered{width, height, data.tileSize.w > 0 ? float(width) / data.tileSize.w : 1.0f, std::move(*bytes)};
}

// PNGs go to the build tree, never the sources.
inline std::filesystem::path screenshotPath(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(SORVANE_TEST_OUTPUT_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    return dir / name;
}

inline bool savePng(const Rendered& image, const std::string& name) {
    // BGRA bytes in memory are QImage's 32-bit ARGB on a little-endian machine.
    const QImage view(image.bgra.data(), image.width, image.height, image.width * 4, QImage::Format_ARGB32);
    return view.save(QString::fromStdString(screenshotPath(name).string()), "PNG");
}

// Two channels on linear axes 0...50000 and one more; events given as rows.
struct WrittenSample {
    kestrilo::testing::TempDir dir;
    std::string fileId;
    std::vector<kestrilo::FCSChannel> chans;
    kestrilo::FlowWorkspace ws;
    kestrilo::FileWs fileWs;

    explicit WrittenSample(const std::vector<std::vector<float>>& events) {
        static std::atomic<int> counter{0};
        fileId = "gpu-sample-" + std::to_string(++counter);
        kestrilo::testing::floatFcs({"FSC-A", "SSC-A", "CD4"}, events).write(dir / "sample.fcs");
        kestrilo::NativeFcsStore::shared().registerFile(fileId, (dir / "sample.fcs").string(), std::nullopt);
        chans = kestrilo::NativeFcsStore::shared().channels(fileId).value_or(std::vector<kestrilo::FCSChannel>{});
        // Channel keys drop their "-A".
        ws.axisTrans = {{"FSC", "linear"}, {"SSC", "linear"}, {"CD4", "linear"}};
        for (const char* key : {"FSC", "SSC", "CD4"}) ws.linParams[key] = {{"min", 0}, {"max", 50000}};
    }

    int64_t total() const { return kestrilo::NativeFcsStore::shared().totalEvents(fileId).value_or(0); }

    kestrilo::PlotItem item(const std::string& graphType, double side = 256) const {
        kestrilo::PlotItem item;
        item.id = "L1";
        item.fileId = fileId;
        item.graphType = graphType;
        item.xChan = 0;
        if (graphType != "hist") item.yChan = 1;
        item.w = side;
        item.h = side;
        item.resolution = 128;
        item.opaqueBg = true;
        return item;
    }

    kestrilo::PlotValue::Dict payload(const kestrilo::PlotItem& item) const {
        return kestrilo::PlotPayloadBuilder::body(item, ws, fileWs, chans, fileId, 0, total(), kestrilo::GateCtx::all());
    }
};

// The whole road of a plot: frame stage through the shared backend and atlas, content from the registry.
inline kestrilo::PlotGPUData gpuData(const kestrilo::PlotValue::Dict& payload, kestrilo::RenderBackend& backend) {
    const kestrilo::PlotGPUData frame = makePlotGPUData(payload, 0);
    return kestrilo::PlotCloudBuilder::buildCloudPayload(payload, frame, &backend, kestrilo::NativeFcsStore::shared()).data;
}

}  // namespace sorvane::gpu_testing
