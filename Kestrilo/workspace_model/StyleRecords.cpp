/*
 * Ties the small style and geometry records to their JSON keys and builds the editor's starting
 * gradient. Most records go through one path: a constexpr table pairs each key with a member, and
 * a macro line further down hands that table to the shared record coding. BezierNode takes its own
 * path, because its handles are vectors in memory but separate numbers in JSON: it is read through
 * a flat staging struct, written by hand, and uses its table just for equality.
 */
#include "workspace_model/StyleRecords.h"

#include "workspace_model/RecordCoding.h"

namespace kestrilo {

using RecordCoding::field;

namespace {

// The string is the JSON key and the pointer is the member it fills, so renaming a member leaves
// stored documents readable while changing a string does not. A new member needs its own entry
// here as well as in the struct.
constexpr auto kGradientStopFields = std::make_tuple(field("pos", &GradientStop::pos), field("color", &GradientStop::color),
                                                     field("opacity", &GradientStop::opacity), field("mid", &GradientStop::mid));

constexpr auto kGradientFields =
    std::make_tuple(field("type", &Gradient::type), field("angle", &Gradient::angle), field("cx", &Gradient::cx),
                    field("cy", &Gradient::cy), field("fx", &Gradient::fx), field("fy", &Gradient::fy),
                    field("radius", &Gradient::radius), field("aspect", &Gradient::aspect), field("stops", &Gradient::stops));

constexpr auto kGlossFields =
    std::make_tuple(field("color", &Gloss::color), field("sizePt", &Gloss::sizePt), field("opacity", &Gloss::opacity));

constexpr auto kSeriesEntryFields =
    std::make_tuple(field("fileId", &SeriesEntry::fileId), field("popId", &SeriesEntry::popId),
                    field("lineColor", &SeriesEntry::lineColor), field("lineWidth", &SeriesEntry::lineWidth),
                    field("fillColor", &SeriesEntry::fillColor), field("fillAlpha", &SeriesEntry::fillAlpha),
                    field("_fname", &SeriesEntry::_fname));

constexpr auto kBezierCmd2Fields =
    std::make_tuple(field("cmd", &BezierCmd2::cmd), field("x", &BezierCmd2::x), field("y", &BezierCmd2::y),
                    field("x1", &BezierCmd2::x1), field("y1", &BezierCmd2::y1), field("x2", &BezierCmd2::x2),
                    field("y2", &BezierCmd2::y2));

// Equality only: the node's JSON form splits the handles into separate keys.
constexpr auto kBezierNodeFields =
    std::make_tuple(field("x", &BezierNode::x), field("y", &BezierNode::y), field("mode", &BezierNode::mode),
                    field("inCtrl", &BezierNode::inCtrl), field("outCtrl", &BezierNode::outCtrl));

constexpr auto kRoundRectMetaFields =
    std::make_tuple(field("x", &RoundRectMeta::x), field("y", &RoundRectMeta::y), field("w", &RoundRectMeta::w),
                    field("h", &RoundRectMeta::h), field("pct", &RoundRectMeta::pct));

constexpr auto kParaSpacingFields = std::make_tuple(field("mode", &ParaSpacing::mode), field("value", &ParaSpacing::value));

constexpr auto kFramePadFields = std::make_tuple(field("left", &FramePad::left), field("top", &FramePad::top),
                                                 field("right", &FramePad::right), field("bottom", &FramePad::bottom));

constexpr auto kLabelPosFields = std::make_tuple(field("x", &LabelPos::x), field("y", &LabelPos::y));

constexpr auto kGateStyleOverrideFields =
    std::make_tuple(field("color", &GateStyleOverride::color), field("lineWidth", &GateStyleOverride::lineWidth));

constexpr auto kLayoutGuidesFields =
    std::make_tuple(field("on", &LayoutGuides::on), field("x", &LayoutGuides::x), field("y", &LayoutGuides::y),
                    field("vActive", &LayoutGuides::vActive), field("hActive", &LayoutGuides::hActive));

}  // namespace

// BezierNode is left out of this list: its table would give the keys "inCtrl" and "outCtrl", which
// its JSON form does not use.
KESTRILO_RECORD_CODING(GradientStop, kGradientStopFields)
KESTRILO_RECORD_CODING(Gradient, kGradientFields)
KESTRILO_RECORD_CODING(Gloss, kGlossFields)
KESTRILO_RECORD_CODING(SeriesEntry, kSeriesEntryFields)
KESTRILO_RECORD_CODING(BezierCmd2, kBezierCmd2Fields)
KESTRILO_RECORD_CODING(RoundRectMeta, kRoundRectMetaFields)
KESTRILO_RECORD_CODING(ParaSpacing, kParaSpacingFields)
KESTRILO_RECORD_CODING(FramePad, kFramePadFields)
KESTRILO_RECORD_CODING(LabelPos, kLabelPosFields)
KESTRILO_RECORD_CODING(GateStyleOverride, kGateStyleOverrideFields)
KESTRILO_RECORD_CODING(LayoutGuides, kLayoutGuidesFields)

Gradient GradientDefault::newGradient(bool radial) {
    Gradient gradient;
    gradient.type = radial ? "radial" : "linear";
    gradient.angle = angleDeg;
    // Centre and focus coincide. The radial values are filled in for a linear gradient too, so
    // changing its type later finds them present.
    gradient.cx = gradient.cy = gradient.fx = gradient.fy = 0.5;
    gradient.radius = radialRadius;
    gradient.aspect = 1;
    GradientStop start;
    start.pos = 0;
    start.color = std::string(color0);
    start.opacity = 1;
    start.mid = 0.5;
    // Copied after opacity and mid are set, so the end stop inherits 1 and 0.5 and differs in
    // position and colour alone.
    GradientStop end = start;
    end.pos = 1;
    end.color = std::string(color1);
    gradient.stops = std::vector<GradientStop>{start, end};
    return gradient;
}

// A handle is written only as a full pair; a single "inX" without "inY" reads as no handle.
namespace {

template <class J>
void readBezierNode(BezierNode& node, J& json, const CodingPath& path) {
    // Flat image of the JSON keys. Staging the four handle numbers here lets each pair be judged
    // once the whole object has been read, whatever order its keys came in.
    struct Wire {
        std::optional<double> x, y;
        std::optional<std::string> mode;
        std::optional<double> inX, inY, outX, outY;
    };
    static constexpr auto fields =
        std::make_tuple(field("x", &Wire::x), field("y", &Wire::y), field("mode", &Wire::mode), field("inX", &Wire::inX),
                        field("inY", &Wire::inY), field("outX", &Wire::outX), field("outY", &Wire::outY));
    // Built on the first call and reused by later ones, since the key order depends on the table
    // and not on the node being read.
    static const auto keys = RecordCoding::sortedKeys(fields);
    Wire wire;
    RecordCoding::decodeFields(wire, json, path, fields, keys, nullptr);
    node.x = wire.x;
    node.y = wire.y;
    node.mode = std::move(wire.mode);
    // Assigns nothing when the pair is incomplete, so a handle already in the node would stay,
    // whereas x, y and mode are overwritten even by absent values. With inX 3 and inY 4 the handle
    // becomes {3, 4}.
    if (wire.inX && wire.inY) node.inCtrl = std::vector<double>{*wire.inX, *wire.inY};
    if (wire.outX && wire.outY) node.outCtrl = std::vector<double>{*wire.outX, *wire.outY};
}

}  // namespace

// Must follow readBezierNode, which it names.
KESTRILO_RECORD_DECODING(BezierNode, readBezierNode)

JsonNode BezierNode::encode() const {
    std::vector<JsonMember> members;
    auto number = [&](const char* key, double value) { members.push_back({key, RecordCoding::Coder<double>::encode(value)}); };
    if (x) number("x", *x);
    if (y) number("y", *y);
    if (mode) members.push_back({"mode", JsonNode(*mode)});
    // A vector of fewer than two numbers writes neither key, so half a handle never reaches the
    // JSON. Numbers past the second are dropped: {3, 4, 5} is written as inX 3 and inY 4.
    if (inCtrl && inCtrl->size() >= 2) {
        number("inX", (*inCtrl)[0]);
        number("inY", (*inCtrl)[1]);
    }
    if (outCtrl && outCtrl->size() >= 2) {
        number("outX", (*outCtrl)[0]);
        number("outY", (*outCtrl)[1]);
    }
    // A node with nothing set still gives an object, an empty one.
    return JsonNode(JsonObject(std::move(members)));
}

// Goes through the tree so that the split of the handles is written in one place and both outputs
// agree.
void BezierNode::encodeTo(JsonWriter& writer) const { writer.value(encode()); }

bool operator==(const BezierNode& a, const BezierNode& b) { return RecordCoding::equalFields(a, b, kBezierNodeFields); }

}  // namespace kestrilo
