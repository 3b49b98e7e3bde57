/*
 * Turns PDF shadings and patterns into what the importer can draw: gradients with RGB stops, one
 * average colour for a tiling pattern, or the pattern's cells painted tile by tile. A shading is
 * dispatched on its type, its function is sampled into component values, and these become RGB
 * through the resolved colour space or, failing that, a guess from the component count. Tiling
 * patterns instead run their content stream through the interpreter, either into a scratch state
 * whose objects are averaged or into the live state, which is lent to each cell and then restored.
 * Results are empty or false when the input cannot be used.
 */
#include "pdf_import/PDFShadings.h"

#include "foundation/Unicode.h"
#include "pdf_import/ContentInterpreter.h"
#include "pdf_import/PDFFunction4.h"
#include "pdf_import/PDFFunctions.h"
#include "pdf_import/SorPDFColorSpace.h"
#include "render_records/ColorMath.h"
#include "workspace_model/JSONValue.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrilo {

namespace {

// NaN needs its own test, because std::clamp would hand it back unchanged.
double unitOrZero(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }

// The value comes back unresolved, so an indirect reference still has to go through doc.resolve.
// The result refers into the dictionary and must not outlive it.
const PDFObj& entry(const PDFObj::Dict& d, std::string_view key) {
    auto it = d.find(key);
    return it == d.end() ? PDFObj::nullObject() : it->second;
}

// What is needed to colour one shading's samples, worked out once before sampling. The space is
// null when the shading names none, and then the count alone decides how the numbers are read.
struct Colouring {
    SorPDFColorSpace::ResolvedPtr space;
    int64_t fallbackCount = 3;
};

Colouring colouring(const PDFDocument2& doc, const PDFObj::Dict& shading, const PDFObj::Dict& colorSpaces) {
    Colouring c;
    const PDFObj& cs = entry(shading, "ColorSpace");
    if (!cs.isNull()) c.space = SorPDFColorSpace::resolve(doc, cs, colorSpaces, 0);
    c.fallbackCount = shadingComponentCount(doc, shading);
    return c;
}

// The resolved space is tried first; without one, or when it yields no colour for these outputs,
// the components are read as grey, RGB or CMYK by their number.
RGBAColor stopColour(const PDFDocument2& doc, const Colouring& c, const std::vector<double>& outputs) {
    if (c.space) {
        if (std::optional<RGBAColor> rgb = SorPDFColorSpace::toRGB(doc, *c.space, outputs)) return *rgb;
    }
    return fallbackRGB(outputs, c.fallbackCount);
}

// Evaluates a shading function at one parameter. An array stands for one colour split over several
// functions, so its outputs are joined in order: three functions of one output each make one
// vector of three components.
std::optional<std::vector<double>> sample(const PDFDocument2& doc, const PDFObj& function, double t) {
    const PDFObj f = doc.resolve(function);
    if (f.isArray()) {
        std::vector<double> out;
        for (const PDFObj& e : f.array()) {
            if (std::optional<std::vector<double>> o = evaluateFunction(doc, e, t)) out.insert(out.end(), o->begin(), o->end());
        }
        if (out.empty()) return std::nullopt;
        return out;
    }
    return evaluateFunction(doc, f, t);
}

PDFAffine affineOf(const std::array<double, 6>& m) { return {m[0], m[1], m[2], m[3], m[4], m[5]}; }

}  // namespace

// Estimates the number of colour components from the space's name or the head of its array,
// without resolving the space itself. Forms it does not know count as 3, so the result suits the
// fallback colour and is no proof of the real space.
int64_t shadingComponentCount(const PDFDocument2& doc, const PDFObj::Dict& shading) {
    if (shading.empty()) return 3;
    const PDFObj cs = doc.resolve(entry(shading, "ColorSpace"));
    if (cs.isNull()) return 3;
    if (cs.isName()) {
        if (cs.name().find("CMYK") != std::string::npos) return 4;
        if (cs.name().find("Gray") != std::string::npos) return 1;
        return 3;
    }
    if (cs.isArray() && !cs.array().empty()) {
        const PDFObj head = doc.resolve(cs.array()[0]);
        const auto& a = cs.array();
        if (head.isName("ICCBased") && a.size() > 1 && doc.resolve(a[1]).dictValue()) {
            const PDFObj n = doc.resolve(doc.resolve(a[1])["N"]);
            // An ICC profile's stream dictionary states its component count as N; a missing or
            // unusable N reads as RGB.
            if (n.isNumber()) return n.intValue().value_or(3);
            return 3;
        }
        if (head.isName("CalGray") || head.isName("Separation")) return 1;
        if (head.isName("CalRGB") || head.isName("Lab")) return 3;
        if (head.isName("DeviceN") && a.size() > 1 && doc.resolve(a[1]).isArray()) {
            return static_cast<int64_t>(doc.resolve(a[1]).array().size());
        }
    }
    return 3;
}

