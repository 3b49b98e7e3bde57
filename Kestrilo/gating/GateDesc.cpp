/*
 * Turns a loosely typed dictionary into a GateDesc. The small helpers answer a missing or mistyped
 * entry with null or an empty optional, so parse can put a default in its place and go on. The
 * plain numbers, the transforms and gateRes are read first, because the last two blocks derive the
 * ellipse raster, the pixel functions and the polygon copies from them.
 */
#include "gating/GateDesc.h"

#include "gating/FjChanDef.h"
#include "plot_axes/NumDict.h"

#include <cmath>

namespace kestrilo {

namespace {

const PlotValue* member(const PlotValue::Dict& map, std::string_view key) { return plotvalue::get(map, key); }

std::optional<double> numberOf(const PlotValue* v) { return v ? v->number() : std::nullopt; }

const std::string* textOf(const PlotValue* v) { return v ? v->asString() : nullptr; }

// Truncated toward zero; -1 when the number has no 64-bit integer.
int64_t channelOf(const PlotValue* v, int64_t fallback) {
    // Text or a missing entry takes the fallback, while a number out of range gives -1 whatever
    // the fallback is. -0.9 truncates to channel 0.
    const auto n = numberOf(v);
    if (!n) return fallback;
    const double t = std::trunc(*n);
    // NaN fails the comparisons and so returns -1 as well. The test has to come before the cast,
    // which is undefined for a value that int64_t cannot hold.
    if (!(t > -9223372036854775808.0 && t < 9223372036854775808.0)) return -1;
    return int64_t(t);
}

std::optional<PlotTransform> transformOf(const PlotValue* v) {
    const PlotValue::Dict* map = v ? v->asDict() : nullptr;
    // No dictionary means no transform, but a dictionary without a usable kind or range still goes
    // to make, with "linear" and 262144.
    if (!map) return std::nullopt;
    const std::string* kind = textOf(member(*map, "kind"));
    const auto range = numberOf(member(*map, "range"));
    return PlotTransform::make(kind ? *kind : std::string("linear"), MetalDensityCompute::numDict(member(*map, "params")),
                               range.value_or(262144.0));
}

std::optional<FjChanDef> chanDefOf(const PlotValue* v) { return FjChanDef::fromDict(v ? v->asDict() : nullptr); }

}  // namespace

GateDesc GateDesc::parse(const Dict& dict) {
    GateDesc d;
    if (const std::string* t = textOf(member(dict, "type"))) d.type = *t;
    d.xChan = channelOf(member(dict, "xChan"), 0);
    d.yChan = channelOf(member(dict, "yChan"), -1);
    if (const std::string* t = textOf(member(dict, "id"))) d.id = *t;
    if (const std::string* t = textOf(member(dict, "parentId"))) d.parentId = *t;

    // Stands in for missing geometry, so the reads below need no null check and fall back to their
    // defaults.
    static const PlotValue::Dict kNoGeometry;
    const PlotValue::Dict* geomDict = plotvalue::dict(dict, "geom");
    const PlotValue::Dict& g = geomDict ? *geomDict : kNoGeometry;
    auto num = [&](const char* key, double fallback) { return numberOf(member(g, key)).value_or(fallback); };
    d.x0 = num("x0", 0);
    d.x1 = num("x1", 0);
    d.y0 = num("y0", 0);
    d.y1 = num("y1", 0);
    d.cx = num("cx", 0);
    d.cy = num("cy", 0);
    d.rx = num("rx", 1);
    d.ry = num("ry", 1);
    d.angle = num("angle", 0);
    if (const std::string* t = textOf(member(g, "space"))) d.space = *t;
    d.c = num("c", 0);
    const std::string* side = textOf(member(g, "side"));
    // A missing or non-text side counts as high; any text other than "hi" counts as low.
    d.sideHi = !side || *side == "hi";

    if (const PlotValue::List* polyValue = plotvalue::list(g, "poly")) {
        // Only a list whose every element is a list counts as a polygon.
        const PlotValue::List& items = *polyValue;
        bool allLists = true;
        for (const PlotValue& item : items) allLists = allLists && item.asList();
        if (allLists) {
            d.poly.reserve(items.size());
            for (const PlotValue& item : items) {
                const PlotValue::List& xy = *item.asList();
                // A missing or non-numeric coordinate becomes 0 and the vertex is kept, so the
                // vertex count and order match the input.
                d.poly.push_back({numberOf(xy.size() > 0 ? &xy[0] : nullptr).value_or(0.0),
                                  numberOf(xy.size() > 1 ? &xy[1] : nullptr).value_or(0.0)});
            }
        }
    }

    d.xTrans = transformOf(member(dict, "xTrans"));
    d.yTrans = transformOf(member(dict, "yTrans"));
    d.gateRes = num("gateRes", 0);

    const bool onGrid = d.gateRes > 0;  // false for NaN
    if (d.type == "ellipse" && onGrid) {
        // All seven entries and a successful raster are needed before anything is stored, so
        // ellRaster, fjChanX and fjChanY are assigned together or not at all.
        const auto chCx = numberOf(member(g, "chCx")), chCy = numberOf(member(g, "chCy"));
        const auto chRx = numberOf(member(g, "chRx")), chRy = numberOf(member(g, "chRy"));
        const auto chAngle = numberOf(member(g, "chAngle"));
        const auto scaleX = chanDefOf(member(g, "gateChX")), scaleY = chanDefOf(member(g, "gateChY"));
        if (chCx && chCy && chRx && chRy && chAngle && scaleX && scaleY) {
            if (auto raster = FjEllipseRaster::make(*chCx, *chCy, *chRx, *chRy, *chAngle, d.gateRes)) {
                d.ellRaster = std::make_shared<const FjEllipseRaster>(std::move(*raster));
                d.fjChanX = scaleX->toPixel(d.gateRes);
                d.fjChanY = scaleY->toPixel(d.gateRes);
            }
        }
    }

    if ((d.type == "poly" || d.type == "freehand") && !d.poly.empty()) {
        // Pixels take precedence: with both scales polyChan is filled and polyDisp stays empty,
        // even if both transforms exist. With one scale or none, the transforms are tried instead.
        const auto scaleX = onGrid ? chanDefOf(member(g, "gateChX")) : std::nullopt;
        const auto scaleY = onGrid ? chanDefOf(member(g, "gateChY")) : std::nullopt;
        if (scaleX && scaleY) {
            // Vertices take their pixels as events do, by the scale's own rule.
            d.fjChanX = scaleX->toPixel(d.gateRes);
            d.fjChanY = scaleY->toPixel(d.gateRes);
            d.polyChan.reserve(d.poly.size());
            // Calls the two functions assigned just above, so that order must stay.
            for (const Vertex& v : d.poly) d.polyChan.push_back({d.fjChanX(v[0]), d.fjChanY(v[1])});
        } else if (d.xTrans && d.yTrans) {
            d.polyDisp.reserve(d.poly.size());
            for (const Vertex& v : d.poly) d.polyDisp.push_back({d.xTrans->toDisp(v[0]), d.yTrans->toDisp(v[1])});
        }
    }
    return d;
}

}  // namespace kestrilo
