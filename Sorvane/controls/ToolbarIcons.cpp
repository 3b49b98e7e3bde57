/*
 * Holds toolbar icons as drawing instructions instead of bitmaps: the icon functions return a
 * ToolbarIcon with a size and a closure that draws in a box of that size, origin at the top left
 * and y running down. Nothing is drawn until paint scales the closure onto a target or image
 * renders it to a QImage; both switch antialiasing on first. Closures keep copies of their ink and
 * geometry, while palette colours are asked for at each drawing. Later shapes cover earlier ones,
 * so the order of calls is part of the picture.
 */
#include "controls/ToolbarIcons.h"

#include "annotations/AnnotTessellate.h"
#include "controls/ToolbarPalette.h"
#include "render_records/AnnotDrawRecord.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cmath>
#include <utility>

namespace sorvane {

QImage ToolbarIcon::image(qreal devicePixelRatio) const {
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1;
    // Rounding up keeps a fractional last row and column: 17 wide at ratio 1.5 is 25.5 and becomes
    // 26 pixels.
    QImage out(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr)), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and a null icon is returned just as this leaves it.
    out.fill(Qt::transparent);
    // Set before the painter opens, so the closure goes on drawing in icon units and Qt scales
    // them to pixels.
    out.setDevicePixelRatio(dpr);
    if (isNull()) return out;
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return out;
}