// Reads raw components as a device colour, clamping each to 0..1. More than three, by count or by
// actual length, are taken as CMYK: {0, 1, 1, 0} gives r = 1 * 1, g = 0, b = 0, which is red.
RGBAColor fallbackRGB(const std::vector<double>& c0, int64_t count) {
    std::vector<double> c = c0;
    if (count > 3 || c.size() > 3) {
        // Pads to four so that the reads below stay in range; components past the fourth are kept
        // but not used.
        c.resize(std::max<size_t>(c.size(), 4), 0);
        const double cc = unitOrZero(c[0]), m = unitOrZero(c[1]), y = unitOrZero(c[2]), k = unitOrZero(c[3]);
        return {(1 - cc) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k), 1};
    }
    if (count == 1) {
        if (c.empty()) return {0, 0, 0, 1};
        return {unitOrZero(c[0]), unitOrZero(c[0]), unitOrZero(c[0]), 1};
    }
    // One value is spread as grey even when the count promised more, instead of becoming a shade
    // of red.
    if (c.size() == 1) return {unitOrZero(c[0]), unitOrZero(c[0]), unitOrZero(c[0]), 1};
    c.resize(3, 0);
    return {unitOrZero(c[0]), unitOrZero(c[1]), unitOrZero(c[2]), 1};
}

// Lists the parameters at which a stitching function (type 3) changes from one piece to the next,
// both ends included. Other function types give none, which tells importShading to sample evenly
// instead. Of an array of functions only the first is looked at.
std::optional<std::vector<double>> stitchingBreakpoints(const PDFDocument2& doc, const PDFObj& function0, double t0,
                                                        double t1) {
    PDFObj f = doc.resolve(function0);
    if (f.isArray()) {
        if (f.array().empty()) return std::nullopt;
        f = doc.resolve(f.array().front());
    }
    const PDFObj::Dict* d = f.dictValue();
    if (!d || doc.resolve(f["FunctionType"]).intValue() != 3) return std::nullopt;
    const PDFObj fns = doc.resolve(f["Functions"]);
    if (!fns.isArray() || fns.array().empty()) return std::nullopt;
    const std::vector<double> bounds = numberArray(*d, "Bounds", doc).value_or(std::vector<double>{});
    // k pieces have k - 1 inner bounds, so three functions need exactly two. The list may be empty
    // here for a single function, which leaves just the two domain ends.
    if (bounds.size() != fns.array().size() - 1) return std::nullopt;
    const std::vector<double> domain = numberArray(*d, "Domain", doc).value_or(std::vector<double>{});
    const double d0 = domain.size() >= 2 ? domain[0] : 0, d1 = domain.size() >= 2 ? domain[1] : 1;
    std::vector<double> list{d0};
    list.insert(list.end(), bounds.begin(), bounds.end());
    list.push_back(d1);
    if (d0 == t0 && d1 == t1) return list;
    if (!(d0 < d1)) return std::nullopt;
    for (double& v : list) v = t0 + (t1 - t0) * (v - d0) / (d1 - d0);
    return list;
}

