/*
 * Turns a Type 3 font's glyph procedures into a CFF font program with a character map.
 * type3FontProgram pairs codes with glyph names and characters, then feeds each procedure's
 * content to a GlyphProcedure, which gathers filled contours in glyph space. Image masks go
 * through traceImageMask and join the same contours. The pixel and point budgets belong to
 * type3FontProgram and are passed by reference, so one glyph's cost lowers what later glyphs may
 * use. A glyph that fails is skipped without ending the font; the finished outlines are written as
 * CFF and wrapped with their advances and characters.
 */
#include "pdf_import/PDFType3Font.h"

#include "foundation/Unicode.h"
#include "pdf_import/ContentScanner.h"
#include "pdf_import/PDFAffine.h"
#include "pdf_import/PDFFonts.h"

#include <array>
#include <cmath>

namespace kestrilo {

// Named, not anonymous: the unity build shares one anonymous namespace among the importer's files.
namespace type3_glyphs {

using BareCFF::Point;
using BareCFF::Segment;
using Contour = std::vector<Segment>;

// Depth of nested q operators in one procedure; a q met with 64 states already saved fails the
// glyph.
constexpr size_t kMaxSavedStates = 64;
constexpr int64_t kMaxCode = 255;  // simple fonts draw by one byte

// A curve keeps its two control points in p[0] and p[1] and its end in p[2]; a move or line has
// its single point in p[0].
Point endOf(const Segment& s) { return s.kind == Segment::Kind::curve ? s.p[2] : s.p[0]; }

// Twice the signed area of the polygon through every point (control points too: near enough to
// tell a contour's turn).
double signedArea(const Contour& c) {
    double sum = 0;
    // Starting from the last point counts the closing edge, which contours leave implicit. With y
    // up a counterclockwise contour is positive: the unit square from (0,0) by (1,0), (1,1), (0,1)
    // gives 2. An empty contour gives 0.
    Point prev = c.empty() ? Point{} : endOf(c.back());
    for (const Segment& s : c) {
        const size_t n = s.kind == Segment::Kind::curve ? 3 : 1;
        for (size_t k = 0; k < n; ++k) {
            sum += prev.x * s.p[k].y - s.p[k].x * prev.y;
            prev = s.p[k];
        }
    }
    return sum;
}

// Walks the contour from its last point back to its first, so the same shape winds the other way:
// move A, line B, line C becomes move C, line B, line A. The loop stops at k = 1 because segment 0
// is the move, whose point is already the end of the last step.
Contour reversed(const Contour& c) {
    Contour out;
    if (c.empty()) return out;
    out.push_back({Segment::Kind::move, {endOf(c.back()), {}, {}}});
    for (size_t k = c.size() - 1; k >= 1; --k) {
        const Point to = endOf(c[k - 1]);
        // Seen from the other end, a curve's control points swap places; keeping their order would
        // change its shape.
        if (c[k].kind == Segment::Kind::curve) out.push_back({Segment::Kind::curve, {c[k].p[1], c[k].p[0], to}});
        else out.push_back({Segment::Kind::line, {to, {}, {}}});
    }
    return out;
}

// Even-odd ray test: each edge crossed to the right of p flips the answer. Curves count as the
// polygon through their control points, as in signedArea. The contour must not be empty, since its
// last segment is read first; fill drops such contours beforehand.
bool contains(const Contour& c, Point p) {
    bool inside = false;
    Point prev = endOf(c.back());
    for (const Segment& s : c) {
        const size_t n = s.kind == Segment::Kind::curve ? 3 : 1;
        for (size_t k = 0; k < n; ++k) {
            const Point q = s.p[k];
            // The half-open comparison counts a vertex lying exactly at p.y for one side only, so
            // a ray through a corner is not counted twice. It also skips horizontal edges, which
            // keeps the division from having a zero divisor.
            if ((q.y > p.y) != (prev.y > p.y) && p.x < (prev.x - q.x) * (p.y - q.y) / (prev.y - q.y) + q.x) inside = !inside;
            prev = q;
        }
    }
    return inside;
}

// The glyph one procedure paints, in glyph space.
class GlyphProcedure {
public:
    // The document and the XObject dictionary are held by reference and must outlive this object.
    // The two counters are the font's running totals, not this glyph's own.
    GlyphProcedure(const PDFDocument2& doc, const PDFObj& xobjects, int64_t& pixels, size_t& fontPoints)
        : doc_(doc), xobjects_(xobjects), pixels_(pixels), fontPoints_(fontPoints) {}

