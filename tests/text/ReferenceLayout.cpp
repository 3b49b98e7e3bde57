// The line layout as it stood before its single-pass rewrite, kept whole so that every result of
// the production layout can be held against it. Only pure helpers whose own tests pin them down
// (colours, entities, attributes, line-break normalisation, markup detection) are shared.
#include "ReferenceLayout.h"

#include "foundation/Unicode.h"
#include "text/AnnotFontResolver.h"
#include "text/UnderlineStyle.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kestrilo::testing::reference {

using namespace TextLayout;  // types and the shared pure helpers

namespace {

// Cuts at each LF after normalisation and keeps empty pieces, so "a\n" gives "a" and "" and empty
// text gives one empty line. The result is not empty for any input, which lets callers number
// paragraphs from 0.
std::vector<std::string> oldSplitLines(std::string_view text) {
    const std::string normalized = normalizeLineBreaks(text);
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t lf = normalized.find('\n', start);
        if (lf == std::string::npos) break;
        out.push_back(normalized.substr(start, lf - start));
        start = lf + 1;
    }
    out.push_back(normalized.substr(start));
    return out;
}

// Takes any scalar, not just ASCII: the tag-name loop below also passes it decoded multi-byte
// scalars.
bool isAsciiSpace(char32_t c) { return Unicode::isWhitespaceOrNewline(c); }

// Ends that are printable ASCII are no white space: most tags and values need no scalar reading.
std::string_view oldTrimSpaces(std::string_view s) {
    // The cast to uint8_t matters: where char is signed, bytes of a multi-byte scalar would be
    // negative and compare wrongly.
    const auto printable = [](char c) { return uint8_t(c) > 0x20 && uint8_t(c) < 0x7F; };
    if (!s.empty() && printable(s.front()) && printable(s.back())) return s;
    return Unicode::trimWhitespacesAndNewlines(s);
}

// Reads markup as tokenize describes it, handing each token on without building it: text(raw text),
// open(lower-cased name, the text after the name), close(lower-cased name).
template <class Text, class Open, class Close>
void oldScanMarkup(std::string_view markup, const Text& text, const Open& open, const Close& close) {
    // Each turn starts at a fresh byte and handles either a stretch of text or one tag. For "a<B
    // x=1>b</b>" the calls are text("a"), open("b", " x=1"), text("b"), close("b").
    size_t i = 0;
    while (i < markup.size()) {
        if (markup[i] != '<') {
            const size_t lt = markup.find('<', i);
            const size_t end = lt == std::string_view::npos ? markup.size() : lt;
            text(markup.substr(i, end - i));
            i = end;
            continue;
        }
        // The first ">" ends the tag, even one inside a quoted value, so the rest of such a value
        // comes out as text.
        const size_t gt = markup.find('>', i + 1);
        if (gt == std::string_view::npos) {
            // A "<" without a later ">" is no tag: it and all that follows go out as one text, and
            // the scan ends.
            text(markup.substr(i));
            break;
        }
        std::string_view content = oldTrimSpaces(markup.substr(i + 1, gt - i - 1));
        // Moves past the tag before any of the skips below, since each `continue` relies on i
        // having advanced.
        i = gt + 1;
        // Drops "< >" as well as comments and declarations. A comment also ends at its first ">",
        // so what stands after that is read on as markup.
        if (content.empty() || content[0] == '!') continue;
        const bool closing = content[0] == '/';
        if (closing) content.remove_prefix(1);
        // A self-closing slash is only removed: "<b/>" is reported as an open tag and gets no
        // matching close. The trim that follows makes "</ b >" and "<br />" give plain names.
        if (!content.empty() && content.back() == '/') content.remove_suffix(1);
        content = oldTrimSpaces(content);
        size_t nameEnd = 0;
        bool ascii = true;
        while (nameEnd < content.size()) {
            const uint8_t b = uint8_t(content[nameEnd]);
            if (b < 0x80) {  // a scalar of its own
                if (isAsciiSpace(b)) break;
                ++nameEnd;
                continue;
            }
            ascii = false;
            // Reads ahead on a copy, so that a white-space scalar which ends the name stays out of
            // it and becomes the start of the rest.
            size_t next = nameEnd;
            if (isAsciiSpace(Unicode::nextScalar(content, next))) break;
            nameEnd = next;
        }
        std::string name(content.substr(0, nameEnd));
        if (ascii) {
            for (char& c : name) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;  // as lowercased does
        } else {
            name = Unicode::lowercased(name);
        }
        // "</>" ends up here with nothing left of its name and is dropped.
        if (name.empty()) continue;
        if (closing) close(name);
        else open(name, content.substr(nameEnd));
    }
}
// Gives the style that untagged text has and that the tag stack starts from. A size of zero, below
// zero or NaN becomes 12 and a tiny one is raised to 1, so 0.5 gives 1.
RunStyle oldBaseStyle(const Model& model) {
    RunStyle style;
    style.color = model.color.empty() ? "#000" : model.color;
    style.bold = model.bold;
    style.italic = model.italic;
    style.underline = model.underline;
    style.script = model.script;
    style.sizePt = std::max(model.sizePt > 0 ? model.sizePt : 12.0, 1.0);
    return style;
}