// Drops stops that linear interpolation between their neighbours reproduces within the tolerance,
// measured as distance in RGB; alpha is not compared. The first and last stops stay. Greys 0, 0.5,
// 1 at positions 0, 0.5, 1 lose the middle one, since its distance from the line is 0.
std::vector<ImportedGradient::Stop> simplifyStops(const std::vector<ImportedGradient::Stop>& stops, double tolerance) {
    if (stops.size() < 3) return stops;
    // Iterative Ramer-Douglas-Peucker: a stack of spans, the kept flags marked as spans split.
    std::vector<bool> keep(stops.size(), false);
    keep.front() = keep.back() = true;
    std::vector<std::pair<size_t, size_t>> spans{{0, stops.size() - 1}};
    while (!spans.empty()) {
        const auto [a, b] = spans.back();
        spans.pop_back();
        // Neighbouring stops have nothing between them to test.
        if (b <= a + 1) continue;
        const ImportedGradient::Stop& F = stops[a];
        const ImportedGradient::Stop& L = stops[b];
        double best = -1;
        size_t k = a;
        for (size_t i = a + 1; i < b; ++i) {
            const double span = L.pos - F.pos;
            // Two ends at the same position would divide by zero; the stops between them are then
            // compared with the first end's colour.
            const double u = span > 0 ? (stops[i].pos - F.pos) / span : 0;
            const double dr = stops[i].color.r - (F.color.r + u * (L.color.r - F.color.r));
            const double dg = stops[i].color.g - (F.color.g + u * (L.color.g - F.color.g));
            const double db = stops[i].color.b - (F.color.b + u * (L.color.b - F.color.b));
            const double dist = std::sqrt(dr * dr + dg * dg + db * db);
            if (dist > best) {
                best = dist;
                k = i;
            }
        }
        // Written negated so that a span in which no distance beat the starting -1, as with NaN
        // colours, is left alone too.
        if (!(best > tolerance)) continue;
        keep[k] = true;
        // The kept stop ends one half and starts the other. Both halves are shorter than the span
        // they came from, so the stack empties, and their order does not matter because only flags
        // are set.
        spans.push_back({k, b});
        spans.push_back({a, k});
    }
    std::vector<ImportedGradient::Stop> out;
    for (size_t i = 0; i < stops.size(); ++i) {
        if (keep[i]) out.push_back(stops[i]);
    }
    return out;
}

