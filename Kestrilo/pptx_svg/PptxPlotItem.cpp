/*
 * Puts the objects of a layout page on one slide in paint order, and draws the pieces of a plot
 * item. buildSlideContent asks PptxGroupRuns::compute which objects can form a group shape, draws
 * them through the caller's callbacks, and closes a group with the union of its members' bounds;
 * for plot items those come from frameBox. emit places one item's picture and then the native
 * parts. Nothing is kept between calls.
 */
#include "pptx_svg/PptxPlotItem.h"

#include "annotations/AnnotBBoxGeneral.h"
#include "plots/PlotLabels.h"
#include "pptx_svg/PptxPlotParts.h"
#include "render_records/LayoutGroupOpacity.h"
#include "pptx_svg/PptxSlideBuilder.h"
#include "workspace_model/Layout.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace kestrilo {

// A group shape takes one place in the paint order, so a layout group is kept only if all its
// members are adjacent and there are at least two. With A and C in group g, the order A, B, C
// gives three runs of one, each shorter than g's two members, so all come out single; the order A,
// C, B gives a group of A and C, then B.
std::vector<PptxGroupRuns::Entry> PptxGroupRuns::compute(const CowList<PlotItem>& items,
                                                         const CowList<Annotation>& annots) {
    const std::vector<LayoutZOrder::Ref> order = LayoutZOrder::compute(items, annots);
    std::vector<Entry> out;
    if (order.empty()) return out;
    std::unordered_map<std::string, std::string> groupOf;
    for (const PlotItem& item : items)
        if (item.id && item.groupId) groupOf[*item.id] = *item.groupId;
    // Annotations are entered after items, so an id used by both takes the annotation's group.
    for (const Annotation& a : annots)
        if (a.id && a.groupId) groupOf[*a.id] = *a.groupId;
    if (groupOf.empty()) {
        for (const auto& ref : order) out.push_back({std::nullopt, {ref}});
        return out;
    }
    // Counted from the ids, not from the paint order, so a member missing from the order also
    // stops its group from being formed.
    std::unordered_map<std::string, size_t> members;
    for (const auto& [id, gid] : groupOf) ++members[gid];
    std::vector<Entry> runs;  // raw runs: gid and refs
    for (const auto& ref : order) {
        auto it = groupOf.find(ref.id);
        if (it != groupOf.end() && !runs.empty() && runs.back().gid == it->second) {
            runs.back().refs.push_back(ref);
            continue;
        }
        runs.push_back({it != groupOf.end() ? std::optional(it->second) : std::nullopt, {ref}});
    }
    for (Entry& run : runs) {
        if (run.gid && run.refs.size() >= 2 && run.refs.size() == members[*run.gid]) {
            out.push_back(std::move(run));
            continue;
        }
        for (auto& ref : run.refs) out.push_back({std::nullopt, {std::move(ref)}});
    }
    return out;
}

// Without freeAspect the plot area is a centred square. For w 370 and h 260 the room is 300 by
// 200, the side 200 and offX 110, so with default padding the box runs from x + 81 to x + 310 and
// from y + 8 to y + 253. The floor of 10 keeps the area positive for tiny items.
PptxPlotItem::FrameBox PptxPlotItem::frameBox(const PlotItem& item) {
    const double x = item.x.value_or(0), y = item.y.value_or(0);
    const double availW = item.w ? *item.w - 70 : 150, availH = item.h ? *item.h - 60 : 170;
    double areaW, areaH, offX, offY;
    if (item.freeAspect.value_or(false)) {
        areaW = std::max(availW, 10.0);
        areaH = std::max(availH, 10.0);
        offX = 60;
        offY = 8;
    } else {
        const double side = std::max(std::min(availW, availH), 10.0);
        areaW = areaH = side;
        offX = 60 + (availW - side) * 0.5;
        offY = 8 + (availH - side) * 0.5;
    }
    const FramePad pad = item.framePad.value_or(FramePad(29, 0, 0, 45));
    const double pl = pad.left.value_or(29), pt = pad.top.value_or(0), pr = pad.right.value_or(0),
                 pb = pad.bottom.value_or(45);
    return {x + offX - pl, y + offY - pt, x + offX + areaW + pr, y + offY + areaH + pb};
}