// The text-align a div or p sets ("left", "center" or "right"), else the enclosing block's.
std::string oldBlockAlign(std::string_view rest, const std::string& enclosing) {
    const auto attrs = parseAttributes(rest);
    const auto style = attrs.find("style");
    std::string align = enclosing;
    if (style == attrs.end()) return align;
    size_t start = 0;
    // With `<=` the text after a last ";" is still looked at as an empty declaration. When no ";"
    // is left, end is the size and start becomes size + 1, which stops the loop.
    while (start <= style->second.size()) {
        size_t end = style->second.find(';', start);
        if (end == std::string::npos) end = style->second.size();
        const std::string declaration = style->second.substr(start, end - start);
        const size_t colon = declaration.find(':');
        if (colon != std::string::npos &&
            Unicode::lowercased(oldTrimSpaces(std::string_view(declaration).substr(0, colon))) == "text-align") {
            const std::string value = Unicode::lowercased(oldTrimSpaces(std::string_view(declaration).substr(colon + 1)));
            // Values outside these lists leave align as it is, so
            // "text-align:center;text-align:foo" stays centred; among known values the last one
            // wins.
            if (value == "left" || value == "start" || value == "justify") align = "left";
            if (value == "center") align = "center";
            if (value == "right" || value == "end") align = "right";
        }
        start = end + 1;
    }
    return align;
}