    // None when the glyph holds what an outline cannot say (a stroke, a colour image, a form) or
    // is past the budgets.
    std::optional<std::pair<std::vector<Contour>, double>> run(ByteView content) {
        ContentScanner sc(content);
        sc.run([&](std::string_view op, ContentScanner& s) {
            if (failed_) {
                // Moving the scanner to the end of its data ends the scan, so a failed glyph does
                // not cost the rest of its content.
                s.i = s.d.size();
                return;
            }
            step(op, s);
        });
        if (failed_) return std::nullopt;
        // The contours are moved out, so an instance serves for one run.
        return std::make_pair(std::move(glyph_), wx_);
    }

private:
    // Points are transformed as they are added, so a later cm moves what follows and leaves the
    // path built so far in place.
    Point at(double x, double y) const {
        const PDFPoint p = ctm_.apply({x, y});
        return {p.x, p.y};
    }

    void add(Segment s) {
        // The segment that passes a limit is still stored, but run stops before the next operator
        // and discards the glyph.
        if (++points_ > kMaxType3GlyphPoints || ++fontPoints_ > kMaxType3FontPoints) failed_ = true;
        // A line or curve with no open contour starts a new one at the pen. After `0 0 m 5 0 l 5 5
        // l h 9 9 l` the second contour therefore begins at 0 0, where h put the pen back.
        if (s.kind != Segment::Kind::move && (path_.empty() || closed_)) {
            path_.push_back({{Segment::Kind::move, {pen_, {}, {}}}});
        }
        if (s.kind == Segment::Kind::move) path_.emplace_back();
        closed_ = false;
        path_.back().push_back(s);
        pen_ = endOf(s);
    }

    void close() {
        if (path_.empty() || closed_) return;
        pen_ = path_.back().front().p[0];
        closed_ = true;
    }

    // One fill's contours turned so that its painted area winds positively: fills that overlap
    // then add up under the non-zero rule instead of cancelling. An even-odd fill's contours wind
    // by how deep each lies in the others.
    void fill(std::vector<Contour> contours, bool evenOdd) {
        // A contour with a move alone encloses nothing, and removing it also guarantees that
        // contains never sees an empty contour.
        std::erase_if(contours, [](const Contour& c) { return c.size() < 2; });
        if (contours.empty()) return;
        // Each contour is tested against the others, a cost that grows with the square of their
        // count, hence the cap of 64. Larger sets keep their relative directions in the branch
        // below.
        if (evenOdd && contours.size() <= 64) {
            std::vector<Contour> turned;
            for (size_t i = 0; i < contours.size(); ++i) {
                int depth = 0;
                for (size_t j = 0; j < contours.size(); ++j)
                    if (j != i && contains(contours[j], contours[i].front().p[0])) ++depth;
                // The depth is taken at the contour's first point. For three nested rings the
                // depths are 0, 1 and 2, so the outer winds positively, the hole negatively and
                // the island positively again, which draws the same under the non-zero rule.
                const bool positive = depth % 2 == 0;
                turned.push_back((signedArea(contours[i]) >= 0) == positive ? contours[i] : reversed(contours[i]));
            }
            contours = std::move(turned);
        } else {
            double total = 0;
            for (const Contour& c : contours) total += signedArea(c);
            // Contours are turned together or not at all, so holes stay opposite to their
            // outlines: an outer of -8 with a hole of +2 totals -6 and becomes +8 with -2.
            if (total < 0)
                for (Contour& c : contours) c = reversed(c);
        }
        for (Contour& c : contours) glyph_.push_back(std::move(c));
    }

