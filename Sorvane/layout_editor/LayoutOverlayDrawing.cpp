// What the overlay paints over the GPU-drawn page: guides with their centimetre tags, the crop
// frame, the paper grip, the marquee, the selection (outlines, handles, knobs, group and bulk
// frames), and the floating readouts of a move or a rotation. Page units, sizes in screen points
// divided by the zoom so they keep their size on the screen.
#include "layout_editor/LayoutEditOverlay.h"

#include "annotations/ParametricShape.h"
#include "foundation/NumberText.h"
#include "layout_editor/LayoutView.h"
#include "controls/ZoomableLayoutScrollView.h"
#include "render_records/LayoutRender.h"
#include "vector_geometry/NumberFormat.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cctype>
#include <cmath>

namespace sorvane {

namespace {

// Colours are file constants because several drawing methods share them. This blue outlines the
// square handles, the selection frames and the marquee.
const QColor kSystemBlue = QColor::fromRgbF(0, 0.478f, 1);
// The idle and active colours are both translucent, so the page shows through a guide. drawGuides
// picks between them from each guide's own active flag.
const QColor kGuide = QColor::fromRgbF(76 / 255.0f, 190 / 255.0f, 110 / 255.0f, 0.7f);
const QColor kGuideActive = QColor::fromRgbF(240 / 255.0f, 110 / 255.0f, 110 / 255.0f, 0.85f);
const QColor kGuideText = QColor::fromRgbF(27 / 255.0f, 107 / 255.0f, 58 / 255.0f);
const QColor kCrop = QColor::fromRgbF(1, 0.584f, 0);
const QColor kCornerFill = QColor::fromRgbF(1, 0.968f, 0.909f), kCornerLine = QColor::fromRgbF(0.941f, 0.627f, 0);
// The 0.9 opacity is meant for the dashed tangents. drawNodeHandles raises it to 1 for the outline
// of a control handle.
const QColor kTeal = QColor::fromRgbF(48 / 255.0f, 176 / 255.0f, 199 / 255.0f, 0.9f);
const QColor kControlFill = QColor::fromRgbF(0.918f, 1, 0.957f);
const QColor kAdjustFill = QColor::fromRgbF(1, 0.85f, 0.3f), kAdjustLine = QColor::fromRgbF(0.45f, 0.35f, 0.05f);

// Qt pens join with a bevel unless told otherwise. The mitre keeps the corners of rectangular
// frames sharp.
QPen pen(QColor colour, double width) {
    QPen p(colour, width);
    p.setJoinStyle(Qt::MiterJoin);
    return p;
}

}  // namespace

// Gives the direction from centre to pointer in degrees, rounded to the nearest 5. Page y grows
// downwards, so positive angles turn clockwise on screen. A pointer 10 right of and 4 below the
// centre is at 21.8 degrees; 21.8 / 5 rounds to 4, so the result is 20. Results run from -180 to
// 180.
double LayoutEditOverlay::snappedAngle(QPointF centre, QPointF pointer) {
    const double deg = std::atan2(pointer.y() - centre.y(), pointer.x() - centre.x()) * 180 / M_PI;
    return std::round(deg / 5) * 5;
}

// Turns a page offset into centimetres: c is 96 / 2.54, the page units in one centimetre, and the
// print scale then multiplies the length. An offset of about 75.6 units reads as 2 cm at 100
// percent and as 1 cm at 50 percent. The l line is the straight distance, while x and y keep their
// signs.
std::string LayoutEditOverlay::moveDistanceText(double dx, double dy, double printScalePct) {
    const double f = printScalePct / 100, c = 37.795275590551185;
    using kestrilo::NumberFormat::significantFigures;
    return "l: " + significantFigures(std::hypot(dx, dy) / c * f, 3) + " cm\nx: " + significantFigures(dx / c * f, 3) +
           " cm\ny: " + significantFigures(dy / c * f, 3) + " cm";
}

// Each measure is a fraction of r, taken from a knob of radius 40 with a 3 wide line and an arc of
// radius 18, so the glyph keeps its proportions at any size. With r = 7.8 the line is 0.585 wide
// and the arc's radius 3.51. The painter's state is saved and restored, so callers keep their own
// pen and brush.
void LayoutEditOverlay::drawRotateKnob(QPainter& p, QColor outline, QColor glyph, double cx, double cy, double r) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::white);
    p.setPen(pen(outline, 3 * r / 40));
    p.drawEllipse(QPointF(cx, cy), r, r);
    // Page y grows downwards: the arc runs clockwise on screen from 45 degrees over 270 degrees.
    const double ar = 18 * r / 40;
    QPainterPath arc;
    // The arc is 24 straight segments of 11.25 degrees, from 45 to 315 degrees. The arrow head
    // below is placed at that last angle, so a change of the sweep must change both.
    for (int i = 0; i <= 24; ++i) {
        const double a = M_PI / 4 + i * (3 * M_PI / 2) / 24;
        const QPointF at(cx + ar * std::cos(a), cy + ar * std::sin(a));
        if (i == 0)
            arc.moveTo(at);
        else
            arc.lineTo(at);
    }
    QPen glyphPen(glyph, 3 * r / 40);
    glyphPen.setCapStyle(Qt::RoundCap);
    p.setPen(glyphPen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    // The head at the arc's end, pointing along its travel.
    const QPointF tipBase(cx + ar * std::cos(7 * M_PI / 4), cy + ar * std::sin(7 * M_PI / 4));
    const double s = 1.3 * ar / 18;
    // At 315 degrees u is the direction of travel along the arc and n points outwards from the
    // centre. The triangle's tip lies ahead along u and its base spreads along n. For r = 40, s is
    // 1.3: the base sits 3.9 behind the arc's end, the tip 11.7 ahead of it, and the half width is
    // 9.1.
    const QPointF u(std::cos(M_PI / 4), std::sin(M_PI / 4)), n(std::cos(M_PI / 4), -std::sin(M_PI / 4));
    const QPointF base = tipBase - 3 * s * u;
    QPolygonF head;
    head << tipBase + 9 * s * u << base + 7 * s * n << base - 7 * s * n;
    p.setPen(Qt::NoPen);
    p.setBrush(glyph);
    p.drawPolygon(head);
    p.restore();
}

void LayoutEditOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF origin = widgetPoint({0, 0});
    // The translation comes before the scale because origin is in widget units. After both, a page
    // point drawn by drawOverlay lands where widgetPoint puts it.
    p.translate(origin);
    p.scale(magnification(), magnification());
    drawOverlay(p);
}

// Draws one square centred on a page point. At zoom 2 the side of 8 screen points becomes 4 page
// units, which the painter's scale brings back to 8 on screen.
void LayoutEditOverlay::drawHandleSquare(QPainter& p, QPointF at) {
    const double s = screenToPage(8), r = screenToPage(1);
    p.setPen(pen(kSystemBlue, screenToPage(1.5)));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(at.x() - s / 2, at.y() - s / 2, s, s), r, r);
}

// Shows the editable points of a Bezier path in one of two forms: as nodes when bezierNodes finds
// any, otherwise as the end points of the path's commands. Control handles are painted after the
// points, so a handle lying on its point stays visible.
void LayoutEditOverlay::drawNodeHandles(QPainter& p, const std::string& id) {
    const double s = screenToPage(8);
    const auto node = [&](bool corner, QPointF at, double radius) {
        p.setPen(pen(corner ? kCornerLine : kSystemBlue, screenToPage(1.5)));
        p.setBrush(corner ? kCornerFill : QColor(Qt::white));
        p.drawRoundedRect(QRectF(at.x() - s / 2, at.y() - s / 2, s, s), radius, radius);
    };
    const auto controls = [&](const std::vector<ControlPoint>& list) {
        for (const ControlPoint& c : list) {
            // The tangent's pen is 1 page unit wide and the dashes count in pen widths. The line
            // and its dashes therefore grow with the zoom, unlike the handles.
            QPen tangent(kTeal, 1);
            tangent.setDashPattern({2, 2});
            p.setPen(tangent);
            p.drawLine(c.anchor, c.handle);
            const double r = screenToPage(3);
            QColor outline = kTeal;
            outline.setAlphaF(1);
            p.setPen(pen(outline, screenToPage(1.5)));
            p.setBrush(kControlFill);
            p.drawRoundedRect(QRectF(c.handle.x() - s / 2, c.handle.y() - s / 2, s, s), r, r);
        }
    };
    const std::vector<NodePoint> nodes = bezierNodes(id);
    if (!nodes.empty()) {
        // The mode shows in both colour and shape: a corner node is amber with sharp corners, any
        // other mode is blue with rounded ones.
        for (const NodePoint& n : nodes) node(n.mode == "corner", {n.x, n.y}, n.mode == "corner" ? 0 : screenToPage(3));
        controls(bezierNodeControls(id));
        // Without this return, a path that has nodes would get the command points painted over
        // them.
        return;
    }
    for (QPointF v : bezierCmdVertices(id)) node(false, v, screenToPage(1));
    controls(bezierCmdControls(id));
}

