/*
 * Cleans up the objects imported from one PDF page before they go on to the layout. Stroked
 * segments are joined, page backgrounds and outlines lying under text are dropped, text is
 * recovered by OCR, fills are merged with their strokes and repeated shapes removed. Each object
 * is wrapped in a CleanShape, which keeps the members the passes test; a pass takes the list by
 * value and hands it back. cleanUp fixes the order of the passes, and several of them compare a
 * shape with the one kept just before it, so paint order matters throughout. Texts and images
 * carry a kPaintOrderKey member from cleanUp until placeTexts reads it and takes it off.
 */
#include "pdf_import/PDFCleanUp.h"

#include "foundation/Unicode.h"
#include "pdf_import/FlatCommands.h"
#include "image/RGBADataURL.h"
#include "pdf_import/PDFPaint.h"
#include "pdf_import/SorPDFDecodeAnnots.h"
#include "pdf_import/TextAssembly.h"

#include <algorithm>
#include <array>
#include <limits>
#include <cmath>
#include <unordered_map>

namespace kestrilo {

namespace {

// Null both when the member is missing and when it is not text, so callers need one test. The
// pointer leads into the dictionary itself and must not be used after that member changes or the
// dictionary is moved from.
const std::string* strOf(const JSONValue& d, std::string_view key) {
    const JSONValue* v = d[key];
    return v ? v->asString() : nullptr;
}

std::string typeOf(const JSONValue& d) {
    const std::string* t = strOf(d, "type");
    return t ? *t : std::string();
}

// Reads exactly six hex digits once the '#' signs at both ends are gone; names, short forms and
// forms with alpha give none, as does a null pointer. "#1A2B3C" gives {26, 43, 60}. The colour
// tests below answer false for none, so "transparent" is neither dark nor light.
std::optional<std::array<int, 3>> hexColour(const std::string* text) {
    if (!text) return std::nullopt;
    std::string_view s = *text;
    while (!s.empty() && s.front() == '#') s.remove_prefix(1);
    while (!s.empty() && s.back() == '#') s.remove_suffix(1);
    if (s.size() != 6) return std::nullopt;
    int v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        v = v * 16 + d;
    }
    return std::array<int, 3>{(v >> 16) & 255, (v >> 8) & 255, v & 255};
}

// The weights add up to 1, so the result runs from 0 to 255. Against the limits below, pure red
// (76.2) and pure blue (29.1) count as dark, while pure green (149.7) is neither dark nor light.
double luminance(const std::array<int, 3>& c) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; }

using RGB = std::optional<std::array<int, 3>>;
bool darkRGB(const RGB& c) { return c && luminance(*c) < 96; }
bool lightRGB(const RGB& c) { return c && luminance(*c) > 210; }
// Stricter than darkRGB, since the largest component decides: #606060 (96) passes, but pure red
// does not, though its luminance is dark.
bool nearBlackRGB(const RGB& c) { return c && std::max({(*c)[0], (*c)[1], (*c)[2]}) < 97; }
// Both brightness and greyness count: #EEEEEE (238 throughout) passes, while the pale yellow
// #FFFFEE fails with a spread of 17. Tinted sheets are therefore not taken for white paper.
bool nearWhiteRGB(const RGB& c) {
    if (!c) return false;
    const int lo = std::min({(*c)[0], (*c)[1], (*c)[2]}), hi = std::max({(*c)[0], (*c)[1], (*c)[2]});
    return lo >= 238 && hi - lo <= 10;
}
const std::string* textOf(const JSONValue* v) { return v ? v->asString() : nullptr; }

bool visible(const std::string& p) { return p != "transparent" && p != "none"; }

// Overlap of two rectangles as a share of the smaller (or of the area itself when that is below 1).
double overlapShare(const AnnotRect& a, const AnnotRect& b, bool areaWhenSmall) {
    const double ix = std::max(a.x, b.x), iy = std::max(a.y, b.y);
    const double iw = std::min(a.maxX(), b.maxX()) - ix, ih = std::min(a.maxY(), b.maxY()) - iy;
    // Written as a negation so that a NaN extent gives no overlap either. Rectangles that merely
    // touch share nothing.
    if (!(iw > 0) || !(ih > 0)) return 0;
    const double m = std::min(a.area(), b.area());
    // With `areaWhenSmall`, a smaller rectangle of area below 1 gives the overlapped area itself.
    // A box of 0.5 by 0.5 wholly inside another then gives 0.25 rather than 1, which stays under
    // the 0.3 that cleanUp tests for.
    if (areaWhenSmall) return m < 1 ? iw * ih : iw * ih / m;
    if (!(m > 0)) return 0;
    return iw * ih / m;
}

// All or nothing: a single entry that is not a pair of numbers spoils the list, whereas
// annotBounds skips such an entry and goes on. Numbers after the second of an entry are ignored.
// An empty list gives an empty result, not none, so callers test for both.
std::optional<std::vector<std::pair<double, double>>> pointsOf(const JSONValue& d) {
    const JSONValue* pts = d["points"];
    if (!pts || !pts->asArray()) return std::nullopt;
    std::vector<std::pair<double, double>> out;
    for (const JSONValue& e : *pts->asArray()) {
        const JSONValue::Array* pair = e.asArray();
        if (!pair || pair->size() < 2 || (*pair)[0].kind() != JSONValue::Kind::Number ||
            (*pair)[1].kind() != JSONValue::Kind::Number) {
            return std::nullopt;
        }
        out.push_back({*(*pair)[0].asDouble(), *(*pair)[1].asDouble()});
    }
    return out;
}

enum class ShapeKind : uint8_t { other, rect, ellipse, polygon, bezier, line, arrow, image, text };

ShapeKind shapeKind(const std::string& type) {
    static constexpr std::pair<std::string_view, ShapeKind> kKinds[] = {
        {"rect", ShapeKind::rect},   {"ellipse", ShapeKind::ellipse}, {"polygon", ShapeKind::polygon},
        {"bezier", ShapeKind::bezier}, {"line", ShapeKind::line},     {"arrow", ShapeKind::arrow},
        {"image", ShapeKind::image}, {"text", ShapeKind::text},
    };
    for (const auto& [name, kind] : kKinds)
        if (type == name) return kind;
    return ShapeKind::other;
}

// The kinds that enclose an area and can be merged or compared as filled shapes. Images and texts
// have boxes too but take no part in those passes.
bool isAreaShape(ShapeKind k) {
    return k == ShapeKind::rect || k == ShapeKind::ellipse || k == ShapeKind::polygon || k == ShapeKind::bezier;
}

// Declared ahead because CleanShape::bounds() calls it, while its definition sits beside
// annotBounds, which it has to agree with.
std::optional<AnnotRect> shapeBounds(const Annotation& a);

// Each point of a path's commands, end point first and then the control points, as
// forEachCommandPoint hands on those of a command list.
template <class Point>
void forEachRecordPoint(const std::vector<BezierCmd2>& commands, Point&& point) {
    for (const BezierCmd2& c : commands) {
        // A pair is handed on when both of its halves are there, so a command without coordinates
        // adds nothing. Control points are included, so bounds built from these points can be
        // larger than the curve itself.
        if (c.x && c.y) point(*c.x, *c.y);
        if (c.x1 && c.y1) point(*c.x1, *c.y1);
        if (c.x2 && c.y2) point(*c.x2, *c.y2);
    }
}

// One object as the passes read it, a shape's record or a dictionary: its type and the members they test read in one walk of it,
// its bounds once they are first asked for (a marker's are a walk of all its commands). A page holds
// tens of thousands of them, and passes that looked each member up by name again spent their time on
// the lookups. A pass that changes a member reads them again; the one that changes points forgets
// the bounds. No pass changes a shape's type.
struct CleanShape {
    JSONValue dict;                     // null for a record
    std::unique_ptr<Annotation> shape;  // a shape of plain paint
    ShapeKind kind = ShapeKind::other;
    // A colour member as the passes test it: what a missing one or one that is not text paints
    // (nothing) is what "transparent" paints.
    struct Paint {
        bool visible = false;      // text other than "transparent" and "none"
        bool transparent = false;  // the text "transparent"
        RGB rgb;                   // the components of a six-digit hex colour
    };
    Paint fill, stroke;                       // "fillColor", "color"
    // The first point of a polygon's or a path's list, read with the other members when it is the
    // list's first entry, to single precision: it only rules shapes out (with a slack beyond its
    // rounding), and doubles would make every shape larger, two lists of a page's shapes at a time.
    float startX = 0, startY = 0;
    std::optional<double> size;               // when a number
    bool gradient = false;                    // a "fillGradient" of any kind
    bool gradientObject = false;              //   that is a dictionary
    // Three states, and the passes rely on the difference. Unset counts as closed where a filled
    // area is wanted (`closed != false`) and as open where segments are joined (`closed != true`).
    std::optional<bool> closed;               // when a Boolean
    bool paintOrder = false;                  // a kPaintOrderKey member, to be taken off at the end
    bool hasStart = false;                    // startX and startY hold it