// `aligns`, when given, gets each line's block alignment ("" for the model's own).
std::optional<StyledLines> oldParseMarkup(const Model& model, std::string_view html,
                                          std::vector<std::string>* aligns = nullptr) {
    // Three structures move together here: stack holds the style of each open tag, blocks the
    // alignment of each open div or p, and lineAligns has one entry for each line of out. newLine
    // is the one place that adds lines after the first, and it must grow both lists, or alignments
    // would shift against their lines.
    const RunStyle base = oldBaseStyle(model);
    std::vector<RunStyle> stack{base};  // the base entry is never removed
    std::vector<std::string> blocks{""};
    std::vector<std::string> lineAligns{""};
    StyledLines out;
    out.lines.emplace_back();
    auto newLine = [&] {
        out.lines.emplace_back();
        lineAligns.emplace_back();
    };
    // Room on the first line that takes a run for about a run every eight bytes (a word and its tags),
    // so runs are seldom moved as it grows; later lines (mostly short) grow as they go.
    size_t room = std::min<size_t>(html.size() / 8 + 1, 256);
    auto append = [&](std::string text) {
        const RunStyle& s = stack.back();
        Line& line = out.lines.back();
        // The alignment is taken when the first run arrives, not when the line is opened, because
        // a div that opens on a still empty line reuses that line. Lines without runs keep "" and
        // so follow the model.
        if (line.empty()) lineAligns.back() = blocks.back();
        // The first line that gets a run takes the estimate, and exchange leaves 4 for the later
        // ones. Markup of 80 bytes reserves 80 / 8 + 1 = 11 runs.
        if (line.capacity() == 0) line.reserve(std::exchange(room, 4));
        line.push_back(StyledRun{std::move(text), s.color, s.bold, s.italic, s.underline, s.sizePt, s.script});
    };
    const auto onText = [&](std::string_view raw) {
        // Entities are decoded before line breaks are normalised, so a break written as a
        // reference, such as "&#10;", splits the line too.
        std::string text = raw.find('&') == std::string_view::npos ? normalizeLineBreaks(raw)
                                                                   : normalizeLineBreaks(decodeEntities(raw));
        if (text.find('\n') == std::string::npos) {
            if (!text.empty()) append(std::move(text));
            return;
        }
        size_t start = 0;
        // A line is started before each piece but the first, and empty pieces add no run: "a\n\nb"
        // gives "a", an empty line and "b".
        for (bool first = true;; first = false) {
            const size_t lf = text.find('\n', start);
            if (!first) newLine();
            std::string piece = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
            if (!piece.empty()) append(std::move(piece));
            if (lf == std::string::npos) break;
            start = lf + 1;
        }
    };
    // Tags as views: their tests against names then start with the length.
    const auto onOpen = [&](std::string_view tag, std::string_view rest) {
        // A br pushes no style, which is why onClose must not pop one for it.
        if (tag == "br") {
            newLine();
            return;
        }
        if (tag == "div" || tag == "p") {
            // A block starts a new line only when the current one has runs, so "<p></p><p>a</p>"
            // is a single line. Its closing tag starts none, so text after "</div>" goes on in the
            // same line.
            if (!out.lines.back().empty()) newLine();
            blocks.push_back(oldTrimSpaces(rest).empty() ? blocks.back() : oldBlockAlign(rest, blocks.back()));
        }
        // Starts from a copy of the enclosing style, and unknown tags push one as well, so that
        // their closing tags have an entry to pop.
        RunStyle style = stack.back();
        if (tag == "b" || tag == "strong") style.bold = true;
        else if (tag == "i" || tag == "em") style.italic = true;
        else if (tag == "u" || tag == "ins") style.underline = UnderlineStyle::single;
        else if (tag == "sup") style.script = "sup";
        else if (tag == "sub") style.script = "sub";
        // A tag with nothing after its name has no attributes to apply.
        if (!oldTrimSpaces(rest).empty()) applyTagAttributes(style, tag, parseAttributes(rest));
        stack.push_back(std::move(style));
    };
    const auto onClose = [&](std::string_view tag) {
        // A closing tag drops the innermost entry whatever its name: in "<b>a<i>b</b>c</i>" the
        // "</b>" ends the italic and "c" stays bold. The size checks keep the base entries, so
        // surplus closing tags do nothing.
        if ((tag == "div" || tag == "p") && blocks.size() > 1) blocks.pop_back();
        if (tag != "br" && stack.size() > 1) stack.pop_back();
    };
    oldScanMarkup(html, onText, onOpen, onClose);
    // Filled even when the function then returns nothing. In that case no run was appended, so
    // each entry is "" and the plain path in layout still falls back on the model's alignment.
    if (aligns) *aligns = lineAligns;
    const StyledRun* first = nullptr;
    for (const Line& line : out.lines) {
        if (!line.empty()) {
            first = &line.front();
            break;
        }
    }
    // Markup with tags but no text counts as unreadable, and the caller then lays out model.text
    // instead.
    if (!first) return std::nullopt;
    const double firstSize = first->sizePt;
    bool uniform = true;
    for (const Line& line : out.lines) {
        for (const StyledRun& run : line) uniform = uniform && std::fabs(run.sizePt - firstSize) <= 0.01;
    }
    // When all runs share one size, the model's size replaces it: a lone 12 pt run in a 14 pt
    // model becomes 14. Runs of 12 and 10 pt differ by more than 0.01 and keep their own sizes.
    if (uniform && std::fabs(firstSize - base.sizePt) >= 0.01) {
        for (Line& line : out.lines) {
            for (StyledRun& run : line) run.sizePt = base.sizePt;
        }
    }
    // Each parsed line is a paragraph of its own; the wrapping in oldStyledLines later gives
    // several lines the same number.
    for (size_t i = 0; i < out.lines.size(); ++i) out.paraOf.push_back(int64_t(i));
    return out;
}

