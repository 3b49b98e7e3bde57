// Composition of a page of 2,000 to 40,000 mixed annotations (rectangles, ellipses, bezier shapes
// with gradients, arrows, text) by the annotation store on one thread and on all, in wall time (the
// helpers' work is not on the calling thread's clock), beside a memcpy of the vertex bytes it produces; and the hit model's build and 10,000 pointer queries beside a linear
// scan of the boxes.
#include "annotations/AnnotHitModel.h"
#include "BenchSmoke.h"
#include "annotations/AnnotStore.h"
#include "foundation/Dispatch.h"
#include "render_records/AnnotDrawRecord.h"
#include "workspace_model/Annotation.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace {

using namespace kestrilo;

// The fixed seed gives the same page in every run. Kinds rotate with the index, so any run of five
// neighbours holds one of each and shorter prefixes keep the same mix.
std::vector<Annotation> mixedPage(size_t n) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pos(0, 3000), size(10, 120);
    std::vector<Annotation> page;
    page.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        Annotation a;
        a.id = "a" + std::to_string(i);
        const double x = pos(rng), y = pos(rng), w = size(rng), h = size(rng);
        a.x = x, a.y = y, a.w = w, a.h = h;
        a.color = "#224488";
        a.size = 1.5;
        switch (i % 5) {
            case 0:
                a.type = "rect";
                a.fillColor = "#ffcc00";
                break;
            case 1:
                a.type = "ellipse";
                a.fillColor = "#33aa55";
                a.gloss = Gloss(std::string("#ffffff"), 3.0, 50.0);
                break;
            case 2: {
                a.type = "bezier";
                a.closed = true;
                BezierCmd2 m, c1, c2;
                m.cmd = "M", m.x = x, m.y = y;
                // Two curves make a closed loop. With x and y 100, w 40 and h 20, the first goes
                // from (100, 100) by (140, 90) and (140, 120) to (120, 120), and the second
                // returns by (80, 120) and (80, 100) to the start.
                c1.cmd = "C", c1.x1 = x + w, c1.y1 = y - h / 2, c1.x2 = x + w, c1.y2 = y + h, c1.x = x + w / 2, c1.y = y + h;
                c2.cmd = "C", c2.x1 = x - w / 2, c2.y1 = y + h, c2.x2 = x - w / 2, c2.y2 = y, c2.x = x, c2.y = y;
                a.commands = std::vector<BezierCmd2>{m, c1, c2};
                Gradient g;
                GradientStop s0, s1;
                s0.pos = 0, s0.color = "#ff0000";
                s1.pos = 1, s1.color = "#0000ff";
                g.stops = std::vector<GradientStop>{s0, s1};
                a.fillGradient = g;
                break;
            }
            case 3:
                a.type = "arrow";
                a.x2 = x + w, a.y2 = y + h;
                a.arrowHead = "both";
                break;
            default:
                a.type = "text";
                a.text = "Label " + std::to_string(i);
                break;
        }
        page.push_back(std::move(a));
    }
    return page;
}

// 40,000 records: the compose rows reach past the size where the store starts composing in parallel.
const std::vector<AnnotStoreRecord>& allRecords() {
    // Built on the first call and shared by all rows afterwards, so the larger pages contain the
    // smaller ones.
    static const std::vector<AnnotStoreRecord> records = [] {
        std::vector<AnnotStoreRecord> built = LayoutRender::records(mixedPage(bench_smoke::size(40000, 200)));
        AnnotStore warm(1);  // fonts load on first use; keep that out of the timings
        warm.update(built, {});
        return built;
    }();
    return records;
}

// The page of the floor and hit model rows: the first 10,000.
const std::vector<AnnotStoreRecord>& pageRecords() {
    // A copy of its own, cut to the records that exist: in a smoke run both sizes are 200.
    static const std::vector<AnnotStoreRecord> records(
        allRecords().begin(), allRecords().begin() + std::min<ptrdiff_t>(ptrdiff_t(allRecords().size()), ptrdiff_t(bench_smoke::size(10000, 200))));
    return records;
}

// The first n records of all.
std::vector<AnnotStoreRecord> pagePrefix(int64_t n) {
    // The template argument is spelled out because n and the literal 200 have different types and
    // deduction would fail. The smaller of the two lengths keeps the range inside the records.
    const std::vector<AnnotStoreRecord>& all = allRecords();
    return {all.begin(), all.begin() + std::min<ptrdiff_t>(ptrdiff_t(bench_smoke::size<int64_t>(n, 200)), ptrdiff_t(all.size()))};
}