bool PptxPlotItem::buildSlideContent(const Layout& layout, PptxSlideBuilder& slide,
                                     const std::function<void(const PlotItem&)>& drawItem,
                                     const std::function<void(const Annotation&)>& drawAnnot,
                                     const std::function<bool()>& isCancelled) {
    // The maps point into layout, so it must stay unchanged while the callbacks run.
    std::unordered_map<std::string, const PlotItem*> itemById;
    std::unordered_map<std::string, const Annotation*> annotById;
    for (const PlotItem& item : layout.items)
        if (item.id) itemById.emplace(*item.id, &item);
    for (const Annotation& a : layout.annots)
        if (a.id) annotById.emplace(*a.id, &a);
    const auto entries = PptxGroupRuns::compute(layout.items, layout.annots);

    // Draws one object; its bounds when it was found.
    auto draw = [&](const LayoutZOrder::Ref& ref) -> std::optional<AnnotBBoxGeneral::Bounds> {
        if (ref.kind == LayoutZOrder::Ref::Kind::item) {
            auto it = itemById.find(ref.id);
            if (it == itemById.end()) return std::nullopt;
            drawItem(*it->second);
            const FrameBox f = frameBox(*it->second);
            return AnnotBBoxGeneral::Bounds{f.l, f.t, f.r, f.b};
        }
        auto it = annotById.find(ref.id);
        if (it == annotById.end()) return std::nullopt;
        // A DrawingML group has no opacity of its own: each member carries its groups' opacity,
        // so members that overlap inside a translucent group darken each other there.
        if (layout.groupOpacity) drawAnnot(LayoutGroupOpacity::flattened(*layout.groupOpacity, *it->second));
        else drawAnnot(*it->second);
        return AnnotBBoxGeneral::compute(*it->second);
    };
    for (const auto& entry : entries) {
        if (isCancelled()) return false;
        if (!entry.gid) {
            draw(entry.refs.front());
            continue;
        }
        std::string outer = slide.beginGroup();
        // The box starts inverted: if no member is found, l stays above r and the group is
        // cancelled below.
        double l = std::numeric_limits<double>::infinity(), t = l, r = -l, b = -l;
        for (const auto& ref : entry.refs) {
            // This leaves the group open, which is why the builder cannot be used after a false
            // result.
            if (isCancelled()) return false;
            if (auto box = draw(ref)) {
                l = std::min(l, box->l);
                t = std::min(t, box->t);
                r = std::max(r, box->r);
                b = std::max(b, box->b);
            }
        }
        if (l <= r && t <= b) slide.endGroup(std::move(outer), {l, t, r, b});
        else slide.cancelGroup(std::move(outer));
    }
    return true;
}

// The picture is added first and the native parts after it. An absent callback skips its step, and
// a missing picture does not hold back the native parts.
void PptxPlotItem::emit(PptxSlideBuilder& slide, double ix, double iy, bool ticksAsText, bool gatesAsShapes,
                        const std::function<std::optional<PlotValue::Dict>()>& body,
                        const std::vector<PlotLabels::Label>& labels,
                        const std::function<std::optional<Raster>(bool, bool)>& rasterize,
                        const std::function<std::string(const std::vector<uint8_t>&)>& addMedia,
                        const std::function<void()>& emitHistVector) {
    std::optional<PlotValue::Dict> payload;
    // body is asked only when a flag needs it; payload must outlive the frame and gates pointers
    // taken from it below.
    if ((ticksAsText || gatesAsShapes) && body) payload = body();
    if (rasterize && addMedia)
        if (auto raster = rasterize(ticksAsText, gatesAsShapes)) {
            const std::string name = addMedia(raster->png);
            slide.addImage(ix + raster->x, iy + raster->y, raster->w, raster->h, 0, name, false, false, std::nullopt);
        }
    if (emitHistVector) emitHistVector();
    PptxPlotLabels::emit(slide, labels, ix, iy);
    if (ticksAsText && payload)
        if (const PlotValue::Dict* frame = plotvalue::dict(*payload, "frame"))
            PptxPlotLabels::emitTicks(slide, *frame, ix, iy, "#333333");
    if (gatesAsShapes && payload)
        if (const PlotValue::List* gates = plotvalue::dictList(*payload, "gates"))
            PptxPlotGates::emit(slide, *gates, ix, iy);
}

}  // namespace kestrilo
