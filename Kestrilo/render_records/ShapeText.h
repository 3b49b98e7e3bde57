#pragma once
// Text typed into rectangles, ellipses, polygons and bezier shapes: its model, the inner rectangle
// it is laid into (the shape's box inset by 6 per side), where it sits and how it turns with the
// shape, and how edited runs go back into the shape. Plus the hit tests of text boxes. The box is
// the renderer's handle geometry of the shape, so polygons and beziers take it from their points.
#include "text/TextLayout.h"
#include "workspace_model/Annotation.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

namespace ShapeText {

inline constexpr double inset = 6;
inline constexpr double defaultSizePt = 12;
inline constexpr const char* defaultColor = "#000000";

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

struct ShapeBox {
    Rect box;
    double centerX = 0, centerY = 0;
};

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct TurnedPoint {
    double x = 0, y = 0, rotationDeg = 0;
    bool operator==(const TurnedPoint&) const = default;
};

struct BaseStyle {
    std::string color;
    bool bold = false;
    bool italic = false;
    double sizePt = defaultSizePt;
    std::optional<std::string> script;
    bool operator==(const BaseStyle&) const = default;
};

struct Placement {
    TextLayout::Model model;
    double innerX = 0, innerY = 0, innerW = 0, innerH = 0;
    std::string vAlign;
    double centerX = 0, centerY = 0;
    double rotationDeg = 0;
};

bool supports(const std::optional<std::string>& kind);
bool hasText(const Annotation& a);
bool isEmpty(const std::vector<TextLayout::FlatRun>& runs);
std::string vAlign(const Annotation& a);
std::string hAlign(const Annotation& a);
BaseStyle baseStyle(const Annotation& a);
// The renderer's local box and rotation centre; where it has none, the annotation's x, y, w, h.
ShapeBox shapeBounds(const Annotation& a);
Rect innerRect(const Annotation& a);

std::optional<TextLayout::Model> model(const Annotation& a);
TextLayout::Model editingModel(const Annotation& a);
std::optional<Placement> placementInput(const Annotation& a);
Placement placementInputForEditing(const Annotation& a);

double originY(const Placement& p, double textHeight, double topInset);
TurnedPoint resolve(const Placement& p, double textHeight, double topInset);
Point origin(const Annotation& a, double textHeight, double topInset);
// The editing origin turned about the shape box's centre, as the drawn text turns.
TurnedPoint placement(const Annotation& a, double textHeight, double topInset);
Rect editorRect(const Annotation& a, const TextLayout::Result& layout);
Point editorOriginRotated(const Annotation& a, const TextLayout::Result& layout);

std::vector<TextLayout::FlatRun> seedRuns(const Annotation& a);
void apply(Annotation& a, const std::vector<TextLayout::FlatRun>& runs);
void clearText(Annotation& a);
// The shape's text as a "text" annotation of its own, for the exporters; laid out with the shared resolver.
std::optional<Annotation> asTextAnnotation(const Annotation& a);

}  // namespace ShapeText

namespace TextBoxHit {

struct LocalPoint {
    double lx = 0, ly = 0;
    bool operator==(const LocalPoint&) const = default;
};

// The point in the box's own unrotated frame.
LocalPoint localPoint(double px, double py, double originX, double originY, double rotationDeg);
// Inside the margin on every side; a box too small for the margin is core throughout.
bool isCore(double lx, double ly, double w, double bh, double margin);
// Within the edge band (at most a quarter of the box each way), or outside the box.
bool isOnEdgeBand(double lx, double ly, double w, double h, double band);

}  // namespace TextBoxHit
}  // namespace kestrilo
