#pragma once
// The toolbar's icons, drawn in code. An icon is its size in logical pixels and a drawing in those
// coordinates (origin top left, y down), so a button paints it crisp at any device pixel ratio and
// an image of it can be made at 1x or 2x. Colours are kept: none of these is a template.
#include <QColor>
#include <QImage>
#include <QSizeF>

#include "plots/GPUVertexRecords.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QPainter;
class QRectF;

namespace sorvane {

struct ToolbarIcon {
    QSizeF size;
    std::function<void(QPainter&)> draw;

    bool isNull() const { return !draw || size.isEmpty(); }
    // A transparent image of the icon at the device pixel ratio (1 or 2 for the toolbar).
    QImage image(qreal devicePixelRatio) const;
    // Draws the icon scaled into the target rectangle.
    void paint(QPainter& painter, const QRectF& target, qreal opacity = 1) const;
};

namespace ToolbarIcons {

// Tool modes (ink: the button's ink, white when active).
ToolbarIcon rectTool(QColor ink);
ToolbarIcon ellipseTool(QColor ink);
ToolbarIcon polygonTool(QColor ink);
ToolbarIcon bezierTool(QColor ink);
// The parametric shape kinds; a kind without its own drawing gets the block arrow.
ToolbarIcon shapeIcon(const std::string& kind, QColor ink);

// Arrangement and header icons, in their fixed colours.
ToolbarIcon bringToFront();
ToolbarIcon sendToBack();
ToolbarIcon flipVertical();
ToolbarIcon flipHorizontal();
ToolbarIcon group();
ToolbarIcon ungroup();
ToolbarIcon repair();
ToolbarIcon finder();
ToolbarIcon distributeVertical();
ToolbarIcon distributeHorizontal();
// "left", "hcenter", "right", "top", "vcenter", "bottom"; an unknown key draws nothing.
ToolbarIcon align(const std::string& key);

// Text alignment ("left", "center", "right") and vertical text alignment ("top", "middle", "bottom").
ToolbarIcon textAlign(const std::string& key, QColor ink);
ToolbarIcon textVAlign(const std::string& key, QColor ink);

// The size fields' icons and the controls' own.
ToolbarIcon heightIcon(QColor ink);
ToolbarIcon widthIcon(QColor ink);
ToolbarIcon aspectLock(QColor ink);
ToolbarIcon strokeColor();
ToolbarIcon fillColor();

// An arrow sample: 37 x 20 for the toolbar, 66 x 20 for a menu; the head from the document's own
// arrow geometry for the style and size.
ToolbarIcon arrowPreset(QColor ink, const std::string& style, const std::string& size, bool headAtStart, bool forMenu);
// The arrow sample's drawing: the shaft stroked 2 wide in the colour (butt caps for "classic", else
// round), then the head outline filled. Points in the icon's coordinates.
void drawArrowPresetIcon(QPainter& painter, const std::vector<kestrilo::Float2>& head, QColor color, const std::string& style,
                         kestrilo::Float2 shaftStart, kestrilo::Float2 shaftEnd);
// A dash sample of the style (none or an unknown key: solid), 37 x 20 or 66 x 20.
ToolbarIcon dashIcon(const std::optional<std::string>& style, bool forMenu, QColor ink);
// The icon's dash pattern of a style key, in points; none for solid.
std::optional<std::vector<double>> dashPattern(const std::optional<std::string>& style);

}  // namespace ToolbarIcons
}  // namespace sorvane