// Any script value shrinks the run, while layout shifts only "sup" and "sub" off the baseline.
double oldRunSizePx(const StyledRun& run) { return (run.script ? run.sizePt * 0.78 : run.sizePt) * PT_TO_PX; }

// Widths as the sum of each scalar's advance, read one by one from the resolver's advance cache.
double oldMeasureText(const Model& model, std::string_view text, double px, bool bold, bool italic,
                   AnnotFontResolver& fonts) {
    const int64_t family = model.mono ? 2 : 0;
    // An embedded font is measured in one call for the whole text, and the family is passed along
    // with it. The sum below serves the other fonts alone.
    if (model.embeddedFontId) return fonts.measureEmbedded(text, *model.embeddedFontId, family, bold, italic, px);
    double width = 0;
    for (size_t pos = 0; pos < text.size();) {
        // Both branches move pos on: by one byte for ASCII, and past the whole scalar through
        // nextScalar's reference otherwise.
        const char32_t ch = uint8_t(text[pos]) < 0x80 ? char32_t(text[pos++]) : Unicode::nextScalar(text, pos);
        width += fonts.advance(family, bold, italic, ch, px);
    }
    return width;
}


double oldNaturalWidth(const Model& model, double sizePt, AnnotFontResolver& fonts) {
    double widest = 0;
    for (const std::string& paragraph : oldSplitLines(model.text)) {
        widest = std::max(widest, oldMeasureText(model, paragraph, sizePt * PT_TO_PX, model.bold, model.italic, fonts));
    }
    // Rounded up, so the width is not less than the widest paragraph and that paragraph still fits
    // when it is measured against it.
    return std::ceil(widest);
}

// The overload for markup: each run is measured in its own size and weight, and a line is as wide
// as the sum of its runs.
double oldNaturalWidth(const Model& model, const std::vector<Line>& lines, AnnotFontResolver& fonts) {
    double widest = 0;
    for (const Line& line : lines) {
        double sum = 0;
        for (const StyledRun& run : line) sum += oldMeasureText(model, run.text, oldRunSizePx(run), run.bold, run.italic, fonts);
        widest = std::max(widest, sum);
    }
    return std::ceil(widest);
}


// Greedy wrapping that appends to lines and splits at U+0020 only. With W = 50 and characters 10
// wide, "aaa bbb" would need 70 and becomes "aaa" and "bbb", while "abcdefg" is cut into "abcde"
// and "fg". An empty paragraph appends nothing, and the caller must add its line.
void oldBreakParagraph(const Model& model, std::string_view paragraph, double W, double px, AnnotFontResolver& fonts,
                    std::vector<std::string>& lines) {
    auto width = [&](std::string_view s) { return oldMeasureText(model, s, px, model.bold, model.italic, fonts); };
    std::string cur;
    size_t start = 0;
    for (;;) {
        const size_t space = paragraph.find(' ', start);
        const std::string_view wd = paragraph.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
        // Two spaces in a row give an empty word, which adds its space back, so "a  b" keeps both.
        // Leading spaces vanish, because an empty cur takes the next word without a separator.
        std::string candidate = cur.empty() ? std::string(wd) : cur + " " + std::string(wd);
        if (width(candidate) <= W) {
            cur = std::move(candidate);
        } else {
            if (!cur.empty()) lines.push_back(std::move(cur));
            // A moved-from string has an unspecified value, so cur is cleared before it is used
            // again.
            cur.clear();
            if (width(wd) <= W) {
                cur = std::string(wd);
            } else {
                std::string piece;
                for (std::string& ch : Unicode::characters(wd)) {
                    // The check on piece lets one character wider than W through: it gets a line
                    // of its own, and no empty lines are produced.
                    if (!piece.empty() && width(piece + ch) > W) {
                        lines.push_back(std::move(piece));
                        piece = std::move(ch);
                    } else {
                        piece += ch;
                    }
                }
                // The last piece stays open, so the next word may join it on the same line.
                cur = std::move(piece);
            }
        }
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    if (!cur.empty()) lines.push_back(std::move(cur));
}


PlainLines oldPlainLines(const Model& model, double basePt, AnnotFontResolver& fonts) {
    PlainLines out;
    const std::vector<std::string> paragraphs = oldSplitLines(model.text);
    if (model.noWrap) {
        for (size_t i = 0; i < paragraphs.size(); ++i) {
            out.lines.push_back(paragraphs[i]);
            out.paraOf.push_back(int64_t(i));
        }
        return out;
    }
    double wrap = model.autoWidth
                      ? std::max(oldNaturalWidth(model, model.sizePt > 0 ? model.sizePt : 16.0, fonts), MIN_W)
                      : std::max(model.w, MIN_W);
    // Written as a negation so that NaN is caught too: std::max returns its first argument when
    // the comparison is false, which lets a NaN width through.
    if (!(wrap >= 12)) wrap = 12;
    const double px = basePt * PT_TO_PX;
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        const size_t before = out.lines.size();
        oldBreakParagraph(model, paragraphs[i], wrap, px, fonts, out.lines);
        // A paragraph that is empty or all spaces still takes up one line.
        if (out.lines.size() == before) out.lines.emplace_back();
        // Resizing fills in the paragraph number for just the lines this paragraph added, so
        // paraOf stays as long as lines.
        out.paraOf.resize(out.lines.size(), int64_t(i));
    }
    if (out.lines.empty()) {
        out.lines.emplace_back();
        out.paraOf = {0};
    }
    return out;
}


