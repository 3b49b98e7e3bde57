/*
 * Turns the population tree of one FlowJo sample into a flat set of JSON gates linked by parent
 * ids. convertPopulations walks the tree, settles the group of each population and hands its Gate
 * element to convertWspGate, which finds the shape, maps dimension names to channel indices and
 * lets one of four shape converters fill in the type and geometry. A converter answers false for a
 * shape it can't read, and then no gate is stored for that population, while its children still
 * are, hung on the nearest converted ancestor. The recursion shares one SampleGates, so ids, order
 * and log lines build up across the whole sample.
 */
#include "flowjo_import/WspGates.h"

#include "flowjo_import/WXNode.h"
#include "foundation/NumberText.h"
#include "foundation/Unicode.h"
#include "gating/FjChanDef.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::WspConvert {

namespace {

constexpr double kOpen = 1000000000000;  // an open side of a range or quadrant
// A point is 1/72 inch and a pixel 1/96, hence 96/72: an annotation offset of 9 points becomes 12
// pixels.
constexpr double kPointsToPixels = 1.3333333333333333;

// Geometry is written as JSON, which holds no infinity or NaN: such values count as unreadable.
std::optional<double> finiteNumber(std::string_view text) {
    const auto value = NumberText::parseDouble(text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

// A missing attribute and an unreadable one look the same to callers: rectangles take both as an
// open side, and annotation offsets are left out.
std::optional<double> finiteAttr(const WXNode& node, std::string_view name) {
    const std::string* text = node.findAttr(name);
    return text ? finiteNumber(*text) : std::nullopt;
}

struct Point {
    double x = 0, y = 0;
};

// rx and ry are half axes, with rx the longer, and angle is the direction of rx in radians from
// the x axis.
struct Ellipse {
    double cx = 0, cy = 0, rx = 0, ry = 0, angle = 0;
    bool finite() const {
        return std::isfinite(cx) && std::isfinite(cy) && std::isfinite(rx) && std::isfinite(ry) && std::isfinite(angle);
    }
};

// P0, P1 and P2, P3: the two axis-end pairs.
Ellipse fourPointEllipse(const Point p[4]) {
    // u and w are the two half axes as vectors. After a display conversion they need not be
    // perpendicular, so they are treated as conjugate half diameters: the squared half axes are
    // the eigenvalues of the matrix a, b, b, c built below. With ends (-3,0), (3,0) and (0,-2),
    // (0,2), a is 9, b 0 and c 4, so t is 13, d is 25, and rx is 3, ry 2, angle 0.
    const Point u{(p[1].x - p[0].x) / 2, (p[1].y - p[0].y) / 2};
    const Point w{(p[3].x - p[2].x) / 2, (p[3].y - p[2].y) / 2};
    // The two pairs may have different midpoints once converted, so the centre is the mean of
    // both.
    const double cx = ((p[0].x + p[1].x) / 2 + (p[2].x + p[3].x) / 2) / 2;
    const double cy = ((p[0].y + p[1].y) / 2 + (p[2].y + p[3].y) / 2) / 2;
    const double a = u.x * u.x + w.x * w.x, b = u.x * u.y + w.x * w.y, c = u.y * u.y + w.y * w.y;
    const double t = a + c;
    // d equals (a - c)² + 4b², which can't be negative, but rounding may bring it just below zero
    // and the square root would then give NaN.
    const double d = std::max(t * t - 4 * (a * c - b * b), 0.0);
    return {cx, cy, std::sqrt(std::max((t + std::sqrt(d)) / 2, 0.0)), std::sqrt(std::max((t - std::sqrt(d)) / 2, 0.0)),
            std::atan2(2 * b, a - c) / 2};
}

// The distances from any edge point to the two foci add up to the long axis, so one edge point is
// enough. Foci (-3,0) and (3,0) with edge point (0,4) give 5 + 5, so a is 5, and b is the root of
// 25 - 9, which is 4.
Ellipse fociEllipse(Point f0, Point f1, Point e0) {
    const double d = std::hypot(f1.x - f0.x, f1.y - f0.y);
    const double a = (std::hypot(e0.x - f0.x, e0.y - f0.y) + std::hypot(e0.x - f1.x, e0.y - f1.y)) / 2;
    const double b = std::sqrt(std::max(a * a - (d / 2) * (d / 2), 0.0));
    return {(f0.x + f1.x) / 2, (f0.y + f1.y) / 2, a, b, std::atan2(f1.y - f0.y, f1.x - f0.x)};
}

// FlowJo's foci lie on the major axis, and its two pairs of edge points end the two axes: the axes
// are taken along the foci, each half the distance of its pair.
Ellipse fociAxesEllipse(Point f0, Point f1, const Point e[4]) {
    // Which pair comes first in the file doesn't matter: the longer one must be rx, because the
    // angle is taken along the foci. Coinciding foci give angle 0.
    const double first = std::hypot(e[1].x - e[0].x, e[1].y - e[0].y) / 2;
    const double second = std::hypot(e[3].x - e[2].x, e[3].y - e[2].y) / 2;
    return {(f0.x + f1.x) / 2, (f0.y + f1.y) / 2, std::max(first, second), std::min(first, second),
            std::atan2(f1.y - f0.y, f1.x - f0.x)};
}

// vertexCoordinates can return a point with fewer than two values, so this must hold before pairAt
// indexes it. The caller checks that i is within points.
bool hasPair(const std::vector<std::vector<double>>& points, size_t i) { return points[i].size() >= 2; }
Point pairAt(const std::vector<std::vector<double>>& points, size_t i) { return {points[i][0], points[i][1]}; }

JSONValue chanDefDict(std::string_view name, const ChannelScaleMap& scales) {
    return FjChanDef(channelScale(name, scales)).json();
}

// id is what a position's divider_ref points to; name is the dimension the divider cuts.
struct Div {
    std::string id;
    std::string name;
    double value = 0;
};

// A divider without a dimension name or a finite value is skipped; if the quadrant needed it,
// convertQuadrant finds no match and rejects the gate.
std::vector<Div> quadrantDividers(const WXNode& gate) {
    std::vector<Div> dividers;
    for (const WXNode* divider : gate.findAll("gating:divider")) {
        const auto names = gateDimensionNames(*divider);
        if (names.empty()) continue;
        const WXNode* valueNode = divider->findFirst("gating:value");
        if (!valueNode) continue;
        // The number may stand in an attribute or as the element's text; the attribute wins when
        // it is not empty.
        std::string text = valueNode->attr("data-type:value");
        if (text.empty()) text = std::string(Unicode::trimWhitespacesAndNewlines(valueNode->text));
        const auto value = finiteNumber(text);
        if (!value) continue;
        dividers.push_back({divider->attr("gating:id"), names.front(), *value});
    }
    return dividers;
}

// The result points into dividers, so the vector must outlive it and not be changed meanwhile.
const Div* dividerNamed(const std::vector<Div>& dividers, const std::string& name) {
    for (const Div& divider : dividers)
        if (divider.name == name) return &divider;
    return nullptr;
}

bool convertRectangle(const WXNode& shape, JSONValue::Object& gate) {
    const auto dimensions = shape.findAll("gating:dimension");
    if (dimensions.empty()) return false;
    // An absent side becomes open and reversed sides are swapped: min 500 with max 200 gives 200
    // to 500, and min 100 alone gives 100 to kOpen.
    const auto bounds = [](const WXNode& dimension) {
        const double lo = finiteAttr(dimension, "gating:min").value_or(-kOpen);
        const double hi = finiteAttr(dimension, "gating:max").value_or(kOpen);
        return std::pair{std::min(lo, hi), std::max(lo, hi)};
    };
    const auto [x0, x1] = bounds(*dimensions[0]);
    // A single dimension makes a range, which carries no y channel, so yChan is set to null here
    // whatever the caller stored.
    if (dimensions.size() == 1) {
        gate["type"] = "range";
        gate["yChan"] = nullptr;
        gate["geom"] = JSONValue::Object{{"x0", x0}, {"x1", x1}};
        return true;
    }
    const auto [y0, y1] = bounds(*dimensions[1]);
    gate["type"] = "rect";
    gate["geom"] = JSONValue::Object{{"x0", x0}, {"x1", x1}, {"y0", y0}, {"y1", y1}};
    return true;
}

// One bad vertex rejects the whole polygon, since leaving it out would silently change the
// outline.
bool convertPolygon(const WXNode& shape, bool hasY, const std::string& xName, const std::string& yName,
                    const ChannelScaleMap& scales, JSONValue::Object& gate) {
    const auto points = vertexCoordinates(shape);
    if (points.size() < 3 || !hasY) return false;
    JSONValue::Array poly;
    for (const auto& point : points) {
        if (point.size() < 2 || !std::isfinite(point[0]) || !std::isfinite(point[1])) return false;
        poly.emplace_back(JSONValue::Array{point[0], point[1]});
    }
    JSONValue::Object geom{{"poly", std::move(poly)}};
    // The vertices stay as read; a positive resolution only adds the scale definitions of both
    // channels beside them.
    if (const auto resolution = finiteAttr(shape, "gateResolution"); resolution && *resolution > 0) {
        geom["gateRes"] = *resolution;
        geom["gateChX"] = chanDefDict(xName, scales);
        geom["gateChY"] = chanDefDict(yName, scales);
    }
    gate["type"] = "poly";
    gate["geom"] = std::move(geom);
    return true;
}

bool convertQuadrant(const WXNode& gateNode, const WXNode& shape, bool hasY, const std::string& xName,
                     const std::string& yName, const std::optional<std::string>& parentId, int64_t xChan,
                     int64_t yChan, JSONValue::Object& gate) {
    if (!hasY) return false;
    // Dividers are looked up from the whole Gate element, while the positions below come from the
    // quadrant inside the shape.
    const auto dividers = quadrantDividers(gateNode);
    const Div* xDiv = dividerNamed(dividers, xName);
    const Div* yDiv = dividerNamed(dividers, yName);
    if (!xDiv || !yDiv) return false;
    std::vector<const WXNode*> positions;
    if (const WXNode* quadrant = shape.findFirst("gating:Quadrant")) positions = quadrant->findAll("gating:position");
    const QuadrantSide xSide = quadrantSide(xDiv->value, xDiv->id, positions);
    const QuadrantSide ySide = quadrantSide(yDiv->value, yDiv->id, positions);
    if (xSide == QuadrantSide::Undetermined || ySide == QuadrantSide::Undetermined) return false;
    // The open side runs out to kOpen: a divider at 300 gives -kOpen to 300 for Lower and 300 to
    // kOpen for Upper.
    const auto bounds = [](QuadrantSide side, double value) {
        return side == QuadrantSide::Lower ? std::pair{-kOpen, value} : std::pair{value, kOpen};
    };
    const auto [x0, x1] = bounds(xSide, xDiv->value);
    const auto [y0, y1] = bounds(ySide, yDiv->value);
    gate["type"] = "quad";
    // Quadrants with the same parent and channels get the same quadId, which ties them together.
    // Parent s0g1 with channels 2 and 5 gives "wq:s0g1:2:5"; without a parent it is "wq::2:5".
    gate["quadId"] = "wq:" + parentId.value_or("") + ":" + NumberText::integer(xChan) + ":" + NumberText::integer(yChan);
    gate["geom"] = JSONValue::Object{{"x0", x0}, {"x1", x1}, {"y0", y0}, {"y1", y1}};
    return true;
}

bool convertEllipse(const WXNode& shape, bool hasY, const std::string& xName, const std::string& yName,
                    const ChannelScaleMap& scales, JSONValue::Object& gate) {
    const WXNode* fociNode = shape.findFirst("gating:foci");
    const WXNode* edgeNode = shape.findFirst("gating:edge");
    if (!edgeNode || !hasY) return false;
    const auto foci = fociNode ? vertexCoordinates(*fociNode) : std::vector<std::vector<double>>{};
    const auto edge = vertexCoordinates(*edgeNode);
    const bool hasFoci = foci.size() >= 2 && hasPair(foci, 0) && hasPair(foci, 1);
    const bool fourPoints = edge.size() >= 4 && hasPair(edge, 0) && hasPair(edge, 1) && hasPair(edge, 2) &&
                            hasPair(edge, 3);
    // Foci with one edge point, foci with four, or (without foci) the four edge points alone.
    if (!(hasFoci && !edge.empty() && hasPair(edge, 0)) && !fourPoints) return false;

    const auto toX = channelToDisplay(&channelScale(xName, scales)).fromGate;
    const auto toY = channelToDisplay(&channelScale(yName, scales)).fromGate;
    const auto display = [&](Point p) { return Point{toX(p.x), toY(p.y)}; };
    // Points are converted before the ellipse is fitted, because a curved scale doesn't turn an
    // ellipse into another ellipse, so finished radii could not simply be converted.
    const auto build = [&](bool shown) {
        const auto at = [&](const std::vector<std::vector<double>>& points, size_t i) {
            return shown ? display(pairAt(points, i)) : pairAt(points, i);
        };
        Point e[4];
        // Without four full edge points only e[0] is filled, and fociEllipse reads no other.
        for (size_t i = 0; i < (fourPoints ? 4u : 1u); ++i) e[i] = at(edge, i);
        if (hasFoci && fourPoints) return fociAxesEllipse(at(foci, 0), at(foci, 1), e);
        if (hasFoci) return fociEllipse(at(foci, 0), at(foci, 1), e[0]);
        return fourPointEllipse(e);
    };

    const Ellipse shown = build(true);
    // A scale may turn a readable coordinate into infinity or NaN, which JSON can't hold, so the
    // gate is given up.
    if (!shown.finite()) return false;
    JSONValue::Object geom{{"cx", shown.cx}, {"cy", shown.cy}, {"rx", shown.rx},
                           {"ry", shown.ry}, {"angle", shown.angle}, {"space", "disp"}};
    // With four edge points the same fit is repeated on the unconverted coordinates and stored
    // beside the display one, along with the scales that relate the two.
    if (fourPoints) {
        const Ellipse channel = build(false);
        if (!channel.finite()) return false;
        geom["chCx"] = channel.cx;
        geom["chCy"] = channel.cy;
        geom["chRx"] = channel.rx;
        geom["chRy"] = channel.ry;
        geom["chAngle"] = channel.angle;
        geom["gateRes"] = 256;
        geom["gateChX"] = chanDefDict(xName, scales);
        geom["gateChY"] = chanDefDict(yName, scales);
    }
    gate["type"] = "ellipse";
    gate["geom"] = std::move(geom);
    return true;
}

}  // namespace

// Names keep the order in which they are found, and convertWspGate relies on it: the first is x,
// the second y.
std::vector<std::string> gateDimensionNames(const WXNode& node) {
    std::vector<std::string> names;
    for (const WXNode* dimension : node.findAll("data-type:fcs-dimension"))
        if (const std::string* name = dimension->findAttr("data-type:name")) names.push_back(*name);
    return names;
}

// Each vertex keeps its place even when its coordinates can't be read, so a point may be short.
// Non-finite values are not filtered here; the shape converters check for both.
std::vector<std::vector<double>> vertexCoordinates(const WXNode& node) {
    std::vector<std::vector<double>> points;
    for (const WXNode* vertex : node.findAll("gating:vertex")) {
        std::vector<double>& point = points.emplace_back();
        for (const WXNode* coordinate : vertex->findAll("gating:coordinate"))
            if (const auto value = NumberText::parseDouble(coordinate->attr("data-type:value"))) point.push_back(*value);
    }
    return points;
}

// The position's location is a sample point inside the quadrant, compared with the divider: for a
// divider at 500, location 600 means Upper and 400 Lower, and an equal one counts as Lower. The
// first position that refers to the divider decides, even if its location is unreadable.
QuadrantSide quadrantSide(double value, const std::string& dividerId, std::span<const WXNode* const> positions) {
    for (const WXNode* position : positions) {
        const std::string* ref = position->findAttr("gating:divider_ref");
        if (!ref || *ref != dividerId) continue;
        const std::string* location = position->findAttr("gating:location");
        const auto number = location ? NumberText::parseDouble(*location) : std::nullopt;
        if (!number) return QuadrantSide::Undetermined;
        return value < *number ? QuadrantSide::Upper : QuadrantSide::Lower;
    }
    return QuadrantSide::Undetermined;
}

std::optional<JSONValue::Object> convertWspGate(const WXNode& gateNode, std::span<const std::string> channels,
                                                const ChannelScaleMap& scales,
                                                const std::optional<std::string>& parentId,
                                                const std::string& name, const std::string& id) {
    enum class Shape { Ellipse, Rectangle, Polygon, Quadrant };
    const WXNode* shape = nullptr;
    Shape kind = Shape::Ellipse;
    // The order of this table decides, not that of the file, should a Gate hold more than one
    // shape.
    for (const auto& [tag, k] : {std::pair{"gating:EllipsoidGate", Shape::Ellipse},
                                 std::pair{"gating:RectangleGate", Shape::Rectangle},
                                 std::pair{"gating:PolygonGate", Shape::Polygon},
                                 std::pair{"gating:QuadrantGate", Shape::Quadrant}}) {
        if ((shape = gateNode.findFirst(tag))) {
            kind = k;
            break;
        }
    }
    if (!shape) return std::nullopt;

    const auto dimensions = gateDimensionNames(*shape);
    const std::string xName = dimensions.empty() ? std::string() : dimensions[0];
    const std::string yName = dimensions.size() < 2 ? std::string() : dimensions[1];
    // The x channel must be known. An unnamed y leaves yChan null, but a named y that isn't among
    // the channels rejects the gate, so that it isn't stored as if it had one axis.
    const auto xChan = channelIndex(xName, channels);
    if (!xChan) return std::nullopt;
    std::optional<int64_t> yChan;
    if (!yName.empty()) {
        yChan = channelIndex(yName, channels);
        if (!yChan) return std::nullopt;
    }

    JSONValue::Object gate{{"id", id},
                           {"parentId", parentId ? JSONValue(*parentId) : JSONValue()},
                           {"xChan", *xChan},
                           {"yChan", yChan ? JSONValue(*yChan) : JSONValue()},
                           {"color", "#e6194b"},
                           {"name", name}};
    if (const auto offset = finiteAttr(*shape, "annoOffsetX")) gate["annoOffsetX"] = *offset * kPointsToPixels;
    if (const auto offset = finiteAttr(*shape, "annoOffsetY")) gate["annoOffsetY"] = *offset * kPointsToPixels;

    const bool hasY = yChan.has_value();
    bool converted = false;
    switch (kind) {
    case Shape::Ellipse: converted = convertEllipse(*shape, hasY, xName, yName, scales, gate); break;
    case Shape::Rectangle: converted = convertRectangle(*shape, gate); break;
    case Shape::Polygon: converted = convertPolygon(*shape, hasY, xName, yName, scales, gate); break;
    case Shape::Quadrant:
        // The 0 never reaches a gate: without a y channel convertQuadrant returns before using it.
        converted = convertQuadrant(gateNode, *shape, hasY, xName, yName, parentId, *xChan, yChan.value_or(0), gate);
        break;
    }
    if (!converted) return std::nullopt;
    return gate;
}

namespace {

bool isBooleanNode(const std::string& tag) { return tag == "AndNode" || tag == "OrNode" || tag == "NotNode"; }

// The boolean node at path and every population beneath it, one log line each, in document order.
void logDroppedBoolean(const WXNode& node, const std::string& path, std::vector<std::string>& lines) {
    std::vector<std::pair<const WXNode*, std::string>> pending{{&node, path}};  // no recursion on deep files
    while (!pending.empty()) {
        // Copied, not referenced: pop_back destroys the entry, and the path is still needed for
        // the children.
        const auto [at, atPath] = pending.back();
        pending.pop_back();
        lines.push_back((at == &node ? "boolean gate not imported: " : "population beneath a boolean gate not imported: ") +
                        atPath);
        const WXNode* children = at->child("Subpopulations");
        if (!children) continue;
        const size_t first = pending.size();
        for (const auto& child : children->children)
            if (child->tag == "Population" || isBooleanNode(child->tag))
                pending.emplace_back(child.get(), atPath + "/" + child->attr("name"));
        // The last entry is taken first, so children A, B are stored as B, A; A and everything
        // beneath it are then logged before B.
        std::reverse(pending.begin() + int64_t(first), pending.end());
    }
}

}  // namespace

// Depth-first, with a parent stored before its descendants. parentId names the nearest converted
// gate above, whereas parentPath includes each population passed through, converted or not.
void convertPopulations(const WXNode& subpopulations, const std::optional<std::string>& parentId,
                        const std::string& parentPath, std::optional<int64_t> inheritedGroup,
                        const PopulationContext& context, SampleGates& out) {
    for (const auto& population : subpopulations.children) {
        if (isBooleanNode(population->tag)) {
            const std::string name = population->attr("name");
            logDroppedBoolean(*population, parentPath.empty() ? name : parentPath + "/" + name, out.droppedLines);
            continue;
        }
        if (population->tag != "Population") continue;
        const std::string name = population->attr("name");
        const std::string path = parentPath.empty() ? name : parentPath + "/" + name;

        // The population's own group comes first, then the one inherited from above, then the one
        // recorded for its path. An owningGroup that matches no known group falls through to the
        // next choice.
        std::optional<int64_t> group;
        const std::string owningGroup = population->attr("owningGroup");
        if (const auto it = context.groupIndexByName.find(owningGroup);
            !owningGroup.empty() && it != context.groupIndexByName.end())
            group = it->second;
        else if (inheritedGroup)
            group = inheritedGroup;
        else if (const auto found = context.popPathToGroup.find(path); found != context.popPathToGroup.end())
            group = found->second;

        // Stays the parent's id if there is no gate or it can't be converted, so the children are
        // attached one level higher.
        std::optional<std::string> childParent = parentId;
        if (const WXNode* gateNode = population->child("Gate")) {
            // The counter moves on even when the conversion fails, so ids may have gaps: in sample
            // 2, s2g0 may be followed by s2g2. The sample index keeps ids of different samples
            // apart.
            const std::string id = "s" + NumberText::integer(context.sampleIndex) + "g" + NumberText::integer(out.counter);
            ++out.counter;
            // linkId depends on the path alone, so populations at the same path in different
            // samples share it.
            if (auto gate = convertWspGate(*gateNode, context.channels, context.scales, parentId, name, id)) {
                (*gate)["linkId"] = "lk:" + path;
                if (group) (*gate)["groupId"] = *group;
                out.gates[id] = std::move(*gate);
                out.gateOrder.push_back(id);
                childParent = id;
            }
        }
        if (const WXNode* children = population->child("Subpopulations"))
            convertPopulations(*children, childParent, path, group, context, out);
    }
}

// Collects channel names, not indices, and includes gates that convertWspGate would reject.
// Boolean nodes are passed over with all beneath them, as in convertPopulations.
std::set<std::string> gateChannelsUsed(const WXNode& subpopulations) {
    std::set<std::string> used;
    for (const auto& population : subpopulations.children) {
        if (population->tag != "Population") continue;
        if (const WXNode* gate = population->child("Gate"))
            for (auto& name : gateDimensionNames(*gate)) used.insert(std::move(name));
        if (const WXNode* children = population->child("Subpopulations")) used.merge(gateChannelsUsed(*children));
    }
    return used;
}

}  // namespace kestrilo::WspConvert
