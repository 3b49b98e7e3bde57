#pragma once
// Picking for the layout editor: one hit shape per annotation in stacking order, each registered in
// the 80-unit cells its box (plus a margin) covers, so a test looks at the shapes near the pointer
// only, top first. Tolerances are screen pixels: hitBase × 0.5 / zoom in layout units. Main thread.
#include "render_records/AnnotDrawRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrilo {

struct Annotation;
class AnnotStore;

class AnnotHitModel {
public:
    struct Point {
        double x = 0, y = 0;
        bool operator==(const Point&) const = default;
    };
    struct Rect {
        double minX = 0, minY = 0, maxX = 0, maxY = 0;
        bool operator==(const Rect&) const = default;
    };
    struct HitShape {
        enum class Kind { rect, ellipse, line, polygon, bezier, quad };
        std::string id;
        Kind kind = Kind::rect;
        double x = 0, y = 0, w = 0, h = 0;
        double ax = 0, ay = 0, bx = 0, by = 0;
        std::vector<Point> points;
        SharedList<AnnotTessellate::BezierCmd> commands;  // the store record's own, not a copy; from (x, y)
        bool closed = false;
        bool filled = false;
        double rotationDeg = 0;
        Point rotationCenter;
        double hitBase = 14;
    };
    struct HitResult {
        std::string id;
        Rect bboxDesign;
    };

    static constexpr double cell = 80;
    // A shape whose margin-grown box covers more cells than this is tested on every query instead
    // of being registered cell by cell: a box from a file can be enormous.
    static constexpr int64_t maxRegisteredCells = 4096;
    // A shape whose box is not finite is kept (positions and ids stay) but never hit.

    void setShapes(std::vector<HitShape> shapes);
    bool replaceShapes(const std::vector<std::string>& ids, const std::vector<HitShape>& shapes);
    void clear();
    // Room for this many shapes, so a model made in pieces holds no spare half of its list.
    void reserve(size_t shapes);
    // Adds shapes after those held, as though they had been given with them to setShapes.
    void appendShapes(std::vector<HitShape> more);
    int64_t count() const { return int64_t(shapes_.size()); }
    std::optional<Rect> bbox(const std::string& id) const;
    std::optional<HitResult> hitTest(double x, double y, double zoom) const;

    static Rect shapeBBox(const HitShape& shape);
    static bool hits(const HitShape& shape, const Rect& bb, double px, double py, double zoom);
    static double distToSegment(double px, double py, double ax, double ay, double bx, double by);
    static bool hitsRectBorder(double px, double py, double minX, double minY, double maxX, double maxY, double tolerance);
    // Even-odd inside test over any number of points.
    static bool pointInQuad(double x, double y, const std::vector<Point>& points);
    static std::vector<Point> flattenCommands(const std::vector<AnnotTessellate::BezierCmd>& commands);

    // Hit shapes from draw records.
    static std::vector<HitShape> buildHitShapes(const std::vector<std::string>& ids, const AnnotStore& store);
    static std::optional<HitShape> buildHitShape(const std::string& id, const AnnotStore& store);
    static std::optional<HitShape> buildHitShape(const Annotation& annotation);
    struct TextSize {
        double w = 0, h = 0;
    };
    static std::optional<HitShape> hitShape(const std::string& id, const AnnotStoreRecord& record,
                                            const std::optional<TextSize>& textSize);

private:
    struct CellRange {
        int64_t cx0 = 0, cx1 = -1, cy0 = 0, cy1 = -1;
        bool empty() const { return cx1 < cx0 || cy1 < cy0; }
    };
    enum class Placement { none, grid, oversized };
    using Kind = HitShape::Kind;
    // What a shape is held as: its box and stroke, and its geometry in the pool of its kind (a page
    // of thousands of shapes keeps no field another kind needs). A path stays the store record's own.
    struct Stored {
        Rect bb;
        double hitBase = 14;
        uint32_t at = 0;                   // into boxes_ (rect, ellipse, line), outlines_ or paths_
        uint32_t turn = noTurn;            // into turns_, for a rotated shape
        Kind kind = Kind::rect;
        bool filled = false, closed = false;
    };
    static constexpr uint32_t noTurn = UINT32_MAX;
    struct Box {
        double a = 0, b = 0, c = 0, d = 0;  // x, y, w, h; a line's ends ax, ay, bx, by
    };
    struct Turn {
        double deg = 0;
        Point centre;
    };
    struct ShapeRef;
    ShapeRef refOf(size_t i) const;
    static ShapeRef refOfGiven(const HitShape& shape);
    Stored store(HitShape&& shape);

    static CellRange gridRange(double hitBase, const Rect& bb, Placement* placement);
    static int64_t cellKey(int64_t cx, int64_t cy) { return int64_t(uint64_t(cx) << 32 | uint32_t(cy)); }
    void insertIntoGrid(size_t i);
    void removeFromGrid(size_t i);
    // The ids, by place, and an open-addressed table of places found by id (the last of duplicates).
    std::optional<size_t> find(std::string_view id) const;
    void index(size_t i);
    void growIndex(size_t shapes);

    std::vector<Stored> shapes_;
    std::vector<std::string> ids_;
    std::vector<uint32_t> slots_;  // places + 1; 0 is empty
    std::vector<Box> boxes_;
    std::vector<std::vector<Point>> outlines_;  // polygons and quads
    struct Path {
        SharedList<AnnotTessellate::BezierCmd> commands;
        Point at;  // where the commands stand from
    };
    std::vector<Path> paths_;
    std::vector<Turn> turns_;
    size_t reservedFor_ = 0;  // the most shapes reserve() was told of since the last clear
    std::unordered_map<int64_t, std::vector<uint32_t>> grid_;
    std::vector<size_t> oversized_;
    double maxHitBase_ = 14;
};

}  // namespace kestrilo
