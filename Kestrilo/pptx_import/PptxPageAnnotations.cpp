/*
 * Measures the annotations of an imported page and moves them from page coordinates to their place
 * on the slide. A point passes through the page placement first (source origin, scale,
 * destination) and then through the container's transform. annotationBounds() only reads, and
 * reports a box in whatever coordinates the annotation holds at that moment.
 * mapAnnotationGeometry() rewrites the annotation in place, so it must run once per annotation,
 * and after any bounds that are wanted in page coordinates.
 */
#include "pptx_import/PptxPageAnnotations.h"

#include "foundation/Unicode.h"
#include "pdf_import/FlatCommands.h"
#include "pptx_import/PptxDictAccess.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::PptxPageAnnotations {

namespace {

// The placement works relative to the source origin: with srcX 10, scaleX 2 and destX 100, a px of
// 15 becomes 110 before the transform is applied.
std::pair<double, double> mapPagePoint(double px, double py, const PlacementTransform& t, const PagePlacement& p) {
    const double x = p.destX + p.scaleX * (px - p.srcX);
    const double y = p.destY + p.scaleY * (py - p.srcY);
    return {t.mapX(x, y), t.mapY(x, y)};
}

// The first two numbers of a point array, when both are finite numbers.
std::optional<std::pair<double, double>> pointOf(const JSONValue& value) {
    const JSONValue::Array* point = value.asArray();
    if (!point || point->size() < 2) return std::nullopt;
    if ((*point)[0].kind() != JSONValue::Kind::Number || (*point)[1].kind() != JSONValue::Kind::Number) return std::nullopt;
    const double x = *(*point)[0].asDouble(), y = *(*point)[1].asDouble();
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return std::pair{x, y};
}

// The coordinate pairs a path command may carry. Bounds and mapping both walk this table, so a
// pair added here takes effect in both.
constexpr std::pair<const char*, const char*> kCommandPairs[] = {{"x", "y"}, {"x1", "y1"}, {"x2", "y2"}};

// A PDF page's paths come as one flat list of letters and numbers: read and mapped here as the command
// dictionaries they stand for (a list that does not read is left as it is).
std::optional<JSONValue::Array> commandsAsDictionaries(const JSONValue::Array& commands) {
    return isFlatCommandList(commands) ? commandDictionaries(commands) : std::nullopt;
}

}  // namespace

// Gives nothing for an unknown type, missing coordinates or an empty point list, so callers must
// handle an absent box. Stroke width is not added to the box.
std::optional<AnnotationBox> annotationBounds(const JSONValue::Object& annot) {
    const std::string* type = PptxDict::string(annot, "type");
    if (!type) return std::nullopt;
    if (*type == "rect" || *type == "ellipse" || *type == "image" || *type == "text") {
        const auto x = PptxDict::number(annot, "x"), y = PptxDict::number(annot, "y");
        if (!x || !y) return std::nullopt;
        const auto size = PptxDict::number(annot, "size");
        // Fallback extent for an annotation that has neither its own "w" or "h" nor a "size".
        double width = 2, height = 2;
        if (auto w = PptxDict::number(annot, "w")) {
            width = *w;
        } else if (size) {
            const std::string* text = PptxDict::string(annot, "text");
            // Text without a width is estimated at 0.58 of the size per character, counting
            // characters rather than bytes and at least one. Four characters at size 10 give 23.2
            // wide and, without "h", 12 high.
            width = *size * double(std::max<int64_t>(text ? Unicode::characterCount(*text) : 1, 1)) * 0.58;
        }
        if (auto h = PptxDict::number(annot, "h")) height = *h;
        else if (size) height = *size * 1.2;
        // Width or height may be negative: x 10 with w -4 spans 6 to 10.
        return AnnotationBox{std::min(*x, *x + width), std::min(*y, *y + height), std::max(*x, *x + width),
                             std::max(*y, *y + height)};
    }
    if (*type == "line" || *type == "arrow") {
        const auto x = PptxDict::number(annot, "x"), y = PptxDict::number(annot, "y");
        const auto x2 = PptxDict::number(annot, "x2"), y2 = PptxDict::number(annot, "y2");
        if (!x || !y || !x2 || !y2) return std::nullopt;
        return AnnotationBox{std::min(*x, *x2), std::min(*y, *y2), std::max(*x, *x2), std::max(*y, *y2)};
    }
    // Stays empty until the first point arrives, so a path without points yields no box instead of
    // one at the origin.
    std::optional<AnnotationBox> box;
    auto grow = [&](double x, double y) {
        if (!box) box = AnnotationBox{x, y, x, y};
        box->minX = std::min(box->minX, x), box->minY = std::min(box->minY, y);
        box->maxX = std::max(box->maxX, x), box->maxY = std::max(box->maxY, y);
    };
    if (*type == "polygon") {
        const auto found = annot.find("points");
        const JSONValue::Array* points = found == annot.end() ? nullptr : found->second.asArray();
        if (!points) return std::nullopt;
        for (const JSONValue& value : *points) {
            const auto point = pointOf(value);
            // One unreadable point voids the whole box, since a box around the rest would be too
            // small.
            if (!point) return std::nullopt;
            grow(point->first, point->second);
        }
        return box;
    }
    if (*type == "bezier") {
        const auto found = annot.find("commands");
        const JSONValue::Array* commands = found == annot.end() ? nullptr : found->second.asArray();
        if (!commands) return std::nullopt;
        // The expanded list has to live as long as the loop below, because commands may point into
        // it.
        const std::optional<JSONValue::Array> expanded = commandsAsDictionaries(*commands);
        if (expanded) commands = &*expanded;
        for (const JSONValue& value : *commands) {
            const JSONValue::Object* command = value.asObject();
            if (!command) return std::nullopt;
            for (const auto& [kx, ky] : kCommandPairs) {
                const auto x = PptxDict::number(*command, kx), y = PptxDict::number(*command, ky);
                // The x1/y1 and x2/y2 pairs count like end points, so the box can be larger than
                // the drawn curve. Commands without a complete pair add nothing.
                if (x && y) grow(*x, *y);
            }
        }
        return box;
    }
    return std::nullopt;
}

