// Breaking a model into visual lines: the plain breaker works on whole strings of one style, the
// rich breaker on whitespace tokens that carry their run's style. Their results differ on purpose
// (an over-long word, spaces at a break), as stored layouts expect.
#include "foundation/Unicode.h"
#include "text/AnnotFontResolver.h"
#include "text/TextLayout.h"
#include "text/TextLayoutDetail.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::TextLayoutDetail {

using namespace TextLayout;

void StyledText::clear() {
    text.clear();
    styles.clear();
    interned = true;
    spans.clear();
    lineStarts.clear();
    aligns.clear();
    paraOf.clear();
    charCounts.clear();
}

void StyledText::trim() {
    constexpr size_t kKeep = size_t(1) << 20;
    if (text.capacity() > kKeep) std::string().swap(text);
    if (spans.capacity() * sizeof(Span) > kKeep) std::vector<Span>().swap(spans);
    if (lineStarts.capacity() * sizeof(size_t) > kKeep) std::vector<size_t>().swap(lineStarts);
    if (aligns.capacity() > kKeep) std::vector<uint8_t>().swap(aligns);
    if (paraOf.capacity() * sizeof(int64_t) > kKeep) std::vector<int64_t>().swap(paraOf);
    if (charCounts.capacity() * sizeof(int64_t) > kKeep) std::vector<int64_t>().swap(charCounts);
    if (styles.capacity() > 4096) std::vector<RunStyle>().swap(styles);
}

Measurer::Measurer(const Model& model, AnnotFontResolver& fonts) : fonts_(fonts), family_(familyOf(model, fonts)) {
    if (model.embeddedFontId) embedded_ = *model.embeddedFontId;
    kern_ = model.kern && !embedded_;
}

Measurer::Style Measurer::style(double px, bool bold, bool italic, const std::optional<std::string>& fontName) const {
    // Text in a font the file embeds keeps it throughout; otherwise a run naming a family of its
    // own is measured in it, else in the generic family its name implies.
    int64_t family = family_;
    if (fontName && !embedded_) {
        const int64_t generic = monoFontName(*fontName)    ? 2
                                : serifFontName(*fontName) ? AnnotFontResolver::kSerifFamily
                                                           : 0;
        family = fonts_.familyForName(*fontName, generic);
    }
    return {px, bold, italic, embedded_ ? nullptr : fonts_.advanceTable(family, bold, italic, px), family, kern_};
}

double Measurer::embeddedAdvance(const Style& style, char32_t ch) const {
    return fonts_.advanceEmbedded(*embedded_, family_, style.bold, style.italic, ch, style.px);
}

char32_t readOtherScalar(std::string_view s, size_t& pos, bool& illFormed) {
    const uint8_t lead = uint8_t(s[pos]);
    if (lead >= 0xC2 && lead <= 0xDF && s.size() - pos >= 2 && (uint8_t(s[pos + 1]) & 0xC0) == 0x80) {
        const char32_t c = char32_t(lead & 0x1F) << 6 | (uint8_t(s[pos + 1]) & 0x3F);
        pos += 2;
        return c;
    }
    const size_t start = pos;
    const char32_t c = Unicode::nextScalar(s, pos);
    if (c == Unicode::kReplacement && (pos - start != 3 || s.compare(start, 3, "\xEF\xBF\xBD") != 0)) illFormed = true;
    return c;
}

Measurer::Measured Measurer::measure(const Style& style, std::string_view text) const {
    Measured m;
    char32_t previous = 0;
    for (size_t pos = 0; pos < text.size(); ++m.scalars) {
        const char32_t c = readScalar(text, pos, m.illFormed);
        m.alone = m.alone && Unicode::standsAlone(c);
        if (m.scalars > 0) m.width += pair(style, previous, c);
        m.width += advance(style, c);
        previous = c;
    }
    return m;
}