    void paintMask(const PDFObj& image) {
        const PDFObj mask = doc_.resolve(image["ImageMask"]);
        if (mask.kind() != PDFObj::Kind::boolean || !mask.boolValue()) {
            failed_ = true;  // a colour image has no outline
            return;
        }
        const std::optional<int64_t> w = doc_.resolve(image["Width"]).intValue(), h = doc_.resolve(image["Height"]).intValue();
        // Dividing the limit by the height checks the size before multiplying, so huge dimensions
        // cannot overflow the product. The font's pixel allowance is charged here, before
        // decoding; once it falls below zero, later masks in the same font fail as well.
        if (!w || !h || *w <= 0 || *h <= 0 || *w > kMaxType3MaskPixels / *h || (pixels_ -= *w * *h) < 0) {
            failed_ = true;
            return;
        }
        const PDFObj decode = doc_.resolve(image["Decode"]);
        int paintedBit = 0;
        // A Decode array starting with 1, as in [1 0], makes the 1 bits paint; without one the 0
        // bits do.
        if (decode.isArray() && !decode.array().empty())
            if (const PDFObj first = doc_.resolve(decode.array()[0]); first.isNumber() && first.number() >= 0.5) paintedBit = 1;
        const std::optional<std::vector<uint8_t>> rows = doc_.decodeStream(image);
        // A mask whose data cannot be decoded adds nothing, and the glyph keeps its other fills.
        if (!rows) return;
        const std::optional<std::vector<Contour>> traced = traceImageMask(*rows, *w, *h, paintedBit);
        if (!traced) {
            failed_ = true;
            return;
        }
        std::vector<Contour> contours;
        for (const Contour& c : *traced) {
            // Traced points bypass add, so they are charged here against the same two limits.
            if ((points_ += c.size()) > kMaxType3GlyphPoints || (fontPoints_ += c.size()) > kMaxType3FontPoints) {
                failed_ = true;
                return;
            }
            Contour& placed = contours.emplace_back();
            // The trace lies in the unit square, which is where PDF places an image before the
            // current matrix scales and moves it.
            for (const Segment& s : c) placed.push_back({s.kind, {at(s.p[0].x, s.p[0].y), {}, {}}});
        }
        // A matrix that mirrors the mask also reverses its contours; fill turns them back so that
        // the painted area winds positively.
        fill(std::move(contours), false);
    }