    explicit CleanShape(JSONValue d) : dict(std::move(d)) { membersChanged(); }
    explicit CleanShape(ImportedObject o) : dict(std::move(o.dict)), shape(std::move(o.shape)) { membersChanged(); }
    // Moves the object out whole, whichever form it has. The members read earlier still describe
    // the object that left, so the shape must not be tested afterwards.
    ImportedObject take() {
        ImportedObject o;
        o.dict = std::move(dict);
        o.shape = std::move(shape);
        return o;
    }
    // The dictionary form from here on (where a pass meets a dictionary and a record together).
    void makeDict() {
        // The record must be gone before the members are read again, because membersChanged reads
        // the record for as long as there is one. The geometry stays the same, so bounds already
        // worked out are kept.
        if (!shape) return;
        dict = shapeDict(*shape);
        shape.reset();
        membersChanged();
    }
    // Everything is reset first, since the readers below set a member only where they find it. The
    // bounds are left alone: a pass that moves points calls pointsChanged as well.
    void membersChanged() {
        kind = ShapeKind::other;
        fill = stroke = Paint();
        size.reset(), closed.reset();
        gradient = gradientObject = false;
        paintOrder = false;
        hasStart = false;
        if (shape) return recordChanged();
        const JSONValue::Object* object = dict.asObject();
        if (!object) return;
        const std::string* strokeText = nullptr;
        // Which list the start came from, if only one: which applies shows only at "type", the last.
        std::optional<std::pair<double, double>> start;
        int lists = 0;
        bool fromPoints = false;
        // Told apart by length first: most members of most shapes are none of these.
        for (const auto& [key, value] : *object) {
            // A key's length picks the case and a full comparison then confirms it, so an unknown
            // key costs one comparison at most.
            switch (key.size()) {
            case 4:
                if (key == "size") {
                    if (value.kind() == JSONValue::Kind::Number) size = value.asDouble();
                } else if (key == "type") {
                    if (const std::string* s = value.asString()) kind = shapeKind(*s);
                }
                break;
            case 5:
                if (key == "color") {
                    stroke = paintOf(value);
                    strokeText = value.asString();
                }
                break;
            case 6:
                if (key == "closed" && value.kind() == JSONValue::Kind::Bool) {
                    closed = *value.asBool();
                } else if (key == "points") {
                    start = polygonStart(value), fromPoints = true;
                    ++lists;
                }
                break;
            case 8:
                if (key == "commands") {
                    start = pathStart(value), fromPoints = false;
                    ++lists;
                }
                break;
            // This length has to differ from the other cases, or the switch does not compile. If
            // the key is ever given another length that is already listed, its test moves into
            // that case.
            case std::char_traits<char>::length(kPaintOrderKey):
                if (key == kPaintOrderKey) paintOrder = true;
                break;
            case 9:
                // A shape's fill is mostly the colour of its stroke, read just before.
                if (key == "fillColor") {
                    const std::string* fillText = value.asString();
                    // Equal texts paint the same, so the stroke's result is copied instead of
                    // reading the hex digits again. Were the fill met before the stroke,
                    // strokeText would still be null and the fill would be read by itself, with
                    // the same result.
                    fill = strokeText && fillText && *fillText == *strokeText ? stroke : paintOf(value);
                }
                break;
            case 12:
                if (key == "fillGradient") {
                    gradient = true;
                    gradientObject = value.asObject() != nullptr;
                }
                break;
            default: break;
            }
        }
        // A coordinate beyond the range of float is not narrowed. hasStart then stays false, and
        // boundsPoint reads the point from the list in double precision.
        const auto fits = [](double v) { return std::abs(v) <= std::numeric_limits<float>::max(); };  // NaN not
        // The start is taken only when one list was met and it is the one this kind draws:
        // "points" for a polygon, "commands" for a path. Otherwise the point could come from a
        // list that the bounds do not include.
        if (start && lists == 1 && kind == (fromPoints ? ShapeKind::polygon : ShapeKind::bezier) && fits(start->first) &&
            fits(start->second)) {
            startX = static_cast<float>(start->first), startY = static_cast<float>(start->second);
            hasStart = true;
        }
    }
    // The record's side of membersChanged. It has to give the same answers as the dictionary of
    // the same shape, because makeDict may change the form in the middle of a pass. The gradient
    // and paint-order flags stay false here, as a record is plain paint.
    void recordChanged() {
        const Annotation& a = *shape;
        if (a.type) kind = shapeKind(*a.type);
        if (a.color) stroke = paintOfText(*a.color);
        if (a.fillColor) fill = a.color && *a.fillColor == *a.color ? stroke : paintOfText(*a.fillColor);
        if (a.size) size = double(*a.size);
        closed = a.closed;
        const std::optional<std::pair<double, double>> start = recordStart();
        const auto fits = [](double v) { return std::abs(v) <= std::numeric_limits<float>::max(); };  // NaN not
        if (start && fits(start->first) && fits(start->second)) {
            startX = static_cast<float>(start->first), startY = static_cast<float>(start->second);
            hasStart = true;
        }
    }
    // A record's first point, read as the dictionary's: of the one list a polygon or a path holds.
    std::optional<std::pair<double, double>> recordStart() const {
        const Annotation& a = *shape;
        if (kind == ShapeKind::polygon && a.points && !a.commands) {
            if (a.points->empty() || a.points->front().size() < 2) return std::nullopt;
            return std::pair<double, double>{a.points->front()[0], a.points->front()[1]};
        }
        if (kind == ShapeKind::bezier && a.commands && !a.points) {
            if (a.commands->empty()) return std::nullopt;
            const BezierCmd2& c = a.commands->front();
            // For a move or a line the end point is the first point of the path, and
            // forEachRecordPoint hands it to the bounds as well. A path that begins with another
            // command gives none, which leaves the caller to walk the bounds.
            if ((c.cmd != "M" && c.cmd != "L") || !c.x || !c.y) return std::nullopt;
            return std::pair<double, double>{*c.x, *c.y};
        }
        return std::nullopt;
    }
    // A point the bounds hold, when one is read without walking the whole shape: the first point of
    // a polygon's list or a path's, when it is the list's first entry; to single precision when it
    // was read with the other members.
    std::optional<std::pair<double, double>> boundsPoint() const {
        if (hasStart) return std::pair<double, double>{startX, startY};
        if (kind != ShapeKind::polygon && kind != ShapeKind::bezier) return std::nullopt;
        if (shape) return recordStart();
        const JSONValue* list = dict[kind == ShapeKind::polygon ? "points" : "commands"];
        if (!list) return std::nullopt;
        return kind == ShapeKind::polygon ? polygonStart(*list) : pathStart(*list);
    }
    static Paint paintOf(const JSONValue& value) {
        const std::string* s = value.asString();
        if (!s) return {};
        return paintOfText(*s);
    }
    static Paint paintOfText(const std::string& s) { return {visible(s), s == "transparent", hexColour(&s)}; }
    // Needs both a visible colour and a size above `min`; a missing size counts as 0. Removing
    // duplicates passes 0.2, so hairlines are overlooked there, while merging rings passes 0.001.
    bool visibleStroke(double min) const { return stroke.visible && size.value_or(0) > min; }
    // Judged by colour alone, whatever the size. A shape with a visible fill and a visible stroke
    // colour is neither fillOnly nor strokeOnly, so one that mergeFillStrokeTwins has completed
    // does not merge a second time.
    bool fillOnly() const { return fill.visible && !stroke.visible; }
    bool strokeOnly() const { return !fill.visible && stroke.visible && size.value_or(0) > 0.001; }
    // A shape without bounds is remembered too: the separate flag tells "none" from "not asked
    // yet", so a failed walk is not repeated. The reference leads into this shape and follows its
    // fate when the shape is moved or its points change.
    const std::optional<AnnotRect>& bounds() const {
        if (!boundsRead_) {
            bounds_ = shape ? shapeBounds(*shape) : annotBounds(dict);
            boundsRead_ = true;
        }
        return bounds_;
    }
    // The start point goes with the bounds, since both describe the old points. boundsPoint then
    // looks the point up in the list again.
    void pointsChanged() { boundsRead_ = hasStart = false; }

private:
    static std::optional<std::pair<double, double>> pairAt(const JSONValue& x, const JSONValue& y) {
        const double *px = x.asNumber(), *py = y.asNumber();
        if (!px || !py) return std::nullopt;
        return std::pair{*px, *py};
    }
    static std::optional<std::pair<double, double>> polygonStart(const JSONValue& points) {
        const JSONValue::Array* items = points.asArray();
        const JSONValue::Array* pair = items && !items->empty() ? items->front().asArray() : nullptr;
        return pair && pair->size() >= 2 ? pairAt((*pair)[0], (*pair)[1]) : std::nullopt;
    }
    static std::optional<std::pair<double, double>> pathStart(const JSONValue& commands) {
        // A flat list holds a command's letter and then its numbers, so ["M", 10, 20, ...] gives
        // (10, 20). After letters other than M and L the first numbers need not be an end point,
        // and none is given.
        const JSONValue::Array* items = commands.asArray();
        if (!items || items->size() < 3) return std::nullopt;
        const std::string* letter = items->front().asString();
        if (!letter || (*letter != "M" && *letter != "L")) return std::nullopt;
        return pairAt((*items)[1], (*items)[2]);
    }
    mutable bool boundsRead_ = false;  // before bounds_: it fills a gap there
    mutable std::optional<AnnotRect> bounds_;
};
using Shapes = std::vector<CleanShape>;

// The shapes a pass keeps, written over the front of the list it reads (never ahead of the shape it
// is reading), so that a pass holds one list of tens of thousands of shapes rather than two.
class KeptShapes {
public:
    // Holds a reference to the pass's own list, which must outlive it and must not grow or shrink
    // until finish(). If the second of five shapes is dropped, the third moves into slot 1, the
    // fourth into slot 2, and so on.
    explicit KeptShapes(Shapes& all) : all_(all) {}
    bool empty() const { return kept_ == 0; }
    // The shape kept last, which the merging passes change in place. Ask empty() first. It sits
    // before the shape being read, so changing it does not disturb the rest of the walk.
    CleanShape& back() { return all_[kept_ - 1]; }
    void push_back(CleanShape&& shape) {
        // Until something is dropped, a shape's slot is its own place, and moving an object onto
        // itself may leave its members in an unspecified state.
        if (&all_[kept_] != &shape) all_[kept_] = std::move(shape);
        ++kept_;
    }
    Shapes finish() {
        // What lies past the kept shapes has been moved from or dropped. The list itself is then
        // moved out, so this is the last call on the object.
        all_.erase(all_.begin() + static_cast<ptrdiff_t>(kept_), all_.end());
        return std::move(all_);
    }

private:
    Shapes& all_;
    size_t kept_ = 0;
};

Shapes shapesOf(std::vector<JSONValue> annots) {
    Shapes out;
    out.reserve(annots.size());
    for (JSONValue& d : annots) out.emplace_back(std::move(d));
    return out;
}

Shapes shapesOf(std::vector<ImportedObject> objects) {
    Shapes out;
    out.reserve(objects.size());
    for (ImportedObject& o : objects) out.emplace_back(std::move(o));
    return out;
}

std::vector<JSONValue> dictsOf(Shapes shapes) {
    std::vector<JSONValue> out;
    out.reserve(shapes.size());
    for (CleanShape& s : shapes) out.push_back(dictOf(s.take()));
    return out;
}

