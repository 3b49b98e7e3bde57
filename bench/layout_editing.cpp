// One mouse move of a group resize over 250 members (plot items and annotations of every kind the
// rules treat differently), beside its floor: the same two model writes with a trivial change.
#include "layout_document/LayoutDoc.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace kestrilo;

namespace {

// The labels of both benchmarks spell these counts out as text, so change them together. 200
// annotations over five kinds gives 40 of each.
constexpr int kItems = 50, kAnnots = 200;

// Lays members out 20 to a row, 30 apart, and picks the kind from i % 5. Member 47 lands at x =
// 100 + 7 * 30 = 310, y = 100 + 2 * 30 = 160 and is a text.
Annotation member(int i) {
    Annotation a;
    a.id = "a" + std::to_string(i + 1);
    a.groupId = "G1";
    a.size = 1;
    a.color = "#000000";
    const double x = 100 + (i % 20) * 30, y = 100 + (i / 20) * 30;
    switch (i % 5) {
    case 0:
        a.type = "rect", a.x = x, a.y = y, a.w = 20, a.h = 20;
        // Rectangles have i = 0, 5, 10 and so on, so every second one is rotated.
        if (i % 10 == 0) a.rotation = 30;
        break;
    case 1:
        a.type = "line", a.x = x, a.y = y, a.x2 = x + 20, a.y2 = y + 10;
        break;
    case 2:
        a.type = "text", a.x = x, a.y = y, a.w = 40, a.text = "CD4", a.size = 12;
        break;
    case 3:
        a.type = "polygon", a.closed = true;
        a.points = std::vector<std::vector<double>>{{x, y}, {x + 20, y}, {x + 10, y + 20}};
        break;
    default: {
        a.type = "bezier";
        std::vector<BezierCmd2> cmds(4);
        const double xs[] = {x, x + 10, x + 20, x + 10}, ys[] = {y, y - 5, y + 10, y + 20};
        // One "M" followed by three "L" commands. Member 4 runs (220,100), (230,95), (240,110),
        // (230,120).
        for (int k = 0; k < 4; ++k) cmds[k].cmd = k == 0 ? "M" : "L", cmds[k].x = xs[k], cmds[k].y = ys[k];
        a.commands = std::move(cmds);
    }
    }
    return a;
}

// Plot items and annotations share the group id "G1", which is what the resize benchmark passes to
// select them.
LayoutDoc groupPage() {
    Layout page;
    std::vector<PlotItem> items;
    for (int i = 0; i < kItems; ++i) {
        PlotItem p;
        p.id = "L" + std::to_string(i + 1);
        p.groupId = "G1";
        p.x = 100 + i * 10, p.y = 800, p.w = 220, p.h = 230;
        items.push_back(std::move(p));
    }
    std::vector<Annotation> annots;
    for (int i = 0; i < kAnnots; ++i) annots.push_back(member(i));
    page.setItemsv(std::move(items));
    page.setAnnotsv(std::move(annots));
    return LayoutDoc({std::move(page)}, 0, 0);
}

void BM_GroupResizeMove(benchmark::State& state) {
    LayoutDoc doc = groupPage();
    // Has to come before the box is read: the next line dereferences groupResizeBox without
    // checking it.
    doc.beginGroupResize("G1");
    const LayoutDoc::GroupResizeDragBox box = *doc.groupResizeBox;
    const double startX = box.bx + box.bw - 6, startY = box.by + box.bh - 6;
    double step = 0;
    for (auto _ : state) {
        // Runs 1 to 200, then returns to 0, which keeps the pointer within 200 by 100 of its start
        // however many iterations run. Each position is computed from the fixed start, not from
        // the previous move.
        step = step >= 200 ? 0 : step + 1;
        doc.applyGroupResize(1, 1, startX + step, startY + step / 2, startX, startY, false);
    }
    state.SetLabel("250 members: 50 plot items, 200 annotations");
}
BENCHMARK(BM_GroupResizeMove);

// The floor: the two model writes of one move (items, then annotations), each member touched.
void BM_TwoModelWritesOfTheMembers(benchmark::State& state) {
    LayoutDoc doc = groupPage();
    std::vector<LayoutDoc::SlotId> items, annots;
    std::vector<std::string> ids;
    // Each entry pairs a slot index with the id groupPage gave that slot: slot 0 with "L1", slot
    // 49 with "L50".
    for (int i = 0; i < kItems; ++i) items.emplace_back(i, "L" + std::to_string(i + 1));
    for (int i = 0; i < kAnnots; ++i) {
        annots.emplace_back(i, "a" + std::to_string(i + 1));
        ids.push_back(annots.back().second);
    }
    double x = 0;
    for (auto _ : state) {
        // Changes on every pass, so no write repeats the value already stored.
        x += 1;
        doc.writeItemsAtSlots(items, [&](PlotItem& p) { p.w = x; });
        doc.writeAnnotsAtSlots(ids, annots, [&](Annotation& a) { a.opacity = x; });
    }
    state.SetLabel("the same 50 + 200 slots");
}
BENCHMARK(BM_TwoModelWritesOfTheMembers);

}  // namespace

BENCHMARK_MAIN();