namespace {

// The paragraphs of a text, as splitLines gives them, without copying a text that has no line
// break other than LF.
template <class Each>
void forEachParagraph(std::string_view text, const Each& each) {
    std::string normalized;
    if (hasLineBreakOtherThanLF(text)) {
        normalized = normalizeLineBreaks(text);
        text = normalized;
    }
    size_t start = 0;
    for (size_t index = 0;; ++index) {
        const size_t lf = text.find('\n', start);
        each(text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start), index);
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
}

// A token of the rich breaker: a word or a stretch of white space of one span, measured from 0 and
// (`run`) on from the token before it when both belong to one run of the line.
struct Token {
    size_t begin = 0, end = 0;
    uint32_t style = 0;
    bool white = false;
    bool alone = true;
    bool illFormed = false;
    int64_t scalars = 0;
    double width = 0;
    double run = 0;
    char32_t last = 0;  // its last scalar, which kerns with the next token's first in one run
};

// Entries of a thread's scratch kept between layouts; an unusually large text gives its memory back.
constexpr size_t kKeptScratch = 4096;

// The measuring of each style of a text, found when the style is first met.
class StyleMetrics {
public:
    StyleMetrics(const Measurer& measurer, const StyledText& text) : measurer_(measurer), text_(text) {
        thread_local std::vector<Slot> slots;
        slots.assign(text.styles.size(), Slot{});
        slots_ = &slots;
    }
    ~StyleMetrics() {
        // The slots hold their tables: let go of them, so the resolver can drop sizes nobody uses.
        if (slots_->capacity() > kKeptScratch) std::vector<Slot>().swap(*slots_);
        else slots_->clear();
    }
    StyleMetrics(const StyleMetrics&) = delete;
    StyleMetrics& operator=(const StyleMetrics&) = delete;
    const Measurer::Style& operator[](uint32_t style) {
        Slot& slot = (*slots_)[style];
        if (!slot.known) {
            const RunStyle& s = text_.styles[style];
            slot.style = measurer_.style(runPx(s), s.bold, s.italic, s.fontName);
            slot.known = true;
        }
        return slot.style;
    }

private:
    struct Slot {
        Measurer::Style style;
        bool known = false;
    };
    const Measurer& measurer_;
    const StyledText& text_;
    std::vector<Slot>* slots_;
};

class RichBreaker {
public:
    RichBreaker(const Measurer& measurer, StyledText& read, StyledText& lines, double wrap)
        : measurer_(measurer), read_(read), lines_(lines), wrap_(wrap), metrics_(measurer, read) {
        thread_local std::vector<Token> current;
        current.clear();
        current_ = &current;
    }
    ~RichBreaker() {
        if (current_->capacity() > kKeptScratch) std::vector<Token>().swap(*current_);
    }
    RichBreaker(const RichBreaker&) = delete;
    RichBreaker& operator=(const RichBreaker&) = delete;

    void paragraph(size_t p) {
        const size_t before = lines_.lineCount();
        current_->clear();
        x_ = 0;
        for (size_t s = read_.lineStarts[p]; s < read_.lineEnd(p); ++s) span(read_.spans[s], p);
        if (!current_->empty()) finish(p);
        // A paragraph of nothing but white space keeps its empty line, as in the plain breaker.
        if (lines_.lineCount() == before) {
            lines_.lineStarts.push_back(lines_.spans.size());
            lines_.paraOf.push_back(int64_t(p));
            lines_.charCounts.push_back(0);
        }
    }

private:
    const Measurer::Style& metrics(uint32_t style) { return metrics_[style]; }

    // Each token is made in place at the end of the line's tokens, then kept or taken off again.
    // Each scalar is read once: the one that ends a token starts the next.
    void span(const Span& span, size_t p) {
        const std::string_view text = read_.textOf(span);
        if (text.empty()) return;
        const Measurer::Style& m = metrics(span.style);
        size_t start = 0, pos = 0;
        bool ill = false;
        char32_t c = readScalar(text, pos, ill);
        bool white = isWhite(c);
        for (;;) {
            std::vector<Token>& line = *current_;
            // The run so far, when this token would join the line's last run, kerned on to this one.
            const bool joins = !line.empty() && read_.sameStyle(line.back().style, span.style);
            double run = joins ? line.back().run + measurer_.pair(m, line.back().last, c) : 0;
            Token& t = line.emplace_back();
            t.begin = span.begin + start;
            t.style = span.style;
            t.white = white;
            bool illFormed = ill, alone = true, more = false;
            double width = 0;
            int64_t scalars = 0;
            for (;;) {
                const double a = measurer_.advance(m, c);
                width += a;
                run += a;
                ++scalars;
                alone = alone && Unicode::standsAlone(c);
                t.last = c;
                if (pos >= text.size()) break;
                const size_t at = pos;
                ill = false;
                c = readScalar(text, pos, ill);
                const bool w = isWhite(c);
                if (w != white) {
                    start = at;
                    white = w;
                    more = true;
                    break;
                }
                illFormed = illFormed || ill;
                const double k = measurer_.pair(m, t.last, c);
                width += k;
                run += k;
            }
            t.end = span.begin + (more ? start : text.size());
            t.width = width;
            t.run = run;
            t.scalars = scalars;
            t.alone = alone;
            t.illFormed = illFormed;
            place(p);
            if (!more) break;
        }
    }