// A piece of one run's text: a word or a stretch of white space. It points into the parsed runs,
// which outlive the breaking of their paragraph; the styled run is built only when a line is done.
struct Token {
    const StyledRun* style = nullptr;
    std::string_view text;
    bool whitespace = false;
    double width = 0;
};

bool oldSameStyle(const StyledRun& a, const StyledRun& b) {
    // Compares everything but the text. The address test comes first because neighbouring tokens
    // often stem from the same run.
    return &a == &b || (a.color == b.color && a.bold == b.bold && a.italic == b.italic && a.underline == b.underline &&
                        a.sizePt == b.sizePt && a.script == b.script);
}

// Drops trailing white space, joins neighbours of equal style into one run and leaves tokens
// empty, ready for the next line.
Line oldMergeTokens(std::vector<Token>& tokens) {
    while (!tokens.empty() && tokens.back().whitespace) tokens.pop_back();
    Line line;
    line.reserve(tokens.size());  // at most one run a token: never moved while it grows
    const StyledRun* lastStyle = nullptr;
    for (const Token& token : tokens) {
        // Compared with the parsed run and not with the line's last one, so growing the line's
        // text has no part in the test.
        if (lastStyle && oldSameStyle(*lastStyle, *token.style)) {
            line.back().text += token.text;
        } else {
            const StyledRun& s = *token.style;
            line.push_back(StyledRun{std::string(token.text), s.color, s.bold, s.italic, s.underline, s.sizePt, s.script});
            lastStyle = token.style;
        }
    }
    tokens.clear();
    return line;
}

// Tokens do not cross runs: "fo" in bold followed by a plain "o" gives two words, and a line may
// break between them.
std::vector<Token> oldTokensOf(const Line& paragraph) {
    std::vector<Token> tokens;
    size_t bytes = 0;
    for (const StyledRun& run : paragraph) bytes += run.text.size();
    tokens.reserve(bytes / 4 + paragraph.size());
    for (const StyledRun& run : paragraph) {
        const std::string_view text = run.text;
        size_t pos = 0;
        auto whiteAt = [&](size_t& at) {  // reads the scalar at `at`; ASCII without a call
            const uint8_t b = uint8_t(text[at]);
            if (b < 0x80) {
                ++at;
                return b == ' ' || (b >= '\t' && b <= '\r');
            }
            return Unicode::isWhitespaceOrNewline(Unicode::nextScalar(text, at));
        };
        while (pos < text.size()) {
            const size_t start = pos;
            const bool white = whiteAt(pos);
            while (pos < text.size()) {
                // Looks ahead on a copy, so the first scalar of the other kind is left for the
                // next token.
                size_t next = pos;
                if (whiteAt(next) != white) break;
                pos = next;
            }
            tokens.push_back(Token{&run, text.substr(start, pos - start), white, 0});
        }
    }
    return tokens;
}


