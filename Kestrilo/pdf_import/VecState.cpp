#include "pdf_import/VecState.h"
#include "pdf_import/PDFWorkBudget.h"

#include <algorithm>

namespace kestrilo {

namespace {

// Filled in place: a command assembled on the stack and copied is read back before its narrow
// stores have landed, which stalls every path operator. Inlined, as the path helpers below are:
// every path operator runs them, and a call costs more than their work.
[[gnu::always_inline]] inline void addCommand(std::vector<VecState::PathCommand>& commands, VecState::PathCommand::Kind kind, PDFPoint c1, PDFPoint c2,
                PDFPoint p) {
    VecState::PathCommand& c = commands.emplace_back();
    c.kind = kind;
    c.c1 = c1;
    c.c2 = c2;
    c.p = p;
}

}  // namespace

// The path operators below are flattened: the vector growth they call is otherwise a call per
// point and per command, more than the work itself.
VecState::VecState(PDFRect bounds, int64_t rotation) : pageBounds(bounds) {
    int64_t r = rotation % 360;
    if (r < 0) r += 360;
    pageRotation = r;
}

[[gnu::always_inline]] inline bool VecState::pathTakes(size_t points) {
    if (path.empty()) pathPoints_ = 0;
    if (points > maxPathPoints - std::min(pathPoints_, maxPathPoints)) return false;
    if (PDFPageWork* work = PDFPageWork::current(); work && !work->takePathPoints(points)) return false;
    pathPoints_ += points;
    return true;
}

// A new last subpath, empty, on the storage of a retired one where there is one: built in place,
// so no subpath is moved on its way into the path.
[[gnu::always_inline]] inline VecState::Subpath& VecState::openSubpath() {
    Subpath& s = path.emplace_back();
    if (!retiredSubpaths_.empty()) {
        Subpath& retired = retiredSubpaths_.back();
        s.points.swap(retired.points);
        s.commands.swap(retired.commands);
        s.points.clear();
        s.commands.clear();
        retiredSubpaths_.pop_back();
    }
    return s;
}

// The painted subpaths are kept whole for the next path (their points are dropped as they are
// reused), as long as they are a few small ones: most content paints one small path after another.
[[gnu::flatten]] void VecState::clearPath() {
    constexpr size_t kRetired = 16, kRetiredCapacity = 64;
    const auto small = [&](const Subpath& s) {
        return s.points.capacity() <= kRetiredCapacity && s.commands.capacity() <= kRetiredCapacity;
    };
    if (retiredSubpaths_.empty() && path.size() <= kRetired && std::all_of(path.begin(), path.end(), small)) {
        path.swap(retiredSubpaths_);
        return;
    }
    for (Subpath& s : path) {
        if (retiredSubpaths_.size() >= kRetired) break;
        if (small(s)) retiredSubpaths_.push_back(std::move(s));
    }
    path.clear();
}

[[gnu::flatten]] void VecState::moveTo(double x, double y) {
    if (!pathTakes(1)) return;
    const PDFPoint p = toPage(x, y);
    Subpath& s = openSubpath();
    s.points.push_back(p);
    addCommand(s.commands, PathCommand::Kind::move, {}, {}, p);
}

[[gnu::flatten]] void VecState::lineTo(double x, double y) {
    if (path.empty()) return moveTo(x, y);
    if (!pathTakes(1)) return;
    const PDFPoint p = toPage(x, y);
    path.back().points.push_back(p);
    addCommand(path.back().commands, PathCommand::Kind::line, {}, {}, p);
}

[[gnu::flatten]] void VecState::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    if (path.empty() || path.back().points.empty()) return moveTo(x3, y3);
    if (!pathTakes(1)) return;
    const PDFPoint end = toPage(x3, y3);
    path.back().points.push_back(end);
    addCommand(path.back().commands, PathCommand::Kind::curve, toPage(x1, y1), toPage(x2, y2), end);
}

[[gnu::flatten]] void VecState::curveToV(double x2, double y2, double x3, double y3) {
    if (path.empty() || path.back().points.empty()) return moveTo(x3, y3);
    if (!pathTakes(1)) return;
    const PDFPoint c1 = path.back().points.back();
    const PDFPoint end = toPage(x3, y3);
    path.back().points.push_back(end);
    addCommand(path.back().commands, PathCommand::Kind::curve, c1, toPage(x2, y2), end);
}

[[gnu::flatten]] void VecState::curveToY(double x1, double y1, double x3, double y3) {
    if (path.empty() || path.back().points.empty()) return moveTo(x3, y3);
    if (!pathTakes(1)) return;
    const PDFPoint end = toPage(x3, y3);
    path.back().points.push_back(end);
    addCommand(path.back().commands, PathCommand::Kind::curve, toPage(x1, y1), end, end);
}

void VecState::closePath() {
    if (!path.empty()) path.back().closed = true;
}

[[gnu::flatten]] void VecState::appendRect(double x, double y, double w, double h) {
    if (!pathTakes(4)) return;
    const PDFPoint corners[4] = {toPage(x, y), toPage(x + w, y), toPage(x + w, y + h), toPage(x, y + h)};
    Subpath& s = openSubpath();
    s.points.assign(corners, corners + 4);
    s.commands.reserve(4);
    for (int k = 0; k < 4; ++k) addCommand(s.commands, k == 0 ? PathCommand::Kind::move : PathCommand::Kind::line, {}, {}, corners[k]);
    s.closed = true;
}

void VecState::save() {
    if (stack.size() >= kMaxSavedStates) {
        ++ignoredSaves;
        return;
    }
    stack.push_back(gstate);
}

void VecState::restore() {
    if (ignoredSaves > 0) {
        --ignoredSaves;
        return;
    }
    if (stack.size() <= restoreFloor) return;
    gstate = std::move(stack.back());
    stack.pop_back();
}

}  // namespace kestrilo