    // Keeps the token at the end of the line, breaks the line before it, or drops it.
    void place(size_t p) {
        std::vector<Token>& line = *current_;
        const Token& t = line.back();
        const bool first = line.size() == 1;
        if (t.white) {
            if (first) {
                line.pop_back();
                return;
            }
            x_ += t.width;
            if (x_ > wrap_) {
                line.pop_back();
                finish(p);
                x_ = 0;
            }
            return;
        }
        if (first || x_ + t.width <= wrap_) {
            x_ += t.width;
            return;
        }
        Token next = t;
        line.pop_back();
        finish(p);
        x_ = next.width;
        next.run = next.width;
        line.push_back(next);
    }

    // Trailing white space goes; the tokens left are merged into runs of equal style.
    void finish(size_t p) {
        while (!current_->empty() && current_->back().white) current_->pop_back();
        const size_t first = lines_.spans.size();
        lines_.lineStarts.push_back(first);
        lines_.paraOf.push_back(int64_t(p));
        int64_t scalars = 0;
        bool alone = true, illFormed = false;
        for (const Token& t : *current_) {
            if (lines_.spans.size() > first && read_.sameStyle(lines_.spans.back().style, t.style)) {
                lines_.spans.back().end = t.end;
                lines_.spans.back().width = t.run;
            } else {
                lines_.spans.push_back(Span{t.begin, t.end, t.style, t.run});
            }
            scalars += t.scalars;
            alone = alone && t.alone;
            illFormed = illFormed || t.illFormed;
        }
        const std::string_view text = read_.text;
        const size_t begin = current_->empty() ? 0 : current_->front().begin, end = current_->empty() ? 0 : current_->back().end;
        if (illFormed) {
            // Bytes that are not UTF-8 may read otherwise once tokens are joined: measure runs whole.
            for (size_t s = first; s < lines_.spans.size(); ++s) {
                Span& span = lines_.spans[s];
                span.width = measurer_.measure(metrics(span.style), read_.textOf(span)).width;
            }
        }
        lines_.charCounts.push_back(charCount(text.substr(begin, end - begin), scalars, alone, illFormed));
        current_->clear();
    }

    const Measurer& measurer_;
    StyledText& read_;
    StyledText& lines_;
    double wrap_;
    StyleMetrics metrics_;
    std::vector<Token>* current_;  // the tokens of the line being filled
    double x_ = 0;
};

}  // namespace

void breakRich(const Model& model, const Measurer& measurer, StyledText& read, StyledText& lines) {
    lines.spans.clear();
    lines.lineStarts.clear();
    lines.paraOf.clear();
    lines.charCounts.clear();
    if (model.noWrap || model.autoWidth) {
        // The paragraphs are the lines: each run measured whole.
        StyleMetrics metrics(measurer, read);
        lines.spans = read.spans;
        lines.lineStarts = read.lineStarts;
        for (size_t line = 0; line < read.lineCount(); ++line) {
            int64_t scalars = 0;
            bool alone = true, illFormed = false;
            for (size_t s = read.lineStarts[line]; s < read.lineEnd(line); ++s) {
                Span& span = lines.spans[s];
                const Measurer::Measured m = measurer.measure(metrics[span.style], read.textOf(span));
                span.width = m.width;
                scalars += m.scalars;
                alone = alone && m.alone;
                illFormed = illFormed || m.illFormed;
            }
            const size_t first = read.lineStarts[line], end = read.lineEnd(line);
            const size_t begin = first < end ? read.spans[first].begin : 0;
            const size_t stop = first < end ? read.spans[end - 1].end : 0;
            lines.paraOf.push_back(int64_t(line));
            lines.charCounts.push_back(charCount(std::string_view(read.text).substr(begin, stop - begin), scalars, alone, illFormed));
        }
        return;
    }
    double wrap = std::max(model.w, 12.0);
    if (std::isnan(wrap)) wrap = 12;
    RichBreaker breaker(measurer, read, lines, wrap);
    for (size_t p = 0; p < read.lineCount(); ++p) breaker.paragraph(p);
}