std::vector<ImportedObject> objectsOf(Shapes shapes) {
    std::vector<ImportedObject> out;
    out.reserve(shapes.size());
    for (CleanShape& s : shapes) out.push_back(s.take());
    return out;
}

// For a dictionary the points count only when every entry is a list; otherwise the commands are
// counted, if there are any. Rectangles and ellipses described by a box give 0, which keeps them
// from being taken for rings or many-point polygons.
size_t pathPointCount(const JSONValue& d) {
    if (const JSONValue* p = d["points"]; p && p->asArray()) {
        const bool lists = std::all_of(p->asArray()->begin(), p->asArray()->end(), [](const JSONValue& e) { return e.asArray(); });
        if (lists) return p->asArray()->size();
    }
    if (const JSONValue* c = d["commands"]; c && c->asArray()) return commandCount(*c->asArray());
    return 0;
}

size_t pathPointCount(const CleanShape& s) {
    if (!s.shape) return pathPointCount(s.dict);
    if (s.shape->points) return s.shape->points->size();
    if (s.shape->commands) return s.shape->commands->size();
    return 0;
}

// The geometry as one flat list of numbers, for comparing two shapes: [x, y, w, h] for a rectangle
// or an ellipse, the coordinates in order for a polygon or a path. A triangle gives six numbers.
// Kinds are not part of it, so callers compare those first; lines, arrows, images and texts give
// none and are not merged or matched by geometry.
std::optional<std::vector<double>> geometrySignature(const Annotation& a, ShapeKind kind) {
    std::vector<double> sig;
    if (kind == ShapeKind::rect || kind == ShapeKind::ellipse) {
        if (!a.x || !a.y || !a.w || !a.h) return std::nullopt;
        return std::vector<double>{*a.x, *a.y, *a.w, *a.h};
    }
    if (kind == ShapeKind::polygon) {
        if (!a.points || a.points->empty()) return std::nullopt;
        for (const auto& p : *a.points) {
            if (p.size() < 2) return std::nullopt;
            sig.push_back(p[0]);
            sig.push_back(p[1]);
        }
        return sig;
    }
    if (kind == ShapeKind::bezier) {
        if (!a.commands || a.commands->empty()) return std::nullopt;
        forEachRecordPoint(*a.commands, [&](double x, double y) { sig.push_back(x); sig.push_back(y); });
        return sig;
    }
    return std::nullopt;
}

// Writes the numbers in the same order as the record's version, since a record may be compared
// with a dictionary before either changes form. A change to one version has to be made in the
// other.
std::optional<std::vector<double>> geometrySignature(const JSONValue& d, ShapeKind kind) {
    std::vector<double> sig;
    if (kind == ShapeKind::rect || kind == ShapeKind::ellipse) {
        for (const char* k : {"x", "y", "w", "h"}) {
            const std::optional<double> v = annotNumber(d, k);
            if (!v) return std::nullopt;
            sig.push_back(*v);
        }
        return sig;
    }
    if (kind == ShapeKind::polygon) {
        const std::optional<std::vector<std::pair<double, double>>> pts = pointsOf(d);
        if (!pts || pts->empty()) return std::nullopt;
        for (auto [x, y] : *pts) { sig.push_back(x); sig.push_back(y); }
        return sig;
    }
    if (kind == ShapeKind::bezier) {
        const JSONValue* c = d["commands"];
        if (!c || !c->asArray() || c->asArray()->empty()) return std::nullopt;
        forEachCommandPoint(*c->asArray(), [&](double x, double y) { sig.push_back(x); sig.push_back(y); });
        return sig;
    }
    return std::nullopt;
}

std::optional<std::vector<double>> geometrySignature(const CleanShape& s) {
    return s.shape ? geometrySignature(*s.shape, s.kind) : geometrySignature(s.dict, s.kind);
}

// Compares number by number, in order: 10 and 10.04 agree, 10 and 10.06 do not. The same outline
// begun at another corner therefore does not match. Empty lists match nothing, and a NaN on either
// side fails the negated test.
bool signaturesMatch(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.empty() || a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!(std::abs(a[i] - b[i]) <= 0.05)) return false;
    }
    return true;
}

// How much a shape is worth keeping among its duplicates: 3 for a gradient that really varies, 1
// for a visible plain fill, 0 for a gradient whose stops nearly coincide, and -1 for a shape that
// takes no part. Open shapes and those with a stroke wider than 0.2 take no part, since their
// outline shows something a fill alone does not.
int duplicateRank(const CleanShape& shape) {
    const JSONValue& d = shape.dict;
    const JSONValue::Object* o = d.asObject();
    if (shape.shape) o = nullptr;
    if ((!shape.shape && (!o || o->empty())) || !isAreaShape(shape.kind) || shape.closed == false || shape.visibleStroke(0.2))
        return -1;
    if (const JSONValue* g = shape.gradientObject ? d["fillGradient"] : nullptr) {
        const JSONValue* stops = (*g)["stops"];
        if (stops && stops->asArray() && stops->asArray()->size() >= 2 &&
            std::all_of(stops->asArray()->begin(), stops->asArray()->end(), [](const JSONValue& s) { return s.asObject(); })) {
            // The spread of the stop positions decides: stops at 0 and 1 give 3, two stops at 0.5
            // give 0 and so lose to a plain fill. When no stop has a numeric position, lo stays
            // unset and the plain fill is judged instead.
            std::optional<double> lo, hi;
            for (const JSONValue& s : *stops->asArray()) {
                if (const std::optional<double> p = annotNumber(s, "pos")) {
                    lo = lo ? std::min(*lo, *p) : *p;
                    hi = hi ? std::max(*hi, *p) : *p;
                }
            }
            if (lo) return *hi - *lo > 0.05 ? 3 : 0;
        }
    }
    return shape.fill.visible ? 1 : -1;
}

// Letters, numbers and marks of any script, the space and the listed signs. recoverOutlinedText
// refuses a line for a single character outside this set.
bool inRecognitionSet(char32_t c) {
    static constexpr std::u32string_view extra = U" .,-_/:;()[]%+#&'\"<>=*@\u00B0\u00B1";
    return Unicode::isLetterOrNumber(c) || Unicode::isMark(c) || extra.find(c) != std::u32string_view::npos;
}

// One character in these ranges is enough. They hold the kana, the ideographs that Chinese shares,
// and the full-width and half-width forms. The answer changes only the font size that scannedTexts
// derives from a line's height.
bool isJapanese(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = Unicode::nextScalar(text, pos);
        if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF)) return true;
    }
    return false;
}

// Every covered pixel of one polygon (pixel space) black.
void fillPolygon(FilledRaster& r, const std::vector<std::pair<double, double>>& poly) {
    // Fewer than three points enclose nothing. The spans below are inclusive at both ends, hence
    // `x <= x1`, and the alpha byte keeps the 255 it was given when the raster was made.
    if (poly.size() < 3) return;
    std::vector<PDFPoint> points;
    points.reserve(poly.size());
    for (auto [x, y] : poly) points.push_back({x, y});
    fillNonZeroSpans({points}, r.width, r.height, [&](int64_t y, int64_t x0, int64_t x1) {
        uint8_t* row = &r.rgba[uint64_t(y) * uint64_t(r.width) * 4];
        for (int64_t x = x0; x <= x1; ++x) row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = 0;
    });
}

}  // namespace

// A missing member and one of another kind both give none rather than 0, so callers can choose
// between a default and giving up.
std::optional<double> annotNumber(const JSONValue& d, std::string_view key) {
    const JSONValue* v = d[key];
    if (!v || v->kind() != JSONValue::Kind::Number) return std::nullopt;
    return v->asDouble();
}

bool isDarkHexColor(const JSONValue* v) { return darkRGB(hexColour(textOf(v))); }
bool isLightHexColor(const JSONValue* v) { return lightRGB(hexColour(textOf(v))); }
bool isNearBlackHexColor(const JSONValue* v) { return nearBlackRGB(hexColour(textOf(v))); }
bool isNearWhiteHexColor(const JSONValue* v) { return nearWhiteRGB(hexColour(textOf(v))); }

std::optional<AnnotRect> textAnnotBounds(const JSONValue& d) {
    // The box is estimated where the members are missing: the width from the size and the
    // character count, the height from the size alone. Text of size 10 with five characters comes
    // out 29 wide and 11.5 high. An empty text counts as one character.
    if (typeOf(d) != "text") return std::nullopt;
    const double size = annotNumber(d, "size").value_or(12);
    const std::string* text = strOf(d, "text");
    const int64_t n = text ? Unicode::characterCount(*text) : 0;
    const double w = annotNumber(d, "w").value_or(size * double(std::max<int64_t>(n, 1)) * 0.58);
    const double h = annotNumber(d, "h").value_or(size * 1.15);
    const double x = annotNumber(d, "x").value_or(0), y = annotNumber(d, "y").value_or(0);
    const double th = annotNumber(d, "rotation").value_or(0) * M_PI / 180;
    // The turn is about the corner (x, y), not about the centre as for rectangles in
    // rasterizeFilledAnnots. At 90 degrees a box of 29 by 11.5 spans x - 11.5 to x and y to y +
    // 29. Width and height are at least 2, so a thin text still overlaps something.
    const double c = std::cos(th), s = std::sin(th);
    const double W = std::max(w, 2.0), H = std::max(h, 2.0);
    double minX = x, maxX = x, minY = y, maxY = y;
    for (auto [u, v] : {std::pair{W, 0.0}, std::pair{W, H}, std::pair{0.0, H}}) {
        const double px = x + u * c - v * s, py = y + u * s + v * c;
        minX = std::min(minX, px); maxX = std::max(maxX, px);
        minY = std::min(minY, py); maxY = std::max(maxY, py);
    }
    return AnnotRect{minX, minY, maxX - minX, maxY - minY};
}