void ToolbarIcon::paint(QPainter& painter, const QRectF& target, qreal opacity) const {
    if (isNull() || target.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Multiplied, not simply set, so an opacity the caller has already given the painter still
    // counts.
    painter.setOpacity(painter.opacity() * opacity);
    painter.translate(target.topLeft());
    // Comes after the translation, so the offset itself is not scaled. The axes scale separately:
    // a target of other proportions stretches the icon, and pen widths change with it.
    painter.scale(target.width() / size.width(), target.height() / size.height());
    draw(painter);
    painter.restore();
}

namespace ToolbarIcons {
namespace {

using Points = std::vector<QPointF>;

QPen pen(QColor color, double width, Qt::PenCapStyle cap = Qt::FlatCap, Qt::PenJoinStyle join = Qt::MiterJoin) {
    QPen p(color, width, Qt::SolidLine, cap, join);
    // The limit of 10, above Qt's default of 2, lets sharp mitred corners keep their points.
    p.setMiterLimit(10);
    return p;
}

// Qt counts dash entries in pen widths; the icons give them in points.
QPen dashedPen(QColor color, double width, const std::vector<double>& pattern) {
    QPen p = pen(color, width);
    QList<qreal> entries;
    // The width must not be zero. A pattern of 9 and 4 with a pen 2 wide becomes 4.5 and 2. The
    // flat cap from pen keeps the dashes at these lengths.
    for (double entry : pattern) entries.push_back(entry / width);
    p.setDashPattern(entries);
    p.setDashOffset(0);
    return p;
}

QPainterPath pathFromPoints(const Points& points, bool closed) {
    QPainterPath path;
    // The list must hold at least one point, since front on an empty vector is undefined.
    path.moveTo(points.front());
    for (size_t i = 1; i < points.size(); ++i) path.lineTo(points[i]);
    // Closing joins the last edge to the first with a proper corner; merely returning to the start
    // would leave two line ends there.
    if (closed) path.closeSubpath();
    return path;
}

void fillAndStroke(QPainter& p, const QPainterPath& path, QColor fill, const QPen& stroke) {
    // Filling first leaves the inner half of the stroke visible; the other order would cover it.
    p.fillPath(path, fill);
    p.strokePath(path, stroke);
}

void line(QPainter& p, QPointF a, QPointF b, const QPen& stroke) {
    QPainterPath path;
    path.moveTo(a);
    path.lineTo(b);
    p.strokePath(path, stroke);
}

void polyline(QPainter& p, const Points& points, const QPen& stroke) { p.strokePath(pathFromPoints(points, false), stroke); }

ToolbarIcon icon(double w, double h, std::function<void(QPainter&)> draw) { return {QSizeF(w, h), std::move(draw)}; }

void ovalFilled(QPainter& p, QRectF r, QColor fill) {
    QPainterPath path;
    path.addEllipse(r);
    p.fillPath(path, fill);
}

void arrowOutline(QPainter& p, const Points& points, QColor ink) {
    // Half of the 1.4 pen falls outside the points, so an outline reaching x 16.8 is painted to
    // 17.5 and stays in the 18 box.
    fillAndStroke(p, pathFromPoints(points, true), ToolbarPalette::iconFill(), pen(ink, 1.4, Qt::FlatCap, Qt::RoundJoin));
}

void rectPair(QPainter& p, bool goldFirst) {
    // The two overlap from 6.35 to 11.81 across and from 6.54 to 11.4 down, and the one drawn
    // second covers that area. Neither moves between the two icons; only the order differs.
    const QRectF back(6.35, 6.54, 9.14, 8.73), front(1.67, 2.67, 10.14, 8.73);
    const auto draw = [&](QRectF r, QColor fill) {
        QPainterPath path;
        path.addRect(r);
        fillAndStroke(p, path, fill, pen(Qt::black, 1));
    };
    if (goldFirst) {
        draw(front, ToolbarPalette::gold());
        draw(back, Qt::white);
    } else {
        draw(back, Qt::white);
        draw(front, ToolbarPalette::gold());
    }
}

void flipIcon(QPainter& p, const Points& a, const Points& b, QPointF from, QPointF to) {
    fillAndStroke(p, pathFromPoints(a, true), ToolbarPalette::gold(), pen(Qt::black, 1));
    fillAndStroke(p, pathFromPoints(b, true), ToolbarPalette::gold(), pen(Qt::black, 1));
    line(p, from, to, dashedPen(QColor::fromRgbF(0.4f, 0.4f, 0.4f), 1, {2, 1.5}));
}

void rectStroked(QPainter& p, QRectF r, const QPen& stroke) {
    QPainterPath path;
    path.addRect(r);
    p.strokePath(path, stroke);
}

void rectFilledStroked(QPainter& p, QRectF r, QColor fill, const QPen& stroke) {
    QPainterPath path;
    path.addRect(r);
    fillAndStroke(p, path, fill, stroke);
}

// The bars of one alignment icon and its guide line. Each table entry sets just one of lineX and
// lineY, which makes the guide vertical or horizontal.
struct AlignIcon {
    const char* key;
    std::vector<QRectF> rects;
    std::optional<double> lineX, lineY;
};

const std::vector<AlignIcon>& alignIcons() {
    // Built on first use and then kept. The guide is drawn 2 wide, so for "left" it covers 2 to 4
    // and leaves a gap of 1 before the bars at 5; "right", "top" and "bottom" keep the same gap.
    static const std::vector<AlignIcon> icons = {
        {"left", {{5, 2, 8, 2}, {5, 6, 11, 2}, {5, 10, 5, 2}}, 3, std::nullopt},
        {"hcenter", {{5, 2, 8, 2}, {2, 6, 14, 2}, {5, 10, 8, 2}}, 9, std::nullopt},
        {"right", {{5, 2, 8, 2}, {2, 6, 11, 2}, {8, 10, 5, 2}}, 15, std::nullopt},
        {"top", {{2, 4, 2, 6}, {8, 4, 2, 9}, {14, 4, 2, 7}}, std::nullopt, 2},
        {"vcenter", {{2, 3, 2, 8}, {8, 1, 2, 12}, {14, 4, 2, 5}}, std::nullopt, 7},
        {"bottom", {{2, 4, 2, 6}, {8, 3, 2, 7}, {14, 2, 2, 8}}, std::nullopt, 12},
    };
    return icons;
}

}  // namespace

ToolbarIcon rectTool(QColor ink) {
    return icon(18, 18, [ink](QPainter& p) {
        rectFilledStroked(p, QRectF(2.5, 2.5, 13, 13), ToolbarPalette::iconFill(), pen(ink, 1.6));
    });
}

ToolbarIcon ellipseTool(QColor ink) {
    return icon(18, 18, [ink](QPainter& p) {
        QPainterPath path;
        path.addEllipse(QRectF(2.7, 2.7, 12.6, 12.6));
        fillAndStroke(p, path, ToolbarPalette::iconFill(), pen(ink, 1.6));
    });
}

ToolbarIcon polygonTool(QColor ink) {
    return icon(18, 18, [ink](QPainter& p) {
        const Points points = {{8, 1}, {16, 7}, {8, 9}, {4, 15}, {1, 6}};
        fillAndStroke(p, pathFromPoints(points, true), ToolbarPalette::iconFill(), pen(ink, 1.5));
        // The dots are 4 wide, centred on the corners, and go last so that they cover the
        // outline's joins.
        for (QPointF v : points) ovalFilled(p, QRectF(v.x() - 2, v.y() - 2, 4, 4), ToolbarPalette::nodeDot());
    });
}

ToolbarIcon bezierTool(QColor ink) {
    return icon(18, 16, [ink](QPainter& p) {
        QPainterPath curve;
        curve.moveTo(2, 12);
        // Halfway along, the curve passes (9, 4.875), close to the centre (9, 5) of the second
        // dot; the other two dots are centred on its ends.
        curve.cubicTo(4.5, 2.5, 13.5, 2.5, 16, 12);
        p.strokePath(curve, pen(ink, 1.5, Qt::RoundCap));
        for (QRectF r : {QRectF(0, 10, 4, 4), QRectF(7, 3, 4, 4), QRectF(14, 10, 4, 4)})
            ovalFilled(p, r, ToolbarPalette::nodeDot());
    });
}

ToolbarIcon shapeIcon(const std::string& kind, QColor ink) {
    // Kinds are matched exactly, and one that is not listed falls through to the plain right arrow
    // at the end.
    if (kind == "doublearrow")
        return icon(18, 18, [ink](QPainter& p) {
            arrowOutline(p, {{5.57, 6.65}, {12.43, 6.65}, {12.43, 3.4}, {16.8, 9}, {12.43, 14.6}, {12.43, 11.35}, {5.57, 11.35},
                             {5.57, 14.6}, {1.2, 9}, {5.57, 3.4}},
                         ink);
        });
    if (kind == "elbowarrow")
        return icon(18, 18, [ink](QPainter& p) {
            // Both arms are 4.2 thick, 1.6 to 5.8 across and 4.5 to 8.7 down, and the head's tip
            // at y 6.6 lies on the middle of the second.
            arrowOutline(p, {{1.6, 16.2}, {1.6, 4.5}, {10.4, 4.5}, {10.4, 1.8}, {16.4, 6.6}, {10.4, 11.4}, {10.4, 8.7}, {5.8, 8.7},
                             {5.8, 16.2}},
                         ink);
        });
    if (kind == "bentarrow")
        return icon(18, 18, [ink](QPainter& p) {
            // The elbow arrow with its bend drawn as arcs in steps of 15 degrees around (8.8,
            // 11.7), outer radius 7.2 and inner 3. The difference is the shaft's 4.2, so the
            // thickness stays even round the bend.
            arrowOutline(p, {{1.6, 16.2}, {1.6, 11.7}, {1.86, 9.79}, {2.58, 8.07}, {3.71, 6.61}, {5.17, 5.48}, {6.89, 4.76},
                             {8.8, 4.5}, {10.4, 4.5}, {10.4, 1.8}, {16.4, 6.6}, {10.4, 11.4}, {10.4, 8.7}, {8.8, 8.7},
                             {8, 8.81}, {7.29, 9.11}, {6.68, 9.58}, {6.21, 10.19}, {5.91, 10.9}, {5.8, 11.7}, {5.8, 16.2}},
                         ink);
        });
    if (kind == "uturnarrow")
        return icon(18, 18, [ink](QPainter& p) {
            // Outer arcs of radius 5 and inner ones of 1.8 share the centres (6, 6) and (8.4, 6),
            // which keeps the band 3.2 wide. The tip at x 11.8 is under the middle of the right
            // leg, 10.2 to 13.4.
            const Points points = {{1, 16},       {1, 6},        {1.18, 4.67},  {1.68, 3.48},  {2.46, 2.46},  {3.48, 1.68},
                                   {4.67, 1.18},  {6, 1},        {8.4, 1},      {9.73, 1.18},  {10.92, 1.68}, {11.94, 2.46},
                                   {12.72, 3.48}, {13.22, 4.67}, {13.4, 6},     {13.4, 11.8},  {15, 11.8},    {11.8, 16},
                                   {8.6, 11.8},   {10.2, 11.8},  {10.2, 6},     {10.14, 5.52}, {9.95, 5.09},  {9.67, 4.73},
                                   {9.31, 4.45},  {8.88, 4.26},  {8.4, 4.2},    {6, 4.2},      {5.52, 4.26},  {5.09, 4.45},
                                   {4.73, 4.73},  {4.45, 5.09},  {4.26, 5.52},  {4.2, 6},      {4.2, 16}};
            fillAndStroke(p, pathFromPoints(points, true), ToolbarPalette::iconFill(), pen(ink, 1.2));
        });
    if (kind == "roundrect")
        return icon(18, 18, [ink](QPainter& p) {
            QPainterPath path;
            path.addRoundedRect(QRectF(2, 4.5, 14, 9), 3, 3);
            fillAndStroke(p, path, ToolbarPalette::iconFill(), pen(ink, 1.5));
        });
    if (kind == "bracket")
        return icon(18, 18, [ink](QPainter& p) {
            QPainterPath path;
            path.moveTo(12, 16);
            path.lineTo(6.5, 16);
            path.cubicTo(5.6, 16, 5, 15.4, 5, 14.5);
            path.lineTo(5, 3.5);
            path.cubicTo(5, 2.6, 5.6, 2, 6.5, 2);
            path.lineTo(12, 2);
            // Stroked and not filled, because a fill would close the open side with a straight
            // edge.
            p.strokePath(path, pen(ink, 1.8, Qt::RoundCap));
        });
    if (kind == "brace")
        return icon(18, 18, [ink](QPainter& p) {
            polyline(p, {{13, 16}, {9.5, 14.5}, {9.5, 10.5}, {5, 9}, {9.5, 7.5}, {9.5, 3.5}, {13, 2}},
                     pen(ink, 1.8, Qt::FlatCap, Qt::RoundJoin));
        });
    return icon(18, 18, [ink](QPainter& p) {
        const Points points = {{1, 5.5}, {10, 5.5}, {10, 2}, {17, 9}, {10, 16}, {10, 12.5}, {1, 12.5}};
        fillAndStroke(p, pathFromPoints(points, true), ToolbarPalette::iconFill(), pen(ink, 1.5));
    });
}

ToolbarIcon bringToFront() {
    // White goes first and gold lands on top; sendToBack swaps only this order.
    return icon(17, 17, [](QPainter& p) { rectPair(p, false); });
}

ToolbarIcon sendToBack() {
    return icon(17, 17, [](QPainter& p) { rectPair(p, true); });
}

ToolbarIcon flipVertical() {
    return icon(17, 17, [](QPainter& p) {
        // The y values of one triangle are 17 minus the other's, 2 with 15 and 7 with 10, so the
        // axis at 8.5 lies midway.
        flipIcon(p, {{8.5, 2}, {4, 7}, {13, 7}}, {{8.5, 15}, {4, 10}, {13, 10}}, {1.5, 8.5}, {15.5, 8.5});
    });
}

ToolbarIcon flipHorizontal() {
    return icon(17, 17, [](QPainter& p) {
        // The points of flipVertical with x and y exchanged.
        flipIcon(p, {{2, 8.5}, {7, 4}, {7, 13}}, {{15, 8.5}, {10, 4}, {10, 13}}, {8.5, 1.5}, {8.5, 15.5});
    });
}

ToolbarIcon group() {
    return icon(16, 16, [](QPainter& p) {
        rectStroked(p, QRectF(1, 1, 14, 14), dashedPen(Qt::black, 1, {2, 1.5}));
        for (QRectF r : {QRectF(2, 2, 5, 5), QRectF(9, 2, 5, 5), QRectF(5, 9, 5, 5)})
            rectFilledStroked(p, r, ToolbarPalette::gold(), pen(Qt::black, 1.3));
    });
}

ToolbarIcon ungroup() {
    return icon(16, 16, [](QPainter& p) {
        rectStroked(p, QRectF(1, 1, 14, 14), dashedPen(QColor::fromRgbF(0.8f, 0.8f, 0.8f), 1, {2, 1.5}));
        for (QRectF r : {QRectF(2, 2, 5, 5), QRectF(9, 9, 5, 5)})
            rectFilledStroked(p, r, ToolbarPalette::gold(), pen(QColor::fromRgbF(0.27f, 0.27f, 0.27f), 1.3));
    });
}

ToolbarIcon repair() {
    return icon(17, 17, [](QPainter& p) {
        // Two bars, 14 long and 5 thick, cross at (8.5, 8.5) to form a plus.
        p.fillRect(QRectF(6, 1.5, 5, 14), ToolbarPalette::green());
        p.fillRect(QRectF(1.5, 6, 14, 5), ToolbarPalette::green());
    });
}

ToolbarIcon finder() {
    return icon(17, 17, [](QPainter& p) {
        QPainterPath lens;
        lens.addEllipse(QRectF(2.5, 2.5, 9, 9));
        fillAndStroke(p, lens, QColor::fromRgbF(0.333f, 1.0f, 1.0f), pen(ToolbarPalette::ink(), 1.5));
        // The handle starts about 5.1 from the lens centre (7, 7), within the ring's stroke of
        // 3.75 to 5.25, so no gap shows between them.
        line(p, {10.6, 10.6}, {14.6, 14.6}, pen(ToolbarPalette::ink(), 1.7, Qt::RoundCap));
    });
}

ToolbarIcon distributeVertical() {
    return icon(16, 14, [](QPainter& p) {
        // The gaps between the bars are equal, 4 to 6 and 8.5 to 10.5; the blue line crosses over
        // them last.
        for (QRectF r : {QRectF(3, 1.5, 10, 2.5), QRectF(3, 6, 10, 2.5), QRectF(3, 10.5, 10, 2.5)})
            rectStroked(p, r, pen(ToolbarPalette::ink(), 1));
        line(p, {8, 0}, {8, 14}, pen(ToolbarPalette::blue(), 3));
    });
}

ToolbarIcon distributeHorizontal() {
    return icon(16, 14, [](QPainter& p) {
        for (QRectF r : {QRectF(1.5, 2, 2, 10), QRectF(7, 2, 2, 10), QRectF(12.5, 2, 2, 10)})
            rectStroked(p, r, pen(ToolbarPalette::ink(), 1));
        line(p, {0, 7}, {16, 7}, pen(ToolbarPalette::blue(), 3));
    });
}

ToolbarIcon align(const std::string& key) {
    for (const AlignIcon& shape : alignIcons()) {
        if (key != shape.key) continue;
        return icon(18, 14, [shape](QPainter& p) {
            for (QRectF r : shape.rects) p.fillRect(r, ToolbarPalette::ink());
            if (shape.lineX) line(p, {*shape.lineX, 1}, {*shape.lineX, 13}, pen(ToolbarPalette::blue(), 2));
            if (shape.lineY) line(p, {1, *shape.lineY}, {17, *shape.lineY}, pen(ToolbarPalette::blue(), 2));
        });
    }
    // An unknown key gives a blank icon of the usual size, so the space it takes stays the same.
    return icon(18, 14, [](QPainter&) {});
}

ToolbarIcon textAlign(const std::string& key, QColor ink) {
    // Each pair holds the left and right end of one text line. Any key but "center" and "right"
    // keeps this left-aligned set.
    std::vector<std::pair<double, double>> spans = {{2, 20}, {2, 12}, {2, 17}};
    // The two ends of each centred line add up to 22, the icon's width, so all three have their
    // middle at 11.
    if (key == "center") spans = {{3, 19}, {7, 15}, {4, 18}};
    else if (key == "right") spans = {{2, 20}, {10, 20}, {5, 20}};
    return icon(22, 14, [ink, spans](QPainter& p) {
        const double ys[] = {3, 7, 11};
        for (size_t i = 0; i < spans.size() && i < 3; ++i)
            line(p, {spans[i].first, ys[i]}, {spans[i].second, ys[i]}, pen(ink, 1.6, Qt::RoundCap));
    });
}

ToolbarIcon textVAlign(const std::string& key, QColor ink) {
    double barY = 2;
    // Serves top and bottom alike: the line at 5.5 is 3.5 from a bar at 2, and the one at 8.5 is
    // 3.5 from a bar at 12.
    std::vector<double> lineYs = {5.5, 8.5};
    if (key == "middle") barY = 7, lineYs = {4, 10};
    else if (key == "bottom") barY = 12;
    return icon(22, 14, [ink, barY, lineYs](QPainter& p) {
        line(p, {2, barY}, {20, barY}, pen(ink, 2.2, Qt::RoundCap));
        for (double y : lineYs) line(p, {5, y}, {17, y}, pen(ink, 1.4, Qt::RoundCap));
    });
}

ToolbarIcon heightIcon(QColor ink) {
    return icon(16, 16, [ink](QPainter& p) {
        const QPen arrow = pen(ink, 1.2, Qt::RoundCap, Qt::RoundJoin);
        // The shaft ends 1 short of the tips at y 1 and 15, so its round caps do not poke out of
        // the arrowheads.
        line(p, {8, 2}, {8, 14}, arrow);
        polyline(p, {{5, 4}, {8, 1}, {11, 4}}, arrow);
        polyline(p, {{5, 12}, {8, 15}, {11, 12}}, arrow);
        line(p, {2, 3}, {2, 13}, pen(ink, 1));
        line(p, {14, 3}, {14, 13}, pen(ink, 1));
    });
}

ToolbarIcon widthIcon(QColor ink) {
    return icon(16, 16, [ink](QPainter& p) {
        const QPen arrow = pen(ink, 1.2, Qt::RoundCap, Qt::RoundJoin);
        // The strokes of heightIcon with x and y exchanged.
        line(p, {2, 8}, {14, 8}, arrow);
        polyline(p, {{4, 5}, {1, 8}, {4, 11}}, arrow);
        polyline(p, {{12, 5}, {15, 8}, {12, 11}}, arrow);
        line(p, {3, 2}, {13, 2}, pen(ink, 1));
        line(p, {3, 14}, {13, 14}, pen(ink, 1));
    });
}

ToolbarIcon aspectLock(QColor ink) {
    return icon(18, 18, [ink](QPainter& p) {
        const QPen mark = pen(ink, 1.4, Qt::RoundCap);
        // Two open corners, each the other turned half round about (9, 9), so that (4, 2) answers
        // (14, 16).
        line(p, {4, 2}, {9, 2}, mark);
        line(p, {2, 4}, {2, 9}, mark);
        line(p, {14, 16}, {9, 16}, mark);
        line(p, {16, 14}, {16, 9}, mark);
    });
}

ToolbarIcon strokeColor() {
    return icon(20, 14, [](QPainter& p) {
        p.fillPath(pathFromPoints({{6.37, 11.1}, {4.43, 14.42}, {8.03, 13.39}}, true), ToolbarPalette::blue());
        fillAndStroke(p, pathFromPoints({{6.1, 11.11}, {15.44, 2.97}, {15.68, 4.64}, {17.83, 4.88}, {7.78, 13.5}}, true),
                      ToolbarPalette::orange(), pen(ToolbarPalette::blue(), 1.2));
        QPainterPath tip;
        tip.addEllipse(QRectF(14.65, 2.43, 3.4, 3.4));
        fillAndStroke(p, tip, ToolbarPalette::orange(), pen(ToolbarPalette::blue(), 1));
        polyline(p, {{5.74, 14.84}, {2.07, 14.84}, {2, 3.4}, {14.34, 3.06}}, pen(Qt::black, 1));
    });
}

ToolbarIcon fillColor() {
    return icon(20, 14, [](QPainter& p) {
        polyline(p, {{7.62, 3.88}, {7.42, 2}, {9.72, 2}, {9.72, 6.56}}, pen(Qt::black, 1));
        fillAndStroke(p,
                      pathFromPoints({{10.4, 5.9}, {11.2, 5.1}, {12.27, 5.1}, {14.42, 6.26}, {14.78, 8.31}, {14.87, 9.83},
                                      {14.24, 11.26}, {13.7, 12.6}, {13.44, 11.17}, {13.61, 9.12}, {12.9, 7.24}},
                                     true),
                      ToolbarPalette::orange(), pen(ToolbarPalette::orange(), 1.4));
        // Drawn last, so the diamond hides both ends of the black handle, (7.62, 3.88) and (9.72,
        // 6.56), which lie inside it.
        p.fillPath(pathFromPoints({{1, 8.27}, {8.22, 15.49}, {14.71, 8.27}, {8.27, 2.78}}, true), ToolbarPalette::blue());
    });
}

ToolbarIcon arrowPreset(QColor ink, const std::string& style, const std::string& size, bool headAtStart, bool forMenu) {
    const double x1 = forMenu ? 59 : 32;
    // The geometry is worked out once, when the icon is made, and the closure reuses it. The arrow
    // runs from x 5 to x1 at y 10, half the icon's height.
    const kestrilo::AnnotTessellate::ArrowGeom geom = kestrilo::AnnotTessellate::arrowHead(
        5, 10, float(x1), 10, headAtStart, style, kestrilo::LayoutRender::arrowScale(size), 2.6666667f);
    return icon(forMenu ? 66 : 37, 20, [ink, geom, style](QPainter& p) {
        drawArrowPresetIcon(p, geom.head, ink, style, geom.shaftStart, geom.shaftEnd);
    });
}

void drawArrowPresetIcon(QPainter& p, const std::vector<kestrilo::Float2>& head, QColor color, const std::string& style,
                         kestrilo::Float2 shaftStart, kestrilo::Float2 shaftEnd) {
    // With a pen 2 wide, a round cap adds 1 beyond each end of the shaft; "classic" ends exactly
    // at the given points.
    line(p, {shaftStart.x, shaftStart.y}, {shaftEnd.x, shaftEnd.y}, pen(color, 2, style == "classic" ? Qt::FlatCap : Qt::RoundCap));
    // Without a head the icon is the shaft alone. The return also keeps an empty list from
    // pathFromPoints, which reads the first point.
    if (head.empty()) return;
    Points outline;
    for (const kestrilo::Float2& point : head) outline.emplace_back(point.x, point.y);
    p.fillPath(pathFromPoints(outline, true), color);
}

std::optional<std::vector<double>> dashPattern(const std::optional<std::string>& style) {
    // No style and an unknown style both end in nullopt, which dashIcon draws as a solid line.
    if (!style) return std::nullopt;
    // Lengths are in points, on and off by turns, and dashedPen turns them into pen widths.
    // "dashDot" repeats after 8 + 3 + 2 + 3 = 16.
    if (*style == "fineDot") return std::vector<double>{1, 2};
    if (*style == "dot") return std::vector<double>{2, 3};
    if (*style == "shortDash") return std::vector<double>{5, 3};
    if (*style == "longDash") return std::vector<double>{9, 4};
    if (*style == "dashDot") return std::vector<double>{8, 3, 2, 3};
    return std::nullopt;
}

ToolbarIcon dashIcon(const std::optional<std::string>& style, bool forMenu, QColor ink) {
    const double x1 = forMenu ? 59 : 32;
    const std::optional<std::vector<double>> pattern = dashPattern(style);
    return icon(forMenu ? 66 : 37, 20, [ink, x1, pattern](QPainter& p) {
        line(p, {5, 10}, {x1, 10}, pattern ? dashedPen(ink, 2, *pattern) : pen(ink, 2));
    });
}

}  // namespace ToolbarIcons
}  // namespace sorvane