    // Interprets path, fill, matrix, width and image operators; others are ignored. Ignored
    // operators do not fail the glyph, so colour settings and the like may stand in a procedure.
    void step(std::string_view op, ContentScanner& s) {
        if (op.size() > 2) return;
        const char a = op[0], b = op.size() > 1 ? op[1] : 0;
        if (b == 0) {
            switch (a) {
            case 'm': {
                // Operands come off the stack last first: `3 4 m` gives y = 4 and then x = 3. The
                // same holds for the operators below.
                const double y = s.popNumber(), x = s.popNumber();
                add({Segment::Kind::move, {at(x, y), {}, {}}});
                return;
            }
            case 'l': {
                const double y = s.popNumber(), x = s.popNumber();
                add({Segment::Kind::line, {at(x, y), {}, {}}});
                return;
            }
            case 'c': {
                double v[6];
                for (int k = 5; k >= 0; --k) v[k] = s.popNumber();
                add({Segment::Kind::curve, {at(v[0], v[1]), at(v[2], v[3]), at(v[4], v[5])}});
                return;
            }
            case 'v': {
                double v[4];
                for (int k = 3; k >= 0; --k) v[k] = s.popNumber();
                // v has no first control point of its own: the current point stands in, and pen_
                // is already transformed, so it must not pass through at again.
                add({Segment::Kind::curve, {pen_, at(v[0], v[1]), at(v[2], v[3])}});
                return;
            }
            case 'y': {
                double v[4];
                for (int k = 3; k >= 0; --k) v[k] = s.popNumber();
                // y uses its end point as the second control point too.
                add({Segment::Kind::curve, {at(v[0], v[1]), at(v[2], v[3]), at(v[2], v[3])}});
                return;
            }
            case 'h': close(); return;
            // B and b also stroke in PDF; their fill is kept and the stroke is left out, while S
            // and s, which have no fill, fail the glyph.
            case 'f':
            case 'F':
            case 'B':
            case 'b':
                fill(std::move(path_), false);
                // The path was moved from, so clear puts it into a known empty state before the
                // next segment is added.
                path_.clear();
                return;
            case 'n':
                path_.clear();
                return;
            case 'S':
            case 's':
                failed_ = true;
                return;
            case 'q':
                // The matrix is the only state kept here; PDF does not count the current path as
                // part of the saved state either.
                if (saved_.size() >= kMaxSavedStates) failed_ = true;
                else saved_.push_back(ctm_);
                return;
            case 'Q':
                // A Q without a matching q is ignored.
                if (!saved_.empty()) {
                    ctm_ = saved_.back();
                    saved_.pop_back();
                }
                return;
            default: return;
            }
        }
        if (op == "re") {
            // `0 0 10 5 re` makes corners (0,0), (10,0), (10,5), (0,5). A negative width or height
            // reverses the winding, which fill evens out. close returns the pen to the first
            // corner.
            const double h = s.popNumber(), w = s.popNumber(), y = s.popNumber(), x = s.popNumber();
            add({Segment::Kind::move, {at(x, y), {}, {}}});
            add({Segment::Kind::line, {at(x + w, y), {}, {}}});
            add({Segment::Kind::line, {at(x + w, y + h), {}, {}}});
            add({Segment::Kind::line, {at(x, y + h), {}, {}}});
            close();
        } else if (op == "f*" || op == "B*" || op == "b*") {
            fill(std::move(path_), true);
            path_.clear();
        } else if (op == "cm") {
            double v[6];
            for (int k = 5; k >= 0; --k) v[k] = s.popNumber();
            // One non-finite entry would spoil the points after it, so such a matrix is dropped
            // and the current one stays.
            for (double x : v)
                if (!std::isfinite(x)) return;
            ctm_ = PDFAffine::concat({v[0], v[1], v[2], v[3], v[4], v[5]}, ctm_);
        } else if (op == "d0") {
            // d0 takes wx wy, so wy comes off first and is discarded.
            s.popNumber();
            wx_ = s.popNumber();
        } else if (op == "d1") {
            // d1 takes wx wy and a bounding box; the box and wy are popped unused to reach wx at
            // the bottom.
            for (int k = 0; k < 5; ++k) s.popNumber();
            wx_ = s.popNumber();
        } else if (op == "EI") {
            if (const PDFObj* image = s.inlineImage()) paintMask(*image);
            else failed_ = true;
        } else if (op == "Do") {
            // A missing name gives a null object, which is no stream and so fails the glyph like
            // any other unsupported target.
            const std::optional<std::string_view> name = s.popName();
            const PDFObj target = name ? doc_.resolve(xobjects_[*name]) : PDFObj();
            if (target.isStream() && doc_.resolve(target["Subtype"]).isName("Image")) paintMask(target);
            else failed_ = true;  // forms are not followed
        }
    }

