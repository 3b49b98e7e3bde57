// Frames of a layout band of 1,000 and 4,000 mixed annotations (shapes, gradient fills, lines and
// arrows, text with and without halos, images) at 1920 × 1080 with the annotation sample count, drawn
// by the annotation renderer into a canvas attachment set as the layout canvas does, beside a frame
// that only clears: steady frames copy the band's kept layer (or blend it, over content the renderer
// is told nothing about), scrolling ones draw the list. The
// first frame is beside Cairo drawing the same page into an image surface on one thread. Then the
// frame after one annotation changed: the store's update, the resident update (buffers made are
// counted: the aim is the changed chunk's one), the new list and the frame. Each
// frame waits for the GPU (glFinish); "x_clear" is a frame's time over the clear-only frame's.
// Needs a display: run under xvfb-run by hand.
#include "../BenchMain.h"
#include "../WindowBench.h"
#include "annotations/AnnotStore.h"
#include "gpu/AnnotCanvasTarget.h"
#include "gpu/AnnotRenderer.h"
#include "gpu/GpuDevice.h"
#include "gpu/GLPlotPipelines.h"
#include "image/RGBADataURL.h"
#include "render_records/AnnotDrawRecord.h"
#include "workspace_model/Annotation.h"

#include <QApplication>
#include <QOpenGLFunctions_4_3_Core>
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>

namespace {

using namespace kestrilo;
using namespace sorvane;

constexpr int kWidth = 1920, kHeight = 1080;

Annotation mixed(int i) {
    Annotation a;
    a.id = "a" + std::to_string(i);
    const double x = 20 + (i % 50) * 37.0, y = 20 + ((i / 50) % 40) * 26.0 + (i / 2000) * 7.0;
    a.x = x, a.y = y, a.w = 30, a.h = 20;
    a.color = "#203040";
    a.size = 1;
    switch (i % 10) {
    case 0: case 1: a.type = "rect"; a.fillColor = "#e04020"; break;
    case 2: a.type = "ellipse"; a.fillColor = "#20a040"; break;
    case 3: a.type = "line"; a.x2 = x + 30, a.y2 = y + 18; break;
    case 4: a.type = "arrow"; a.x2 = x + 30, a.y2 = y + 10; break;
    case 5:
        a.type = "polygon", a.closed = true, a.fillColor = "#4060c0";
        a.points = std::vector<std::vector<double>>{{x, y}, {x + 30, y + 4}, {x + 12, y + 8}, {x + 26, y + 20}, {x + 2, y + 16}};
        break;
    case 6: {
        a.type = "rect";
        Gradient g;
        g.stops = std::vector<GradientStop>(2);
        (*g.stops)[0].color = "#ffffff", (*g.stops)[1].color = "#1565c0", (*g.stops)[1].pos = 1;
        a.fillGradient = g;
        break;
    }
    case 7: a.type = "text"; a.text = "Label " + std::to_string(i); a.size = 9; a.color = "#000000"; break;
    case 8:
        a.type = "text", a.text = "CD4+ " + std::to_string(i), a.size = 9, a.color = "#ffffff";
        a.gloss = Gloss(std::string("#000000"), 1.5, 0.5);
        break;
    default: {
        a.type = "image";
        std::vector<uint8_t> px(16 * 8 * 4);
        for (size_t k = 0; k < px.size(); ++k) px[k] = uint8_t(k * 7 + i);
        a.dataUrl = SharedText(SorPDFImport::imageDataURL(px, 16, 8));
        break;
    }
    }
    return a;
}

struct Band {
    AnnotStore store{0};
    std::vector<std::string> order;
    std::vector<Annotation> annotations;
    AnnotRenderer renderer;