// Paints up to two guides across the whole paper. Line widths, tag offsets and the font are in
// page units, so guides and tags grow with the zoom. Nothing is drawn until the paper has a
// positive size, since the lines take their length from it.
void LayoutEditOverlay::drawGuides(QPainter& p, const kestrilo::LayoutGuides& g) {
    if (paperSize.width() <= 0 || paperSize.height() <= 0) return;
    const double scale = host ? host->doc().activeRef().printScale.value_or(100) : 100;
    QFont font = p.font();
    font.setPixelSize(9);
    p.setFont(font);
    // The caller gives one corner of the tag: topLeft is used when present, and otherwise
    // bottomRight must be set because it is dereferenced. The text is the guide's position at 96
    // units to the inch, scaled by the print percentage. Position 192 reads 5.08cm at 100 percent
    // and 2.54cm at 50.
    const auto tag = [&](double v, std::optional<QPointF> topLeft, std::optional<QPointF> bottomRight) {
        const std::string text = kestrilo::NumberText::fixed(scale * v / 100 / 96 * 2.54, 2) + "cm";
        const QString s = QString::fromStdString(text);
        // The added 6 and 2 leave a margin of 3 at either side and 1 above and below the text. The
        // text's own offset of (3, 1) has to match them.
        const QSizeF size(QFontMetricsF(font).horizontalAdvance(s) + 6, QFontMetricsF(font).height() + 2);
        const QPointF o = topLeft ? *topLeft : *bottomRight - QPointF(size.width(), size.height());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(1, 1, 1, 0.78f));
        p.drawRoundedRect(QRectF(o, size), 3, 3);
        p.setPen(kGuideText);
        p.drawText(QRectF(o + QPointF(3, 1), size), Qt::AlignLeft | Qt::AlignTop, s);
    };
    if (g.x) {
        // The bar is centred on the guide, with 0.75 to either side.
        p.fillRect(QRectF(*g.x - 0.75, 0, 1.5, paperSize.height()), g.vActive.value_or(false) ? kGuideActive : kGuide);
        tag(*g.x, QPointF(*g.x + 5.5, 2), std::nullopt);
    }
    if (g.y) {
        p.fillRect(QRectF(0, *g.y - 0.75, paperSize.width(), 1.5), g.hActive.value_or(false) ? kGuideActive : kGuide);
        // This tag is placed by its bottom right corner, so it grows to the left and stays on the
        // paper's right side whatever the text's length.
        tag(*g.y, std::nullopt, QPointF(paperSize.width() - 3, *g.y - 2));
    }
}