void composePage(benchmark::State& state, int64_t processors) {
    const std::vector<AnnotStoreRecord> records = pagePrefix(state.range(0));
    size_t vertices = 0;
    for (auto _ : state) {
        // A new store each pass, so no pass finds shapes cached by the one before. Its
        // construction and destruction are part of the measured time.
        AnnotStore store(processors);
        store.update(records, {});
        benchmark::DoNotOptimize(store.count());
        // Reset each pass, so the counter holds the vertices of one page and not their sum over
        // the passes. Records with no cached entry, or with one that is not a CachedShape, add
        // nothing. This count is timed too.
        vertices = 0;
        for (const AnnotStoreRecord& r : records)
            if (const auto* c = store.findCached(r.id))
                if (const auto* s = std::get_if<AnnotStore::CachedShape>(c)) vertices += s->gloss.size() + s->body.size();
    }
    state.counters["vertices"] = double(vertices);
    // One page's vertex bytes times the passes, the same measure as in BM_ComposeMemcpyFloor, so
    // the two rates can be set side by side.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(vertices * sizeof(GeomVertexGPU)));
}

void BM_ComposeOneThread(benchmark::State& state) { composePage(state, 1); }
void BM_ComposeAllThreads(benchmark::State& state) { composePage(state, activeProcessorCount()); }

// The physical floor: copying the vertex bytes the page composes to.
void BM_ComposeMemcpyFloor(benchmark::State& state) {
    // Composed once before the loop; the passes copy only between two buffers of equal size that
    // are already allocated.
    AnnotStore store(1);
    store.update(pageRecords(), {});
    std::vector<std::string> ids;
    for (const AnnotStoreRecord& r : pageRecords()) ids.push_back(r.id);
    const std::vector<GeomVertexGPU> source = store.residentGeometryVertices(ids);
    std::vector<GeomVertexGPU> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size() * sizeof(GeomVertexGPU));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size() * sizeof(GeomVertexGPU)));
}

// Made on the first call by composing the page in a temporary store; the shapes are kept until the
// program ends, for the build, query and scan rows alike.
const std::vector<AnnotHitModel::HitShape>& pageShapes() {
    static const std::vector<AnnotHitModel::HitShape> shapes = [] {
        AnnotStore store(1);
        store.update(pageRecords(), {});
        std::vector<std::string> ids;
        for (const AnnotStoreRecord& r : pageRecords()) ids.push_back(r.id);
        return AnnotHitModel::buildHitShapes(ids, store);
    }();
    return shapes;
}

// A fixed seed gives the model and the linear scan the same points. The braces evaluate left to
// right, so x is drawn before y with every compiler. The range goes past 3000 because boxes placed
// near that edge extend beyond it.
std::vector<std::pair<double, double>> queries() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pos(0, 3100);
    std::vector<std::pair<double, double>> out(10000);
    for (auto& q : out) q = {pos(rng), pos(rng)};
    return out;
}

void BM_HitModelBuild(benchmark::State& state) {
    for (auto _ : state) {
        // A fresh model each pass, so nothing built by an earlier pass is reused.
        AnnotHitModel model;
        model.setShapes(pageShapes());
        benchmark::DoNotOptimize(model.count());
    }
}

void BM_HitModelQueries(benchmark::State& state) {
    AnnotHitModel model;
    model.setShapes(pageShapes());
    const auto qs = queries();
    for (auto _ : state) {
        size_t hits = 0;
        // A query adds 1 when some shape is found and 0 otherwise. The last argument must match
        // the one BM_HitLinearScan gives to hits, or the rows would answer different questions.
        for (const auto& [x, y] : qs) hits += model.hitTest(x, y, 1).has_value();
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(qs.size()));
}

// The peer: each query tests every box (then the shape) from the top down.
void BM_HitLinearScan(benchmark::State& state) {
    const auto& shapes = pageShapes();
    // Worked out before the loop, so the scan is not charged for them; boxes[i] belongs to
    // shapes[i].
    std::vector<AnnotHitModel::Rect> boxes;
    for (const auto& s : shapes) boxes.push_back(AnnotHitModel::shapeBBox(s));
    const auto qs = queries();
    for (auto _ : state) {
        size_t hits = 0;
        // The index is tested before it is lowered: three shapes are tried as 2, 1, 0, and with no
        // shapes the body never runs, so the unsigned index is not used after wrapping.
        for (const auto& [x, y] : qs)
            for (size_t i = shapes.size(); i-- > 0;)
                if (AnnotHitModel::hits(shapes[i], boxes[i], x, y, 1)) {
                    ++hits;
                    // Stopping at the first hit counts a query once at most, as hitTest does.
                    break;
                }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(qs.size()));
}

}  // namespace

// Each Arg reaches pagePrefix through range(0). In a smoke run all four give the same 200 records.
BENCHMARK(BM_ComposeOneThread)->Arg(2000)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComposeAllThreads)->Arg(2000)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComposeMemcpyFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitModelBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HitModelQueries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HitLinearScan)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