std::optional<StyledLines> oldStyledLines(const Model& model, AnnotFontResolver& fonts,
                                          std::vector<std::string>* aligns = nullptr) {
    // Without a result here, layout falls back on the plain text of the model.
    if (!model.html || model.html->empty() || !looksLikeMarkup(*model.html)) return std::nullopt;
    std::optional<StyledLines> parsed = oldParseMarkup(model, *model.html, aligns);
    if (!parsed) return std::nullopt;
    if (model.noWrap || model.autoWidth) {
        for (size_t i = 0; i < parsed->paraOf.size(); ++i) parsed->paraOf[i] = int64_t(i);
        // Unwrapped lines are returned as parsed, with their outer white space, since only
        // oldMergeTokens trims it.
        return parsed;
    }
    double wrap = std::max(model.w, 12.0);
    // std::max hands back a NaN first argument, so it has to be replaced separately.
    if (std::isnan(wrap)) wrap = 12;

    StyledLines out;
    for (size_t p = 0; p < parsed->lines.size(); ++p) {
        std::vector<Token> tokens = oldTokensOf(parsed->lines[p]);
        const size_t before = out.lines.size();
        std::vector<Token> current;
        double x = 0;
        // Closes the current line and numbers it with its paragraph. It empties current but leaves
        // x alone, so each caller that goes on must set x itself.
        auto finish = [&] {
            Line line = oldMergeTokens(current);
            out.lines.push_back(std::move(line));
            out.paraOf.push_back(int64_t(p));
        };
        for (Token& token : tokens) {
            token.width = oldMeasureText(model, token.text, oldRunSizePx(*token.style), token.style->bold, token.style->italic, fonts);
            if (token.whitespace) {
                // White space at the start of a line is dropped and takes no width.
                if (current.empty()) continue;
                x += token.width;
                // White space that runs over the edge ends the line and is not carried on. With
                // wrap 50 and characters 10 wide, "abcde fgh" reaches 60 at the space, so "fgh"
                // starts the next line at 0.
                if (x > wrap) {
                    finish();
                    x = 0;
                } else {
                    current.push_back(std::move(token));
                }
                continue;
            }
            // A word that stands first is accepted at any width, so a long one overhangs whole;
            // the plain breaker would cut it into characters.
            if (current.empty() || x + token.width <= wrap) {
                x += token.width;
                current.push_back(std::move(token));
            } else {
                finish();
                x = token.width;
                current.push_back(std::move(token));
            }
        }
        if (!current.empty()) finish();
        // A paragraph of nothing but white space keeps its empty line, as in the plain breaker.
        if (out.lines.size() == before) {
            out.lines.emplace_back();
            out.paraOf.push_back(int64_t(p));
        }
    }
    return out;
}

// Vertical measures in pixels. lineTops are offsets from the first line, whose own is 0, and
// topInset comes on top of them; contentHeight reaches from the first line's top to the last
// line's bottom.
struct LineMetrics {
    double topInset = 0;
    double contentHeight = 0;
    double ascent = 0;
    std::vector<double> lineTops;
};