// The extent of the geometry alone: the stroke's width is not added. Text gives none here and goes
// through textAnnotBounds. A line's box is put in order with min and abs, while a rectangle's
// members are returned as they stand.
std::optional<AnnotRect> annotBounds(const JSONValue& d) {
    const std::string t = typeOf(d);
    if (t == "rect" || t == "ellipse" || t == "image") {
        const auto x = annotNumber(d, "x"), y = annotNumber(d, "y"), w = annotNumber(d, "w"), h = annotNumber(d, "h");
        if (!x || !y || !w || !h) return std::nullopt;
        return AnnotRect{*x, *y, *w, *h};
    }
    if (t == "line" || t == "arrow") {
        const auto x = annotNumber(d, "x"), y = annotNumber(d, "y"), x2 = annotNumber(d, "x2"), y2 = annotNumber(d, "y2");
        if (!x || !y || !x2 || !y2) return std::nullopt;
        return AnnotRect{std::min(*x, *x2), std::min(*y, *y2), std::abs(*x2 - *x), std::abs(*y2 - *y)};
    }
    std::optional<double> minX, minY, maxX, maxY;
    const auto add = [&](double x, double y) {
        minX = minX ? std::min(*minX, x) : x; maxX = maxX ? std::max(*maxX, x) : x;
        minY = minY ? std::min(*minY, y) : y; maxY = maxY ? std::max(*maxY, y) : y;
    };
    if (t == "polygon") {
        const JSONValue* pts = d["points"];
        if (!pts || !pts->asArray()) return std::nullopt;
        for (const JSONValue& e : *pts->asArray()) {
            const JSONValue::Array* pair = e.asArray();
            if (!pair || pair->size() < 2) continue;
            const auto x = (*pair)[0].kind() == JSONValue::Kind::Number ? (*pair)[0].asDouble() : std::nullopt;
            const auto y = (*pair)[1].kind() == JSONValue::Kind::Number ? (*pair)[1].asDouble() : std::nullopt;
            if (x && y) add(*x, *y);
        }
    } else if (t == "bezier") {
        const JSONValue* c = d["commands"];
        if (!c || !c->asArray()) return std::nullopt;
        forEachCommandPoint(*c->asArray(), add);
    } else {
        return std::nullopt;
    }
    // The four limits are set together, so one test covers a list without a usable point.
    if (!minX) return std::nullopt;
    return AnnotRect{*minX, *minY, *maxX - *minX, *maxY - *minY};
}

