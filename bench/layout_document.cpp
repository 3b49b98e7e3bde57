// The layout document's costs beside their floors: an undo checkpoint with the first write on a
// large page beside copying its pointers; a drag step beside the same writes into a plain vector;
// and the memory 30 undo steps of a page of images hold beside one copy of the page.
#include "HeapCounter.h"
#include "BenchSmoke.h"
#include "layout_document/LayoutDoc.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace kestrilo;

namespace {

Annotation shape(size_t i) {
    Annotation a;
    a.id = "a" + std::to_string(i + 1);
    a.type = "rect";
    a.x = double(i % 100) * 8, a.y = double(i / 100) * 8, a.w = 6, a.h = 6;
    a.color = "#000000";
    return a;
}

// 10,000 annotations, 20 of them images of `imageBytes` each.
Layout bigPage(size_t count, size_t images, size_t imageBytes) {
    std::vector<Annotation> annots;
    annots.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        Annotation a = shape(i);
        if (i < images) {
            a.type = "image";
            a.dataUrl = "data:image/png;base64," + std::string(imageBytes, 'A');
        }
        annots.push_back(std::move(a));
    }
    Layout page;
    page.setAnnotsv(std::move(annots));
    return page;
}

void BM_PushUndoAndFirstWrite(benchmark::State& state) {
    LayoutDoc doc({bigPage(10'000, 20, 1u << 20)}, 0, 0);
    double x = 0;
    for (auto _ : state) {
        doc.pushUndo();
        doc.writeAnnotAtSlot(std::vector<std::string>{"a5000"}, 4999, "a5000", [&](Annotation& a) { a.x = ++x; });
    }
    state.SetLabel("10,000 annotations, 20 of 1 MB");
}
BENCHMARK(BM_PushUndoAndFirstWrite);

// The floor: copying the page's 10,000 element pointers.
void BM_CopyTenThousandPointers(benchmark::State& state) {
    std::vector<std::shared_ptr<Annotation>> pointers;
    for (size_t i = 0; i < 10'000; ++i) pointers.push_back(std::make_shared<Annotation>(shape(i)));
    for (auto _ : state) {
        std::vector<std::shared_ptr<Annotation>> copy = pointers;
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_CopyTenThousandPointers);

void BM_DragStepOf50(benchmark::State& state) {
    Layout page = bigPage(10'000, 0, 0);
    std::vector<std::string> selection;
    for (size_t i = 0; i < 50; ++i) selection.push_back("a" + std::to_string(i * 200 + 1));
    page.selSet = selection;
    LayoutDoc doc({page}, 0, 0);
    doc.snapshotSelForDrag();
    double dx = 0;
    for (auto _ : state) doc.moveSelectedFromSnapshot(++dx, 1);
}
BENCHMARK(BM_DragStepOf50);

// The floor: the same 50 moves written into a plain vector.
void BM_FiftyWritesIntoAVector(benchmark::State& state) {
    std::vector<Annotation> annots;
    for (size_t i = 0; i < 10'000; ++i) annots.push_back(shape(i));
    std::vector<Annotation> start;
    for (size_t i = 0; i < 50; ++i) start.push_back(annots[i * 200]);
    double dx = 0;
    for (auto _ : state) {
        ++dx;
        for (size_t i = 0; i < 50; ++i) {
            Annotation moved = start[i];
            LayoutDoc::shift(moved, dx, 1);
            annots[i * 200] = std::move(moved);
        }
        benchmark::DoNotOptimize(annots.data());
    }
}
BENCHMARK(BM_FiftyWritesIntoAVector);

// 30 undo steps, each moving one image of a page holding 20 MB of images: the bytes held beside
// the bytes of the page alone (aim at most 1.2).
void BM_ThirtyUndoStepsMemory(benchmark::State& state) {
    for (auto _ : state) {
        const size_t before = bench_heap::live.load();
        auto doc = std::make_unique<LayoutDoc>(std::vector<Layout>{bigPage(200, 20, 1u << 20)}, 0, 0);
        const size_t onePage = bench_heap::live.load() - before;
        bench_heap::resetPeak();
        for (int step = 0; step < 30; ++step) {
            doc->pushUndo();
            const size_t slot = size_t(step % 20);
            const std::string id = "a" + std::to_string(slot + 1);
            doc->writeAnnotAtSlot(std::vector<std::string>{id}, slot, id, [&](Annotation& a) { a.x = step; });
        }
        const size_t held = bench_heap::peak.load() - before;
        state.counters["page_MB"] = double(onePage) / (1 << 20);
        state.counters["held_per_page"] = double(held) / double(onePage);
        doc.reset();
    }
}
BENCHMARK(BM_ThirtyUndoStepsMemory)->Iterations(bench_smoke::iterations(1));

}  // namespace

BENCHMARK_MAIN();
