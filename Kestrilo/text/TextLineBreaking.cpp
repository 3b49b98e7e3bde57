// Breaking a model into visual lines: the plain breaker works on whole strings of one style, the
// rich breaker on whitespace tokens that carry their run's style. Their results differ on purpose
// (an over-long word, spaces at a break), as stored layouts expect.
#include "foundation/Unicode.h"
#include "text/AnnotFontResolver.h"
#include "text/TextLayout.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::TextLayout {

double measureText(const Model& model, std::string_view text, double px, bool bold, bool italic,
                   AnnotFontResolver& fonts) {
    const int64_t family = model.mono ? 2 : 0;
    if (model.embeddedFontId) return fonts.measureEmbedded(text, *model.embeddedFontId, family, bold, italic, px);
    return fonts.measure(text, family, bold, italic, px);
}

double runSizePx(const StyledRun& run) { return (run.script ? run.sizePt * 0.78 : run.sizePt) * PT_TO_PX; }

double naturalWidth(const Model& model, double sizePt, AnnotFontResolver& fonts) {
    double widest = 0;
    for (const std::string& paragraph : splitLines(model.text)) {
        widest = std::max(widest, measureText(model, paragraph, sizePt * PT_TO_PX, model.bold, model.italic, fonts));
    }
    return std::ceil(widest);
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

namespace {

void breakParagraph(const Model& model, std::string_view paragraph, double W, double px, AnnotFontResolver& fonts,
                    std::vector<std::string>& lines) {
    auto width = [&](std::string_view s) { return measureText(model, s, px, model.bold, model.italic, fonts); };
    std::string cur;
    size_t start = 0;
    for (;;) {
        const size_t space = paragraph.find(' ', start);
        const std::string_view wd = paragraph.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
        std::string candidate = cur.empty() ? std::string(wd) : cur + " " + std::string(wd);
        if (width(candidate) <= W) {
            cur = std::move(candidate);
        } else {
            if (!cur.empty()) lines.push_back(std::move(cur));
            cur.clear();
            if (width(wd) <= W) {
                cur = std::string(wd);
            } else {
                std::string piece;
                for (std::string& ch : Unicode::characters(wd)) {
                    if (!piece.empty() && width(piece + ch) > W) {
                        lines.push_back(std::move(piece));
                        piece = std::move(ch);
                    } else {
                        piece += ch;
                    }
                }
                cur = std::move(piece);
            }
        }
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    if (!cur.empty()) lines.push_back(std::move(cur));
}

}  // namespace

PlainLines plainLines(const Model& model, double basePt, AnnotFontResolver& fonts) {
    PlainLines out;
    const std::vector<std::string> paragraphs = splitLines(model.text);
    if (model.noWrap) {
        for (size_t i = 0; i < paragraphs.size(); ++i) {
            out.lines.push_back(paragraphs[i]);
            out.paraOf.push_back(int64_t(i));
        }
        return out;
    }
    double wrap = model.autoWidth
                      ? std::max(naturalWidth(model, model.sizePt > 0 ? model.sizePt : 16.0, fonts), MIN_W)
                      : std::max(model.w, MIN_W);
    if (!(wrap >= 12)) wrap = 12;
    const double px = basePt * PT_TO_PX;
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        const size_t before = out.lines.size();
        breakParagraph(model, paragraphs[i], wrap, px, fonts, out.lines);
        if (out.lines.size() == before) out.lines.emplace_back();
        out.paraOf.resize(out.lines.size(), int64_t(i));
    }
    if (out.lines.empty()) {
        out.lines.emplace_back();
        out.paraOf = {0};
    }
    return out;
}

namespace {

// A piece of one run's text: a word or a stretch of white space. It points into the parsed runs,
// which outlive the breaking of their paragraph; the styled run is built only when a line is done.
struct Token {
    const StyledRun* style = nullptr;
    std::string_view text;
    bool whitespace = false;
    double width = 0;
};

bool sameStyle(const StyledRun& a, const StyledRun& b) {
    return &a == &b || (a.color == b.color && a.bold == b.bold && a.italic == b.italic && a.underline == b.underline &&
                        a.sizePt == b.sizePt && a.script == b.script);
}

Line mergeTokens(std::vector<Token>& tokens) {
    while (!tokens.empty() && tokens.back().whitespace) tokens.pop_back();
    Line line;
    line.reserve(tokens.size());  // at most one run a token: never moved while it grows
    const StyledRun* lastStyle = nullptr;
    for (const Token& token : tokens) {
        if (lastStyle && sameStyle(*lastStyle, *token.style)) {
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

std::vector<Token> tokensOf(const Line& paragraph) {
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
                size_t next = pos;
                if (whiteAt(next) != white) break;
                pos = next;
            }
            tokens.push_back(Token{&run, text.substr(start, pos - start), white, 0});
        }
    }
    return tokens;
}

}  // namespace

std::optional<StyledLines> styledLines(const Model& model, AnnotFontResolver& fonts) {
    if (!model.html || model.html->empty() || !looksLikeMarkup(*model.html)) return std::nullopt;
    std::optional<StyledLines> parsed = parseMarkup(model, *model.html);
    if (!parsed) return std::nullopt;
    if (model.noWrap || model.autoWidth) {
        for (size_t i = 0; i < parsed->paraOf.size(); ++i) parsed->paraOf[i] = int64_t(i);
        return parsed;
    }
    double wrap = std::max(model.w, 12.0);
    if (std::isnan(wrap)) wrap = 12;

    StyledLines out;
    for (size_t p = 0; p < parsed->lines.size(); ++p) {
        std::vector<Token> tokens = tokensOf(parsed->lines[p]);
        const size_t before = out.lines.size();
        std::vector<Token> current;
        double x = 0;
        auto finish = [&] {
            Line line = mergeTokens(current);
            out.lines.push_back(std::move(line));
            out.paraOf.push_back(int64_t(p));
        };
        for (Token& token : tokens) {
            token.width = measureText(model, token.text, runSizePx(*token.style), token.style->bold, token.style->italic, fonts);
            if (token.whitespace) {
                if (current.empty()) continue;
                x += token.width;
                if (x > wrap) {
                    finish();
                    x = 0;
                } else {
                    current.push_back(std::move(token));
                }
                continue;
            }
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

}  // namespace kestrilo::TextLayout
