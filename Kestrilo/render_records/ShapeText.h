#pragma once
// Text typed into rectangles, ellipses, polygons and bezier shapes: its model, the inner rectangle
// it is laid into (the shape's box inset by 6 per side), where it sits and how it turns with the
// shape, and how edited runs go back into the shape. Plus the hit tests of text boxes.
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

// The renderer's handle geometry of a shape: its unrotated local box and its rotation centre.
// Where the caller has none, the annotation's own x, y, w, h stand in.
struct LocalGeom {
    double left = 0, top = 0, right = 0, bottom = 0;
    double cx = 0, cy = 0;
};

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

using Geom = std::optional<LocalGeom>;

bool supports(const std::optional<std::string>& kind);
bool hasText(const Annotation& a);
bool isEmpty(const std::vector<TextLayout::FlatRun>& runs);
std::string vAlign(const Annotation& a);
std::string hAlign(const Annotation& a);
BaseStyle baseStyle(const Annotation& a);
ShapeBox shapeBounds(const Annotation& a, const Geom& geom = std::nullopt);
Rect innerRect(const Annotation& a, const Geom& geom = std::nullopt);

std::optional<TextLayout::Model> model(const Annotation& a, const Geom& geom = std::nullopt);
TextLayout::Model editingModel(const Annotation& a, const Geom& geom = std::nullopt);
std::optional<Placement> placementInput(const Annotation& a, const Geom& geom = std::nullopt);
Placement placementInputForEditing(const Annotation& a, const Geom& geom = std::nullopt);

double originY(const Placement& p, double textHeight, double topInset);
TurnedPoint resolve(const Placement& p, double textHeight, double topInset);
Point origin(const Annotation& a, double textHeight, double topInset, const Geom& geom = std::nullopt);
TurnedPoint placement(const Annotation& a, double textHeight, double topInset, const Geom& geom = std::nullopt);
Rect editorRect(const Annotation& a, const TextLayout::Result& layout, const Geom& geom = std::nullopt);
Point editorOriginRotated(const Annotation& a, const TextLayout::Result& layout, const Geom& geom = std::nullopt);

std::vector<TextLayout::FlatRun> seedRuns(const Annotation& a, const Geom& geom = std::nullopt);
void apply(Annotation& a, const std::vector<TextLayout::FlatRun>& runs);
void clearText(Annotation& a);
// The shape's text as a "text" annotation of its own, for the exporters; laid out with the shared resolver.
std::optional<Annotation> asTextAnnotation(const Annotation& a, const Geom& geom = std::nullopt);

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