double plainNaturalWidth(const Model& model, double sizePt, const Measurer& measurer) {
    const Measurer::Style style = measurer.style(sizePt * PT_TO_PX, model.bold, model.italic);
    double widest = 0;
    forEachParagraph(model.text, [&](std::string_view paragraph, size_t) {
        widest = std::max(widest, measurer.measure(style, paragraph).width);
    });
    return std::ceil(widest);
}

namespace {

// The plain breaker over one paragraph. Candidate widths are summed on from the current line's, so
// each is the width of the candidate measured whole.
class PlainBreaker {
public:
    PlainBreaker(const Measurer& measurer, const Measurer::Style& style, double wrap, StyledText& lines)
        : measurer_(measurer), style_(style), wrap_(wrap), lines_(lines) {}

    void paragraph(std::string_view paragraph, size_t index) {
        const size_t before = lines_.lineCount();
        index_ = index;
        cur_.clear();
        curWidth_ = 0;
        size_t start = 0;
        for (;;) {
            const size_t space = paragraph.find(' ', start);
            word(paragraph.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
            if (space == std::string_view::npos) break;
            start = space + 1;
        }
        if (!cur_.empty()) emit(cur_);
        if (lines_.lineCount() == before) emit({});
    }

private:
    void word(std::string_view wd) {
        // Widths of the word alone and of the candidate, the current line, a space and the word,
        // each pair kerned where the style kerns.
        double alone = 0, candidate = cur_.empty() ? 0 : curWidth_ + measurer_.pair(style_, curLast_, U' ') + measurer_.advance(style_, U' ');
        bool ill = false, first = true;
        char32_t last = 0;
        for (size_t pos = 0; pos < wd.size(); first = false) {
            const char32_t c = readScalar(wd, pos, ill);
            if (!first) {
                const double k = measurer_.pair(style_, last, c);
                alone += k;
                candidate += k;
            } else if (!cur_.empty()) {
                candidate += measurer_.pair(style_, U' ', c);
            }
            const double a = measurer_.advance(style_, c);
            alone += a;
            candidate += a;
            last = c;
        }
        if (cur_.empty()) candidate = alone;
        if (candidate <= wrap_) {
            if (!cur_.empty()) cur_ += ' ';
            cur_ += wd;
            curWidth_ = candidate;
            curLast_ = wd.empty() ? U' ' : last;
            return;
        }
        if (!cur_.empty()) emit(cur_);
        cur_.clear();
        if (alone <= wrap_) {
            cur_ = wd;
            curWidth_ = alone;
            curLast_ = last;
            return;
        }
        // Broken between characters: a piece takes each character unless it would grow too wide.
        std::string piece;
        double pieceWidth = 0;
        char32_t pieceLast = 0;
        const auto widthOf = [&](const std::string& ch, double from, char32_t before, char32_t& end) {
            for (size_t pos = 0; pos < ch.size();) {
                const char32_t c = readScalar(ch, pos, ill);
                if (before) from += measurer_.pair(style_, before, c);
                from += measurer_.advance(style_, c);
                before = end = c;
            }
            return from;
        };
        for (const std::string& ch : Unicode::characters(wd)) {
            char32_t end = 0;
            const double grown = widthOf(ch, pieceWidth, piece.empty() ? 0 : pieceLast, end);
            if (!piece.empty() && grown > wrap_) {
                emit(piece);
                piece = ch;
                pieceWidth = widthOf(ch, 0, 0, pieceLast);
            } else {
                piece += ch;
                pieceWidth = grown;
                pieceLast = end;
            }
        }
        cur_ = std::move(piece);
        curWidth_ = pieceWidth;
        curLast_ = pieceLast;
    }

    void emit(std::string_view line) {
        lines_.lineStarts.push_back(lines_.spans.size());
        lines_.spans.push_back(Span{lines_.text.size(), lines_.text.size() + line.size(), 0, 0});
        lines_.text += line;
        lines_.paraOf.push_back(int64_t(index_));
    }

    const Measurer& measurer_;
    const Measurer::Style& style_;
    double wrap_;
    StyledText& lines_;
    std::string cur_;
    double curWidth_ = 0;
    char32_t curLast_ = 0;  // the current line's last scalar
    size_t index_ = 0;
};

}  // namespace

void breakPlain(const Model& model, double basePt, const Measurer& measurer, StyledText& lines) {
    lines.text.clear();
    lines.spans.clear();
    lines.lineStarts.clear();
    lines.paraOf.clear();
    lines.charCounts.clear();
    auto whole = [&](std::string_view paragraph, size_t index) {
        lines.lineStarts.push_back(lines.spans.size());
        lines.spans.push_back(Span{lines.text.size(), lines.text.size() + paragraph.size(), 0, 0});
        lines.text += paragraph;
        lines.paraOf.push_back(int64_t(index));
    };
    if (model.noWrap) {
        forEachParagraph(model.text, whole);
        return;
    }
    double wrap = model.autoWidth ? std::max(plainNaturalWidth(model, model.sizePt > 0 ? model.sizePt : 16.0, measurer), MIN_W)
                                  : std::max(model.w, MIN_W);
    if (!(wrap >= 12)) wrap = 12;
    const Measurer::Style style = measurer.style(basePt * PT_TO_PX, model.bold, model.italic);
    PlainBreaker breaker(measurer, style, wrap, lines);
    forEachParagraph(model.text, [&](std::string_view paragraph, size_t index) { breaker.paragraph(paragraph, index); });
}

}  // namespace kestrilo::TextLayoutDetail

