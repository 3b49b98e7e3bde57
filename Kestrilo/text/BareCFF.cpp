/*
 * Turns outlines into the bytes of a one-font CFF in two steps: charString encodes a glyph as a
 * Type 2 program of relative moves, and write packs finished programs and their names into the
 * font. Neither keeps state between calls. The Top DICT holds absolute offsets to parts that come
 * after it, so write builds it twice, first to learn its size and then with the real offsets.
 */
#include "text/BareCFF.h"

#include "text/CFFSubsetter.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace kestrilo::BareCFF {

namespace {

// Writes one Type 2 operand, whole numbers in the shortest form: 100 takes one byte (239), 500
// takes two (248, 136, since 500 - 108 = 256 + 136) and 2000 takes three (28, 7, 208).
void putNumber(std::vector<uint8_t>& out, double v) {
    const double r = std::round(v);
    if (std::abs(v - r) < 1e-9 && std::abs(r) <= 32767) {
        const int n = int(r);
        if (n >= -107 && n <= 107) {
            out.push_back(uint8_t(n + 139));
        } else if (n >= 108 && n <= 1131) {
            out.push_back(uint8_t(247 + (n - 108) / 256));
            out.push_back(uint8_t((n - 108) % 256));
        } else if (n <= -108 && n >= -1131) {
            out.push_back(uint8_t(251 + (-n - 108) / 256));
            out.push_back(uint8_t((-n - 108) % 256));
        } else {
            out.push_back(28);
            out.push_back(uint8_t(uint16_t(int16_t(n)) >> 8));
            out.push_back(uint8_t(n));
        }
        return;
    }
    // Fractions and magnitudes past 32767 go out as 16.16 fixed point: 0.5 becomes 32768, bytes
    // 255 0 0 128 0. The clamp keeps the product inside int32_t. NaN and infinity fail the integer
    // test above and are written as 0.
    const double clamped = std::isfinite(v) ? std::clamp(v, -32767.0, 32767.0) : 0.0;
    const int32_t fixed = int32_t(std::lround(clamped * 65536));
    out.push_back(255);
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(uint32_t(fixed) >> s));
}

}  // namespace

std::vector<uint8_t> charString(const std::vector<Segment>& segments, double advance, const std::array<double, 6>& m) {
    const auto map = [&](Point p) { return Point{1000 * (m[0] * p.x + m[2] * p.y + m[4]), 1000 * (m[1] * p.x + m[3] * p.y + m[5])}; };
    std::vector<uint8_t> out;
    Point pen;
    bool first = true;
    for (const Segment& s : segments) {
        // A Type 2 path has to open with a moveto, so segments ahead of the first move are
        // dropped.
        if (first && s.kind != Segment::Kind::move) continue;
        // The width is an extra operand in front of the first operator's own, so it goes out once;
        // an outline without a move carries it before endchar instead.
        if (first) putNumber(out, advance);
        first = false;
        const size_t points = s.kind == Segment::Kind::curve ? 3 : 1;
        for (size_t k = 0; k < points; ++k) {
            const Point p = map(s.p[k]);
            // Operands are deltas from the previous point, control points included, so pen
            // advances after each of a curve's three points.
            putNumber(out, p.x - pen.x);
            putNumber(out, p.y - pen.y);
            pen = p;
        }
        out.push_back(s.kind == Segment::Kind::move ? 21 : s.kind == Segment::Kind::line ? 5 : 8);
    }
    if (first) putNumber(out, advance);
    out.push_back(14);
    return out;
}

// names and charStrings must be equally long: the charset is sized by names, while a reader takes
// the glyph count from the CharStrings INDEX.
std::vector<uint8_t> write(std::string_view fontName, const std::vector<std::string>& names,
                           const std::vector<std::vector<uint8_t>>& charStrings,
                           const std::optional<std::array<double, 4>>& fontBBox) {
    using CFFSubsetter::DictEntry;
    using CFFSubsetter::DictOperand;
    const std::vector<uint8_t> header{1, 0, 4, 4};
    const std::vector<uint8_t> nameIndex = CFFSubsetter::writeIndex({ByteView::of(fontName)});
    std::vector<ByteView> stringViews;
    for (size_t k = 1; k < names.size(); ++k) stringViews.push_back(ByteView::of(names[k]));
    const std::vector<uint8_t> stringIndex = CFFSubsetter::writeIndex(stringViews);
    const std::vector<uint8_t> globalSubrs = CFFSubsetter::writeIndex({});
    std::vector<uint8_t> charset{0};
    for (size_t k = 1; k < names.size(); ++k) {
        // SIDs 0 to 390 are the standard strings, so glyph 1 gets 391, the first entry of the
        // String INDEX, which leaves out .notdef.
        const size_t sid = 390 + k;  // every name is a string of the font's own
        charset.push_back(uint8_t(sid >> 8));
        charset.push_back(uint8_t(sid));
    }
    std::vector<ByteView> csViews;
    for (const std::vector<uint8_t>& cs : charStrings) csViews.emplace_back(cs);
    const std::vector<uint8_t> charStringIndex = CFFSubsetter::writeIndex(csViews);
    const std::vector<uint8_t> privateDict{139, 21};  // nominalWidthX 0: widths are written whole

    std::vector<DictOperand> box;
    if (fontBBox) {
        for (double v : *fontBBox)
            box.push_back(DictOperand::integer(std::isfinite(v) ? int64_t(std::clamp(std::round(v), -32767.0, 32767.0)) : 0));
    }
    const auto topDict = [&](int64_t charsetAt, int64_t charStringsAt, int64_t privateAt) {
        std::vector<DictEntry> entries;
        if (!box.empty()) entries.push_back(DictEntry{5, box});
        entries.push_back(DictEntry{15, {DictOperand::integer(charsetAt)}});
        entries.push_back(DictEntry{17, {DictOperand::integer(charStringsAt)}});
        entries.push_back(DictEntry{18, {DictOperand::integer(int64_t(privateDict.size())), DictOperand::integer(privateAt)}});
        return CFFSubsetter::writeDict(entries);
    };
    // Every offset of the DICT takes five bytes, so its size is known before the offsets.
    const std::vector<uint8_t> draft = topDict(0, 0, 0);
    const size_t topIndexSize = CFFSubsetter::writeIndex({ByteView(draft)}).size();
    // Offsets count from the first byte of the font, so these sums must match the order in which
    // the parts are appended below.
    const int64_t charsetAt = int64_t(header.size() + nameIndex.size() + topIndexSize + stringIndex.size() + globalSubrs.size());
    const int64_t charStringsAt = charsetAt + int64_t(charset.size());
    const int64_t privateAt = charStringsAt + int64_t(charStringIndex.size());
    const std::vector<uint8_t> top = topDict(charsetAt, charStringsAt, privateAt);

    std::vector<uint8_t> out = header;
    const std::vector<uint8_t> topIndex = CFFSubsetter::writeIndex({ByteView(top)});
    for (const std::vector<uint8_t>* part : std::initializer_list<const std::vector<uint8_t>*>{
             &nameIndex, &topIndex, &stringIndex, &globalSubrs, &charset, &charStringIndex, &privateDict})
        out.insert(out.end(), part->begin(), part->end());
    return out;
}

}  // namespace kestrilo::BareCFF