    const PDFDocument2& doc_;
    const PDFObj& xobjects_;
    int64_t& pixels_;
    size_t& fontPoints_;
    PDFAffine ctm_;
    std::vector<PDFAffine> saved_;
    std::vector<Contour> path_, glyph_;
    Point pen_;
    bool closed_ = false, failed_ = false;
    double wx_ = 0;
    // Counts this glyph's points, while fontPoints_ goes on across the font's glyphs.
    size_t points_ = 0;
};

// Accepts text made of exactly one scalar. A ligature whose text is the two letters "fi" yields
// none, as do empty text and U+0000, since a character map entry needs one character.
std::optional<char32_t> singleScalar(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    size_t pos = 0;
    const char32_t c = Unicode::nextScalar(*text, pos);
    if (pos != text->size() || c == 0) return std::nullopt;
    return c;
}

}  // namespace type3_glyphs

std::optional<std::vector<std::vector<BareCFF::Segment>>> traceImageMask(const std::vector<uint8_t>& rows, int64_t width,
                                                                         int64_t height, int paintedBit) {
    using namespace type3_glyphs;
    // The pixel limit also bounds the grid: at most 2^22 pixels give fewer than 2^24 vertices, so
    // vertex and edge numbers fit int32_t.
    if (width <= 0 || height <= 0 || width > kMaxType3MaskPixels / height) return std::nullopt;
    const int64_t rowBytes = (width + 7) / 8;
    // Pixels outside the mask count as unpainted, so shapes touching the border get an edge there
    // and their contours close. Column 10 is read from byte 1 of its row, shifted right by 5.
    const auto painted = [&](int64_t c, int64_t r) {
        if (c < 0 || r < 0 || c >= width || r >= height) return false;
        const uint64_t at = uint64_t(r * rowBytes + c / 8);
        return at < rows.size() && ((rows[at] >> (7 - c % 8)) & 1) == paintedBit;
    };
    // Vertices of the pixel grid, y up (row r spans h - r - 1 … h - r); each edge between a painted
    // and an unpainted pixel runs with the painted one on its left. A vertex starts at most two.
    const int64_t across = width + 1;
    const auto vertex = [&](int64_t x, int64_t y) { return int32_t(y * across + x); };
    // Holds, for each vertex, the indices of the edges leaving it, -1 for none. Two leave where
    // painted pixels touch only at a corner.
    std::vector<std::array<int32_t, 2>> leaving(size_t(across * (height + 1)), {-1, -1});
    std::vector<std::pair<int32_t, int32_t>> edges;
    const auto edge = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        const int32_t from = vertex(x0, y0);
        std::array<int32_t, 2>& slots = leaving[size_t(from)];
        (slots[0] < 0 ? slots[0] : slots[1]) = int32_t(edges.size());
        edges.emplace_back(from, vertex(x1, y1));
    };
    for (int64_t r = 0; r < height; ++r) {
        for (int64_t c = 0; c < width; ++c) {
            if (!painted(c, r)) continue;
            // Rows count downwards but y runs up: with height 8, row 0 spans y 7 to 8. The four
            // edges then run right along the bottom, up, left along the top and down, which is
            // counterclockwise.
            const int64_t bottom = height - r - 1, top = height - r;
            if (!painted(c, r + 1)) edge(c, bottom, c + 1, bottom);
            if (!painted(c + 1, r)) edge(c + 1, bottom, c + 1, top);
            if (!painted(c, r - 1)) edge(c + 1, top, c, top);
            if (!painted(c - 1, r)) edge(c, top, c, bottom);
        }
    }
    // Every vertex has as many edges in as out, so a walk along unused edges closes where it began.
    std::vector<bool> used(edges.size(), false);
    std::vector<std::vector<BareCFF::Segment>> out;
    const auto point = [&](int32_t v) {
        // Undoes the vertex numbering and scales to the unit square: for an 8 by 8 mask, vertex 22
        // has x = 22 % 9 = 4 and y = 22 / 9 = 2, giving (0.5, 0.25).
        return BareCFF::Point{double(v % across) / double(width), double(v / across) / double(height)};
    };
    for (size_t first = 0; first < edges.size(); ++first) {
        if (used[first]) continue;
        std::vector<int32_t> loop;
        for (int32_t e = int32_t(first); e >= 0;) {
            used[size_t(e)] = true;
            loop.push_back(edges[size_t(e)].first);
            const std::array<int32_t, 2>& next = leaving[size_t(edges[size_t(e)].second)];
            e = next[0] >= 0 && !used[size_t(next[0])] ? next[0] : next[1] >= 0 && !used[size_t(next[1])] ? next[1] : -1;
        }
        // Only the corners are kept.
        std::vector<int32_t> corners;
        for (size_t k = 0; k < loop.size(); ++k) {
            const int32_t prev = loop[(k + loop.size() - 1) % loop.size()], here = loop[k], next = loop[(k + 1) % loop.size()];
            // Equal index steps mean the same direction, since a step is 1 sideways and `across`,
            // at least 2, up or down. Two pixels side by side give a loop of six vertices, of
            // which four are corners.
            const bool straight = (here - prev) == (next - here);
            if (!straight) corners.push_back(here);
        }
        if (corners.size() < 3) continue;
        std::vector<BareCFF::Segment>& contour = out.emplace_back();
        contour.push_back({BareCFF::Segment::Kind::move, {point(corners[0]), {}, {}}});
        for (size_t k = 1; k < corners.size(); ++k) contour.push_back({BareCFF::Segment::Kind::line, {point(corners[k]), {}, {}}});
    }
    // A mask with nothing painted returns an empty list, not none, so its glyph is blank rather
    // than failed.
    return out;
}