namespace kestrilo::TextLayout {

using namespace TextLayoutDetail;

double measureText(const Model& model, std::string_view text, double px, bool bold, bool italic,
                   AnnotFontResolver& fonts) {
    const int64_t family = familyOf(model, fonts);
    if (model.embeddedFontId) return fonts.measureEmbedded(text, *model.embeddedFontId, family, bold, italic, px);
    return fonts.measure(text, family, bold, italic, px);
}

double runSizePx(const StyledRun& run) { return (run.script ? run.sizePt * 0.78 : run.sizePt) * PT_TO_PX; }

double naturalWidth(const Model& model, double sizePt, AnnotFontResolver& fonts) {
    return plainNaturalWidth(model, sizePt, Measurer(model, fonts));
}

double naturalWidth(const Model& model, const std::vector<Line>& lines, AnnotFontResolver& fonts) {
    double widest = 0;
    for (const Line& line : lines) {
        double sum = 0;
        for (const StyledRun& run : line) sum += measureText(model, run.text, runSizePx(run), run.bold, run.italic, fonts);
        widest = std::max(widest, sum);
    }
    return std::ceil(widest);
}

PlainLines plainLines(const Model& model, double basePt, AnnotFontResolver& fonts) {
    StyledText lines;
    breakPlain(model, basePt, Measurer(model, fonts), lines);
    PlainLines out;
    for (const Span& span : lines.spans) out.lines.emplace_back(lines.textOf(span));
    out.paraOf = std::move(lines.paraOf);
    return out;
}

std::optional<StyledLines> styledLines(const Model& model, AnnotFontResolver& fonts) {
    if (!model.html || model.html->empty() || !looksLikeMarkup(*model.html)) return std::nullopt;
    StyledText read, lines;
    if (!readMarkup(model, *model.html, read)) return std::nullopt;
    breakRich(model, Measurer(model, fonts), read, lines);
    StyledLines out;
    const std::string_view text = read.text;
    for (size_t line = 0; line < lines.lineCount(); ++line) {
        Line& runs = out.lines.emplace_back();
        for (size_t s = lines.lineStarts[line]; s < lines.lineEnd(line); ++s) {
            const Span& span = lines.spans[s];
            const RunStyle& style = read.styles[span.style];
            runs.push_back(StyledRun{std::string(text.substr(span.begin, span.end - span.begin)), style.color, style.bold,
                                     style.italic, style.underline, style.sizePt, style.script, style.fontName});
        }
    }
    out.paraOf = std::move(lines.paraOf);
    return out;
}

}  // namespace kestrilo::TextLayout
