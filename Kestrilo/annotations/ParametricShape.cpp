/*
 * Maps each shape kind to its palette text, adjust handles and resize rule. Handles are found by
 * letting each geometry family try to parse the annotation; rotation is applied to them
 * afterwards, and hit testing uses the rotated positions. Resizing parses the old outline with the
 * same parsers, scales the parameters and writes a fresh outline back into the annotation. The
 * kind lists are built once and shared by reference, and rescaling consults the full list before
 * it picks a branch.
 */
#include "annotations/ParametricShape.h"

#include "annotations/BentArrowGeometry.h"
#include "annotations/BlockArrowGeometry.h"
#include "annotations/BracketGeometry.h"
#include "annotations/DoubleArrowGeometry.h"
#include "annotations/ElbowArrowGeometry.h"
#include "render_records/LayoutRender.h"
#include "sample_data/Localization.h"
#include "vector_geometry/UTurnArrowGeometry.h"
#include "workspace_model/Annotation.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {
namespace ParametricShape {
namespace {

struct Texts {
    const char* label;
    const char* tip;
};

// A key that matches none of the tests gets the block arrow's texts, so this lookup cannot fail.
// These strings are what label and tip hand to Loc, so changing one changes the lookup input too.
Texts textsOf(const std::string& key) {
    if (key == doubleArrow)
        return {"両側ブロック矢印", "両側ブロック矢印（ドラッグで描く／黄色ハンドルで棒の太さ・矢じりの長さを調整）"};
    if (key == bentArrow)
        return {"曲がった矢印", "曲がった矢印（ドラッグで描く／黄色ハンドルで太さ・曲がりの半径・矢じりを調整）"};
    if (key == elbowArrow)
        return {"直角の曲がった矢印", "直角の曲がった矢印（ドラッグで描く／黄色ハンドルで棒の太さ・矢じりの縦横を調整）"};
    if (key == uTurnArrow)
        return {"Uターン矢印",
                "Uターン矢印（ドラッグで描く／黄色ハンドルで太さ・曲がりの半径・矢じりの縦横と上下位置を調整）"};
    if (key == roundRect) return {"角丸四角形", "角丸四角形（ドラッグで描く／黄色ハンドルで角の半径を調整）"};
    if (key == bracket) return {"大括弧 [", "大括弧 [（ドラッグで描く／黄色ハンドルで曲線を調整）"};
    if (key == brace) return {"中括弧 {", "中括弧 {（ドラッグで描く／黄色ハンドルで曲線と中央の位置を調整）"};
    return {"ブロック矢印", "ブロック矢印（ドラッグで描く／黄色ハンドルで太さ・矢じりを調整）"};
}

}  // namespace

const std::vector<std::string>& all() {
    // Function-local statics are initialised on first use, once even with several threads, so the
    // returned references stay valid until program exit.
    static const std::vector<std::string> keys = {blockArrow, doubleArrow, bentArrow, elbowArrow,
                                                  uTurnArrow, roundRect,   bracket,   brace};
    return keys;
}

const std::set<std::string>& polygonKinds() {
    static const std::set<std::string> keys = {blockArrow, doubleArrow, elbowArrow};
    return keys;
}

const std::vector<std::string>& bezierKinds() {
    static const std::vector<std::string> keys = {bentArrow, uTurnArrow, roundRect, bracket, brace};
    return keys;
}

std::string label(const std::string& key) { return Loc(textsOf(key).label); }
std::string tip(const std::string& key) { return Loc(textsOf(key).tip); }

// The first parser that accepts the annotation decides the handles, and an empty list means that
// none did. isParametricShape and the rotated variant both rely on that empty result.
std::vector<AdjustHandle> parametricAdjustHandles(const Annotation& a) {
    if (const auto p = BlockArrowGeometry::blockArrowParams(a)) {
        const BlockArrowGeometry::Handles h =
            BlockArrowGeometry::adjustHandles(p->x, p->y, p->w, p->h, p->shaftRatio, p->headRatio);
        return {h.shaft, h.head};
    }
    if (const auto p = DoubleArrowGeometry::doubleArrowParams(a))
        return DoubleArrowGeometry::adjustHandles(p->x, p->y, p->w, p->h, p->shaftRatio, p->headRatio);
    if (const auto p = ElbowArrowGeometry::elbowArrowParams(a))
        return ElbowArrowGeometry::adjustHandles(p->x, p->y, p->w, p->h, p->t, p->headW, p->headL);
    if (const auto p = BentArrowGeometry::bentArrowParams(a))
        return BentArrowGeometry::adjustHandles(p->x, p->y, p->w, p->h, p->t, p->radius, p->headW, p->headL);
    if (const auto p = UTurnArrowGeometry::uTurnArrowParams(a)) {
        // The U-turn family has a handle type of its own, so its handles are copied field by field
        // into the shared one.
        std::vector<AdjustHandle> out;
        for (const UTurnArrowGeometry::Handle& h :
             UTurnArrowGeometry::adjustHandles(p->x, p->y, p->w, p->h, p->t, p->radius, p->headW, p->headL, p->tipY))
            out.push_back({h.x, h.y, h.role});
        return out;
    }
    if (const auto p = BracketGeometry::roundRectParams(a))
        return BracketGeometry::roundRectHandles(p->x, p->y, p->w, p->h, p->radius);
    if (const auto p = BracketGeometry::bracketParams(a))
        return BracketGeometry::bracketHandles(p->x, p->y, p->w, p->h, p->radius);
    if (const auto p = BracketGeometry::braceParams(a))
        return BracketGeometry::braceHandles(p->x, p->y, p->w, p->h, p->radius, p->middle);
    return {};
}

bool isParametricShape(const Annotation& a) { return !parametricAdjustHandles(a).empty(); }

// Starts with the unrotated handles and returns them as they are when there is no rotation or no
// local geometry to supply a centre.
std::vector<RotatedHandle> parametricAdjustHandlesRotated(const Annotation& a) {
    const std::vector<AdjustHandle> handles = parametricAdjustHandles(a);
    std::vector<RotatedHandle> out;
    for (const AdjustHandle& h : handles) out.push_back({h.x, h.y, h.role});
    if (handles.empty() || !a.rotation || *a.rotation == 0) return out;
    const std::optional<LayoutRender::HandleGeom> geom = LayoutRender::handleLocalGeom(a);
    if (!geom) return out;
    const float deg = float(*a.rotation);
    // Tested again after narrowing, because a tiny nonzero double can become zero as a float.
    if (deg == 0) return out;
    const float ang = deg * 3.1415925f / 180.0f, s = std::sin(ang), c = std::cos(ang);
    for (RotatedHandle& h : out) {
        // Both offsets are taken before h is written, since each new coordinate needs both old
        // ones. At 90 degrees a handle at offset (10, 0) from the centre moves to about (0, 10).
        const float dx = float(h.x) - geom->cx, dy = float(h.y) - geom->cy;
        h.x = double(c * dx - s * dy + geom->cx);
        h.y = double(s * dx + c * dy + geom->cy);
    }
    return out;
}

// The tolerance is applied to each axis separately and includes its edge, so the hit area is a
// square of side 2 * tol. Where handles overlap, the earlier one in the list wins.
std::optional<std::string> parametricAdjustHit(const Annotation& a, double x, double y, double tol) {
    for (const RotatedHandle& h : parametricAdjustHandlesRotated(a))
        if (std::fabs(h.x - x) <= tol && std::fabs(h.y - y) <= tol) return h.role;
    return std::nullopt;
}

}  // namespace ParametricShape

