#pragma once
// The small style and geometry records stored inside layouts, plot items and annotations. Each field
// is optional and coded under its own name (BezierNode alone differs); keys a record does not know are
// dropped when it is read.
#include "workspace_model/DocumentRecord.h"
#include "workspace_model/OptionalNumber.h"
#include "workspace_model/SharedOptional.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

struct GradientStop {
    std::optional<double> pos;          // 0 at the start, 1 at the end; absent counts as 0
    std::optional<std::string> color;   // absent is drawn black
    std::optional<double> opacity;      // absent counts as 1
    std::optional<double> mid;          // half-and-half point towards the next stop; absent counts as 0.5

    KESTRILO_DOCUMENT_RECORD(GradientStop);
};

struct Gradient {
    std::optional<std::string> type;   // "linear" or "radial"; anything else draws as linear
    std::optional<double> angle;       // degrees from +x towards +y; absent counts as 90
    std::optional<double> cx;          // radial centre, fraction of the box width
    std::optional<double> cy;          // fraction of the box height
    std::optional<double> fx;          // focal point; absent counts as cx
    std::optional<double> fy;          // absent counts as cy
    std::optional<double> radius;      // fraction of half the longer side; absent counts as 0.75
    std::optional<double> aspect;      // absent counts as 1
    std::optional<std::vector<GradientStop>> stops;

    KESTRILO_DOCUMENT_RECORD(Gradient);
};

// What the gradient editor starts a new gradient from.
struct GradientDefault {
    static constexpr std::string_view color0 = "#ffffff";
    static constexpr std::string_view color1 = "#1565c0";
    static constexpr double angleDeg = 90;
    static constexpr double radialRadius = 0.75;

    // "radial" or "linear", angle 90, centre and focus 0.5, radius 0.75, aspect 1, stops color0 at 0
    // and color1 at 1 (opacity 1, mid 0.5).
    static Gradient newGradient(bool radial);
};

struct Gloss {
    std::optional<std::string> color;
    std::optional<double> sizePt;   // band width in points
    std::optional<double> opacity;  // 0 to 1

    Gloss() = default;
    Gloss(std::optional<std::string> color, std::optional<double> sizePt, std::optional<double> opacity)
        : color(std::move(color)), sizePt(sizePt), opacity(opacity) {}

    KESTRILO_DOCUMENT_RECORD(Gloss);
};

// One overlaid population of a histogram plot item.
struct SeriesEntry {
    std::optional<std::string> fileId;
    std::optional<std::string> popId;
    std::optional<std::string> lineColor;
    std::optional<double> lineWidth;
    std::optional<std::string> fillColor;
    std::optional<double> fillAlpha;
    std::optional<std::string> _fname;

    KESTRILO_DOCUMENT_RECORD(SeriesEntry);
};

// One command of a bezier annotation's path, absolute layout coordinates. Eight bytes a field:
// imported drawings hold millions of these, and a letter may be shared between commands.
struct BezierCmd2 {
    OptionalText cmd;  // "M", "L" or "C"
    OptionalNumber x;
    OptionalNumber y;
    OptionalNumber x1;  // control points: "C" only
    OptionalNumber y1;
    OptionalNumber x2;
    OptionalNumber y2;

    KESTRILO_DOCUMENT_RECORD(BezierCmd2);
};

// One node of an editable curve. The handles are stored as "inX"/"inY" and "outX"/"outY".
struct BezierNode {
    std::optional<double> x;
    std::optional<double> y;
    std::optional<std::string> mode;              // "smooth", "corner" or "free"; absent counts as "smooth"
    std::optional<std::vector<double>> inCtrl;    // [x, y] towards the previous node
    std::optional<std::vector<double>> outCtrl;   // [x, y] towards the next node

    KESTRILO_DOCUMENT_RECORD(BezierNode);
};

// The rectangle a rounded-corner bezier was made from, so the rounding can be changed again.
struct RoundRectMeta {
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> w;
    std::optional<double> h;
    std::optional<double> pct;  // corner radius, percent of half the shorter side

    RoundRectMeta() = default;
    RoundRectMeta(double x, double y, double w, double h, double pct) : x(x), y(y), w(w), h(h), pct(pct) {}

    KESTRILO_DOCUMENT_RECORD(RoundRectMeta);
};

struct ParaSpacing {
    std::optional<std::string> mode;  // "mult" or "pt"
    std::optional<double> value;

    KESTRILO_DOCUMENT_RECORD(ParaSpacing);
};

struct FramePad {
    std::optional<double> left;
    std::optional<double> top;
    std::optional<double> right;
    std::optional<double> bottom;

    FramePad() = default;
    FramePad(double left, double top, double right, double bottom)
        : left(left), top(top), right(right), bottom(bottom) {}

    KESTRILO_DOCUMENT_RECORD(FramePad);
};

struct LabelPos {
    std::optional<double> x;
    std::optional<double> y;

    LabelPos() = default;
    LabelPos(double x, double y) : x(x), y(y) {}

    KESTRILO_DOCUMENT_RECORD(LabelPos);
};

struct GateStyleOverride {
    std::optional<std::string> color;
    std::optional<double> lineWidth;

    KESTRILO_DOCUMENT_RECORD(GateStyleOverride);
};

struct LayoutGuides {
    std::optional<bool> on;
    std::optional<double> x;  // vertical guide, 0 to the sheet width
    std::optional<double> y;  // horizontal guide, 0 to the sheet height
    std::optional<bool> vActive;
    std::optional<bool> hActive;

    KESTRILO_DOCUMENT_RECORD(LayoutGuides);
};

}  // namespace kestrilo