// Frames a group and gives it resize handles. A group without a frame rectangle draws nothing.
void LayoutEditOverlay::drawGroupFrame(QPainter& p, const std::string& groupId) {
    const std::optional<QRectF> f = groupFrameRect(groupId);
    if (!f) return;
    const double lw = screenToPage(1.25);
    p.setPen(pen(kSystemBlue, lw));
    p.setBrush(Qt::NoBrush);
    // The rectangle grows by half the pen, so the line's inner edge lies on the frame and the line
    // covers none of the content.
    p.drawRect(f->adjusted(-lw / 2, -lw / 2, lw / 2, lw / 2));
    // Handle positions are fractions of the frame: on a frame 200 wide, fx = 0.5 puts the handle
    // 100 from the left edge.
    for (const auto& h : kestrilo::HandleFracs::all)
        drawHandleSquare(p, {f->x() + h.fx * f->width(), f->y() + h.fy * f->height()});
}

// Chooses one form of handles for a selected object, first match first: polygon vertices, Bezier
// nodes, the two ends of a line, or a box with resize handles. isAnnot tells an annotation from a
// plot. showRotate is false while a group's knob is shown, so that there is one knob for the group
// instead of one per member.
void LayoutEditOverlay::drawSelectionHandles(QPainter& p, const std::string& id, bool isAnnot, bool showRotate) {
    kestrilo::LayoutDoc* d = doc();
    if (!d) return;
    if (d->polyEditId == id) {
        for (QPointF v : polygonVertices(id)) drawHandleSquare(p, v);
        return;
    }
    if (d->bezierEditId == id) {
        drawNodeHandles(p, id);
        return;
    }
    if (const std::optional<LineEnds> ends = lineEndpoints(id)) {
        drawHandleSquare(p, {ends->x1, ends->y1});
        drawHandleSquare(p, {ends->x2, ends->y2});
        // A line is done here: it gets neither a box nor a rotation knob.
        return;
    }
    std::optional<kestrilo::Annotation> a;
    QRectF box;
    // Set for annotations that have an unrotated box and a centre to turn about. When it is empty,
    // as for plots, the outline and handles below are drawn upright from box.
    std::optional<kestrilo::LayoutRender::HandleGeom> g;
    double rot = 0;
    bool isText = false;
    if (isAnnot) {
        a = d->annotationForId(id);
        if (!a) return;
        const auto b = kestrilo::LayoutDoc::geomBBoxWithoutStroke(*a);
        if (!b) return;
        box = QRectF(b->l, b->t, b->r - b->l, b->b - b->t);
        isText = a->type.value_or("") == "text";
        g = kestrilo::LayoutRender::handleLocalGeom(*a);
        rot = a->rotation.value_or(0);
    } else {
        const std::optional<QRectF> frame = itemFrame(id);
        if (!frame) return;
        box = *frame;
    }
    const double lw = screenToPage(1.25);
    p.setPen(pen(kSystemBlue, lw));
    p.setBrush(Qt::NoBrush);
    if (g) {
        const QPointF c(g->cx, g->cy);
        QPolygonF quad;
        // The half pen margin is added before the turn, in the shape's own axes. Added after it,
        // the gap would differ from side to side of a rotated shape.
        quad << rotatedAbout({g->bbox.l - lw / 2, g->bbox.t - lw / 2}, c, rot)
             << rotatedAbout({g->bbox.r + lw / 2, g->bbox.t - lw / 2}, c, rot)
             << rotatedAbout({g->bbox.r + lw / 2, g->bbox.b + lw / 2}, c, rot)
             << rotatedAbout({g->bbox.l - lw / 2, g->bbox.b + lw / 2}, c, rot);
        p.drawPolygon(quad);
    } else {
        p.drawRect(box.adjusted(-lw / 2, -lw / 2, lw / 2, lw / 2));
    }
    for (const auto& h : kestrilo::HandleFracs::all) {
        // One-letter names belong to the edge handles, as resizeStep also assumes. A text
        // therefore shows its corner handles and no edge handles.
        if (isText && h.name.size() == 1) continue;
        if (g) {
            const QPointF at(g->bbox.l + h.fx * (g->bbox.r - g->bbox.l), g->bbox.t + h.fy * (g->bbox.b - g->bbox.t));
            drawHandleSquare(p, rotatedAbout(at, {g->cx, g->cy}, rot));
        } else {
            drawHandleSquare(p, {box.x() + h.fx * box.width(), box.y() + h.fy * box.height()});
        }
    }
    // The annotation is empty for a plot, so plots get no knob here.
    if (showRotate && a)
        if (const auto knob = kestrilo::LayoutHandleGeom::rotateGeom(*a, screenToPage(32)))
            drawRotateKnob(p, QColor::fromRgbF(0.6f, 0.6f, 0.6f), Qt::black, knob->handle.x, knob->handle.y,
                           screenToPage(7.8));
    // The yellow adjust handles come last, so they stay visible where they meet a resize handle.
    if (a) {
        const double s = screenToPage(8), r = screenToPage(1);
        for (const kestrilo::ParametricShape::RotatedHandle& h : kestrilo::ParametricShape::parametricAdjustHandlesRotated(*a)) {
            p.setPen(pen(kAdjustLine, screenToPage(1.5)));
            p.setBrush(kAdjustFill);
            p.drawRoundedRect(QRectF(h.x - s / 2, h.y - s / 2, s, s), r, r);
        }
    }
}