// Reduces a function of two inputs to a linear gradient along its domain's diagonal. Thirteen
// samples run from (x0, y0) to (x1, y1), so colour changes across that diagonal are lost.
std::optional<ImportedGradient> importFunctionShading(const PDFDocument2& doc, const PDFObj::Dict& shading,
                                                      const PDFAffine& m, const PDFObj::Dict& colorSpaces) {
    const PDFObj& function = entry(shading, "Function");
    if (function.isNull()) return std::nullopt;
    const Colouring c = colouring(doc, shading, colorSpaces);
    // The domain is x0, x1, y0, y1, the unit square when absent; a shorter array is refused
    // because all four are read below.
    const std::vector<double> D = numberArray(shading, "Domain", doc).value_or(std::vector<double>{0, 1, 0, 1});
    if (D.size() < 4) return std::nullopt;
    const PDFAffine matrix = matrixValue(shading, "Matrix", doc) ? affineOf(*matrixValue(shading, "Matrix", doc)) : PDFAffine{};
    const PDFObj f = doc.resolve(function);
    std::optional<std::string> program;
    int64_t outputs = 0;
    // Only a type 4 calculator stream is run here with both x and y; other functions leave the
    // program empty and are evaluated below with t alone.
    if (f.dictValue() && doc.resolve(f["FunctionType"]).intValue() == 4 && f.isStream()) {
        const std::optional<std::vector<double>> range = numberArray(*f.dictValue(), "Range", doc);
        if (range && range->size() >= 2) {
            if (std::optional<std::vector<uint8_t>> bytes = doc.decodeStream(f)) {
                program = Unicode::decodeUtf8Lossy(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
                // Range holds a minimum and a maximum for each output, so six numbers mean three
                // outputs.
                outputs = static_cast<int64_t>(range->size() / 2);
            }
        }
    }
    ImportedGradient g;
    for (int i = 0; i <= 12; ++i) {
        const double t = i / 12.0;
        const double x = D[0] + t * (D[1] - D[0]), y = D[2] + t * (D[3] - D[2]);
        std::optional<std::vector<double>> out;
        if (program) {
            const double in[2] = {x, y};
            out = PDFFunction4::run(*program, in, outputs);
        }
        // Also catches a program that fails at this one point, so a single bad sample need not
        // cost its stop.
        if (!out) out = evaluateFunctions(doc, function, t);
        if (out) g.stops.push_back({t, stopColour(doc, c, *out)});
    }
    // Samples without a result were skipped, and a gradient needs at least two that worked.
    if (g.stops.size() < 2) return std::nullopt;
    const PDFAffine full = PDFAffine::concat(matrix, m);
    g.kind = ImportedGradient::Kind::linear;
    // The domain's corners pass through the shading's own Matrix as well as the caller's m,
    // matching the diagonal that was sampled.
    g.p0 = full.apply({D[0], D[2]});
    g.p1 = full.apply({D[1], D[3]});
    return g;
}

// Stands in for a mesh with one flat colour, since the patch data is not read. The colour is
// Background if given, else the function at 0.5; a mesh with neither gives none.
std::optional<ImportedGradient> importMeshShading(const PDFDocument2& doc, const PDFObj::Dict& shading,
                                                  const PDFAffine& m, const PDFObj::Dict& colorSpaces) {
    const Colouring c = colouring(doc, shading, colorSpaces);
    RGBAColor colour;
    const std::optional<std::vector<double>> bg = numberArray(shading, "Background", doc);
    if (bg && !bg->empty()) {
        colour = stopColour(doc, c, *bg);
    } else {
        const PDFObj& function = entry(shading, "Function");
        if (function.isNull()) return std::nullopt;
        const std::optional<std::vector<double>> out = evaluateFunctions(doc, function, 0.5);
        if (!out) return std::nullopt;
        colour = stopColour(doc, c, *out);
    }
    const std::vector<double> B = numberArray(shading, "BBox", doc).value_or(std::vector<double>{0, 0, 1, 1});
    ImportedGradient g;
    g.kind = ImportedGradient::Kind::linear;
    g.p0 = B.size() >= 2 ? m.apply({B[0], B[1]}) : m.apply({0, 0});
    g.p1 = B.size() >= 4 ? m.apply({B[2], B[3]}) : m.apply({1, 1});
    // Both stops have the same colour, so the axis taken from BBox does not alter how the fill
    // looks.
    g.stops = {{0, colour}, {1, colour}};
    return g;
}

// Entry point for a shading dictionary; m carries its coordinates into the target space. Types 1
// and 4 to 7 go to their own importers, 2 (axial) and 3 (radial) are handled here, and others give
// none. Uniform sampling takes 33 even steps; otherwise stops sit at the function's own
// breakpoints where it has them.
std::optional<ImportedGradient> importShading(const PDFDocument2& doc, const PDFObj::Dict& shading, const PDFAffine& m,
                                              const PDFObj::Dict& colorSpaces, bool uniformSampling) {
    if (shading.empty()) return std::nullopt;
    const PDFObj typeObj = doc.resolve(entry(shading, "ShadingType"));
    if (!typeObj.isNumber() || !typeObj.intValue()) return std::nullopt;
    const int64_t type = *typeObj.intValue();
    if (type == 1) return importFunctionShading(doc, shading, m, colorSpaces);
    if (type >= 4 && type <= 7) return importMeshShading(doc, shading, m, colorSpaces);
    if (type != 2 && type != 3) return std::nullopt;
    const Colouring c = colouring(doc, shading, colorSpaces);
    const std::optional<std::vector<double>> domain = numberArray(shading, "Domain", doc);
    const double t0 = domain && domain->size() >= 2 ? (*domain)[0] : 0;
    const double t1 = domain && domain->size() >= 2 ? (*domain)[1] : 1;
    const PDFObj& function = entry(shading, "Function");
    const std::optional<std::vector<double>> coords = numberArray(shading, "Coords", doc);
    if (function.isNull() || !coords) return std::nullopt;
    ImportedGradient g;
    // Takes the function's parameter and the stop's place in 0..1 separately: with a domain of 2
    // to 6, t = 4 belongs at 0.5. A parameter without a result adds no stop.
    const auto addStop = [&](double t, double pos) {
        if (std::optional<std::vector<double>> out = sample(doc, function, t)) g.stops.push_back({pos, stopColour(doc, c, *out)});
    };
    if (uniformSampling) {
        for (int i = 0; i <= 32; ++i) addStop(t0 + (t1 - t0) * i / 32.0, i / 32.0);
    } else {
        if (std::optional<std::vector<double>> breaks = stitchingBreakpoints(doc, function, t0, t1)) {
            for (double t : *breaks) addStop(t, t0 < t1 ? (t - t0) / (t1 - t0) : 0);
        }
        // Reached when the function has no usable breakpoints or too few of them gave a colour.
        // The partial stops are cleared first, or they would mix with the 49 even samples, which
        // are then thinned.
        if (g.stops.size() < 2) {
            g.stops.clear();
            for (int i = 0; i <= 48; ++i) addStop(t0 + (t1 - t0) * i / 48.0, i / 48.0);
            g.stops = simplifyStops(g.stops, 0.035);
        }
    }
    if (g.stops.size() < 2) return std::nullopt;
    std::vector<double> C = *coords;
    // Axial coordinates are x0, y0, x1, y1 and radial ones x0, y0, r0, x1, y1, r1; padding to six
    // lets either be read in range.
    C.resize(std::max<size_t>(C.size(), 6), 0);
    if (type == 2) {
        g.kind = ImportedGradient::Kind::linear;
        g.p0 = m.apply({C[0], C[1]});
        g.p1 = m.apply({C[2], C[3]});
    } else {
        g.kind = ImportedGradient::Kind::radial;
        g.p0 = m.apply({C[0], C[1]});
        g.p1 = m.apply({C[3], C[4]});
        // A radius is one number and cannot follow a stretch, so it takes the mean length of the
        // two transformed unit vectors: scaling by 2 and 4 gives 3.
        const double s = (std::hypot(m.a, m.b) + std::hypot(m.c, m.d)) / 2;
        g.r0 = C[2] * s;
        g.r1 = C[5] * s;
    }
    return g;
}

// Looks up a named shading pattern (PatternType 2) and imports its shading. Only the pattern's
// Matrix is applied, not a current transform, so the gradient comes out in the space that Matrix
// maps to.
std::optional<ImportedGradient> shadingPatternGradient(const PDFDocument2& doc, const std::string& name,
                                                       const PDFObj::Dict& patterns, const PDFObj::Dict& colorSpaces) {
    auto it = patterns.find(name);
    if (it == patterns.end()) return std::nullopt;
    const PDFObj p = doc.resolve(it->second);
    if (!p.dictValue() || p.dictValue()->empty()) return std::nullopt;
    if (doc.resolve(p["PatternType"]).intValue() != 2) return std::nullopt;
    const std::optional<std::array<double, 6>> mv = matrixValue(*p.dictValue(), "Matrix", doc);
    const PDFObj shading = doc.resolve(p["Shading"]);
    if (!shading.dictValue()) return std::nullopt;
    return importShading(doc, *shading.dictValue(), mv ? affineOf(*mv) : PDFAffine{}, colorSpaces, false);
}

// Boils a coloured or uncoloured tiling pattern down to one opaque colour. The cell is run once
// into a state of its own, the colours of the objects it made are averaged by area, and the part
// left bare is counted as white.
std::optional<RGBAColor> importPattern(const PDFDocument2& doc, const std::string& name, const PDFObj::Dict& patterns,
                                       int depth, const PDFRect& pageBox, ContentSink& sink) {
    if (depth > kMaxPatternDepth) return std::nullopt;
    auto it = patterns.find(name);
    if (it == patterns.end()) return std::nullopt;
    const PDFObj p = doc.resolve(it->second);
    if (!p.isStream() || p.dictValue()->empty() || doc.resolve(p["PatternType"]).intValue() != 1) return std::nullopt;
    const std::optional<std::vector<uint8_t>> content = doc.decodeStream(p);
    if (!content || content->empty()) return std::nullopt;
    const PDFObj bboxObj = doc.resolve(p["BBox"]);
    if (!bboxObj.isArray()) return std::nullopt;
    std::vector<double> B;
    for (const PDFObj& e : bboxObj.array()) {
        const PDFObj n = doc.resolve(e);
        if (n.isNumber()) B.push_back(n.number());
    }
    if (B.size() != 4) return std::nullopt;
    const double bw = std::abs(B[2] - B[0]), bh = std::abs(B[3] - B[1]);
    const PDFObj xsObj = doc.resolve(p["XStep"]), ysObj = doc.resolve(p["YStep"]);
    const double xs = xsObj.isNumber() ? xsObj.number() : bw, ys = ysObj.isNumber() ? ysObj.number() : bh;
    // A step wider than the box leaves a gap that must count as bare: a box 4 wide with XStep 10
    // gives 10. A step narrower than the box does not shrink it.
    const double cw = xs != 0 ? std::max(bw, std::abs(xs)) : bw;
    const double ch = ys != 0 ? std::max(bh, std::abs(ys)) : bh;
    if (!(cw > 0) || !(ch > 0)) return std::nullopt;
    // A separate state collects the cell's objects in its own annots, so they can be measured
    // without joining the page's.
    VecState cell(pageBox, 0);
    const PDFObj res = doc.resolve(p["Resources"]);
    const auto sub = [&](std::string_view key) {
        if (!res.dictValue()) return PDFObj::Dict{};
        const PDFObj v = doc.resolve(res[key]);
        return v.dictValue() ? *v.dictValue() : PDFObj::Dict{};
    };
    cell.patternResources = sub("Pattern");
    cell.shadingResources = sub("Shading");
    cell.colorSpaceResources = sub("ColorSpace");
    const PDFObj::Dict xobjects = sub("XObject"), extG = sub("ExtGState");
    ContentInterpreter interpreter(sink);
    // The raised depth ends patterns whose cells use patterns in turn, through the check at the
    // top.
    interpreter.run(ByteView(*content), ContentRun{cell, doc, depth + 1, extG, xobjects});
    if (cell.annots.empty()) return std::nullopt;
    double W = 0, sr = 0, sg = 0, sb = 0;
    for (const ImportedObject& object : cell.annots) {
        JSONValue made;
        const JSONValue& a = dictView(object, made);
        const JSONValue* fill = a["fillColor"];
        const JSONValue* stroke = a["color"];
        // An object's fill colour wins over its stroke colour; one with neither, or transparent,
        // carries no weight.
        const std::string* colour = fill && fill->asString() ? fill->asString() : stroke && stroke->asString() ? stroke->asString() : nullptr;
        if (!colour || *colour == "transparent") continue;
        const std::array<int, 3> rgb = ColorMath::hexToRGB(*colour);
        const auto num = [&](const char* key) -> std::optional<double> {
            const JSONValue* v = a[key];
            if (!v || v->kind() != JSONValue::Kind::Number) return std::nullopt;
            return v->asDouble();
        };
        const double w = num("w").value_or(0), h = num("h").value_or(0);
        double weight = 0;
        if (w * h != 0) {
            weight = std::abs(w * h);
        } else {
            // No box area means a line or an open path, which is weighed by its length times its
            // width. The width is 1 if missing and at least 0.5, so hairlines still count: 10
            // units at size 0.2 weigh 5.
            const JSONValue* pts = a["points"];
            if (!pts || !pts->asArray() || pts->asArray()->size() < 2) continue;
            std::vector<PDFPoint> points;
            for (const JSONValue& e : *pts->asArray()) {
                const JSONValue::Array* pair = e.asArray();
                if (!pair || pair->size() < 2 || (*pair)[0].kind() != JSONValue::Kind::Number ||
                    (*pair)[1].kind() != JSONValue::Kind::Number) {
                    continue;
                }
                points.push_back({*(*pair)[0].asDouble(), *(*pair)[1].asDouble()});
            }
            if (points.size() < 2) continue;
            double len = 0;
            for (size_t i = 1; i < points.size(); ++i) len += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
            weight = len * std::max(num("size").value_or(1), 0.5);
        }
        if (!(weight > 0)) continue;
        W += weight;
        sr += weight * rgb[0];
        sg += weight * rgb[1];
        sb += weight * rgb[2];
    }
    if (W == 0) return std::nullopt;
    // Coverage, capped at 1 because overlapping objects are each counted in full. A red 5 x 10 box
    // in a 10 x 10 cell gives 0.5, hence red mixed half with white: (1, 0.5, 0.5).
    const double k = std::min(W / (cw * ch), 1.0);
    return RGBAColor{(sr / W / 255) * k + (1 - k), (sg / W / 255) * k + (1 - k), (sb / W / 255) * k + (1 - k), 1};
}

namespace {

// The four numbers of a box, in order, or none.
std::optional<std::array<double, 4>> boxNumbers(const PDFDocument2& doc, const PDFObj& value) {
    const PDFObj box = doc.resolve(value);
    if (!box.isArray() || box.array().size() != 4) return std::nullopt;
    std::array<double, 4> out{};
    for (size_t k = 0; k < 4; ++k) {
        const PDFObj n = doc.resolve(box.array()[k]);
        // One unusable number refuses the whole box, so callers can do arithmetic on it unchecked.
        if (!n.isNumber() || !std::isfinite(n.number())) return std::nullopt;
        out[k] = n.number();
    }
    // Corners may come in either order; [10 10 0 0] becomes 0, 0, 10, 10.
    return std::array<double, 4>{std::min(out[0], out[2]), std::min(out[1], out[3]), std::max(out[0], out[2]),
                                 std::max(out[1], out[3])};
}

// A growing bounding box that starts inside out, at plus and minus infinity, so the first point
// added sets all its edges. With no points, or after a cut with a box it does not overlap, minimum
// is not below maximum and it reads as empty. The initialisers after minX depend on it being
// declared first.
struct TileBox {
    double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
    void add(PDFPoint p) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    void cut(const TileBox& o) {
        minX = std::max(minX, o.minX), maxX = std::min(maxX, o.maxX);
        minY = std::max(minY, o.minY), maxY = std::min(maxY, o.maxY);
    }
    bool empty() const { return !(minX < maxX && minY < maxY); }
};

}  // namespace

// Fills the current path by running the pattern's cell once for each visible tile. True means the
// fill is dealt with, even if nothing of it shows; false means nothing was painted. Each false
// return comes before the first change to the state, so the caller can still paint the path
// another way, and new checks belong above that point too.
bool paintTilingPattern(ContentInterpreter& interpreter, const ContentRun& run, const std::string& name, bool evenOdd) {
    VecState& st = run.state;
    const PDFDocument2& doc = run.doc;
    if (st.softMaskProbe || run.depth > kMaxPatternDepth || st.path.empty()) return false;
    const auto it = st.patternResources.find(name);
    if (it == st.patternResources.end()) return false;
    const PDFObj p = doc.resolve(it->second);
    if (!p.isStream() || p.dictValue()->empty() || doc.resolve(p["PatternType"]).intValue() != 1) return false;
    // An uncoloured cell paints in the colour the fill's operands gave; without one it has none.
    const bool uncoloured = doc.resolve(p["PaintType"]).intValue() == 2;
    if (uncoloured && !st.gstate.fillTilingColor) return false;
    const std::optional<std::array<double, 4>> cellBox = boxNumbers(doc, p["BBox"]);
    if (!cellBox) return false;
    const auto [bx0, by0, bx1, by1] = *cellBox;
    if (!(bx1 - bx0 > 0 && by1 - by0 > 0)) return false;
    const auto step = [&](const char* key, double whole) {
        const PDFObj v = doc.resolve(p[key]);
        const double s = v.isNumber() ? std::abs(v.number()) : whole;
        // The index arithmetic below divides by the step, so zero or infinity is replaced by the
        // cell's own size. The sign is dropped because a grid stepping backwards has the same
        // tiles.
        return std::isfinite(s) && s > 0 ? s : whole;
    };
    const double xs = step("XStep", bx1 - bx0), ys = step("YStep", by1 - by0);
    const std::optional<std::array<double, 6>> mv = matrixValue(*p.dictValue(), "Matrix", doc);
    // Tiles hang on patternSpace and not on the current ctm, so a transform set just for this fill
    // does not move them.
    const PDFAffine P = PDFAffine::concat(mv ? affineOf(*mv) : PDFAffine{}, st.gstate.patternSpace);
    const double det = P.a * P.d - P.b * P.c;
    // A flattened matrix has no inverse, and the tile search needs one.
    if (!std::isfinite(det) || !(std::abs(det) > 1e-12)) return false;

    // Where the fill can show: the path's box (a curve lies within its control points), cut by the
    // clip's and the page's.
    TileBox area;
    for (const VecState::Subpath& sub : st.path) {
        for (PDFPoint q : sub.points) area.add(q);
        for (const VecState::PathCommand& c : sub.commands) {
            area.add(c.p);
            if (c.kind == VecState::PathCommand::Kind::curve) area.add(c.c1), area.add(c.c2);
        }
    }
    if (st.gstate.clip) {
        TileBox clipBox;
        for (const VecState::Subpath& sub : *st.gstate.clip)
            for (PDFPoint q : sub.points) clipBox.add(q);
        area.cut(clipBox);
    }
    TileBox page;
    page.add({st.pageBounds.x, st.pageBounds.y});
    page.add({st.pageBounds.x + st.pageBounds.width, st.pageBounds.y + st.pageBounds.height});
    area.cut(page);
    if (area.empty()) return true;  // nothing of it shows

    // That box in pattern space, and the tiles whose cells reach into it.
    const PDFAffine inv{P.d / det, -P.b / det, -P.c / det, P.a / det, (P.c * P.ty - P.d * P.tx) / det,
                        (P.b * P.tx - P.a * P.ty) / det};
    // All four corners are mapped, since a rotated or skewed matrix can make any of them the
    // extreme one.
    TileBox cellArea;
    for (PDFPoint q : {PDFPoint{area.minX, area.minY}, PDFPoint{area.maxX, area.minY}, PDFPoint{area.minX, area.maxY},
                       PDFPoint{area.maxX, area.maxY}}) {
        cellArea.add(inv.apply(q));
    }
    // A cell that only touches the box draws nothing in it.
    const double i0 = std::floor((cellArea.minX - bx1) / xs) + 1, i1 = std::ceil((cellArea.maxX - bx0) / xs) - 1;
    // Tile j spans by0 + j * ys to by1 + j * ys. With a cell of 0 to 10, step 10 and an area of 10
    // to 25, j0 = 0 + 1 = 1 and j1 = 3 - 1 = 2; tile 0 ends exactly at 10 and is left out.
    const double j0 = std::floor((cellArea.minY - by1) / ys) + 1, j1 = std::ceil((cellArea.maxY - by0) / ys) - 1;
    if (!std::isfinite(i0) || !std::isfinite(i1) || !std::isfinite(j0) || !std::isfinite(j1)) return false;
    // The area can lie wholly in the gap between cells: cell 0 to 5, step 20, area 8 to 15 gives 1
    // to 0, so there is nothing to paint.
    if (i1 < i0 || j1 < j0) return true;
    const double tiles = (i1 - i0 + 1) * (j1 - j0 + 1);
    // The count stays a double until it has passed both limits, so a huge one cannot overflow in
    // the conversion below. The budget is held in the state and shrinks with each fill, while the
    // other limit applies to one fill alone.
    if (!(tiles <= double(kMaxTilesPerFill)) || !(tiles <= double(st.patternTileBudget))) return false;
    const std::optional<std::vector<uint8_t>> content = doc.decodeStream(p);
    if (!content || content->empty()) return false;
    st.patternTileBudget -= uint64_t(tiles);

    const PDFObj res = doc.resolve(p["Resources"]);
    const auto sub = [&](std::string_view key) {
        if (!res.dictValue()) return PDFObj::Dict{};
        const PDFObj v = doc.resolve(res[key]);
        return v.dictValue() ? *v.dictValue() : PDFObj::Dict{};
    };
    const PDFObj::Dict xobjects = sub("XObject"), extG = sub("ExtGState");
    PDFObj::Dict patterns = sub("Pattern"), shadings = sub("Shading"), spaces = sub("ColorSpace");
    // Compiled once so that the tiles can replay it; without a program each tile interprets the
    // bytes anew.
    const std::optional<ContentProgram> program = ContentProgram::compile(ByteView(*content));

    // The fill's shape as a clip, once; each tile cuts it to its cell's box.
    const VecState::GraphicsState outer = st.gstate;
    // The flag is borrowed to make clips here and in every tile, so the caller's own value is kept
    // for the end.
    const bool pending = st.clipPending;
    st.clipPending = true;
    st.applyPendingClip();
    const VecState::Clip shapeClip = st.gstate.clip;
    // The path is set aside because the cells build theirs in the same state.
    std::vector<VecState::Subpath> kept = std::move(st.path);
    st.path.clear();
    // Names in the cell must resolve against its own resources. The same three swaps after the
    // loop put the outer ones back, so nothing in between may return early.
    std::swap(st.patternResources, patterns);
    std::swap(st.shadingResources, shadings);
    std::swap(st.colorSpaceResources, spaces);
    const SorPDFColorSpace::ResolvedPtr fillCS = std::move(st.fillCS), strokeCS = std::move(st.strokeCS);
    const ContentRun cellRun{st, doc, run.depth + 1, extG, xobjects};
    for (double j = j0; j <= j1; ++j) {
        for (double i = i0; i <= i1; ++i) {
            // The cell starts from the defaults, painted at the fill's opacity and soft mask.
            VecState::GraphicsState cell;
            // The offset is in pattern units and goes through P with the rest: tile (2, 1) with
            // steps 10 and 20 moves the cell by (20, 20) before P applies.
            cell.ctm = PDFAffine::concat(PDFAffine{1, 0, 0, 1, i * xs, j * ys}, P);
            // A pattern used inside the cell is anchored to this tile, not to the page.
            cell.patternSpace = cell.ctm;
            cell.clip = shapeClip;
            cell.fillAlpha = cell.strokeAlpha = outer.fillAlpha;
            cell.softMask = outer.softMask;
            cell.softMaskConstant = outer.softMaskConstant;
            cell.softMaskGradient = outer.softMaskGradient;
            cell.blendMode = outer.blendMode;
            // The check near the top guarantees that the colour is there.
            if (uncoloured) cell.fillColor = cell.strokeColor = *outer.fillTilingColor;
            st.gstate = std::move(cell);
            st.fillCS.reset();
            st.strokeCS.reset();
            // The box is in the cell's units and narrows shapeClip, so this has to wait until the
            // tile's graphics state is in place.
            st.appendRect(bx0, by0, bx1 - bx0, by1 - by0);
            st.clipPending = true;
            st.applyPendingClip();
            // Otherwise the box would become part of the first path the cell paints.
            st.clearPath();
            if (program) interpreter.runNested(*program, cellRun);
            else interpreter.runNested(ByteView(*content), cellRun);
            // A path the cell began but never painted must not reach the next tile.
            st.clearPath();
        }
    }
    std::swap(st.patternResources, patterns);
    std::swap(st.shadingResources, shadings);
    std::swap(st.colorSpaceResources, spaces);
    st.fillCS = fillCS;
    st.strokeCS = strokeCS;
    // Also undoes the shape clip, which was applied after this copy was taken.
    st.gstate = outer;
    st.path = std::move(kept);
    st.clipPending = pending;
    return true;
}

}  // namespace kestrilo