namespace {

// The same rules as annotBounds, read from the record. The two must stay in step: CleanShape keeps
// its bounds when makeDict changes its form, and passes compare records with dictionaries.
std::optional<AnnotRect> shapeBounds(const Annotation& a) {
    const std::string_view t = a.type ? std::string_view(*a.type) : std::string_view();
    if (t == "rect" || t == "ellipse" || t == "image") {
        if (!a.x || !a.y || !a.w || !a.h) return std::nullopt;
        return AnnotRect{*a.x, *a.y, *a.w, *a.h};
    }
    if (t == "line" || t == "arrow") {
        if (!a.x || !a.y || !a.x2 || !a.y2) return std::nullopt;
        return AnnotRect{std::min(*a.x, *a.x2), std::min(*a.y, *a.y2), std::abs(*a.x2 - *a.x), std::abs(*a.y2 - *a.y)};
    }
    std::optional<double> minX, minY, maxX, maxY;
    const auto add = [&](double x, double y) {
        minX = minX ? std::min(*minX, x) : x; maxX = maxX ? std::max(*maxX, x) : x;
        minY = minY ? std::min(*minY, y) : y; maxY = maxY ? std::max(*maxY, y) : y;
    };
    if (t == "polygon") {
        if (!a.points) return std::nullopt;
        for (const auto& p : *a.points)
            if (p.size() >= 2) add(p[0], p[1]);
    } else if (t == "bezier") {
        if (!a.commands) return std::nullopt;
        forEachRecordPoint(*a.commands, add);
    } else {
        return std::nullopt;
    }
    if (!minX) return std::nullopt;
    return AnnotRect{*minX, *minY, *maxX - *minX, *maxY - *minY};
}

// Drops the paper of the page: white or very thickly stroked shapes that cover it, and large
// many-point polygons that act as backgrounds. A coloured rectangle over the whole page stays,
// since it is part of the picture. The page's area is taken as at least 1, so the share below
// cannot divide by zero.
Shapes dropPageBackgrounds(Shapes annots, const PDFRect& page) {
    const double W = page.width, H = page.height, A = std::max(W * H, 1.0);
    KeptShapes out(annots);
    for (CleanShape& s : annots) {
        const ShapeKind t = s.kind;
        if (t != ShapeKind::rect && t != ShapeKind::polygon && t != ShapeKind::bezier) {
            out.push_back(std::move(s));
            continue;
        }
        // A shape without a fill counts by its stroke, but only when the fill is the text
        // "transparent"; a missing fill does not qualify.
        const bool whitish = nearWhiteRGB(s.fill.rgb) || (s.fill.transparent && nearWhiteRGB(s.stroke.rgb));
        const bool sheet = !s.gradientObject && (whitish || s.size.value_or(0) > 100);
        // The bounds only where they can decide: ten thousand markers need no walk of their points here.
        const bool manyPoints = t == ShapeKind::polygon && pathPointCount(s) >= 20;
        const std::optional<AnnotRect> b = sheet || manyPoints ? s.bounds() : std::nullopt;
        // None means either that the bounds could not matter here or that the shape has none. It
        // stays in both cases.
        if (!b) {
            out.push_back(std::move(s));
            continue;
        }
        // Within three hundredths of the page at each side: on a page of 600 by 800 the shape must
        // start by 18 and 24 and reach at least 582 and 776.
        const bool covers = b->x <= 0.03 * W && b->y <= 0.03 * H && b->maxX() >= 0.97 * W && b->maxY() >= 0.97 * H;
        if (sheet && covers) continue;
        // Large many-point polygons go only when they are backgrounds: covering the page or whitish,
        // so maps and area charts stay.
        if (manyPoints && b->area() / A > 0.2 && (covers || whitish)) continue;
        out.push_back(std::move(s));
    }
    return out.finish();
}

// Whether the shape's bounds may lie inside a text's box widened as dropShapesUnderText widens it:
// false only when a point of the bounds lies outside every one, so a marker far from the text is
// not walked. The slack covers a box's far edge rounded below its farthest point, and the point's
// rounding to single precision.
bool mayLieInside(const CleanShape& s, const std::vector<AnnotRect>& textRects) {
    const std::optional<std::pair<double, double>> p = s.boundsPoint();
    // Without a point to judge by, the answer has to be yes, and the full test in
    // dropShapesUnderText decides.
    if (!p) return true;
    const double x = p->first, y = p->second;
    return std::any_of(textRects.begin(), textRects.end(), [&](const AnnotRect& T) {
        const double mx = std::max(0.08 * T.w, 2.0), my = std::max(0.08 * T.h, 2.0);
        // Wide enough for the point's single precision too.
        const double slack = 1e-6 * (1 + std::abs(x) + std::abs(y) + std::abs(T.maxX()) + std::abs(T.maxY()));
        return !(x < T.x - mx - slack || x > T.maxX() + mx + slack || y < T.y - my - slack || y > T.maxY() + my + slack);
    });
}

// Drops dark outlines that lie where the same page has real text, such as letters drawn a second
// time as paths. Light shapes and those that are not polygons or paths stay. The cheap tests of
// kind and colour come first, then the single point, then the bounds, which may need a walk of the
// whole shape.
Shapes dropShapesUnderText(Shapes annots, const std::vector<AnnotRect>& textRects) {
    if (textRects.empty()) return annots;
    KeptShapes out(annots);
    for (CleanShape& s : annots) {
        bool drop = false;
        if ((s.kind == ShapeKind::polygon || s.kind == ShapeKind::bezier) && (darkRGB(s.fill.rgb) || darkRGB(s.stroke.rgb)) &&
            mayLieInside(s, textRects)) {
            if (const std::optional<AnnotRect>& B = s.bounds()) {
                for (const AnnotRect& T : textRects) {
                    const double mx = std::max(0.08 * T.w, 2.0), my = std::max(0.08 * T.h, 2.0);
                    const bool inside = B->x >= T.x - mx && B->maxX() <= T.maxX() + mx && B->y >= T.y - my &&
                                        B->maxY() <= T.maxY() + my;
                    if (inside) {
                        // A text box of 100 by 10 is widened by 8 at the sides and by 2 above and
                        // below, and a shape inside it goes when its area is below 450. A larger
                        // one is more likely a bar behind the text and stays. The first text box
                        // that holds the shape decides, whatever later ones would say.
                        drop = std::max(B->area(), 0.1) < std::max(0.45 * T.area(), 4.0);
                        break;
                    }
                }
            }
        }
        if (!drop) out.push_back(std::move(s));
    }
    return out.finish();
}

Shapes dropOffPageAnnots(Shapes annots, const PDFRect& page) {
    const double W = page.width, H = page.height;
    // A margin of 0.5% of the shorter side, at least 0.25: 3 on a page of 600 by 800.
    const double m = std::max(std::min(W, H) * 0.005, 0.25);
    KeptShapes out(annots);
    for (CleanShape& s : annots) {
        const std::optional<AnnotRect> r = s.kind == ShapeKind::text ? textAnnotBounds(s.dict) : s.bounds();
        // An object stays if its box reaches the widened page at all, so one cut by the edge is
        // kept whole. Without bounds it stays too; a box with NaN in it fails the negated test and
        // goes.
        if (r && !(r->maxX() >= -m && r->x <= W + m && r->maxY() >= -m && r->y <= H + m)) continue;
        out.push_back(std::move(s));
    }
    return out.finish();
}

// A stroked segment comes in as a "line"; a polyline painted as one stroke per segment is joined
// back into one open polygon, so the segments of one curve come in as one shape.
bool segmentEnds(const JSONValue& d, std::array<double, 4>& out) {
    static constexpr std::string_view kKeys[] = {"x", "y", "x2", "y2"};
    for (size_t k = 0; k < 4; ++k) {
        const JSONValue* v = d[kKeys[k]];
        const double* n = v ? v->asNumber() : nullptr;
        // The ends read so far are already in `out`, so it is meaningful only when the result is
        // true.
        if (!n) return false;
        out[k] = *n;
    }
    return true;
}

// Turns a line in place into an open polygon of two points, so that further points can be
// appended. `ends` are the line's own ends, which the caller has read before they are removed
// here. closed is set to false explicitly, so the shape still counts as an open run and
// duplicateRank passes it over.
void lineToPolyline(CleanShape& s, const std::array<double, 4>& ends) {
    if (s.shape) {
        Annotation& a = *s.shape;
        a.x.reset(), a.y.reset(), a.x2.reset(), a.y2.reset();
        a.closed = false;
        a.points = PolygonPoints::pairs({ends[0], ends[1], ends[2], ends[3]});
        a.type = std::string("polygon");
    } else {
        JSONValue::Object& o = *s.dict.asObject();
        for (const char* k : {"x", "y", "x2", "y2"}) o.erase(k);
        o["closed"] = false;
        o["points"] = JSONValue::Array{JSONValue::Array{ends[0], ends[1]}, JSONValue::Array{ends[2], ends[3]}};
        o["type"] = "polygon";
    }
    // The members first, for the kind has changed; then the points, because reading the members
    // sets the start again and the bounds may still be the line's.
    s.membersChanged();
    s.pointsChanged();
}

// The pen of a stroke as joining compares it: colour, fill, dashes (as written) and opacity.
using Pen = std::tuple<std::optional<std::string>, std::optional<std::string>, std::string, std::optional<double>>;
// The stroke's width is not part of the pen, as joining compares it with a tolerance of its own.
// Dashes are compared in their written form, so a record and a dictionary can be compared with
// each other, and a missing colour differs from "transparent".
Pen penOf(const CleanShape& s) {
    if (s.shape) {
        const Annotation& a = *s.shape;
        const auto textOf = [](const OptionalText& t) { return t ? std::optional<std::string>(*t) : std::nullopt; };
        return {textOf(a.color), textOf(a.fillColor), a.lineDash ? JSONValue(*a.lineDash).write() : std::string(),
                a.strokeOpacity ? std::optional<double>(*a.strokeOpacity) : std::nullopt};
    }
    const JSONValue& d = s.dict;
    const std::string* c = strOf(d, "color");
    const std::string* f = strOf(d, "fillColor");
    const JSONValue* dash = d["lineDash"];
    return {c ? std::optional<std::string>(*c) : std::nullopt, f ? std::optional<std::string>(*f) : std::nullopt,
            dash ? dash->write() : std::string(), annotNumber(d, "strokeOpacity")};
}

// Joins a segment or an open polyline to the shape kept just before it when that one ends where
// this one starts and the pens agree. The lines (0, 0)-(1, 0) and (1, 0)-(2, 1) become one polygon
// with the points (0, 0), (1, 0), (2, 1). A shape painted in between, or a segment drawn in the
// opposite direction, ends the run.
Shapes mergeChunkedPolylines(Shapes annots) {
    KeptShapes out(annots);
    const auto samePen = [&](const CleanShape& a, const CleanShape& b) {
        return penOf(a) == penOf(b) && std::abs(a.size.value_or(0) - b.size.value_or(0)) < 0.01;
    };
    const auto isOpenPolyline = [](const CleanShape& s) { return s.kind == ShapeKind::polygon && s.closed != true; };
    // The first and last points of an open run, and for a segment its two ends.
    const auto runEnds = [&](const CleanShape& s, std::array<double, 4>& ends) -> bool {
        if (s.shape) {
            const Annotation& a = *s.shape;
            if (s.kind == ShapeKind::line) {
                if (!a.x || !a.y || !a.x2 || !a.y2) return false;
                ends = {*a.x, *a.y, *a.x2, *a.y2};
                return true;
            }
            if (!isOpenPolyline(s) || !a.points || a.points->empty()) return false;
            const auto first = a.points->front(), last = a.points->back();
            if (first.size() < 2 || last.size() < 2) return false;
            ends = {first[0], first[1], last[0], last[1]};
            return true;
        }
        if (s.kind == ShapeKind::line) return s.dict.asObject() && segmentEnds(s.dict, ends);
        if (!isOpenPolyline(s)) return false;
        const JSONValue* pts = s.dict["points"];
        const JSONValue::Array* list = pts ? pts->asArray() : nullptr;
        if (!list || list->empty()) return false;
        const JSONValue::Array* first = list->front().asArray();
        const JSONValue::Array* last = list->back().asArray();
        if (!first || !last || first->size() < 2 || last->size() < 2) return false;
        const double *fx = (*first)[0].asNumber(), *fy = (*first)[1].asNumber();
        const double *lx = (*last)[0].asNumber(), *ly = (*last)[1].asNumber();
        if (!fx || !fy || !lx || !ly) return false;
        ends = {*fx, *fy, *lx, *ly};
        return true;
    };
    for (CleanShape& s : annots) {
        bool joined = false;
        std::array<double, 4> mine{}, prior{};
        // The points of a joined polyline are copied into the run as they are, so every one has to
        // be a pair. The first is left out, hence at least two are needed to add anything.
        const auto wholeList = [&] {
            if (s.shape) return s.shape->points && s.shape->points->size() >= 2 && s.shape->points->allPairs();
            const std::optional<std::vector<std::pair<double, double>>> pts = pointsOf(s.dict);
            return pts && pts->size() >= 2;
        };
        // The order of the tests matters: out.back() may be read only when something was kept, and
        // `mine` and `prior` hold values only once runEnds has succeeded. The distance is tested
        // on each axis, so a gap of 0.3 by 0.4 still joins.
        if ((s.kind == ShapeKind::line || isOpenPolyline(s)) && !out.empty() && runEnds(s, mine) &&
            runEnds(out.back(), prior) && samePen(s, out.back()) && (s.kind == ShapeKind::line || wholeList()) &&
            std::abs(prior[2] - mine[0]) < 0.5 && std::abs(prior[3] - mine[1]) < 0.5) {
            CleanShape& run = out.back();
            // One is a record and the other a dictionary: both become dictionaries, since the
            // branches below append like to like. This has to come before a pointer into either
            // form is taken.
            if (!run.shape != !s.shape) run.makeDict(), s.makeDict();
            if (run.kind == ShapeKind::line) lineToPolyline(run, prior);
            if (run.shape) {
                PolygonPoints& target = *run.shape->points;
                if (s.kind == ShapeKind::line) {
                    target.emplace_back(mine[2], mine[3]);
                } else {
                    const PolygonPoints& source = *s.shape->points;
                    // Starts at the second point, since the first is the run's own last point
                    // within the tolerance. The run keeps its own version of it.
                    for (size_t k = 1; k < source.size(); ++k) target.push_back(source[k].numbers());
                }
            } else {
                JSONValue::Array& target = *(*run.dict.asObject())["points"].asArray();
                if (s.kind == ShapeKind::line) {
                    target.push_back(JSONValue::Array{mine[2], mine[3]});
                } else {
                    const JSONValue::Array& source = *(*s.dict.asObject())["points"].asArray();
                    target.insert(target.end(), source.begin() + 1, source.end());
                }
            }
            // Only the geometry has grown, so the members need no new reading. Without this call,
            // bounds worked out earlier would miss the added points.
            run.pointsChanged();
            joined = true;
        }
        if (!joined) out.push_back(std::move(s));
    }
    return out.finish();
}

// A border painted as a near-black filled ring around the shape before it becomes that shape's
// stroke, and the ring itself is dropped. Ten points are asked for because a ring's path needs an
// outer and an inner outline.
Shapes mergeFrameRings(Shapes annots) {
    KeptShapes out(annots);
    for (CleanShape& shape : annots) {
        const bool shaped = isAreaShape(shape.kind) && nearBlackRGB(shape.fill.rgb) && !shape.visibleStroke(0.001) &&
                            !shape.gradient && shape.closed != false && pathPointCount(shape) >= 10;
        const std::optional<AnnotRect> O = shaped ? shape.bounds() : std::nullopt;
        const bool ring = shaped && O;
        bool merged = false;
        if (ring && !out.empty()) {
            CleanShape& prior = out.back();
            const std::optional<AnnotRect>& I = prior.bounds();
            if (isAreaShape(prior.kind) && prior.fill.visible && !prior.visibleStroke(0.001) && !prior.gradient && I) {
                const double s = std::min(I->w, I->h);
                const double left = I->x - O->x, right = O->maxX() - I->maxX(), top = I->y - O->y, bottom = O->maxY() - I->maxY();
                // The sum of the four gaps is halved, so even gaps of 1 give a stroke of 2.
                // Centred on the inner outline, such a stroke reaches 1 outwards, which is the
                // ring's outer edge.
                const double t = (left + right + top + bottom) * 0.5;
                const double tol = std::max(0.08 * s, 0.02);
                // The ring has to surround the shape evenly. For an inner box of 20 by 10 with
                // gaps of 1, s is 10, t is 2 (the limit is 4.5) and opposite gaps may differ by
                // 0.8. A box set off to one side, or a large panel around a small shape, fails.
                if (s > 0.1 && t > 0.02 && t < 0.45 * s && left > 0 && right > 0 && top > 0 && bottom > 0 &&
                    std::abs(left - right) <= tol && std::abs(top - bottom) <= tol &&
                    std::abs(left - top) <= std::max(tol, 0.2 * t)) {
                    // The ring's fill (a hex colour, as nearBlackRGB read it) strokes the prior shape.
                    const std::string ringFill = shape.shape ? std::string(*shape.shape->fillColor) : *strOf(shape.dict, "fillColor");
                    const std::optional<double> fo =
                        shape.shape ? (shape.shape->fillOpacity ? std::optional<double>(*shape.shape->fillOpacity) : std::nullopt)
                                    : annotNumber(shape.dict, "fillOpacity");
                    if (prior.shape) {
                        Annotation& p = *prior.shape;
                        p.color = ringFill;
                        p.size = t;
                        // A ring that is practically opaque leaves the prior shape's stroke
                        // opacity as it was.
                        if (fo && *fo < 0.999) p.strokeOpacity = *fo;
                    } else {
                        JSONValue::Object& p = *prior.dict.asObject();
                        p["color"] = ringFill;
                        p["size"] = t;
                        if (fo && *fo < 0.999) p["strokeOpacity"] = *fo;
                    }
                    // The prior shape now has a visible stroke of more than 0.02, so a second ring
                    // around it is not merged over the first.
                    prior.membersChanged();
                    merged = true;
                }
            }
        }
        if (!merged) out.push_back(std::move(shape));
    }
    return out.finish();
}

// A fill and a stroke painted one after the other on the same outline become one shape with both.
// Either may come first, but nothing may be kept between them.
Shapes mergeFillStrokeTwins(Shapes annots) {
    KeptShapes out(annots);
    for (CleanShape& s : annots) {
        const ShapeKind t = s.kind;
        bool merged = false;
        if (isAreaShape(t) && (s.fillOnly() || s.strokeOnly()) && !out.empty()) {
            const std::optional<std::vector<double>> sa = geometrySignature(s);
            CleanShape& P = out.back();
            // Kinds are compared before the second signature is built, both because signatures do
            // not name the kind and because building one walks the whole shape.
            if (sa && P.kind == t && ((P.fillOnly() && s.strokeOnly()) || (P.strokeOnly() && s.fillOnly()))) {
                const std::optional<std::vector<double>> sp = geometrySignature(P);
                if (sp && signaturesMatch(*sa, *sp)) {
                    if (!P.shape != !s.shape) P.makeDict(), s.makeDict();
                    const bool pIsFill = P.fillOnly();
                    // The fill's object survives and takes over the colour and size of the stroke,
                    // since what a fill holds, such as a gradient, has no place in the other.
                    // pIsFill was read after the change of form above, which leaves the answer the
                    // same.
                    CleanShape& fillOne = pIsFill ? P : s;
                    const CleanShape& strokeOne = pIsFill ? s : P;
                    if (fillOne.shape) {
                        Annotation& f = *fillOne.shape;
                        f.color = strokeOne.shape->color;
                        f.size = strokeOne.shape->size;
                        if (strokeOne.shape->strokeOpacity) f.strokeOpacity = strokeOne.shape->strokeOpacity;
                    } else {
                        JSONValue::Object& f = *fillOne.dict.asObject();
                        for (const char* key : {"color", "size"}) {
                            if (const JSONValue* v = strokeOne.dict[key]) f[key] = *v;
                            else f.erase(key);
                        }
                        if (const JSONValue* so = strokeOne.dict["strokeOpacity"]; so && so->kind() == JSONValue::Kind::Number) {
                            f["strokeOpacity"] = *so;
                        }
                    }
                    fillOne.membersChanged();
                    // When the stroke was painted first, the completed fill moves into its slot,
                    // so the merged shape keeps the earlier place in paint order.
                    if (!pIsFill) P = std::move(s);
                    merged = true;
                }
            }
        }
        if (!merged) out.push_back(std::move(s));
    }
    return out.finish();
}

// Removes shapes painted repeatedly in the same place, keeping the one of highest rank and,
// between equals, the one painted last. Ellipses are found by their box in a hash table; the other
// shapes are sorted by their left edge and compared with near neighbours. Shapes are only marked
// at first, so the indices stay valid until the end.
Shapes removeDuplicateShapes(Shapes annots) {
    const size_t n = annots.size();
    std::vector<bool> removed(n, false);
    struct Candidate {
        size_t sourceIndex;
        AnnotRect bounds;
        int rank;
        ShapeKind kind;
        std::vector<double> geometry;
    };
    struct EllipseKey {
        int64_t x, y, w, h;
        bool operator==(const EllipseKey&) const = default;
    };
    struct KeyHash {
        size_t operator()(const EllipseKey& k) const {
            size_t h = std::hash<int64_t>()(k.x);
            for (int64_t v : {k.y, k.w, k.h}) h = h * 1000003u ^ std::hash<int64_t>()(v);
            return h;
        }
    };
    std::unordered_map<EllipseKey, std::pair<size_t, int>, KeyHash> ellipses;
    std::vector<Candidate> candidates;
    const auto keyPart = [](double v) -> std::optional<int64_t> {
        // Boxes are compared in millionths: 12.3456784 becomes 12345678. The limit lies just under
        // the largest 64-bit integer, so the conversion cannot overflow. An ellipse with a part
        // outside it is kept without being compared.
        const double s = std::round(v * 1'000'000);
        if (!std::isfinite(s) || std::abs(s) >= 9.2e18) return std::nullopt;
        return static_cast<int64_t>(s);
    };
    for (size_t i = 0; i < n; ++i) {
        const int rank = duplicateRank(annots[i]);
        if (rank == -1) continue;
        const std::optional<AnnotRect>& b = annots[i].bounds();
        if (!b) continue;
        if (annots[i].kind == ShapeKind::ellipse) {
            const auto kx = keyPart(b->x), ky = keyPart(b->y), kw = keyPart(b->w), kh = keyPart(b->h);
            if (!kx || !ky || !kw || !kh) continue;
            const EllipseKey key{*kx, *ky, *kw, *kh};
            auto it = ellipses.find(key);
            if (it == ellipses.end()) {
                ellipses.emplace(key, std::pair{i, rank});
            } else if (rank >= it->second.second) {
                removed[it->second.first] = true;
                it->second = {i, rank};
            } else {
                removed[i] = true;
            }
            continue;
        }
        if (std::optional<std::vector<double>> g = geometrySignature(annots[i])) {
            candidates.push_back({i, *b, rank, annots[i].kind, std::move(*g)});
        }
    }
    // The left edge first, so that the inner loop can stop early; the source index settles ties,
    // so the result does not depend on how the sort treats equals.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.bounds.x != b.bounds.x) return a.bounds.x < b.bounds.x;
        return a.sourceIndex < b.sourceIndex;
    });
    std::vector<bool> visited(n, false);
    for (size_t ci = 0; ci < candidates.size(); ++ci) {
        const Candidate& C = candidates[ci];
        // Already in an earlier group, and so either removed or its survivor. A group gathers the
        // shapes that match its first member; they are not compared among themselves.
        if (visited[C.sourceIndex]) continue;
        std::vector<size_t> group{ci};
        // Nine tenths of the union shared: D, which starts no left of C, starts within a tenth of C's
        // width of it (C's height bounds the overlap's), so a page of dots sharing one column is not
        // compared dot by dot.
        const double reach = C.bounds.x + 0.1 * std::max(C.bounds.w, 0.0) + 1e-9 * (std::abs(C.bounds.x) + C.bounds.w);
        for (size_t di = ci + 1; di < candidates.size(); ++di) {
            const Candidate& D = candidates[di];
            if (D.bounds.x > reach) break;
            // The bounds first, read in order; the shapes' marks after, scattered over the page's list.
            const double ix = std::max(C.bounds.x, D.bounds.x), iy = std::max(C.bounds.y, D.bounds.y);
            const double iw = std::min(C.bounds.maxX(), D.bounds.maxX()) - ix;
            const double ih = std::min(C.bounds.maxY(), D.bounds.maxY()) - iy;
            if (!(iw > 0) || !(ih > 0)) continue;
            const double inter = iw * ih, uni = C.bounds.area() + D.bounds.area() - inter;
            // Sharing nine tenths of the union rules out most pairs without touching their point
            // lists. The exact comparison of the geometry follows only for those that pass.
            if (!(inter / uni >= 0.9) || visited[D.sourceIndex]) continue;
            if (C.kind == D.kind && signaturesMatch(C.geometry, D.geometry)) group.push_back(di);
        }
        for (size_t g : group) visited[candidates[g].sourceIndex] = true;
        if (group.size() == 1) continue;
        size_t survivor = group[0];
        for (size_t g : group) {
            const Candidate& s = candidates[survivor];
            const Candidate& c = candidates[g];
            // The same rule as for ellipses. The index has to be compared here because the group
            // is in order of the left edge, not in paint order.
            if (c.rank > s.rank || (c.rank == s.rank && c.sourceIndex > s.sourceIndex)) survivor = g;
        }
        for (size_t g : group) {
            if (g != survivor) removed[candidates[g].sourceIndex] = true;
        }
    }
    if (std::none_of(removed.begin(), removed.end(), [](bool r) { return r; })) return annots;
    KeptShapes out(annots);
    for (size_t i = 0; i < n; ++i) {
        if (!removed[i]) out.push_back(std::move(annots[i]));
    }
    return out.finish();
}

}  // namespace