// Paints in layers, back to front, and leaves early for the modes that hide the selection:
// cropping, drafting and text editing. With none of these active it ends with either the group
// frames and individual handles or a single bulk frame. Coordinates are page units, which relies
// on the transform set in paintEvent.
void LayoutEditOverlay::drawOverlay(QPainter& p) {
    // Both counters run before the document check, so a paint without a document is counted too.
    ++drawEnterCount;
    if (host && host->annotTextEditor && host->editCaretOn) ++caretDrawnCount;
    kestrilo::LayoutDoc* d = doc();
    if (!d) return;
    LayoutView& view = *host;
    if (const std::optional<kestrilo::LayoutGuides> g = d->guides(); g && g->on.value_or(false)) drawGuides(p, *g);
    view.drawLabelFocus(p);

    if (view.crop().annotId())
        if (const std::optional<kestrilo::Annotation> image = d->annotationForId(*view.crop().annotId())) {
            const QRectF img(image->x.value_or(0), image->y.value_or(0), image->w.value_or(0), image->h.value_or(0));
            const LayoutView::CropInsets c = view.crop().insets().value_or(LayoutView::CropInsets{});
            // handleMouseDown clamps the insets in the same way before it tests the crop handles,
            // so the handles answer where they are drawn.
            const kestrilo::ImageCropDraft draft =
                kestrilo::ImageCropGeometry::clamped({c.l, c.t, c.r, c.b}, img.width(), img.height());
            const kestrilo::GeoRect cb = kestrilo::ImageCropGeometry::cropBox(img.x(), img.y(), img.width(), img.height(), draft);
            const QRectF frame(cb.x, cb.y, cb.width, cb.height);
            const QColor shade = QColor::fromRgbF(0, 0, 0, 0.16f);
            // The top and bottom bands take the full width, and the side bands just the frame's
            // height. The shade is translucent, so overlapping bands would give darker corners.
            // For a 100 by 80 image at the origin with a frame at (10, 20) of 80 by 40, the bands
            // are two of 100 by 20 and two of 10 by 40.
            const QRectF bands[] = {{img.left(), img.top(), img.width(), frame.top() - img.top()},
                                    {img.left(), frame.bottom(), img.width(), img.bottom() - frame.bottom()},
                                    {img.left(), frame.top(), frame.left() - img.left(), frame.height()},
                                    {frame.right(), frame.top(), img.right() - frame.right(), frame.height()}};
            for (const QRectF& band : bands)
                if (band.width() > 0 && band.height() > 0) p.fillRect(band, shade);
            const double w = screenToPage(2);
            p.setPen(pen(kCrop, w));
            p.setBrush(Qt::NoBrush);
            // The line is drawn inwards, the reverse of the selection frames: its outer edge marks
            // the crop box.
            p.drawRect(frame.adjusted(w / 2, w / 2, -w / 2, -w / 2));
            const double s = screenToPage(10), r = screenToPage(1);
            p.setBrush(Qt::white);
            for (const auto& h : kestrilo::HandleFracs::all)
                p.drawRoundedRect(QRectF(frame.x() + h.fx * frame.width() - s / 2, frame.y() + h.fy * frame.height() - s / 2, s, s),
                                  r, r);
            // Cropping hides the paper grip, the marquee and the selection. If the cropped
            // annotation can't be found, this is not reached and the ordinary overlay is drawn.
            return;
        }

    if (paperSize.width() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0.533f, 0.533f, 0.533f));
        p.drawEllipse(QPointF(paperSize.width(), paperSize.height()), 3, 3);
    }
    if (marqueeRect) {
        QPen dash(kSystemBlue, 1);
        dash.setDashPattern({4, 3});  // in units of the pen's width: 4 and 3 page units
        p.setPen(dash);
        p.setBrush(Qt::NoBrush);
        p.drawRect(*marqueeRect);
    }
    // Without a pointer position there is no preview to draw, and painting goes on to the
    // selection.
    if (d->isDrafting() && draftCursor) {
        const QPointF c = *draftCursor;
        QPen dash(QColor::fromRgbF(0, 0.478f, 1, 0.7f), 1);
        dash.setDashPattern({4, 3});
        p.setPen(dash);
        p.setBrush(Qt::NoBrush);
        // Stays empty outside the Bezier tool, or when there is no preview to give. A straight
        // line from the last placed point to the pointer is drawn instead.
        std::optional<std::vector<kestrilo::BezierCmd2>> commands;
        if (view.tools().mode() == "bezier") commands = d->draftPreviewBezierCommands(c.x(), c.y());
        if (commands) {
            QPainterPath path;
            for (const kestrilo::BezierCmd2& cmd : *commands) {
                std::string letter = cmd.cmd.value_or("");
                // Lower and upper case letters are treated alike, and coordinates are taken as
                // absolute. The cast matters because std::toupper is undefined for negative char
                // values. Letters other than M, L and C add nothing to the path; a C without
                // control points uses its end point for them and so runs straight.
                for (char& ch : letter) ch = char(std::toupper(static_cast<unsigned char>(ch)));
                const QPointF to(cmd.x.value_or(0), cmd.y.value_or(0));
                if (letter == "M")
                    path.moveTo(to);
                else if (letter == "L")
                    path.lineTo(to);
                else if (letter == "C")
                    path.cubicTo(QPointF(cmd.x1.value_or(to.x()), cmd.y1.value_or(to.y())),
                                 QPointF(cmd.x2.value_or(to.x()), cmd.y2.value_or(to.y())), to);
            }
            p.drawPath(path);
        } else if (const auto last = d->draftLastPoint()) {
            p.drawLine(QPointF(last->first, last->second), c);
        }
        const auto first = d->draftFirstPoint();
        // Rings the first point once a click there could close a shape: at least three points
        // placed and the pointer within 12 screen points, which is 6 page units at zoom 2.
        if (d->draftPointCount() >= 3 && first && std::hypot(c.x() - first->first, c.y() - first->second) < screenToPage(12)) {
            p.setPen(QPen(QColor::fromRgbF(0, 0.478f, 1, 0.7f), 1.2));
            p.drawEllipse(QPointF(first->first, first->second), 5, 5);
        }
        return;
    }
    if (view.editingAnnotId()) {
        view.drawTextSelection(p);
        return;
    }

    const kestrilo::LayoutDoc::SelectionHandleClassification cls = d->classifySelectionForHandles();
    if (!cls.bulkFrameOnly) {
        if (cls.focusedGroupId) drawGroupFrame(p, *cls.focusedGroupId);
        for (const std::string& gid : cls.fullySelectedGroupIds) drawGroupFrame(p, gid);
        // One knob for the whole group replaces the members' own. That is why its absence is
        // passed on as showRotate.
        const std::optional<LayoutView::RotateGeometry> knob = view.groupRotateGeometry();
        for (const std::string& id : cls.individualHandleIds) {
            // A text pressed while already selected may be about to open for editing, so its
            // handles are hidden. Once the drag has pushed its checkpoint the press is a move, and
            // they come back.
            if (clickToEditTextCandidate && clickToEditTextCandidate->id == id && !gestureUndoPushed) continue;
            drawSelectionHandles(p, id, d->annotIndex(id).has_value(), !knob);
        }
        if (knob)
            drawRotateKnob(p, QColor::fromRgbF(0.6f, 0.6f, 0.6f), Qt::black, knob->handle.x(), knob->handle.y(),
                           screenToPage(7.8));
        return;
    }
    const std::optional<kestrilo::LayoutDoc::Bounds> b = d->bulkSelectionBBox();
    if (!b) return;
    double l = b->l, t = b->t, r = b->r, bt = b->b;
    // A very thin selection is widened about its centre so the frame stays visible. At zoom 1,
    // edges at 100 and 104 have their centre at 102 and become 96 and 108.
    const double minSide = screenToPage(12);
    if (r - l < minSide) {
        const double c = (l + r) / 2;
        l = c - minSide / 2, r = c + minSide / 2;
    }
    if (bt - t < minSide) {
        const double c = (t + bt) / 2;
        t = c - minSide / 2, bt = c + minSide / 2;
    }
    const auto& bulk = kestrilo::LayoutDoc::bulkSelectionFrameColor;
    p.setPen(pen(QColor::fromRgbF(float(bulk.r), float(bulk.g), float(bulk.b), float(bulk.a)), screenToPage(1)));
    p.setBrush(Qt::NoBrush);
    // At high zoom 12 screen points can be less than one page unit, as at zoom 24 where they are
    // 0.5. The floor of 1 then decides the size.
    p.drawRect(QRectF(l, t, std::max(r - l, 1.0), std::max(bt - t, 1.0)));
}

