#pragma once
// Draw records: what to draw for one layout annotation, in layout pixels and 32-bit floats, colours
// resolved and defaults filled, built without any drawing library. The annotation store composes
// them, the hit model picks from them and the editor view builds a page of them at a time.
#include "plots/GPUVertexRecords.h"
#include "render_records/LayoutRender.h"
#include "render_records/ShapeText.h"
#include "text/TextLayout.h"
#include "workspace_model/SharedOptional.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace kestrilo {

struct Annotation;
struct BezierCmd2;

// A list kept and handed out without copying, replaced whole when it changes: a shape's path is
// shared by the store's record and its hit shape, and each frame's resident list shares the entries'
// ids and composed values with the store.
template <class E>
class SharedList {
public:
    SharedList() = default;
    SharedList(std::vector<E> items)
        : items_(items.empty() ? nullptr : std::make_shared<const std::vector<E>>(std::move(items))) {}
    SharedList(std::initializer_list<E> items) : SharedList(std::vector<E>(items)) {}
    const std::vector<E>& get() const { return items_ ? *items_ : none(); }
    operator const std::vector<E>&() const { return get(); }
    size_t size() const { return get().size(); }
    bool empty() const { return get().empty(); }
    const E& front() const { return get().front(); }
    const E& operator[](size_t i) const { return get()[i]; }
    typename std::vector<E>::const_iterator begin() const { return get().begin(); }
    typename std::vector<E>::const_iterator end() const { return get().end(); }
    friend bool operator==(const SharedList& a, const std::vector<E>& b) { return a.get() == b; }
    friend bool operator==(const SharedList& a, const SharedList& b) {
        return a.items_ == b.items_ || a.get() == b.get();
    }
    bool sharesStorageWith(const SharedList& other) const { return items_ && items_ == other.items_; }
    // The storage itself, for a table that hands one list to every holder of equal items.
    const std::shared_ptr<const std::vector<E>>& storage() const { return items_; }
    static SharedList sharing(std::shared_ptr<const std::vector<E>> items) {
        SharedList out;
        out.items_ = std::move(items);
        return out;
    }

private:
    static const std::vector<E>& none() {
        static const std::vector<E> empty;
        return empty;
    }
    std::shared_ptr<const std::vector<E>> items_;
};

namespace AnnotTessellate {

enum class ShapeKind { rect, ellipse, line, arrow, polygon, bezier };

// One path command in single precision; the flatteners compare op exactly ("M", "L", "C").
struct BezierCmd {
    char op = 'M';
    float x = 0, y = 0;
    float x1 = 0, y1 = 0;
    float x2 = 0, y2 = 0;
    bool hasC = false;
    bool operator==(const BezierCmd&) const = default;
};

struct ArrowEnds {
    bool start = false;
    bool end = true;
    bool operator==(const ArrowEnds&) const = default;
};
// "start": the start only; "both": both; absent or anything else: the end only (exact comparison).
ArrowEnds arrowEnds(const std::optional<std::string>& placement);

}  // namespace AnnotTessellate

using RGBAf = TextLayout::RGBA;

// "classic", one text that every shape's default shares.
const OptionalText& classicArrowStyle();

// A vector shape (the store names it AnnotStore::Shape).
struct AnnotStoreShape {
    AnnotTessellate::ShapeKind kind = AnnotTessellate::ShapeKind::rect;
    float x = 0, y = 0, w = 0, h = 0, x2 = 0, y2 = 0;
    std::vector<Float2> points;
    // A path's commands stand from commandsAt: the record builder writes them from their first point,
    // so equal outlines at other places (a plot's markers) are equal lists the store keeps once.
    SharedList<AnnotTessellate::BezierCmd> commands;
    Float2 commandsAt{0, 0};
    bool closed = false;
    float rotationDeg = 0;
    RGBAf fill;
    RGBAf stroke;
    float strokeW = 0;
    bool arrowHeadStart = false;
    bool arrowHeadEnd = true;
    // Texts shared with the annotation's own (a pointer each).
    OptionalText arrowStyle = classicArrowStyle();
    float arrowScale = 1;
    OptionalText lineDash;
    bool operator==(const AnnotStoreShape&) const = default;
    // The commands where they are drawn.
    std::vector<AnnotTessellate::BezierCmd> placedCommands() const;
};