LineMetrics oldLineMetrics(const Model& model, double basePt, size_t lineCount, const std::vector<int64_t>& paraOf,
                        AnnotFontResolver& fonts) {
    const double px = basePt * PT_TO_PX;
    std::optional<AscentDescent> ad;
    if (model.embeddedFontId) ad = fonts.ascentDescentEmbedded(*model.embeddedFontId, px);
    // Reached without an embedded font, or when the embedded one gives no metrics.
    if (!ad) ad = fonts.ascentDescent(model.mono ? 2 : 0, model.bold, model.italic, px);
    // Values that are not positive are replaced by shares of the size: at 20 px the ascent is 15.6
    // and the descent 4.4.
    const double ascent = ad->ascent > 0 ? ad->ascent : 0.78 * px;
    const double descent = ad->descent > 0 ? ad->descent : 0.22 * px;
    const double lineHeight = std::max(ascent + descent, 2.0);
    const double lineUnit = std::max(0.82 * px, lineHeight);

    LineMetrics m;
    m.ascent = ascent;
    // This first entry is there even for no lines, so lineTops.back() below is valid.
    m.lineTops.push_back(0);
    auto paraAt = [&](size_t i) { return i < paraOf.size() ? paraOf[i] : int64_t(i); };
    auto gapEntry = [](const std::optional<std::map<int64_t, double>>& map, int64_t para) {
        if (!map) return 0.0;
        auto it = map->find(para);
        return it == map->end() ? 0.0 : it->second;
    };
    // Adding 1 to i rather than subtracting from lineCount avoids an unsigned wrap when there are
    // no lines.
    for (size_t i = 0; i + 1 < lineCount; ++i) {
        const int64_t upper = paraAt(i), lower = paraAt(i + 1);
        // The distance between two lines follows the setting of the lower line's paragraph. In
        // "pt" mode it is an absolute advance of at least 2 px, otherwise a multiple of lineUnit.
        const LineSpacingSetting spacing = lineSpacingSetting(model, lower);
        double advance = spacing.mode == "pt" ? std::max(spacing.value * PT_TO_PX, 2.0) : lineUnit * spacing.value;
        // A zero, negative, NaN or infinite advance becomes single spacing, so tops keep rising.
        if (!(advance > 0) || !std::isfinite(advance)) advance = lineUnit;
        double gap = 0;
        // Space is added only where the paragraph changes, not between wrapped lines of one. The
        // sum is clamped, not its parts: 10 after and -4 before give 6.
        if (upper != lower) gap = std::max(gapEntry(model.paraSpaceAfter, upper) + gapEntry(model.paraSpaceBefore, lower), 0.0);
        m.lineTops.push_back(m.lineTops.back() + advance + gap);
    }
    // Centres the line in its em height when the font's line is shorter: at 20 px with a line
    // height of 16 the inset is 2. Taller lines get none.
    m.topInset = std::max((px - lineHeight) * 0.5, 0.0);
    m.contentHeight = lineHeight + m.lineTops.back();
    return m;
}

}  // namespace