// Creates the label on first use and returns the same one until removeReadout. Move and rotation
// readouts share it, so each caller sets both text and geometry every time.
QLabel* LayoutEditOverlay::readoutField(bool multiLine) {
    if (!moveDistField) {
        moveDistField = new QLabel(this);
        // The label floats close to the pointer; without this it would take mouse events meant for
        // the overlay.
        moveDistField->setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont font = moveDistField->font();
        font.setPixelSize(11);
        moveDistField->setFont(font);
        QPalette pal = moveDistField->palette();
        pal.setColor(QPalette::WindowText, QColor::fromRgbF(0.1f, 0.1f, 0.1f));
        moveDistField->setPalette(pal);
        moveDistField->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        moveDistField->setObjectName("moveDistField");
    }
    moveDistField->setWordWrap(false);
    (void)multiLine;
    return moveDistField;
}

void LayoutEditOverlay::removeReadout() {
    if (!moveDistField) return;
    moveDistField->hide();
    // The deletion waits for the event loop, so the label is hidden first to vanish at once.
    // Clearing the pointer makes the next readout create a new label.
    moveDistField->deleteLater();
    moveDistField = nullptr;
}

// Shows an offset beside the pointer: at is in widget coordinates, while dx and dy are page units.
// resizeStep passes the change in width and height instead of a move. With the host's setting off,
// a label left from an earlier step is removed.
void LayoutEditOverlay::updateMoveDistance(QPointF at, double dx, double dy) {
    if (!host || !host->showMoveDist) {
        removeReadout();
        return;
    }
    QLabel* field = readoutField(true);
    field->setText(QString::fromStdString(moveDistanceText(dx, dy, host->doc().activeRef().printScale.value_or(100))));
    field->setGeometry(int(at.x() + 12), int(at.y() + 8), 100, 48);
    field->show();
}

// Unlike the move readout this does not depend on showMoveDist. The angle is shown in whole
// degrees.
void LayoutEditOverlay::showRotationAngle(QPointF at, double degrees) {
    QLabel* field = readoutField(false);
    field->setText(QString::fromStdString(kestrilo::NumberText::fixed(degrees, 0)) + QStringLiteral("°"));
    field->setGeometry(int(at.x() + 12), int(at.y() + 8), 60, 20);
    field->show();
}

}  // namespace sorvane