struct AnnotStoreGlossInput {
    RGBAf color;
    float widthPx = 0;
    float feather = 0;
    bool operator==(const AnnotStoreGlossInput&) const = default;
};

struct AnnotTextBody {
    // Held apart, always present once built: the body's variant is as large as its largest case, and
    // the text model inline would make every shape's record carry one.
    SharedOptional<TextLayout::Model> model;
    float x = 0, y = 0, rotationDeg = 0;
    bool flipH = false, flipV = false;
    bool operator==(const AnnotTextBody&) const = default;
};

struct AnnotImageBody {
    float x = 0, y = 0, w = 0, h = 0, rotationDeg = 0;
    bool flipH = false, flipV = false;
    bool operator==(const AnnotImageBody&) const = default;
};

// An unrotated, unflipped picture quad; the record builder never makes one.
struct AnnotRasterBody {
    float x = 0, y = 0, w = 0, h = 0;
    bool operator==(const AnnotRasterBody&) const = default;
};

struct AnnotGradientBody {
    AnnotTessellate::ShapeKind kind = AnnotTessellate::ShapeKind::rect;
    float x = 0, y = 0, w = 0, h = 0;
    std::vector<Float2> points;
    SharedList<AnnotTessellate::BezierCmd> commands;
    bool closed = false;
    float rotationDeg = 0;
    RGBAf stroke;
    float strokeW = 0;
    GradPayload grad;
    bool operator==(const AnnotGradientBody&) const = default;
};

// Cases in order: shape, text, image, raster, gradient.
using AnnotStoreBody = std::variant<AnnotStoreShape, AnnotTextBody, AnnotImageBody, AnnotRasterBody, AnnotGradientBody>;

struct AnnotStoreRecord {
    std::string id;
    AnnotStoreBody body;
    SharedOptional<AnnotStoreGlossInput> gloss;  // held apart: few records glow
    // Held apart (a pointer while absent): most records are shapes without text, and the placement
    // with its text model would otherwise take most of every record.
    SharedOptional<ShapeText::Placement> shapeText;
};

// Cuts n items into at most maxChunks consecutive ranges for a parallel loop: none below minimum
// (a serial run is one range [0, n)); otherwise workers = min(max(processors, 1), ceil(n / 512)),
// and with two or more, k = min(workers, maxChunks) ranges of ceil(n / k).
struct ChunkRange {
    size_t start = 0, end = 0;
    bool operator==(const ChunkRange&) const = default;
};
std::vector<ChunkRange> parallelChunks(size_t n, int64_t processors, size_t maxChunks);

namespace LayoutRender {

// "small" 0.9, "medium" 1.22, "large" 1.55.
float arrowScale(const std::string& sizeName, bool* known = nullptr);
std::optional<AnnotTessellate::ShapeKind> shapeKind(const std::optional<std::string>& type);
AnnotTessellate::BezierCmd bezierCmd(const BezierCmd2& command);
float strokeWidthPx(const Annotation& annotation);
bool hasFill(const Annotation& annotation);
std::optional<AnnotStoreGlossInput> glossInput(const Annotation& annotation);

std::optional<AnnotStoreRecord> record(const Annotation& annotation);
// In input order whatever the scheduling. Pages above 511 annotations are built in up to 8 chunks
// on the shared pool; processors is the count the split is planned for.
std::vector<AnnotStoreRecord> records(std::span<const Annotation> annotations, int64_t processors);
std::vector<AnnotStoreRecord> records(std::span<const Annotation> annotations);

}  // namespace LayoutRender
}  // namespace kestrilo