// The public forms of the passes take and return dictionaries: each wraps them as shapes, runs the
// pass of the same name above and unwraps them again. cleanUp calls the inner forms directly and
// so reads the members once for the whole run of passes.
std::vector<JSONValue> dropPageBackgrounds(std::vector<JSONValue> annots, const PDFRect& page) {
    return dictsOf(dropPageBackgrounds(shapesOf(std::move(annots)), page));
}

std::vector<JSONValue> dropShapesUnderText(std::vector<JSONValue> annots, const std::vector<AnnotRect>& textRects) {
    return dictsOf(dropShapesUnderText(shapesOf(std::move(annots)), textRects));
}

std::vector<JSONValue> dropOffPageAnnots(std::vector<JSONValue> annots, const PDFRect& page) {
    return dictsOf(dropOffPageAnnots(shapesOf(std::move(annots)), page));
}

std::vector<JSONValue> mergeChunkedPolylines(std::vector<JSONValue> annots) {
    return dictsOf(mergeChunkedPolylines(shapesOf(std::move(annots))));
}

std::vector<JSONValue> mergeFrameRings(std::vector<JSONValue> annots) {
    return dictsOf(mergeFrameRings(shapesOf(std::move(annots))));
}

std::vector<JSONValue> mergeFillStrokeTwins(std::vector<JSONValue> annots) {
    return dictsOf(mergeFillStrokeTwins(shapesOf(std::move(annots))));
}

std::vector<JSONValue> removeDuplicateShapes(std::vector<JSONValue> annots) {
    return dictsOf(removeDuplicateShapes(shapesOf(std::move(annots))));
}

