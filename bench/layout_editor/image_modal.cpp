// One slider step of the image tone window on a 12 Mpx image (4000 × 3000, a photo-like PNG): the
// preview decodes the snapshot, adjusts it, encodes it as PNG, writes it to the page and draws the
// page, beside ImageAdjust's tone adjustment alone on the same pixels, and the PNG decode and encode
// alone. Needs a display: run under xvfb-run by hand. Under KESTRILO_BENCH_SMOKE the image is 40 × 30.
#include "../BenchMain.h"
#include "../BenchSmoke.h"
#include "../WindowBench.h"
#include "foundation/Dispatch.h"
#include "image/ImageAdjust.h"
#include "image/ImageDataURL.h"
#include "layout_document/LayoutDoc.h"
#include "controls/SliderFieldSync.h"
#include "panels/AdjustModals.h"
#include "page/LayoutCanvas.h"
#include "layout_editor/LayoutEditOverlay.h"
#include "layout_editor/LayoutView.h"
#include "session/SorvaneApp.h"
#include "shell/Application.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

using namespace sorvane;

const int64_t kW = bench_smoke::size<int64_t>(4000, 40), kH = bench_smoke::size<int64_t>(3000, 30);

// Smooth shading with noise, so the PNG compresses as a photograph does, not as a flat colour.
const kestrilo::RGBAPixels& photo() {
    static const kestrilo::RGBAPixels p = [] {
        kestrilo::RGBAPixels out;
        out.width = kW, out.height = kH;
        out.bytes.resize(size_t(kW * kH * 4));
        std::mt19937 random(7);
        for (int64_t y = 0; y < kH; ++y)
            for (int64_t x = 0; x < kW; ++x) {
                uint8_t* q = &out.bytes[size_t((y * kW + x) * 4)];
                const int n = int(random() % 24);
                q[0] = uint8_t(std::clamp(int(120 + 100 * std::sin(x * 0.003)) + n, 0, 255));
                q[1] = uint8_t(std::clamp(int(110 + 90 * std::cos(y * 0.004)) + n, 0, 255));
                q[2] = uint8_t(std::clamp(int((x + y) * 255 / (kW + kH)) + n, 0, 255));
                q[3] = 255;
            }
        return out;
    }();
    return p;
}

const std::string& photoURL() {
    static const std::string url = *kestrilo::pngDataURL(photo().bytes, kW, kH);
    return url;
}

void settle() {
    for (int i = 0; i < 3; ++i) {
        kestrilo::runMainQueueUntilIdle(300.0);
        QApplication::processEvents();
    }
}

void ImageModalToneSliderStep12Mpx(benchmark::State& state) {
    auto session = kestrilo::SorvaneApp::create();
    auto view = std::make_unique<LayoutView>(session);
    view->resize(1400, 1000);
    view->show();
    settle();
    kestrilo::LayoutDoc& d = view->doc();
    kestrilo::Annotation a;
    a.type = "image";
    a.x = 40, a.y = 40, a.w = 400, a.h = 300;
    a.dataUrl = kestrilo::SharedText(photoURL());
    a.editImage().imgPxW = double(kW), a.editImage().imgPxH = double(kH);
    d.pushUndo();
    d.setSel(d.addAnnot(a, false), std::nullopt);
    view->fullRefresh();
    settle();
    ImageRepairModal* modal = ImageRepairModal::present("imageTone", view.get());
    if (!modal) {
        state.SkipWithError("the tone window did not open");
        return;
    }
    double low = 100;
    for (auto _ : state) {
        modal->lowSync->apply(low, true);  // decode, adjust, encode, write, refresh
        view->canvas()->repaint();
        low = low == 100 ? 101 : 100;
    }
    state.counters["previews"] = double(modal->previews);
    modal->finish(false);
    settle();
}
BENCHMARK(ImageModalToneSliderStep12Mpx)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::iterations(5));

void ImageAdjustToneAlone12Mpx(benchmark::State& state) {
    std::vector<uint8_t> pixels = photo().bytes;
    for (auto _ : state) {
        state.PauseTiming();
        pixels = photo().bytes;
        state.ResumeTiming();
        kestrilo::ImageAdjust::toneAdjust(pixels, 100, 1000);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(ImageAdjustToneAlone12Mpx)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::iterations(5));

void PngDecodeAlone12Mpx(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kestrilo::decodeImageDataURL(photoURL()));
}
BENCHMARK(PngDecodeAlone12Mpx)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::iterations(5));

void PngEncodeAlone12Mpx(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kestrilo::pngDataURL(photo().bytes, kW, kH));
}
BENCHMARK(PngEncodeAlone12Mpx)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::iterations(5));

}  // namespace

int main(int argc, char** argv) {
    prepareOpenGL();
    auto* application = new QApplication(argc, argv);
    prepareApplication(*application);
    kestrilo::LayoutDoc::installAsSessionDocument();
    return bench_main::runBenchmarks(argc, argv);
}