namespace ParametricShapeEdit {

// Each branch parses before it assigns anything, so a failed parse leaves the annotation
// untouched. Lengths are scaled by the ratio of new to old size, while the ratios of the block and
// double arrows carry over without scaling.
bool rescale(Annotation& a, Box box, double newW, double newH) {
    if (!a.shapeKind) return false;
    const std::vector<std::string>& kinds = ParametricShape::all();
    if (std::find(kinds.begin(), kinds.end(), *a.shapeKind) == kinds.end()) return false;
    // NaN needs its own test because std::max(newW, 1.0) would return the NaN.
    const double W = std::isnan(newW) ? 1.0 : std::max(newW, 1.0), H = std::isnan(newH) ? 1.0 : std::max(newH, 1.0);
    // The floor keeps the divisions below away from zero when the old box has no extent.
    const double ow = std::max(box.w, 0.01), oh = std::max(box.h, 0.01);
    const std::string& kind = *a.shapeKind;
    // Replaces commands and nodes together so that they keep describing the same path, and returns
    // true so a branch can end with it.
    auto setPath = [&](PathGeometry g) {
        a.commands = std::move(g.commands);
        a.nodes = std::move(g.nodes);
        return true;
    };
    if (kind == ParametricShape::blockArrow) {
        const auto p = BlockArrowGeometry::blockArrowParams(a);
        if (!p) return false;
        a.points = BlockArrowGeometry::points(box.x, box.y, W, H, p->shaftRatio, p->headRatio);
        return true;
    }
    if (kind == ParametricShape::doubleArrow) {
        const auto p = DoubleArrowGeometry::doubleArrowParams(a);
        if (!p) return false;
        a.points = DoubleArrowGeometry::points(box.x, box.y, W, H, DoubleArrowGeometry::clampShaft(p->shaftRatio),
                                               DoubleArrowGeometry::clampHead(p->headRatio));
        return true;
    }
    if (kind == ParametricShape::elbowArrow) {
        const auto p = ElbowArrowGeometry::elbowArrowParams(a);
        if (!p) return false;
        // t and headW follow the height and headL follows the width. Going from 100 x 50 to 100 x
        // 100 doubles t from 10 to 20 but leaves headL alone.
        a.points = ElbowArrowGeometry::points(box.x, box.y, W, H, H * p->t / oh, H * p->headW / oh, W * p->headL / ow);
        return true;
    }
    if (kind == ParametricShape::bentArrow) {
        const auto p = BentArrowGeometry::bentArrowParams(a);
        if (!p) return false;
        // The radius keeps its share of the shorter side: 10 in a 100 x 50 box becomes 20 at 200 x
        // 100. The divisor is at least 1, which limits growth from very small boxes.
        const double radius = std::min(W, H) * p->radius / std::max(1.0, std::min(ow, oh));
        return setPath(BentArrowGeometry::geometry(box.x, box.y, W, H, H * p->t / oh, radius, H * p->headW / oh,
                                                   W * p->headL / ow));
    }
    if (kind == ParametricShape::uTurnArrow) {
        const auto p = UTurnArrowGeometry::uTurnArrowParams(a);
        if (!p) return false;
        // Here headW follows the width while headL and tipY follow the height, the reverse of the
        // elbow arrow's head.
        const double t = H * p->t / oh, headW = W * p->headW / ow, headL = H * p->headL / oh, tipY = H * p->tipY / oh;
        const double span = UTurnArrowGeometry::span(p->w, p->t, p->headW);
        // The radius keeps its share of the span, and the new span uses the t and headW scaled
        // just above. With W 200, t 20 and headW 60 that span is max(40, 150) = 150, so a share of
        // 0.2 gives a radius of 30.
        const double radius = (p->radius / std::max(1.0, span)) * std::max(2 * t, W - headW + t / 2);
        return setPath(UTurnArrowGeometry::geometry(box.x, box.y, W, H, t, radius, headW, headL, tipY));
    }
    if (kind == ParametricShape::roundRect) {
        const auto p = BracketGeometry::roundRectParams(a);
        if (!p) return false;
        const double radius = std::min(W, H) * p->radius / std::max(1.0, std::min(ow, oh));
        return setPath(BracketGeometry::roundRectGeometry(box.x, box.y, W, H, radius));
    }
    if (kind == ParametricShape::bracket) {
        const auto p = BracketGeometry::bracketParams(a);
        if (!p) return false;
        // The reference length is the smaller of half the height and the full width, taken the
        // same way for the old and new sizes.
        const double radius = std::min(H / 2, W) * p->radius / std::max(1.0, std::min(oh / 2, ow));
        return setPath(BracketGeometry::bracketGeometry(box.x, box.y, W, H, radius));
    }
    // Only the brace is left here: the list check above rejected unknown kinds and the other seven
    // have returned. A new entry in all() needs its own branch before this point, or it would be
    // parsed as a brace.
    const auto p = BracketGeometry::braceParams(a);
    if (!p) return false;
    const double radius = std::min(H / 4, W / 2) * p->radius / std::max(1.0, std::min(oh / 4, ow / 2));
    // middle is passed on as parsed, without scaling.
    return setPath(BracketGeometry::braceGeometry(box.x, box.y, W, H, radius, p->middle));
}

}  // namespace ParametricShapeEdit
}  // namespace kestrilo
