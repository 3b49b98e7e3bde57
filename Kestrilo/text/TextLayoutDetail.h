#pragma once
// What lies behind TextLayout::layout, styledLines and plainLines, private to the text library (and
// its tests). Markup is read once into one buffer of text whose stretches carry interned styles;
// lines are broken while the characters are measured, in one walk over the scalars. Widths are
// summed scalar by scalar in the order the layout defines (a token from 0, a run of merged tokens
// on from the token before), so every width is the one measuring the run's text whole would give.
#include "foundation/Unicode.h"
#include "text/AnnotFontResolver.h"
#include "text/TextLayout.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo::TextLayoutDetail {

// The scalar at `pos` as Unicode::nextScalar reads it, ASCII and well-formed sequences of two and
// three bytes without a call. Sets illFormed when the bytes there are not UTF-8.
char32_t readOtherScalar(std::string_view s, size_t& pos, bool& illFormed);
inline char32_t readScalar(std::string_view s, size_t& pos, bool& illFormed) {
    const uint8_t lead = uint8_t(s[pos]);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && s.size() - pos >= 3) {  // no overlong or surrogate forms
        const uint8_t b1 = uint8_t(s[pos + 1]), b2 = uint8_t(s[pos + 2]);
        if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) {
            pos += 3;
            return char32_t(lead & 0x0F) << 12 | char32_t(b1 & 0x3F) << 6 | (b2 & 0x3F);
        }
    }
    return readOtherScalar(s, pos, illFormed);
}

// Unicode::isWhitespaceOrNewline: no scalar above U+3000 has the White_Space property.
inline bool isWhite(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
    return c <= 0x3000 && Unicode::isWhitespaceOrNewline(c);
}

// Pixels of a run size: sizePt × 0.78 for any script value, times PT_TO_PX.
inline double runPx(const TextLayout::RunStyle& style) {
    return (style.script ? style.sizePt * 0.78 : style.sizePt) * TextLayout::PT_TO_PX;
}

// A stretch [begin, end) of a StyledText's text in one of its styles, and its width once measured.
struct Span {
    size_t begin = 0, end = 0;
    uint32_t style = 0;
    double width = 0;
};

// Text in lines of styled stretches: markup as read (one line a paragraph), or lines as broken.
struct StyledText {
    std::string text;
    std::vector<TextLayout::RunStyle> styles;  // styles[0] is the model's base style
    bool interned = true;                      // no two styles are equal
    std::vector<Span> spans;                   // in line order
    std::vector<size_t> lineStarts;            // each line's first span; one entry a line
    std::vector<uint8_t> aligns;               // read markup: each line's block alignment (LineAlign)
    std::vector<int64_t> paraOf;               // broken lines: the paragraph of each line
    std::vector<int64_t> charCounts;           // broken lines: characters of each line

    void clear();
    // Gives back the memory of an unusually large text, so scratch kept per thread stays small.
    void trim();
    size_t lineCount() const { return lineStarts.size(); }
    size_t lineEnd(size_t line) const { return line + 1 < lineStarts.size() ? lineStarts[line + 1] : spans.size(); }
    std::string_view textOf(const Span& span) const {
        return std::string_view(text).substr(span.begin, span.end - span.begin);
    }
    // Equal styles, whether or not they were interned as one.
    bool sameStyle(uint32_t a, uint32_t b) const { return a == b || (!interned && styles[a] == styles[b]); }
};

// The alignment a paragraph's block (div or p) sets with text-align; Model keeps the model's own.
enum class LineAlign : uint8_t { Model, Left, Center, Right };

// Whether normalizeLineBreaks would change the text.
bool hasLineBreakOtherThanLF(std::string_view text);

// Reads markup as TextLayout::parseMarkup does, into `out` (one line a paragraph). False when it
// holds no run. `keepWrittenSizes` leaves a uniform size as written (markup from outside).
bool readMarkup(const TextLayout::Model& model, std::string_view html, StyledText& out, bool keepWrittenSizes = false);

// What the model's text and styles are measured with: its resolver's advance tables, or the
// embedded font it names.
class Measurer {
public:
    Measurer(const TextLayout::Model& model, AnnotFontResolver& fonts);

    struct Style {
        double px = 0;
        bool bold = false, italic = false;
        std::shared_ptr<AdvanceTable> table;  // none for text in an embedded font; held while in use
        int64_t family = 0;                   // the resolver's family the style measures and draws in
        bool kern = false;                    // its pairs are kerned
    };
    // A run's own family (`fontName`) where it names one, else the text's.
    Style style(double px, bool bold, bool italic, const std::optional<std::string>& fontName = std::nullopt) const;
    double advance(const Style& style, char32_t ch) const {
        return style.table ? style.table->advance(ch, style.px) : embeddedAdvance(style, ch);
    }
    // What kerning adds between two scalars of one style: 0 unless the style kerns, and for marks,
    // controls and whatever may join its neighbour into one character.
    double pair(const Style& style, char32_t left, char32_t right) const {
        if (!style.kern || !kernable(left) || !kernable(right)) return 0;
        return fonts_.kerning(style.family, style.bold, style.italic, left, right, style.px);
    }
    static bool kernable(char32_t c) { return !Unicode::isControl(c) && Unicode::standsAlone(c); }

    // A text measured whole, decoded within its own bytes.
    struct Measured {
        double width = 0;
        int64_t scalars = 0;
        bool alone = true;       // every scalar is a character of its own
        bool illFormed = false;
    };
    Measured measure(const Style& style, std::string_view text) const;

private:
    double embeddedAdvance(const Style& style, char32_t ch) const;

    AnnotFontResolver& fonts_;
    int64_t family_;
    std::optional<std::string_view> embedded_;
    bool kern_ = false;
};

// Characters (extended grapheme clusters) of a line measured in pieces.
inline int64_t charCount(std::string_view line, int64_t scalars, bool alone, bool illFormed) {
    return alone && !illFormed ? scalars : Unicode::characterCount(line);
}

// Rich lines of read markup as styledLines gives them, measured: with noWrap or autoWidth the
// paragraphs, else broken at the wrap width. `lines` shares nothing with `read` but its styles.
void breakRich(const TextLayout::Model& model, const Measurer& measurer, StyledText& read, StyledText& lines);

// Plain lines of the model's text as plainLines gives them (one span a line, style 0, unmeasured).
void breakPlain(const TextLayout::Model& model, double basePt, const Measurer& measurer, StyledText& lines);

// The plain natural width: the widest paragraph of the model's text at a size, rounded up.
double plainNaturalWidth(const TextLayout::Model& model, double sizePt, const Measurer& measurer);

}  // namespace kestrilo::TextLayoutDetail