// Works on a copy, so the other keys survive; a pair with only one usable number is passed on
// unmapped.
JSONValue::Object mapCommandPoints(const JSONValue::Object& command, const PlacementTransform& transform,
                                   const PagePlacement& placement) {
    JSONValue::Object out = command;
    for (const auto& [kx, ky] : kCommandPairs) {
        const auto x = PptxDict::number(command, kx), y = PptxDict::number(command, ky);
        if (!x || !y) continue;
        const auto [mx, my] = mapPagePoint(*x, *y, transform, placement);
        out[kx] = mx;
        out[ky] = my;
    }
    return out;
}

// Geometry that is incomplete is left as it was, but "size" is scaled regardless of whether the
// points could be mapped.
void mapAnnotationGeometry(JSONValue::Object& annot, const PlacementTransform& transform, double strokeScale,
                           const PagePlacement& placement) {
    const std::string type = PptxDict::string(annot, "type") ? *PptxDict::string(annot, "type") : std::string();
    auto mapPair = [&](const char* kx, const char* ky) {
        const auto x = PptxDict::number(annot, kx), y = PptxDict::number(annot, ky);
        if (!x || !y) return false;
        const auto [mx, my] = mapPagePoint(*x, *y, transform, placement);
        annot[kx] = mx;
        annot[ky] = my;
        return true;
    };
    if (type == "rect" || type == "ellipse" || type == "image") {
        const auto x = PptxDict::number(annot, "x"), y = PptxDict::number(annot, "y");
        const auto w = PptxDict::number(annot, "w"), h = PptxDict::number(annot, "h");
        if (x && y && w && h) {
            // Two opposite corners are mapped and sorted again, because a flip or quarter turn can
            // swap them. With identity placement and a transform taking (x, y) to (-y, x), the box
            // 10, 20, 30 by 5 gets the corners (-20, 10) and (-25, 40), hence x -25, y 10, w 5, h
            // 30.
            const auto [x0, y0] = mapPagePoint(*x, *y, transform, placement);
            const auto [x1, y1] = mapPagePoint(*x + *w, *y + *h, transform, placement);
            annot["x"] = std::min(x0, x1);
            annot["y"] = std::min(y0, y1);
            annot["w"] = std::abs(x1 - x0);
            annot["h"] = std::abs(y1 - y0);
        }
    } else if (type == "line" || type == "arrow") {
        // All four numbers are checked before either end is moved; otherwise a line missing one of
        // them would end up with one end on the slide and the other still on the page.
        const bool complete = PptxDict::number(annot, "x") && PptxDict::number(annot, "y") &&
                              PptxDict::number(annot, "x2") && PptxDict::number(annot, "y2");
        if (complete) {
            mapPair("x", "y");
            mapPair("x2", "y2");
        }
    } else if (type == "polygon") {
        const auto found = annot.find("points");
        if (found != annot.end() && found->second.asArray()) {
            // Points are collected in a separate array and swapped in only when each of them could
            // be read, so a polygon is never left half mapped.
            JSONValue::Array mapped;
            bool allPoints = true;
            for (const JSONValue& value : *found->second.asArray()) {
                const auto point = pointOf(value);
                if (!point) { allPoints = false; break; }
                const auto [mx, my] = mapPagePoint(point->first, point->second, transform, placement);
                mapped.emplace_back(JSONValue::Array{mx, my});
            }
            if (allPoints) found->second = std::move(mapped);
        }
    } else if (type == "bezier") {
        const auto found = annot.find("commands");
        if (found != annot.end() && found->second.asArray()) {
            // A flat list is stored back as dictionaries first, since the loop below maps only
            // dictionaries. The annotation keeps that form afterwards.
            if (std::optional<JSONValue::Array> expanded = commandsAsDictionaries(*found->second.asArray()))
                found->second = std::move(*expanded);
            JSONValue::Array mapped;
            for (const JSONValue& value : *found->second.asArray()) {
                if (const JSONValue::Object* command = value.asObject()) {
                    mapped.emplace_back(mapCommandPoints(*command, transform, placement));
                } else {
                    // Entries that are not dictionaries are kept in place, so the order and number
                    // of commands do not change.
                    mapped.push_back(value);
                }
            }
            found->second = std::move(mapped);
        }
    } else if (type == "text") {
        mapPair("x", "y");
        // The baseline is a second anchor and has to move with the text; when it is absent,
        // mapPair() changes nothing.
        mapPair("baselineX", "baselineY");
    }
    // Lengths without a direction cannot go through the point mapping, so the caller's strokeScale
    // applies to them. For text that includes "w", which the box branch above does not handle.
    if (auto size = PptxDict::number(annot, "size")) annot["size"] = *size * strokeScale;
    if (type == "text") {
        if (auto w = PptxDict::number(annot, "w")) annot["w"] = *w * strokeScale;
    }
}

}  // namespace kestrilo::PptxPageAnnotations