std::optional<Result> layout(const Model& model, AnnotFontResolver& fonts) {
    std::vector<Line> lines;
    std::vector<int64_t> paraOf;
    std::vector<std::string> aligns;  // of the paragraphs of markup
    double basePt;
    double W;
    // Markup wins over the plain text when it can be read. Both branches must set lines, paraOf,
    // basePt and W, which the rest of the function uses without knowing the source.
    if (std::optional<StyledLines> styled = oldStyledLines(model, fonts, &aligns)) {
        lines = std::move(styled->lines);
        paraOf = std::move(styled->paraOf);
        double largest = 0;
        bool any = false;
        for (const Line& line : lines) {
            for (const StyledRun& run : line) {
                largest = any ? std::max(largest, run.sizePt) : run.sizePt;
                any = true;
            }
        }
        // The largest run sets the line metrics for the whole box, before any script reduction.
        // Markup of only white space can wrap to lines without runs, and then the base is 1.
        basePt = any ? std::max(largest, 1.0) : 1.0;
        W = model.autoWidth ? std::max(oldNaturalWidth(model, lines, fonts), MIN_W) : std::max(model.w, MIN_W);
    } else {
        // Plain text without a usable size falls back on 16, whereas the base style of markup uses
        // 12.
        basePt = std::max(model.sizePt > 0 ? model.sizePt : 16.0, 1.0);
        W = model.autoWidth ? std::max(oldNaturalWidth(model, basePt, fonts), MIN_W) : std::max(model.w, MIN_W);
        PlainLines plain = oldPlainLines(model, basePt, fonts);
        paraOf = std::move(plain.paraOf);
        for (std::string& text : plain.lines) {
            // Even an empty plain line gets a run here; it is skipped when the runs are placed.
            lines.push_back({StyledRun{std::move(text), model.color, model.bold, model.italic, model.underline,
                                       basePt, model.script}});
        }
    }
    if (!(W >= MIN_W)) W = MIN_W;  // a width that is not a number

    Result result;
    size_t runCount = 0;
    for (const Line& line : lines) runCount += line.size();
    result.runsLocal.reserve(runCount);
    result.lineCharCounts.reserve(lines.size());
    std::string joined;
    for (const Line& line : lines) {
        if (line.size() == 1) {
            result.lineCharCounts.push_back(Unicode::characterCount(line[0].text));
            continue;
        }
        joined.clear();  // a character may straddle two runs, so a line is counted whole
        for (const StyledRun& run : line) joined += run.text;
        result.lineCharCounts.push_back(Unicode::characterCount(joined));
    }

    LineMetrics metrics = oldLineMetrics(model, basePt, lines.size(), paraOf, fonts);
    const double alpha = std::clamp(model.opacity, 0.0, 1.0);
    const int64_t fam = model.mono ? 2 : 0;

    // Runs of a box mostly share a colour: parse each colour text once per layout.
    const std::string* lastColorText = nullptr;
    RGBA lastColor;
    auto colorOf = [&](const std::string& text) {
        if (!lastColorText || *lastColorText != text) {
            lastColor = cssColor(text, alpha);
            lastColorText = &text;
        }
        return lastColor;
    };
    std::vector<double> widths;
    for (size_t i = 0; i < lines.size(); ++i) {
        Line& line = lines[i];
        const size_t paragraph = i < paraOf.size() ? size_t(paraOf[i]) : i;
        // Alignments belong to parsed paragraphs, so they are looked up through paraOf and all
        // wrapped lines of a paragraph share one. An empty entry, or plain text, takes the
        // model's.
        const std::string_view align =
            paragraph < aligns.size() && !aligns[paragraph].empty() ? std::string_view(aligns[paragraph]) : std::string_view(model.align);
        const bool center = align == "center", right = align == "right";
        widths.clear();
        double lineWidth = 0;
        for (const StyledRun& run : line) {
            // All runs are measured before any is placed, since centring and right alignment need
            // the full line width. A line of 120 centred in a W of 100 starts at -10.
            widths.push_back(oldMeasureText(model, run.text, oldRunSizePx(run), run.bold, run.italic, fonts));
            lineWidth += widths.back();
        }
        double x = 0;
        if (center) x = (W - lineWidth) * 0.5;
        else if (right) x = W - lineWidth;
        const double top = metrics.lineTops[i];
        for (size_t r = 0; r < line.size(); ++r) {
            StyledRun& run = line[r];
            const double px = oldRunSizePx(run);
            // y grows downwards, so a superscript's shift is negative. px is already the reduced
            // script size: at 20 px, "sup" rises by 5.6 and "sub" drops by 4.4.
            double shift = 0;
            const std::string_view script = run.script ? std::string_view(*run.script) : std::string_view();
            if (run.script && script == "sup") shift = -0.28 * px;
            else if (run.script && script == "sub") shift = 0.22 * px;
            if (!run.text.empty()) {
                const RGBA color = colorOf(run.color.empty() ? model.color : run.color);
                // The y stored is the run's baseline: the inset, the ascent, the line's top and
                // the script shift added up.
                result.runsLocal.push_back(Run{std::move(run.text), x, metrics.topInset + metrics.ascent + top + shift, px, fam,
                                               run.bold, run.italic, run.underline,
                                               color,
                                               model.embeddedFontId});
            }
            x += widths[r];
        }
    }

    if (model.fillColor && *model.fillColor != "" && *model.fillColor != "none" && *model.fillColor != "transparent") {
        result.boxFill = cssColor(*model.fillColor, alpha);
    }
    if (model.gloss) {
        // Without a size the gloss is 4 px wide; a size of zero or less gives no gloss at all.
        const double width = model.gloss->sizePt ? *model.gloss->sizePt * PT_TO_PX : 4.0;
        if (width > 0) {
            // The gloss opacity is a percentage that becomes the feather, 50 giving 0.5. The box's
            // own opacity goes into the colour instead.
            const double feather = model.gloss->opacity ? std::clamp(*model.gloss->opacity / 100, 0.0, 1.0) : 1.0;
            result.gloss = TextLayout::Gloss{cssColor(model.gloss->color.empty() ? "#fff" : model.gloss->color, alpha), width, feather};
        }
    }
    result.w = W;
    result.bh = metrics.topInset + metrics.contentHeight;
    result.topInset = metrics.topInset;
    result.ascent = metrics.ascent;
    // The lists are moved out last, after the height and the positions have been read from them.
    result.lineTops = std::move(metrics.lineTops);
    result.paraOf = std::move(paraOf);
    return result;
}

}  // namespace kestrilo::testing::reference