// Finds small, roundish marks with a light fill and a dark outline, such as the open circles of a
// chart, which recognition may read as "0" or "o". Each box is widened by 15%, at least by 1: a
// mark of 10 by 10 at (50, 50) gives a box of 13 by 13 at (48.5, 48.5).
std::vector<AnnotRect> outlinedMarkRects(const std::vector<JSONValue>& annots) {
    std::vector<AnnotRect> out;
    for (const JSONValue& d : annots) {
        const std::string t = typeOf(d);
        if (t != "ellipse" && t != "bezier" && t != "polygon") continue;
        const std::optional<AnnotRect> B = annotBounds(d);
        if (!B || B->w < 3 || B->h < 3) continue;
        const double ratio = B->w / std::max(B->h, 0.1);
        if (ratio < 0.65 || ratio > 1.55 || B->area() > 2500) continue;
        if (!isLightHexColor(d["fillColor"]) || !isDarkHexColor(d["color"])) continue;
        const double mx = std::max(0.15 * B->w, 1.0), my = std::max(0.15 * B->h, 1.0);
        out.push_back({B->x - mx, B->y - my, B->w + 2 * mx, B->h + 2 * my});
    }
    return out;
}

// Paints every visible fill black on white, whatever its colour, as input for text recognition.
// Strokes are not drawn. At a scale of 4 a page of 600 by 800 gives 2400 by 3200 pixels, four
// bytes each, so memory grows with the square of the scale.
FilledRaster rasterizeFilledAnnots(const std::vector<Annotation>& annots, double originX, double originY, double width,
                                   double height, double scale) {
    FilledRaster r;
    // Rounded up, so the last partly covered column and row have pixels, and at least 1, so the
    // raster is not empty for a page without extent.
    r.width = std::max<int64_t>(static_cast<int64_t>(std::ceil(width * scale)), 1);
    r.height = std::max<int64_t>(static_cast<int64_t>(std::ceil(height * scale)), 1);
    r.rgba.assign(uint64_t(r.width) * uint64_t(r.height) * 4, 255);
    const auto px = [&](double x, double y) { return std::pair{(x - originX) * scale, (y - originY) * scale}; };
    for (const Annotation& a : annots) {
        if (!a.fillColor || *a.fillColor == "transparent") continue;
        const std::string type = a.type.value_or("");
        std::vector<std::pair<double, double>> poly;
        if (type == "rect" || type == "ellipse") {
            const double x = a.x.value_or(0), y = a.y.value_or(0), w = a.w.value_or(0), h = a.h.value_or(0);
            // Here the rotation is about the centre of the box, and it applies to rectangles and
            // ellipses alike.
            const double th = a.rotation.value_or(0) * M_PI / 180, c = std::cos(th), s = std::sin(th);
            const double cx = x + w / 2, cy = y + h / 2;
            const auto turned = [&](double u, double v) { return px(cx + u * c - v * s, cy + u * s + v * c); };
            if (type == "rect") {
                for (auto [u, v] : {std::pair{-w / 2, -h / 2}, std::pair{w / 2, -h / 2}, std::pair{w / 2, h / 2}, std::pair{-w / 2, h / 2}}) {
                    poly.push_back(turned(u, v));
                }
            } else {
                // An ellipse is drawn as a polygon of 48 sides.
                for (int k = 0; k < 48; ++k) {
                    const double t = 2 * M_PI * k / 48;
                    poly.push_back(turned(w / 2 * std::cos(t), h / 2 * std::sin(t)));
                }
            }
        } else if (type == "polygon" && a.points) {
            for (const auto& p : *a.points) {
                if (p.size() >= 2) poly.push_back(px(p[0], p[1]));
            }
        } else if (type == "bezier" && a.commands) {
            std::pair<double, double> last{0, 0};
            for (const BezierCmd2& c : *a.commands) {
                // A command without an end point is passed over and `last` stays put. Closing
                // needs no point of its own, as the polygon is filled as a closed outline.
                if (!c.x || !c.y) continue;
                const std::pair<double, double> end{*c.x, *c.y};
                if (c.cmd == "C" && c.x1 && c.y1 && c.x2 && c.y2 && !poly.empty()) {
                    // A curve becomes 16 straight pieces. Counting starts at 1 because the curve's
                    // start is already the last point in the list. Halfway, the four points weigh
                    // 1/8, 3/8, 3/8 and 1/8. A curve without its control points falls to the
                    // branch below and becomes one straight piece.
                    for (int k = 1; k <= 16; ++k) {
                        const double t = k / 16.0, u = 1 - t;
                        const double bx = u * u * u * last.first + 3 * u * u * t * *c.x1 + 3 * u * t * t * *c.x2 + t * t * t * end.first;
                        const double by = u * u * u * last.second + 3 * u * u * t * *c.y1 + 3 * u * t * t * *c.y2 + t * t * t * end.second;
                        poly.push_back(px(bx, by));
                    }
                } else {
                    poly.push_back(px(end.first, end.second));
                }
                last = end;
            }
        }
        fillPolygon(r, poly);
    }
    return r;
}

// Recovers text that the page draws as filled outlines: the shapes are rendered, the picture is
// recognised, and the accepted lines become text dictionaries. The result's two lists run in
// parallel, rects[i] belonging to annots[i], and cleanUp depends on that.
RecoveredText recoverOutlinedText(const std::vector<JSONValue>& annots, const std::vector<AnnotRect>& markRects,
                                  const OCRCallback& ocr, const PDFRect& page) {
    RecoveredText result;
    const double W = page.width, H = page.height;
    if (!(W > 0) || !(H > 0) || !ocr) return result;
    std::vector<JSONValue> shapes;  // images leave no trace in the rendering: their pixels are not copied
    for (const JSONValue& d : annots) {
        if (typeOf(d) != "image") shapes.push_back(d);
    }
    const std::vector<Annotation> decoded = SorPDFImport::decodeAnnots(std::move(shapes));
    // Without a visible fill the picture would be blank, so the rendering and the recognition are
    // spared.
    const bool anyFill = std::any_of(decoded.begin(), decoded.end(), [](const Annotation& a) {
        return a.fillColor && *a.fillColor != "transparent";
    });
    if (decoded.empty() || !anyFill) return result;
    const FilledRaster image = rasterizeFilledAnnots(decoded, 0, 0, W, H, 4);
    const std::vector<OCRLine> lines = ocr(image.rgba, image.width, image.height, OCRPurpose::outlinedPage);
    struct Candidate {
        AnnotRect rect;
        int64_t textLength;
        JSONValue annot;
    };
    std::vector<Candidate> candidates;
    for (const OCRLine& line : lines) {
        const std::string text(Unicode::trimWhitespacesAndNewlines(line.text));
        if (text.empty()) continue;
        bool ok = true;
        for (size_t pos = 0; pos < text.size() && ok;) ok = inRecognitionSet(Unicode::nextScalar(text, pos));
        if (!ok) continue;
        // The recognised boxes are fractions of the picture, which covers the page exactly, so the
        // page's size turns them into page units: 0.1 across a width of 600 is x = 60. The scale
        // of the rendering does not enter.
        const AnnotRect box{line.x * W, line.y * H, std::max(line.w * W, 2.0), std::max(line.h * H, 2.0)};
        const std::string lower = Unicode::lowercased(text);
        // A lone "0" or "o" may be a round mark of the drawing. It is refused when it shares more
        // than a quarter of the smaller area with a mark or has its centre inside one.
        if (lower == "0" || lower == "o") {
            bool nearMark = false;
            for (const AnnotRect& M : markRects) {
                const double ix = std::max(M.x, box.x), iy = std::max(M.y, box.y);
                const double iw = std::min(M.maxX(), box.maxX()) - ix, ih = std::min(M.maxY(), box.maxY()) - iy;
                if (!(iw > 0) || !(ih > 0)) continue;
                const double share = iw * ih / std::max(std::min(box.area(), std::max(M.area(), 1.0)), 1.0);
                const double cx = box.x + box.w / 2, cy = box.y + box.h / 2;
                if (share > 0.25 || (cx >= M.x && cx <= M.maxX() && cy >= M.y && cy <= M.maxY())) {
                    nearMark = true;
                    break;
                }
            }
            if (nearMark) continue;
        }
        JSONValue::Object d;
        d["type"] = "text";
        d["x"] = box.x;
        d["y"] = box.y;
        d["w"] = box.w;
        d["h"] = box.h;
        d["autoWidth"] = false;
        d["fitWidth"] = true;
        d["fitWidthExact"] = true;
        d["noWrap"] = true;
        d["text"] = text;
        // The font size follows from the line's height: a box 12 high gives 10.2, and nothing goes
        // below 6.
        d["size"] = std::max(0.85 * box.h, 6.0);
        d["color"] = "#000000";
        d["rotation"] = 0.0;
        d["fillColor"] = "transparent";
        d["textAlign"] = "left";
        candidates.push_back({box, Unicode::characterCount(text), JSONValue(std::move(d))});
    }
    // The longest texts are placed first, so where two readings share over half of the smaller box
    // the longer one wins and a fragment of it is refused. Readings of equal length keep the order
    // in which recognition gave them.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.textLength > b.textLength; });
    for (Candidate& c : candidates) {
        const bool clash = std::any_of(result.rects.begin(), result.rects.end(),
                                       [&](const AnnotRect& k) { return overlapShare(c.rect, k, false) > 0.5; });
        if (clash) continue;
        result.rects.push_back(c.rect);
        result.annots.push_back(std::move(c.annot));
    }
    return result;
}

namespace {

// The text recognised in the images among `annots` where no text covers it already.
std::vector<JSONValue> scannedTexts(const std::vector<const JSONValue*>& annots, const OCRCallback* ocr) {
    std::vector<AnnotRect> textRects;
    for (const JSONValue* d : annots) {
        if (std::optional<AnnotRect> r = textAnnotBounds(*d)) textRects.push_back(*r);
    }
    std::vector<JSONValue> added;
    for (const JSONValue* item : annots) {
        const JSONValue& d = *item;
        if (typeOf(d) != "image") continue;
        const std::string* url = strOf(d, "dataUrl");
        if (!url) continue;
        const std::optional<SorPDFImport::RGBAImage> img = SorPDFImport::decodeRGBADataURL(*url);
        if (!img || img->width < 1 || img->height < 1) continue;
        const auto x = annotNumber(d, "x"), y = annotNumber(d, "y"), w = annotNumber(d, "w"), h = annotNumber(d, "h");
        if (!x || !y || !w || !h) continue;
        for (const OCRLine& line : (*ocr)(img->bytes, img->width, img->height, OCRPurpose::scannedImage)) {
            const std::string text(Unicode::trimWhitespacesAndNewlines(line.text));
            if (text.empty()) continue;
            // Here the fractions refer to the image's box on the page: for an image at x = 100
            // that is 200 wide, 0.25 gives x = 150.
            const AnnotRect box{*x + line.x * *w, *y + line.y * *h, std::max(line.w * *w, 2.0), std::max(line.h * *h, 2.0)};
            const bool covered = std::any_of(textRects.begin(), textRects.end(),
                                             [&](const AnnotRect& t) { return overlapShare(box, t, false) > 0.3; });
            if (covered) continue;
            // The share of the line's height that becomes the font size: a box 20 high gives 15,
            // or 13 for text that isJapanese accepts.
            const double f = isJapanese(text) ? 0.66 : 0.75;
            JSONValue::Object n;
            n["type"] = "text";
            n["x"] = box.x;
            n["y"] = box.y;
            n["w"] = 2.0;
            n["autoWidth"] = true;
            n["text"] = text;
            n["size"] = std::max(std::round(box.h * f), 6.0);
            n["color"] = "#000000";
            n["fillColor"] = "transparent";
            n["textAlign"] = "left";
            n["noWrap"] = true;
            n["rotation"] = 0.0;
            added.emplace_back(std::move(n));
        }
    }
    return added;
}

}  // namespace

