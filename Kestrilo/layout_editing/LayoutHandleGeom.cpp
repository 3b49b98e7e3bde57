/*
 * Does the geometry behind dragging resize handles, line ends, rotation knobs and image crops. For
 * a turned frame the drag goes through localResizeDelta into the frame's own axes, then
 * resizedRect, then rotationCorrectedResize, which puts the fixed side back in place on screen.
 * Rectangles and line ends stay unrotated throughout; the angle is applied about their centre, so
 * each change of size also moves the pivot. Crops are insets from the four edges, and
 * applyHandleDrag leaves their limits to clamped.
 */
#include "layout_editing/LayoutHandleGeom.h"

#include "render_records/LayoutRender.h"
#include "text/TextLayout.h"
#include "vector_geometry/BezierPaths.h"
#include "workspace_model/Annotation.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {
namespace LayoutHandleGeom {
namespace {

// Handle names are read letter by letter, so "nw" moves both the top and the left edge.
bool has(std::string_view handle, char letter) { return handle.find(letter) != std::string_view::npos; }

// With y growing downwards a positive angle turns clockwise on screen: (1, 0) turned 90° about the
// origin becomes (0, 1).
GeoPoint turn(GeoPoint p, GeoPoint c, double deg) {
    const double th = deg * M_PI / 180, cs = std::cos(th), sn = std::sin(th);
    const double dx = p.x - c.x, dy = p.y - c.y;
    return {c.x + dx * cs - dy * sn, c.y + dx * sn + dy * cs};
}

GeoPoint centreOf(const GeoRect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

}  // namespace

GeoPoint rotatedPoint(GeoPoint p, GeoPoint around, double deg) {
    if (deg == 0) return p;
    return turn(p, around, deg);
}

// Turns the drag back by the frame's angle: on a frame turned 90°, dragging 10 down becomes (10,
// 0), a change of width.
std::pair<double, double> localResizeDelta(double dx, double dy, double rotationDeg) {
    if (rotationDeg == 0) return {dx, dy};
    const GeoPoint p = turn({dx, dy}, {0, 0}, -rotationDeg);
    return {p.x, p.y};
}

GeoRect resizedRect(const GeoRect& orig, std::string_view handle, double dx, double dy, bool lockAspect) {
    const double W = orig.width, H = orig.height, minX = orig.minX(), minY = orig.minY();
    const bool w = has(handle, 'w'), e = has(handle, 'e'), n = has(handle, 'n'), s = has(handle, 's');
    // The ratio is locked only for corner handles and a frame with positive sides, as the locked
    // path divides by both.
    if (!lockAspect || !(w || e) || !(n || s) || W <= 0 || H <= 0) {
        GeoRect r{minX, minY, W, H};
        if (w)
            r.x = minX + dx, r.width = W - dx;
        else if (e)
            r.width = W + dx;
        if (n)
            r.y = minY + dy, r.height = H - dy;
        else if (s)
            r.height = H + dy;
        // At the minimum the opposite edge must hold still: a left edge dragged 98 into a frame
        // 100 wide at 0 gives width 4 at x = 96.
        if (r.width < 4) {
            r.width = 4;
            if (w) r.x = minX + W - 4;
        }
        if (r.height < 4) {
            r.height = 4;
            if (n) r.y = minY + H - 4;
        }
        return r;
    }
    const double wC = e ? std::max(W + dx, 4.0) : std::max(W - dx, 4.0);
    const double hC = s ? std::max(H + dy, 4.0) : std::max(H - dy, 4.0);
    const double a = W / H;
    double nw, nh;
    // The side with the larger relative change leads and the other follows; a tie goes to the
    // width. A 200 × 100 frame dragged to 220 × 130 changes by 10 % and 30 %, so it becomes 260 ×
    // 130.
    if (std::fabs(hC - H) / H <= std::fabs(wC - W) / W)
        nw = wC, nh = wC / a;
    else
        nh = hC, nw = a * hC;
    // Raising one side to 4 scales the other with it, so the ratio survives: 30 × 3 becomes 40 ×
    // 4.
    if (nw < 4) nw = 4, nh = 4 / a;
    if (nh < 4) nh = 4, nw = 4 * a;
    // The corner opposite the handle keeps its place.
    return {e ? minX : minX + W - nw, s ? minY : minY + H - nh, nw, nh};
}

GeoRect rotationCorrectedResize(std::string_view handle, const GeoRect& orig, const GeoRect& nr, double rotationDeg) {
    const HandleFracs::Handle* h = HandleFracs::find(handle);
    if (rotationDeg == 0 || !h) return nr;
    // The anchor is the point opposite the handle: the left edge's middle for "e", the bottom
    // right corner for "nw".
    const double ax = 1 - h->fx, ay = 1 - h->fy;
    const GeoPoint A = turn({orig.x + ax * orig.width, orig.y + ay * orig.height}, centreOf(orig), rotationDeg);
    const GeoPoint A2 = turn({nr.x + ax * nr.width, nr.y + ay * nr.height}, centreOf(nr), rotationDeg);
    // Shifts the new frame by the distance its anchor strayed on screen. A 100 × 100 frame at the
    // origin, turned 90° and widened to 120 by "e", has its anchor at (50, 0) before and (60, -10)
    // after, so it moves by (-10, 10).
    return {nr.x + A.x - A2.x, nr.y + A.y - A2.y, nr.width, nr.height};
}

std::pair<GeoPoint, GeoPoint> rotationCorrectedEndpoint(GeoPoint origP1, GeoPoint origP2, bool draggedIsP1,
                                                        GeoPoint newWorldPos, double rot) {
    if (rot == 0) return draggedIsP1 ? std::pair{newWorldPos, origP2} : std::pair{origP1, newWorldPos};
    const GeoPoint c{(origP1.x + origP2.x) / 2, (origP1.y + origP2.y) / 2};
    // Takes the pointer back into the line's unrotated coordinates, about the old midpoint.
    const GeoPoint W = turn(newWorldPos, c, -rot);
    const GeoPoint F = draggedIsP1 ? origP2 : origP1;
    const GeoPoint m{(F.x + W.x) / 2, (F.y + W.y) / 2};
    const GeoPoint onScreenOld = turn(F, c, rot), onScreenNew = turn(F, m, rot);
    // The new midpoint is a new pivot, which would swing the fixed end away. Moving both ends by
    // this difference holds it on screen, and the dragged end then lands exactly on the pointer.
    const GeoPoint k{onScreenOld.x - onScreenNew.x, onScreenOld.y - onScreenNew.y};
    const GeoPoint fixed{F.x + k.x, F.y + k.y}, dragged{W.x + k.x, W.y + k.y};
    return draggedIsP1 ? std::pair{dragged, fixed} : std::pair{fixed, dragged};
}

// The knob lies along the annotation's angle from the centre, half the longer side plus
// `extraDist` away: 80 × 40 with 20 extra gives 60. Other types than those handled here have no
// knob.
std::optional<RotateKnob> rotateGeom(const Annotation& a, double extraDist) {
    const double theta = a.rotationv() * M_PI / 180;
    const double x = a.xv(), y = a.yv(), w = a.wv(), h = a.hv();
    const std::string type = a.type.value_or("");
    if (type == "text") {
        double width = w, height = h;
        // Measured text sizes replace the stored ones where positive. Text turns about its (x, y),
        // so that is the centre returned, with the knob beyond the middle of the right edge.
        if (const std::optional<TextLayout::Result> laid = TextLayout::layout(LayoutRender::textModel(a))) {
            if (laid->w > 0) width = laid->w;
            if (laid->bh > 0) height = laid->bh;
        }
        const GeoPoint knob = turn({x + width + extraDist, y + height / 2}, {x, y}, a.rotationv());
        return RotateKnob{{x, y}, knob};
    }
    GeoPoint centre;
    double s;
    if (type == "rect" || type == "ellipse") {
        // Without a height, y itself is the centre and the width alone sets the distance.
        centre = {x + w / 2, a.h ? y + h / 2 : y};
        s = a.h ? std::max(w, h) : std::max(w, 0.0);
    } else if (type == "polygon" || type == "bezier") {
        std::optional<PointBox> box;
        if (type == "polygon" && a.points) {
            for (const auto& p : *a.points) {
                if (p.size() < 2) continue;
                if (!box) box = PointBox{p[0], p[1], p[0], p[1]};
                box->minX = std::min(box->minX, p[0]), box->maxX = std::max(box->maxX, p[0]);
                box->minY = std::min(box->minY, p[1]), box->maxY = std::max(box->maxY, p[1]);
            }
        } else if (type == "bezier" && a.commands) {
            std::vector<BezierCmd2> ends;  // end points of every command, controls of "C" ones
            for (const BezierCmd2& c : *a.commands) {
                BezierCmd2 kept = c;
                // Control values left on other commands would otherwise reach the bounds.
                if (commandLetter(c) != "C") kept.x1.reset(), kept.y1.reset(), kept.x2.reset(), kept.y2.reset();
                ends.push_back(std::move(kept));
            }
            box = commandPointBounds(ends);
        }
        if (!box) return std::nullopt;
        centre = {(box->minX + box->maxX) / 2, (box->minY + box->maxY) / 2};
        s = std::max(box->maxX - box->minX, box->maxY - box->minY);
    } else {
        return std::nullopt;
    }
    const double d = s / 2 + extraDist;
    return RotateKnob{centre, {centre.x + d * std::cos(theta), centre.y + d * std::sin(theta)}};
}

std::optional<RotateKnob> bulkRotateGeom(std::optional<std::array<double, 4>> bbox, double repRotationDeg,
                                         double extraDist, std::optional<FrozenRotation> frozen) {
    GeoPoint centre;
    double d, deg;
    // A frozen rotation wins over the box and its distance is used as it is, without `extraDist`.
    if (frozen) {
        centre = frozen->center, d = frozen->dist, deg = frozen->deg;
    } else {
        if (!bbox) return std::nullopt;
        const auto [L, T, R, B] = *bbox;
        centre = {(L + R) / 2, (T + B) / 2};
        // Half the diagonal puts the knob outside the box at any angle for a positive `extraDist`:
        // a 60 × 80 box gives 50 plus the extra.
        d = extraDist + std::hypot(R - L, B - T) / 2;
        deg = repRotationDeg;
    }
    const double th = deg * M_PI / 180;
    return RotateKnob{centre, {centre.x + d * std::cos(th), centre.y + d * std::sin(th)}};
}

}  // namespace LayoutHandleGeom

namespace ImageCropGeometry {

ImageCropDraft clamped(ImageCropDraft d, double w, double h) {
    d.l = std::min(std::max(d.l, 0.0), std::max(w - 4, 0.0));
    d.t = std::min(std::max(d.t, 0.0), std::max(h - 4, 0.0));
    // Left and top are limited first, and right and bottom get what they leave, so at least 4 stay
    // visible in an image that large. At width 100, a left inset of 120 becomes 96 and the right
    // one 0.
    d.r = std::min(std::max(d.r, 0.0), std::max(w - 4 - d.l, 0.0));
    d.b = std::min(std::max(d.b, 0.0), std::max(h - 4 - d.t, 0.0));
    return d;
}

ImageCropDraft applyHandleDrag(ImageCropDraft d, std::string_view handle, double dx, double dy) {
    if (handle.find('w') != std::string_view::npos) d.l += dx;
    // Insets grow inwards, so moving the right or bottom edge outwards lowers its value, possibly
    // below 0 until clamped.
    if (handle.find('e') != std::string_view::npos) d.r -= dx;
    if (handle.find('n') != std::string_view::npos) d.t += dy;
    if (handle.find('s') != std::string_view::npos) d.b -= dy;
    return d;
}

GeoRect cropBox(double x, double y, double w, double h, const ImageCropDraft& d) {
    // Insets that overlap give an empty box rather than a negative size.
    return {x + d.l, y + d.t, std::max(w - d.l - d.r, 0.0), std::max(h - d.t - d.b, 0.0)};
}

}  // namespace ImageCropGeometry
}  // namespace kestrilo