    explicit Band(int64_t count) {
        std::vector<AnnotStoreRecord> records;
        for (int i = 0; i < count; ++i) {
            annotations.push_back(mixed(i));
            order.push_back(*annotations.back().id);
            if (auto r = LayoutRender::record(annotations.back())) records.push_back(*r);
        }
        store.update(records, {});
    }
    // The editor's road from the store to the installed list.
    void show() {
        for (const Annotation& a : annotations)
            if (a.type == "image" && !renderer.textures().count(*a.id))
                renderer.makeImageTexture(*a.id, a.dataUrl->str(), 1);
        std::set<std::string> textures, geometry, items, glyphs;
        std::vector<DrawItem> drawn = renderer.updateResidentBuffers(store.composeResident(order, 1024, 65536), store,
                                                                     textures, geometry, items, glyphs, "", 1);
        for (const Annotation& a : annotations)
            if (a.type == "image") textures.insert(*a.id);
        renderer.pruneResidentGeometry({geometry.begin(), geometry.end()});
        renderer.pruneResidentDrawItems({items.begin(), items.end()});
        renderer.pruneResidentGlyphBuffers({glyphs.begin(), glyphs.end()});
        renderer.setDisplayList(std::move(drawn), textures, {float(kWidth), float(kHeight)}, {0, 0});
    }
};

struct Canvas {
    GL* gl = nullptr;
    AnnotCanvasTarget target;
    explicit Canvas(GL& g) : gl(&g) { target.ensure(g, kWidth, kHeight, annotMSAASampleCount()); }
    void begin() {
        target.bind();
        gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl->glClearColor(1, 1, 1, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
    // Beneath the band is only the clear, the same every frame, as the paper under a page's first band.
    void draw(AnnotRenderer& renderer, float scrolledBy = 0, std::optional<uint64_t> beneath = 1) {
        renderer.drawFrame(*gl, AnnotTransform::forRegion(scrolledBy, 0, kWidth, kHeight), target.samples() > 1, beneath);
    }
    void end() { gl->glFinish(); }
    double clearOnlyMs() {
        for (int i = 0; i < 3; ++i) begin(), end();
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i) begin(), end();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / 20;
    }
};

template <class Frame>
void run(benchmark::State& state, Frame&& frame, Canvas& canvas) {
    const double clearMs = canvas.clearOnlyMs();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) frame();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    state.counters["x_clear"] = ms / double(state.iterations()) / clearMs;
    state.counters["samples"] = canvas.target.samples();
}

// Makes the device context current for a benchmark; false (and the benchmark skipped) without a device.
bool openScope(benchmark::State& state, std::optional<DeviceContextScope>& scope) {
    if (GLPlotPipelines::shared().device) scope.emplace(*GLPlotPipelines::shared().device);
    if (scope && scope->ok()) return true;
    state.SkipWithError("no OpenGL device");
    return false;
}

void BM_AnnotFrame_ClearOnly(benchmark::State& state) {
    std::optional<DeviceContextScope> scope;
    if (!openScope(state, scope)) return;
    Canvas canvas(scope->gl());
    run(state, [&] { canvas.begin(), canvas.end(); }, canvas);
}

// Frames of the shown band: steady ones repeat the frame before; scrolling ones move a pixel each
// frame, so none repeats the one before and each draws the list. Over content the renderer is told
// nothing about, a steady frame blends its kept layer; over a known beneath it copies it.
void bandFrames(benchmark::State& state, bool scrolling, std::optional<uint64_t> beneath) {
    std::optional<DeviceContextScope> scope;
    if (!openScope(state, scope)) return;
    Canvas canvas(scope->gl());
    Band band(state.range(0));
    band.show();
    // Uploads happen in the first frame and the kept layer is drawn in the second, outside the timing.
    for (int i = 0; i < 2; ++i) canvas.begin(), canvas.draw(band.renderer, 0, beneath), canvas.end();
    state.counters["items"] = double(band.renderer.displayList().size());
    state.counters["geom_vertices"] = double(band.store.residentGeometryVertices(band.order).size());
    int64_t frames = 0;
    run(state, [&] {
        canvas.begin(), canvas.draw(band.renderer, scrolling ? float(++frames & 1) : 0, beneath), canvas.end();
    }, canvas);
    // 0: drawn, 1: the layer blended, 2: the layer copied.
    state.counters["kept_layer"] = band.renderer.lastFrameCopiedKeptLayer ? 2 : band.renderer.lastFrameFromKeptLayer ? 1 : 0;
}

void BM_AnnotFrame_Mixed(benchmark::State& state) { bandFrames(state, false, 1); }
void BM_AnnotFrame_MixedOverUnknown(benchmark::State& state) { bandFrames(state, false, std::nullopt); }
void BM_AnnotFrame_MixedScrolling(benchmark::State& state) { bandFrames(state, true, 1); }

// Scrolling frames of the band with each row of 50 shapes a translucent group: each drawn into a layer
// of its row's bounds and laid in at 50 %; against BM_AnnotFrame_MixedScrolling, the layers' cost.
void BM_AnnotFrame_MixedScrollingInLayers(benchmark::State& state) {
    std::optional<DeviceContextScope> scope;
    if (!openScope(state, scope)) return;
    Canvas canvas(scope->gl());
    Band band(state.range(0));
    band.show();
    std::vector<DrawItem> layered;
    std::set<std::string> textures, geometry, items, glyphs;
    for (size_t row = 0; row < band.order.size(); row += 50) {
        const std::vector<std::string> ids(band.order.begin() + ptrdiff_t(row),
                                           band.order.begin() + ptrdiff_t(std::min(row + 50, band.order.size())));
        std::vector<DrawItem> drawn = band.renderer.updateResidentBuffers(band.store.composeResident(ids, 1024, 65536), band.store,
                                                                          textures, geometry, items, glyphs, "", 1);
        layered.push_back(DrawLayerOpen{0.5f, std::nullopt});
        std::move(drawn.begin(), drawn.end(), std::back_inserter(layered));
        layered.push_back(DrawLayerClose{});
    }
    for (const Annotation& a : band.annotations)
        if (a.type == "image") textures.insert(*a.id);
    state.counters["layers"] = double((band.order.size() + 49) / 50);
    band.renderer.setDisplayList(std::move(layered), textures, {float(kWidth), float(kHeight)}, {0, 0});
    for (int i = 0; i < 2; ++i) canvas.begin(), canvas.draw(band.renderer, float(i & 1)), canvas.end();
    int64_t frames = 0;
    run(state, [&] { canvas.begin(), canvas.draw(band.renderer, float(++frames & 1)), canvas.end(); }, canvas);
    state.counters["layers_drawn"] = double(band.renderer.lastEncoderCounts.layers);
}

// The first frame of the band: composition into a new renderer's buffers, uploads and the frame.
void BM_AnnotFirstFrame_Mixed(benchmark::State& state) {
    std::optional<DeviceContextScope> scope;
    if (!openScope(state, scope)) return;
    Canvas canvas(scope->gl());
    Band band(state.range(0));
    int64_t buffers = 0, listItems = 0;
    AnnotEncoderCounts counts;
    run(state, [&] {
        AnnotRenderer fresh;
        std::set<std::string> textures, geometry, items, glyphs;
        for (const Annotation& a : band.annotations)
            if (a.type == "image") fresh.makeImageTexture(*a.id, a.dataUrl->str(), 1), textures.insert(*a.id);
        std::vector<DrawItem> drawn = fresh.updateResidentBuffers(band.store.composeResident(band.order, 1024, 65536),
                                                                  band.store, textures, geometry, items, glyphs, "", 1);
        fresh.setDisplayList(std::move(drawn), textures, {float(kWidth), float(kHeight)}, {0, 0});
        canvas.begin(), canvas.draw(fresh), canvas.end();
        buffers = fresh.buffersMade();
        listItems = int64_t(fresh.displayList().size());
        counts = fresh.lastEncoderCounts;
    }, canvas);
    state.counters["buffers_made"] = double(buffers);
    state.counters["items"] = double(listItems);
    // What the frame issued to GL: draws (and those joined into the one before), programs, textures
    // and inline vertex uploads.
    state.counters["draws"] = double(counts.draws);
    state.counters["joined"] = double(counts.joined);
    state.counters["programs"] = double(counts.pipelines);
    state.counters["textures"] = double(counts.textures);
    state.counters["inline"] = double(counts.inlineUploads);
}

// The peer of the first frame: Cairo drawing the same annotations into a 1920 × 1080 image surface
// on one thread, from the annotations themselves (images from their pixels, text in the toy API).
void cairoColor(cairo_t* cr, const std::string& hex) {
    const unsigned v = unsigned(std::stoul(hex.substr(1), nullptr, 16));
    cairo_set_source_rgb(cr, ((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0);
}

void cairoPage(cairo_t* cr, const std::vector<Annotation>& annotations, const std::vector<std::vector<uint8_t>>& pixels) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    size_t image = 0;
    for (const Annotation& a : annotations) {
        const double x = *a.x, y = *a.y, w = *a.w, h = *a.h;
        cairo_set_line_width(cr, *a.size * 4 / 3);
        auto fillThenStroke = [&] {
            if (a.fillGradient) {
                cairo_pattern_t* g = cairo_pattern_create_linear(x, y, x + w, y);
                cairo_pattern_add_color_stop_rgb(g, 0, 1, 1, 1);
                cairo_pattern_add_color_stop_rgb(g, 1, 0x15 / 255.0, 0x65 / 255.0, 0xc0 / 255.0);
                cairo_set_source(cr, g);
                cairo_fill_preserve(cr);
                cairo_pattern_destroy(g);
            } else {
                cairoColor(cr, *a.fillColor);
                cairo_fill_preserve(cr);
            }
            cairoColor(cr, *a.color);
            cairo_stroke(cr);
        };
        if (a.type == "rect") {
            cairo_rectangle(cr, x, y, w, h);
            fillThenStroke();
        } else if (a.type == "ellipse") {
            cairo_save(cr);
            cairo_translate(cr, x + w / 2, y + h / 2);
            cairo_scale(cr, w / 2, h / 2);
            cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
            cairo_restore(cr);
            fillThenStroke();
        } else if (a.type == "polygon") {
            for (const auto& p : *a.points) cairo_line_to(cr, p[0], p[1]);
            cairo_close_path(cr);
            fillThenStroke();
        } else if (a.type == "line" || a.type == "arrow") {
            cairoColor(cr, *a.color);
            cairo_move_to(cr, x, y);
            cairo_line_to(cr, *a.x2, *a.y2);
            cairo_stroke(cr);
            if (a.type == "arrow") {
                const double angle = std::atan2(*a.y2 - y, *a.x2 - x), s = 6;
                cairo_move_to(cr, *a.x2, *a.y2);
                cairo_line_to(cr, *a.x2 - s * std::cos(angle - 0.4), *a.y2 - s * std::sin(angle - 0.4));
                cairo_line_to(cr, *a.x2 - s * std::cos(angle + 0.4), *a.y2 - s * std::sin(angle + 0.4));
                cairo_close_path(cr);
                cairo_fill(cr);
            }
        } else if (a.type == "text") {
            cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
            cairo_set_font_size(cr, *a.size * 4 / 3);
            cairo_move_to(cr, x, y + *a.size);
            if (a.gloss) {
                cairo_text_path(cr, a.text->c_str());
                cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
                cairo_set_line_width(cr, 3);
                cairo_stroke_preserve(cr);
                cairoColor(cr, *a.color);
                cairo_fill(cr);
            } else {
                cairoColor(cr, *a.color);
                cairo_show_text(cr, a.text->c_str());
            }
        } else if (a.type == "image") {
            const std::vector<uint8_t>& px = pixels[image++];
            cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 8);
            unsigned char* data = cairo_image_surface_get_data(s);
            const int stride = cairo_image_surface_get_stride(s);
            for (int row = 0; row < 8; ++row)
                for (int col = 0; col < 16; ++col) {
                    const uint8_t* p = &px[size_t(row * 16 + col) * 4];
                    const unsigned alpha = p[3];
                    auto pre = [&](uint8_t c) { return uint32_t((c * alpha + 127) / 255); };
                    reinterpret_cast<uint32_t*>(data + row * stride)[col] =
                        (alpha << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
                }
            cairo_surface_mark_dirty(s);
            cairo_save(cr);
            cairo_translate(cr, x, y);
            cairo_scale(cr, w / 16, h / 8);
            cairo_set_source_surface(cr, s, 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
            cairo_surface_destroy(s);
        }
    }
}

void BM_CairoFrame_Mixed(benchmark::State& state) {
    std::vector<Annotation> annotations;
    std::vector<std::vector<uint8_t>> pixels;
    for (int i = 0; i < state.range(0); ++i) {
        annotations.push_back(mixed(i));
        if (annotations.back().type == "image") {
            std::vector<uint8_t> px(16 * 8 * 4);
            for (size_t k = 0; k < px.size(); ++k) px[k] = uint8_t(k * 7 + i);
            pixels.push_back(std::move(px));
        }
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(surface);
        cairoPage(cr, annotations, pixels);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    cairo_surface_destroy(surface);
}

// One rectangle moves each frame: the store's update, the resident update, the list and the frame.
void BM_AnnotFrame_AfterOneEdit(benchmark::State& state) {
    std::optional<DeviceContextScope> scope;
    if (!openScope(state, scope)) return;
    Canvas canvas(scope->gl());
    Band band(state.range(0));
    band.show();
    canvas.begin(), canvas.draw(band.renderer), canvas.end();
    const int64_t before = band.renderer.buffersMade();
    int64_t frames = 0;
    run(state, [&] {
        Annotation& moved = band.annotations[500];
        moved.x = *moved.x + ((frames & 1) ? -3 : 3);
        band.store.update({*LayoutRender::record(moved)}, {});
        band.show();
        canvas.begin(), canvas.draw(band.renderer), canvas.end();
        ++frames;
    }, canvas);
    state.counters["buffers_per_edit"] = double(band.renderer.buffersMade() - before) / double(std::max<int64_t>(frames, 1));
}

BENCHMARK(BM_AnnotFrame_ClearOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnnotFrame_Mixed)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnnotFrame_MixedOverUnknown)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnnotFrame_MixedScrolling)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnnotFrame_MixedScrollingInLayers)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnnotFirstFrame_Mixed)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CairoFrame_Mixed)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnnotFrame_AfterOneEdit)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    prepareOpenGL();
    QApplication app(argc, argv);
    window_bench::printGlDevice(", " + std::to_string(annotMSAASampleCount()) + " samples");
    return bench_main::runBenchmarks(argc, argv);
}