std::vector<JSONValue> recoverScannedTextAnnots(std::vector<JSONValue> annots, const OCRCallback* ocr) {
    if (!ocr || !*ocr) return annots;
    // These pointers lead into `annots`, so the new texts are collected in a list of their own and
    // appended only when the reading is over. Appending earlier could move the list and leave the
    // pointers dangling.
    std::vector<const JSONValue*> dicts;
    for (const JSONValue& d : annots) dicts.push_back(&d);
    std::vector<JSONValue> added = scannedTexts(dicts, ocr);
    for (JSONValue& a : added) annots.push_back(std::move(a));
    return annots;
}

std::vector<ImportedObject> recoverScannedTextObjects(std::vector<ImportedObject> objects, const OCRCallback* ocr) {
    if (!ocr || !*ocr) return objects;
    std::vector<const JSONValue*> dicts;  // shapes hold neither text nor images
    for (const ImportedObject& o : objects)
        if (!o.shape) dicts.push_back(&o.dict);
    std::vector<JSONValue> added = scannedTexts(dicts, ocr);
    for (JSONValue& a : added) objects.emplace_back(std::move(a));
    return objects;
}

namespace {

// Puts the texts back among the other shapes. A text goes on top unless an image painted later
// overlaps it, in which case it goes directly beneath that image. With a text at place 3 and
// overlapping images at 1 and 5, the text ends up just before the second image.
Shapes placeTexts(Shapes others, std::vector<JSONValue> texts) {
    const auto orderOf = [](const JSONValue& d) {
        const JSONValue* v = d[kPaintOrderKey];
        const std::optional<double> n = v ? v->asDouble() : std::nullopt;
        // Infinity also makes the comparison with an image false, so a text without a place is not
        // put under one.
        return n.value_or(std::numeric_limits<double>::infinity());  // recognised text: on top
    };
    struct Cover {
        size_t index;
        double order;
        AnnotRect rect;
    };
    std::vector<Cover> images;
    for (size_t k = 0; k < others.size(); ++k) {
        if (others[k].kind != ShapeKind::image) continue;
        if (const std::optional<AnnotRect>& r = others[k].bounds()) images.push_back({k, orderOf(others[k].dict), *r});
    }
    // Text stays above the shapes, as ever, but below an image painted over it later.
    std::vector<std::vector<JSONValue>> before(others.size());
    std::vector<JSONValue> onTop;
    for (JSONValue& t : texts) {
        const double order = orderOf(t);
        const std::optional<AnnotRect> r = textAnnotBounds(t);
        const Cover* cover = nullptr;
        // The first such image in the list is the lowest of them, so the text lies below the later
        // ones as well. A text without bounds goes on top.
        if (r)
            for (const Cover& image : images)
                if (image.order > order && std::min(r->maxX(), image.rect.maxX()) > std::max(r->x, image.rect.x) &&
                    std::min(r->maxY(), image.rect.maxY()) > std::max(r->y, image.rect.y)) {
                    cover = &image;
                    break;
                }
        (cover ? before[cover->index] : onTop).push_back(std::move(t));
    }
    Shapes out;
    out.reserve(others.size() + texts.size());
    for (size_t k = 0; k < others.size(); ++k) {
        // Texts under the same image keep their order among themselves.
        for (JSONValue& t : before[k]) out.emplace_back(std::move(t));
        out.push_back(std::move(others[k]));
    }
    for (JSONValue& t : onTop) out.emplace_back(std::move(t));
    // The flag spares a lookup by name in each shape. Texts got it when they were wrapped just
    // above, images from cleanUp.
    for (CleanShape& s : out)
        if (JSONValue::Object* o = s.paintOrder ? s.dict.asObject() : nullptr) o->erase(kPaintOrderKey);
    return out;
}

}  // namespace

std::vector<JSONValue> placeTexts(std::vector<JSONValue> others, std::vector<JSONValue> texts) {
    return dictsOf(placeTexts(shapesOf(std::move(others)), std::move(texts)));
}

namespace {

// Runs the passes in the one order they are meant for. Joining comes first, as it needs the
// segments to be neighbours just as they were painted. The texts are then taken out, which makes
// shapes neighbours for the later merges even where a text was painted between them.
Shapes cleanUp(Shapes shapes, bool cropped, const OCRCallback* ocr, const PDFRect& page) {
    Shapes annots = mergeChunkedPolylines(std::move(shapes));
    annots = dropPageBackgrounds(std::move(annots), page);
    // Texts and images remember where they were painted, so that an image painted over text stays
    // over it; a line keeps its first run's place. No other shape's place is asked for.
    std::vector<JSONValue> textItems;
    Shapes others;
    others.reserve(annots.size());
    for (size_t k = 0; k < annots.size(); ++k) {
        CleanShape& d = annots[k];
        const bool text = d.kind == ShapeKind::text;
        if (JSONValue::Object* o = d.dict.asObject(); o && (text || d.kind == ShapeKind::image)) {
            (*o)[kPaintOrderKey] = double(k);
            d.paintOrder = true;
        }
        // A text moves on as a bare dictionary, since assembling lines works on those. Records are
        // shapes and go to the others.
        if (text) textItems.push_back(std::move(d.dict));
        else others.push_back(std::move(d));
    }
    std::vector<JSONValue> texts = assembleTextAnnots(assembleTextLines(std::move(textItems)));
    // Reads `texts` afresh at each call, so the boxes match the list as it stands at that moment.
    const auto textRectsOf = [&] {
        std::vector<AnnotRect> rects;
        for (const JSONValue& t : texts) {
            if (std::optional<AnnotRect> r = textAnnotBounds(t)) rects.push_back(*r);
        }
        return rects;
    };
    others = dropShapesUnderText(std::move(others), textRectsOf());
    // Recognition of the drawn outlines follows the first dropping of shapes under text, so
    // outlines that real text already covers are not recognised a second time.
    if (ocr && *ocr && !others.empty()) {
        std::vector<JSONValue> shapes;  // a copy to read: the shapes keep their records
        shapes.reserve(others.size());
        for (const CleanShape& s : others) shapes.push_back(s.shape ? shapeDict(*s.shape) : s.dict);
        RecoveredText found = recoverOutlinedText(shapes, outlinedMarkRects(shapes), *ocr, page);
        shapes.clear();
        if (!found.annots.empty()) {
            // Taken before the loop adds to `texts`, so the recovered lines are tested against the
            // page's own text only; among themselves they were sorted out in recoverOutlinedText.
            const std::vector<AnnotRect> existing = textRectsOf();
            std::vector<AnnotRect> accepted;
            for (size_t i = 0; i < found.annots.size(); ++i) {
                const AnnotRect& R = found.rects[i];
                const bool clash = std::any_of(existing.begin(), existing.end(),
                                               [&](const AnnotRect& E) { return overlapShare(R, E, true) > 0.3; });
                if (clash) continue;
                texts.push_back(std::move(found.annots[i]));
                accepted.push_back(R);
            }
            // The outlines that an accepted line was read from are now doubled by text and go.
            // Those of a refused line stay.
            if (!accepted.empty()) others = dropShapesUnderText(std::move(others), accepted);
        }
    }
    // Both merges look at the shape just before and come ahead of the removal of duplicates. A
    // shape that gains a stroke wider than 0.2 here no longer ranks as a duplicate, so its outline
    // is not lost to a plain copy of the same fill.
    others = mergeFrameRings(std::move(others));
    others = mergeFillStrokeTwins(std::move(others));
    others = removeDuplicateShapes(std::move(others));
    others = placeTexts(std::move(others), std::move(texts));
    // Runs last, so the recovered texts are tested as well. Without a crop, objects beyond the
    // page's edge are kept.
    if (cropped) others = dropOffPageAnnots(std::move(others), page);
    return others;
}

}  // namespace

// Hands the shapes on in the form they have at the end, so a record that met no dictionary on the
// way is still a record.
std::vector<ImportedObject> cleanUpImportedObjects(std::vector<ImportedObject> objects, bool cropped,
                                                   const OCRCallback* ocr, const PDFRect& page) {
    return objectsOf(cleanUp(shapesOf(std::move(objects)), cropped, ocr, page));
}

// The same clean-up with a result made of dictionaries throughout, records included, together with
// the page's size. The two drop values are passed through as given and have no influence on the
// passes.
JSONValue::Object cleanUpImportedAnnots(std::vector<JSONValue> dicts, bool cropped, const OCRCallback* ocr,
                                        const PDFRect& page, double dropX, double dropY) {
    Shapes others = cleanUp(shapesOf(std::move(dicts)), cropped, ocr, page);
    JSONValue::Object out;
    out["dropX"] = dropX;
    out["dropY"] = dropY;
    out["width"] = page.width;
    out["height"] = page.height;
    out["unitScale"] = 4.0 / 3.0;
    JSONValue::Array placed;
    placed.reserve(others.size());
    for (CleanShape& s : others) placed.push_back(dictOf(s.take()));
    out["annots"] = std::move(placed);
    return out;
}

}  // namespace kestrilo
