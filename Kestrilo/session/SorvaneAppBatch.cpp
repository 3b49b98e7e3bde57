// The template batch layout: the plots of the active page repeated for every sample of a group on a
// new page, each copy on its own sample's population and channels, matched by name.
#include "session/SorvaneApp.h"

#include "plots/BatchTemplateLayout.h"

#include <algorithm>

namespace kestrilo {
namespace {

// Margins between a plot item's edges and its plot frame, and the pad of a missing side.
constexpr double kMarginLeft = 60, kMarginTop = 8, kMarginRight = 10, kMarginBottom = 52;
constexpr double kPadLeft = 29, kPadTop = 0, kPadRight = 0, kPadBottom = 45;
// kGap separates the boxes inside one cell as well as neighbouring cells; kFirstCell is how far
// the first cell stands from the page's left and top edges.
constexpr double kGap = 5, kFirstCell = 8;

// The edges are those of the plot frame grown by its pad, in page coordinates, so they can lie
// inside or outside the item's own rectangle. The pad is kept because each copy is later given the
// same one.
struct TemplateBox {
    PlotItem tmpl;
    FramePad pad;
    double L = 0, T = 0, R = 0, B = 0;
};

// The sides are optional, so a side set to 0 counts as given; only a pad with no side set at all
// is passed over.
bool hasAnySide(const FramePad& pad) { return pad.left || pad.top || pad.right || pad.bottom; }

// Pad precedence is the template's own pad, then the auto-fit pad stored under its id, then the
// defaults. For a 170 by 182 item at 0,0 with default pads and no free aspect, the inner area is
// 100 by 122, the frame is a square of 100 at 60,19, and the box runs from 31,19 to 160,164.
TemplateBox boxFor(const PlotItem& tmpl, const std::unordered_map<std::string, FramePad>& autoFitPads) {
    TemplateBox box{tmpl, FramePad(kPadLeft, kPadTop, kPadRight, kPadBottom)};
    if (tmpl.framePad && hasAnySide(*tmpl.framePad)) {
        box.pad = *tmpl.framePad;
    } else if (tmpl.id) {
        if (auto found = autoFitPads.find(*tmpl.id); found != autoFitPads.end()) box.pad = found->second;
    }
    // The fallbacks 150 and 170 are a 220 by 230 item less its margins, the same size
    // createBatchReport assumes for a tile without one.
    const double iw = tmpl.w ? *tmpl.w - kMarginLeft - kMarginRight : 150;
    const double ih = tmpl.h ? *tmpl.h - kMarginTop - kMarginBottom : 170;
    double fx = kMarginLeft, fy = kMarginTop, fw = std::max(iw, 10.0), fh = std::max(ih, 10.0);
    if (!tmpl.freeAspect.value_or(false)) {
        // The square takes the shorter inner side and is centred along the longer one. The floor
        // of 10 keeps a tiny item from giving an empty or negative frame.
        const double side = std::max(std::min(iw, ih), 10.0);
        fx = kMarginLeft + (iw - side) / 2;
        fy = kMarginTop + (ih - side) / 2;
        fw = fh = side;
    }
    const double px = tmpl.x.value_or(0), py = tmpl.y.value_or(0);
    // A pad that sets only some sides takes the default for each of the others.
    box.L = px + fx - box.pad.left.value_or(kPadLeft);
    box.T = py + fy - box.pad.top.value_or(kPadTop);
    box.R = px + fx + fw + box.pad.right.value_or(kPadRight);
    box.B = py + fy + fh + box.pad.bottom.value_or(kPadBottom);
    return box;
}

// A cofactor kept only when it says something: true, a number other than zero, a text, a list or a map.
JSONValue cofactorOr1000(const SharedOptional<JSONValue>& cof) {
    // A missing cofactor, false, 0, an empty text and null all become 1000. A list or map is kept
    // even when it is empty.
    if (!cof) return JSONValue(1000);
    switch (cof->kind()) {
    case JSONValue::Kind::Bool:
        if (cof->asBool().value_or(false)) return *cof;
        break;
    case JSONValue::Kind::Number:
        if (cof->asDouble().value_or(0) != 0) return *cof;
        break;
    case JSONValue::Kind::String:
        if (!cof->asString()->empty()) return *cof;
        break;
    case JSONValue::Kind::Array:
    case JSONValue::Kind::Object:
        return *cof;
    case JSONValue::Kind::Null:
        break;
    }
    return JSONValue(1000);
}

// The channel of `from` at `index` found by its $PnN among the channels of `to`: none when `to`
// has no channel of that name. An index the template's sample cannot name is kept as it is.
std::optional<std::optional<int64_t>> channelIn(const std::optional<int64_t>& index, const std::vector<FCSChannel>* from,
                                                const std::vector<FCSChannel>& to) {
    // The two levels differ: an engaged result holding nothing means the template has no channel
    // on this axis, which is fine, while nullopt means the sample lacks the channel and the caller
    // skips the copy. The explicit inner type here is what keeps them apart.
    if (!index) return std::optional<int64_t>();
    if (!from || *index < 0 || *index >= int64_t(from->size())) return std::optional<int64_t>(index);
    const std::string& name = (*from)[size_t(*index)].n;
    // Names are compared exactly, and the first channel wins when a name is repeated.
    for (size_t i = 0; i < to.size(); ++i)
        if (to[i].n == name) return std::optional<int64_t>(int64_t(i));
    return std::nullopt;
}

}  // namespace

// Returns how many copies were placed. `count` is the number of samples per line, at least 1;
// "across" fills rows, and any other `orient` fills columns.
int64_t SorvaneApp::createBatchReport(int64_t groupIndex, const std::string& orient, int64_t count,
                                      const std::unordered_map<std::string, FramePad>& autoFitPads) {
    // 1. The samples.
    std::vector<std::string> samples;
    const Group* group = nullptr;
    // An index outside the list picks the nearest group. The empty check has to come first, since
    // clamp needs an upper bound no lower than 0; without groups all samples are used.
    if (!groups_.empty()) group = &groups_[size_t(std::clamp<int64_t>(groupIndex, 0, int64_t(groups_.size()) - 1))];
    if (!group || group->all) {
        samples = order_;
    } else {
        // A group can still list samples that are gone, because removeFile does not touch the
        // groups.
        for (const std::string& id : group->fileIds)
            if (files_.contains(id)) samples.push_back(id);
    }
    samples = sortedFileIds(samples);
    if (samples.empty()) return 0;

    // 2 and 3. The templates: the selected plots of the page, else all of them, else one default plot.
    SessionLayoutDoc& doc = layoutDoc();
    const Layout& page = *doc.layouts()[size_t(doc.activeLayout())];
    const std::vector<std::string>& selection = page.selSetv();
    std::vector<PlotItem> templates;
    // Templates keep the page's order, not the order of selection. They are copied by value, so
    // adding the new page below cannot disturb them.
    for (const PlotItem& item : page.itemsv())
        if (item.id && std::find(selection.begin(), selection.end(), *item.id) != selection.end()) templates.push_back(item);
    if (templates.empty()) templates.assign(page.itemsv().begin(), page.itemsv().end());
    if (templates.empty()) {
        const std::string reference = selTreeFileId && files_.contains(*selTreeFileId) ? *selTreeFileId : samples.front();
        if (!files_.contains(reference)) return 0;
        // The selected population's id belongs to the selected sample, so it is dropped when
        // another sample stands in as the reference.
        const std::optional<std::string> pop = selTreeFileId == reference ? selTreePopId : std::nullopt;
        const AxisResolution axes = resolveAxesForPop(reference, pop);
        PlotItem fallback;
        fallback.statNumOnly.reset();
        fallback.fileId = reference;
        if (pop) fallback.popId = *pop;
        fallback.xChan = axes.x;
        fallback.yChan = axes.y;
        fallback.graphType = axes.type.empty() ? "pseudo" : axes.type;
        fallback.x = 0, fallback.y = 0, fallback.w = 170, fallback.h = 182;
        templates.push_back(std::move(fallback));
    }

    // 4 and 5. The boxes and their arrangement.
    std::vector<TemplateBox> boxes;
    std::vector<LayoutRect> frames, tiles;
    for (const PlotItem& tmpl : templates) {
        boxes.push_back(boxFor(tmpl, autoFitPads));
        const TemplateBox& b = boxes.back();
        // Two rectangles per template go into the plan: the padded frame from boxFor and the
        // item's own tile. The plan's cell, origin and shifts then apply equally to all samples.
        frames.push_back({b.L, b.T, b.R - b.L, b.B - b.T});
        tiles.push_back({tmpl.x.value_or(0), tmpl.y.value_or(0), tmpl.w.value_or(220), tmpl.h.value_or(230)});
    }
    const BatchTemplateLayout::Plan plan = BatchTemplateLayout::plan(frames, tiles, kGap);
    const double pitchX = plan.cell.width + kGap, pitchY = plan.cell.height + kGap;

    // 6. The new page, named for the first template's population.
    std::string name = "All";
    // The name stays "All" when the first template has no population or its gate cannot be found;
    // a gate without a name gives "pop".
    const PlotItem& first = templates.front();
    if (first.fileId && first.popId) {
        if (const FileRef sample = file(*first.fileId)) {
            if (const auto gate = sample->gates.find(*first.popId); gate != sample->gates.end())
                name = gate->second.name.value_or("pop");
        }
    }
    doc.appendNamedLayout("Batch: " + name);

    // 7 to 9. One copy of every template with a sample, per sample.
    const int64_t perLine = std::max<int64_t>(count, 1);
    int64_t placed = 0;
    for (size_t k = 0; k < samples.size(); ++k) {
        const int64_t kk = int64_t(k);
        // With 3 per line, sample 5 (counted from 0) lands in row 1, column 2 when going across,
        // and in row 2, column 1 otherwise.
        const int64_t rowIndex = orient == "across" ? kk / perLine : kk % perLine;
        const int64_t columnIndex = orient == "across" ? kk % perLine : kk / perLine;
        const double offX = kFirstCell + double(columnIndex) * pitchX, offY = kFirstCell + double(rowIndex) * pitchY;
        const FileRef target = file(samples[k]);
        for (size_t i = 0; i < boxes.size(); ++i) {
            const PlotItem& tmpl = boxes[i].tmpl;
            if (!tmpl.fileId) continue;
            const FileRef source = file(*tmpl.fileId);
            const std::vector<FCSChannel>* sourceChannels = source ? &source->channels : nullptr;
            const std::vector<FCSChannel> noChannels;
            const std::optional<std::optional<int64_t>> x = channelIn(tmpl.xChan, sourceChannels, target ? target->channels : noChannels);
            const std::optional<std::optional<int64_t>> y = channelIn(tmpl.yChan, sourceChannels, target ? target->channels : noChannels);
            // A sample without the template's channels shows no copy of it, as it holds no copy of
            // a gate on channels it lacks.
            if (source && target && (!x || !y)) continue;
            // A template the plan gives no shift for stays where it was relative to the others.
            const LayoutVector shift = i < plan.shifts.size() ? plan.shifts[i] : LayoutVector{};
            PlotItem copy;
            copy.statNumOnly = tmpl.statNumOnly;
            copy.fileId = samples[k];
            // Gate ids belong to one sample, so the population is looked up by name in the target.
            // Without a match the copy has no population rather than another sample's id.
            if (tmpl.popId && source && target)
                if (std::optional<std::string> pop = matchPopByName(*tmpl.fileId, std::string(*tmpl.popId), samples[k]))
                    copy.popId = *pop;
            // Subtracting the plan's origin moves the arrangement to the cell's corner: with offX
            // 8, a template at 200, shift 0 and origin 150, the copy is at 58.
            copy.x = offX + tmpl.x.value_or(0) + shift.dx - plan.origin.x;
            copy.y = offY + tmpl.y.value_or(0) + shift.dy - plan.origin.y;
            // x is empty here only when the target sample could not be found; the template's index
            // is then kept.
            copy.xChan = x ? *x : tmpl.xChan;
            copy.yChan = y ? *y : tmpl.yChan;
            // Settings are carried over one by one and the id is left out. A new PlotItem setting
            // has to be added to this list, or batch copies will fall back to its default.
            copy.graphType = tmpl.graphType;
            copy.resolution = tmpl.resolution;
            copy.w = tmpl.w, copy.h = tmpl.h;
            copy.series = tmpl.series;
            copy.axisFont = tmpl.axisFont, copy.statFont = tmpl.statFont, copy.fnameFont = tmpl.fnameFont;
            copy.gateStyle = tmpl.gateStyle;
            copy.margins = tmpl.margins;
            copy.lp = tmpl.lp;
            copy.histHeightScale = tmpl.histHeightScale, copy.histNorm = tmpl.histNorm;
            copy.histSmooth = tmpl.histSmooth, copy.histSmoothAmount = tmpl.histSmoothAmount;
            copy.normalizeByCount = tmpl.normalizeByCount;
            copy.colorGamma = tmpl.colorGamma, copy.colorMode = tmpl.colorMode;
            copy.mfiAxis = tmpl.mfiAxis;
            copy.showMFI = tmpl.showMFI, copy.showGeoMean = tmpl.showGeoMean, copy.showMedianStat = tmpl.showMedianStat;
            copy.showMode = tmpl.showMode, copy.showPct = tmpl.showPct, copy.showGateNames = tmpl.showGateNames;
            copy.shortenFname = tmpl.shortenFname;
            copy.axisLabel_x = tmpl.axisLabel_x, copy.axisLabel_y = tmpl.axisLabel_y;
            copy.freeAspect = tmpl.freeAspect;
            copy.xCof = cofactorOr1000(tmpl.xCof);
            copy.yCof = cofactorOr1000(tmpl.yCof);
            copy.layoutDpi = tmpl.layoutDpi && *tmpl.layoutDpi != 0 ? *tmpl.layoutDpi : 96.0;
            // The copy gets the pad its box was measured with, even an auto-fit one, so its frame
            // agrees with the spacing the plan worked out.
            copy.framePad = boxes[i].pad;
            doc.addPlotItemNoUndo(std::move(copy));
            ++placed;
        }
    }
    // 10.
    if (onLayoutChanged) onLayoutChanged();
    // This can be 0 although the new page was added, when each copy was skipped for lack of a
    // sample or channels.
    return placed;
}

}  // namespace kestrilo