std::optional<EmbeddedFontImport::Extracted> type3FontProgram(const PDFDocument2& doc, const PDFObj& font,
                                                               const std::map<int64_t, std::string>* codeText) {
    using namespace type3_glyphs;
    if (!doc.resolve(font["Subtype"]).isName("Type3")) return std::nullopt;
    const PDFObj matrixValue = doc.resolve(font["FontMatrix"]);
    if (!matrixValue.isArray() || matrixValue.array().size() != 6) return std::nullopt;
    std::array<double, 6> m{};
    for (size_t k = 0; k < 6; ++k) {
        const PDFObj v = doc.resolve(matrixValue.array()[k]);
        if (!v.isNumber() || !std::isfinite(v.number())) return std::nullopt;
        m[k] = v.number();
    }
    // A matrix with no usable determinant would flatten the glyphs. The usual 0.001 scale gives
    // 1e-6 and passes; the negated comparison also rejects NaN.
    if (!(std::abs(m[0] * m[3] - m[1] * m[2]) > 1e-12)) return std::nullopt;
    const PDFObj procs = doc.resolve(font["CharProcs"]);
    if (!procs.dictValue()) return std::nullopt;
    const PDFObj resources = doc.resolve(font["Resources"]);
    const PDFObj xobjects = resources.dictValue() ? doc.resolve(resources["XObject"]) : PDFObj();

    std::map<int64_t, std::string> codeNames;
    const PDFObj encoding = doc.resolve(font["Encoding"]);
    if (const PDFObj diffs = encoding.dictValue() ? doc.resolve(encoding["Differences"]) : PDFObj(); diffs.isArray()) {
        int64_t code = 0;
        for (const PDFObj& e0 : diffs.array()) {
            const PDFObj e = doc.resolve(e0);
            // A number sets the code for the names after it: [65 /A /B 97 /a] gives 65 A, 66 B, 97
            // a. A number with no integer value sets -1, so the names that follow are ignored
            // until the next number.
            if (e.isNumber()) code = e.intValue().value_or(-1);
            else if (e.isName() && code >= 0 && code <= kMaxCode) codeNames[code++] = e.name();
        }
    }
    const std::optional<std::map<int64_t, double>> widths = fontWidthMap(doc, font);

    // names, charStrings and advances are parallel, indexed by glyph id, and must grow together.
    // Id 0 is .notdef, so drawn glyphs start at 1.
    std::vector<std::string> names{".notdef"};
    std::vector<std::vector<uint8_t>> charStrings{{139, 14}};
    std::vector<double> advances{0};
    std::map<char32_t, uint16_t> characters;
    std::map<std::string, uint16_t> glyphOfName;
    int64_t pixels = kMaxType3FontPixels;
    size_t points = 0;
    for (const auto& [code, name] : codeNames) {
        // The character the import reads the code as: its text, else its Latin-1 character, a
        // control character too (T1 encoding's ligatures: fl at 29 reads as U+001D, and draws).
        std::optional<char32_t> c;
        const auto it = codeText ? codeText->find(code) : std::map<int64_t, std::string>::const_iterator();
        if (codeText && it != codeText->end()) c = singleScalar(it->second);
        else if (code > 0) c = char32_t(code);
        // Codes are visited in ascending order, and the first to give a drawn glyph for a
        // character keeps it.
        if (!c || characters.count(*c)) continue;
        if (const auto known = glyphOfName.find(name); known != glyphOfName.end()) {
            // A second character for the same procedure points to the existing glyph, which saves
            // its work and budget; the advance stays that of the first code.
            characters.emplace(*c, known->second);
            continue;
        }
        const PDFObj proc = doc.resolve(procs[name]);
        if (!proc.isStream() || name == ".notdef") continue;
        const std::optional<std::vector<uint8_t>> content = doc.decodeStream(proc);
        if (!content) continue;
        GlyphProcedure procedure(doc, xobjects, pixels, points);
        const std::optional<std::pair<std::vector<Contour>, double>> glyph = procedure.run(ByteView(*content));
        if (!glyph) continue;
        // A visible-space glyph (T1 encoding's code 32) must not draw every space.
        if (Unicode::isWhitespaceOrNewline(*c) && !glyph->first.empty()) continue;
        std::vector<Segment> outline;
        for (const Contour& contour : glyph->first) outline.insert(outline.end(), contour.begin(), contour.end());
        const auto width = widths ? widths->find(code) : std::map<int64_t, double>::const_iterator();
        // Without an entry in the width map, the procedure's own wx is scaled by the font matrix
        // to thousandths: 40 with m[0] = 0.0125 gives 500.
        const double advance = widths && width != widths->end() ? width->second : 1000 * m[0] * glyph->second;
        // There are at most 256 codes and each adds at most one glyph, so the id fits 16 bits.
        const uint16_t id = uint16_t(names.size());
        names.push_back(name);
        charStrings.push_back(BareCFF::charString(outline, std::isfinite(advance) ? advance : 0, m));
        advances.push_back(std::isfinite(advance) ? advance : 0);
        glyphOfName.emplace(name, id);
        characters.emplace(*c, id);
    }
    // With .notdef alone there is nothing to draw.
    if (names.size() < 2) return std::nullopt;
    const std::vector<uint8_t> cff = BareCFF::write("Type3", names, charStrings);
    // The id follows the glyphs and the characters they were given, both made from the file.
    std::vector<uint8_t> key = cff;
    // The map iterates in character order, so equal content gives equal key bytes. Each value is
    // added as four bytes, high byte first: U+0041 becomes 00 00 00 41.
    for (const auto& [c, glyph] : characters)
        for (uint32_t v : {uint32_t(c), uint32_t(glyph)})
            for (int s = 24; s >= 0; s -= 8) key.push_back(uint8_t(v >> s));
    const std::string id = EmbeddedFontImport::contentId(ByteView(key));
    std::optional<std::vector<uint8_t>> data = EmbeddedFontImport::wrapCFF(ByteView(cff), "QV" + id, advances, characters);
    if (!data) return std::nullopt;
    // The wrapped data must yield a glyph count when read back; otherwise no font is returned.
    const std::optional<int64_t> glyphs = EmbeddedFontImport::glyphCount(ByteView(*data));
    if (!glyphs) return std::nullopt;
    return EmbeddedFontImport::Extracted{std::move(*data), EmbeddedFontImport::SourceKind::wrappedCFF, *glyphs, id};
}

}  // namespace kestrilo
