// The HTML-like markup of text boxes: a tolerant reader that never rejects input.
#include "foundation/NumberText.h"
#include "foundation/Unicode.h"
#include "text/TextLayout.h"
#include "text/TextLayoutDetail.h"
#include "text/UnderlineStyle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace kestrilo::TextLayout {
namespace {

bool isAsciiSpace(char32_t c) { return Unicode::isWhitespaceOrNewline(c); }

std::optional<uint32_t> parseUnsigned(std::string_view digits, int base) {
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        value = value * uint64_t(base) + uint64_t(d);
        if (value > 0xffffffffu) return std::nullopt;
    }
    return uint32_t(value);
}

// Ends that are printable ASCII are no white space: most tags and values need no scalar reading.
std::string_view trimSpaces(std::string_view s) {
    const auto printable = [](char c) { return uint8_t(c) > 0x20 && uint8_t(c) < 0x7F; };
    if (s.empty() || (printable(s.front()) && printable(s.back()))) return s;
    return Unicode::trimWhitespacesAndNewlines(s);
}

// The first `c` at or after `from`: texts and tags between two brackets are mostly short, so the
// first bytes are looked at in place before the library's search takes over.
size_t findByte(std::string_view s, char c, size_t from) {
    const size_t near = std::min(s.size(), from + 24);
    for (size_t i = from; i < near; ++i) {
        if (s[i] == c) return i;
    }
    return near < s.size() ? s.find(c, near) : std::string_view::npos;
}

// Reads markup as tokenize describes it, handing each token on without building it: text(raw text),
// open(lower-cased name, the text after the name), close(lower-cased name).
template <class Text, class Open, class Close>
void scanMarkup(std::string_view markup, const Text& text, const Open& open, const Close& close) {
    std::string large;  // a tag name too long for the buffer below, or not ASCII
    size_t i = 0;
    while (i < markup.size()) {
        if (markup[i] != '<') {
            const size_t lt = findByte(markup, '<', i);
            const size_t end = lt == std::string_view::npos ? markup.size() : lt;
            text(markup.substr(i, end - i));
            i = end;
            continue;
        }
        // The common forms "<name>" and "</name>" of a lower-case name need no trimming or folding.
        size_t j = i + 1;
        const bool shortClosing = j < markup.size() && markup[j] == '/';
        if (shortClosing) ++j;
        const size_t nameStart = j;
        while (j < markup.size() && markup[j] >= 'a' && markup[j] <= 'z') ++j;
        if (j > nameStart && j < markup.size() && markup[j] == '>') {
            const std::string_view name = markup.substr(nameStart, j - nameStart);
            i = j + 1;
            if (shortClosing) close(name);
            else open(name, std::string_view());
            continue;
        }
        const size_t gt = findByte(markup, '>', i + 1);
        if (gt == std::string_view::npos) {
            text(markup.substr(i));
            break;
        }
        std::string_view content = trimSpaces(markup.substr(i + 1, gt - i - 1));
        i = gt + 1;
        if (content.empty() || content[0] == '!') continue;
        const bool closing = content[0] == '/';
        if (closing) content.remove_prefix(1);
        if (!content.empty() && content.back() == '/') content.remove_suffix(1);
        content = trimSpaces(content);
        size_t nameEnd = 0;
        bool ascii = true;
        while (nameEnd < content.size()) {
            const uint8_t b = uint8_t(content[nameEnd]);
            if (b < 0x80) {  // a scalar of its own
                if (b == ' ' || (b >= '\t' && b <= '\r')) break;
                ++nameEnd;
                continue;
            }
            ascii = false;
            size_t next = nameEnd;
            if (isAsciiSpace(Unicode::nextScalar(content, next))) break;
            nameEnd = next;
        }
        const std::string_view raw = content.substr(0, nameEnd);
        char small[16];
        std::string_view name;
        if (ascii) {  // as lowercased does
            char* lower = small;
            if (raw.size() > sizeof small) lower = large.assign(raw).data();
            for (size_t k = 0; k < raw.size(); ++k) lower[k] = raw[k] >= 'A' && raw[k] <= 'Z' ? char(raw[k] - 'A' + 'a') : raw[k];
            name = std::string_view(lower, raw.size());
        } else {
            large = Unicode::lowercased(raw);
            name = large;
        }
        if (name.empty()) continue;
        if (closing) close(name);
        else open(name, content.substr(nameEnd));
    }
}

RunStyle baseStyle(const Model& model) {
    RunStyle style;
    style.color = model.color.empty() ? "#000" : model.color;
    style.bold = model.bold;
    style.italic = model.italic;
    style.underline = model.underline;
    style.script = model.script;
    style.sizePt = std::max(model.sizePt > 0 ? model.sizePt : 12.0, 1.0);
    return style;
}

}  // namespace
}  // namespace kestrilo::TextLayout

namespace kestrilo::TextLayoutDetail {

bool hasLineBreakOtherThanLF(std::string_view text) {
    // The breaks by their bytes: VT, FF, CR, and the lead bytes of U+0085, U+2028 and U+2029, which
    // only ever start a scalar.
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t b = uint8_t(text[i]);
        if (b == 0x0B || b == 0x0C || b == 0x0D) return true;
        if (b == 0xC2 && i + 1 < text.size() && uint8_t(text[i + 1]) == 0x85) return true;
        if (b == 0xE2 && i + 2 < text.size() && uint8_t(text[i + 1]) == 0x80 && (uint8_t(text[i + 2]) & 0xFE) == 0xA8) {
            return true;
        }
    }
    return false;
}

}  // namespace kestrilo::TextLayoutDetail

namespace kestrilo::TextLayout {

bool looksLikeMarkup(std::string_view text) {
    // Lower-casing maps each scalar on its own and "<" only comes from "<", so an opening can only
    // start at a "<" and is decided by the eight scalars after it (the longest opening and one
    // more). Their ASCII part is lower-cased here; the platform is asked only when an opening runs
    // into a non-ASCII scalar.
    constexpr size_t kWindow = 8;
    struct Window {
        size_t at = 0, end = 0;  // '<' and the end of its eight scalars
        std::string ascii;       // "<" and the ASCII scalars before the first other one, lower-cased
        bool complete = false;   // no other scalar within the window: ascii is the whole window
    };
    Window w;
    size_t searchFrom = 0;
    auto nextWindow = [&] {  // the window of the next "<", or false at the end of the text
        const size_t at = text.find('<', searchFrom);
        if (at == std::string_view::npos) return false;
        searchFrom = at + 1;
        w.at = at;
        w.end = at + 1;
        w.ascii = "<";
        w.complete = true;
        for (size_t n = 0; n < kWindow && w.end < text.size(); ++n) {
            const unsigned char c = uint8_t(text[w.end]);
            if (c >= 0x80) w.complete = false;
            if (w.complete) w.ascii += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            Unicode::nextScalar(text, w.end);
        }
        return true;
    };
    // 1: the opening and a letter or digit after it, 0: the opening and something else or the end,
    // -1: not this opening.
    auto test = [&](const Window& w, std::string_view opening) {
        std::string full;
        std::string_view lower = w.ascii;
        const size_t common = std::min(opening.size(), lower.size());
        if (lower.substr(0, common) != opening.substr(0, common)) return -1;  // differs in the ASCII part
        if (!w.complete && opening.size() >= lower.size()) {
            full = Unicode::lowercased(text.substr(w.at, w.end - w.at));
            lower = full;
        }
        if (!lower.starts_with(opening)) return -1;
        size_t next = opening.size();
        if (next == lower.size()) return 0;  // the window ends only at the end of the text
        return Unicode::isLetterOrNumber(Unicode::nextScalar(lower, next)) ? 1 : 0;
    };
    // Only the first occurrence of each opening is looked at; the text is markup as soon as one of
    // them is, so the openings are looked for at each "<" in turn and the first good one decides.
    constexpr std::string_view kOpenings[] = {"<b", "<strong", "<i", "<em", "<sup", "<sub", "<span", "<font", "<br",
                                              "<div", "<p", "<u"};
    bool seen[std::size(kOpenings)] = {};
    size_t open = std::size(kOpenings);
    while (open > 0 && nextWindow()) {
        for (size_t k = 0; k < std::size(kOpenings); ++k) {
            if (seen[k]) continue;
            const int r = test(w, kOpenings[k]);
            if (r < 0) continue;
            if (r == 0) return true;
            seen[k] = true;
            --open;
        }
    }
    return false;
}

std::string normalizeLineBreaks(std::string_view text) {
    if (!TextLayoutDetail::hasLineBreakOtherThanLF(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = pos;
        const char32_t c = Unicode::nextScalar(text, pos);
        if (c == 0x0D && pos < text.size() && text[pos] == '\n') {
            ++pos;
            out += '\n';
        } else if (c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029) {
            out += '\n';
        } else {
            out.append(text.substr(start, pos - start));
        }
    }
    return out;
}

// One left-to-right pass, as HTML decodes: what one reference produces is never read again, so
// "&amp;lt;" gives "&lt;" and "&#38;#65;" gives "&#65;". A malformed numeric reference stops numeric
// decoding for the rest of the text; named entities go on.
std::string decodeEntities(std::string_view text) {
    if (text.find('&') == std::string_view::npos) return std::string(text);
    static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}, {"&nbsp;", "\u00A0"},
        {"&amp;", "&"}};
    std::string out;
    out.reserve(text.size());
    bool numeric = true;
    size_t i = 0;
    while (i < text.size()) {
        const size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) break;
        out.append(text.substr(i, amp - i));
        const std::string_view rest = text.substr(amp);
        bool done = false;
        for (const auto& [entity, ch] : kNamed) {
            if (rest.starts_with(entity)) {
                out.append(ch);
                i = amp + entity.size();
                done = true;
                break;
            }
        }
        if (done) continue;
        if (numeric && rest.starts_with("&#")) {
            const size_t semi = rest.find(';', 2);
            std::optional<uint32_t> value;
            if (semi != std::string_view::npos) {
                const std::string_view body = rest.substr(2, semi - 2);
                if (!body.empty() && (body[0] == 'x' || body[0] == 'X')) value = parseUnsigned(body.substr(1), 16);
                else if (!body.empty()) value = parseUnsigned(body, 10);
            }
            if (value && *value <= 0x10FFFF && !(*value >= 0xD800 && *value <= 0xDFFF)) {
                Unicode::appendUtf8(out, char32_t(*value));
                i = amp + semi + 1;
                continue;
            }
            numeric = false;
        }
        out += '&';
        i = amp + 1;
    }
    if (i < text.size()) out.append(text.substr(i));
    return out;
}

std::map<std::string, std::string> parseAttributes(std::string_view text) {
    std::map<std::string, std::string> attrs;
    size_t i = 0;
    auto peek = [&](size_t at) {
        size_t p = at;
        return p < text.size() ? Unicode::nextScalar(text, p) : char32_t(0);
    };
    auto advance = [&](size_t at) {
        size_t p = at;
        Unicode::nextScalar(text, p);
        return p;
    };
    auto skipSpace = [&] {
        while (i < text.size() && isAsciiSpace(peek(i))) i = advance(i);
    };
    while (i < text.size()) {
        skipSpace();
        if (i >= text.size()) break;
        const size_t nameStart = i;
        while (i < text.size() && text[i] != '=' && !isAsciiSpace(peek(i))) i = advance(i);
        const std::string name = Unicode::lowercased(text.substr(nameStart, i - nameStart));
        skipSpace();
        std::string value;
        if (i < text.size() && text[i] == '=') {
            ++i;
            skipSpace();
            if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
                const char quote = text[i++];
                const size_t end = text.find(quote, i);
                value = std::string(text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
                i = end == std::string_view::npos ? text.size() : end + 1;
            } else {
                const size_t valueStart = i;
                while (i < text.size() && !isAsciiSpace(peek(i))) i = advance(i);
                value = std::string(text.substr(valueStart, i - valueStart));
            }
        } else if (i == nameStart) {
            i = advance(i);  // a stray character that is neither a name nor "=": step over it
        }
        if (!name.empty()) attrs[name] = decodeEntities(value);
    }
    return attrs;
}

std::vector<Tok> tokenize(std::string_view markup) {
    std::vector<Tok> tokens;
    tokens.reserve(2 * size_t(std::count(markup.begin(), markup.end(), '<')) + 1);  // a tag and a text each
    scanMarkup(
        markup, [&](std::string_view text) { tokens.push_back(Tok{Tok::Kind::Text, std::string(text), {}}); },
        [&](std::string_view name, std::string_view rest) {
            tokens.push_back(Tok{Tok::Kind::Open, std::string(name), parseAttributes(rest)});
        },
        [&](std::string_view name) { tokens.push_back(Tok{Tok::Kind::Close, std::string(name), {}}); });
    return tokens;
}

std::optional<double> cssLengthPt(std::string_view text, double emPt) {
    size_t i = 0;
    while (i < text.size()) {
        size_t next = i;
        if (!Unicode::isWhitespaceOrNewline(Unicode::nextScalar(text, next))) break;
        i = next;
    }
    const size_t start = i;
    while (i < text.size() && (text[i] == '-' || text[i] == '.' || (text[i] >= '0' && text[i] <= '9'))) ++i;
    const std::optional<double> number = NumberText::parseDouble(text.substr(start, i - start));
    if (!number) return std::nullopt;
    const std::string unit = Unicode::lowercased(trimSpaces(text.substr(i)));
    if (unit.starts_with("pt")) return *number;
    // Relative sizes follow the enclosing text, as CSS has them: a run written "1.4em" by an
    // importer is 1.4 times its paragraph's size, not 1.4 pixels.
    if (unit.starts_with("em")) return *number * emPt;
    if (unit.starts_with("%")) return *number / 100 * emPt;
    return *number * 0.75;
}

std::optional<std::string> decorationStyle(std::string_view text) {
    if (text.find("double") != std::string_view::npos) return std::string(UnderlineStyle::double_);
    if (text.find("dotted") != std::string_view::npos) return std::string(UnderlineStyle::dotted);
    if (text.find("dashed") != std::string_view::npos) return std::string(UnderlineStyle::dashed);
    return std::nullopt;
}

void applyTagAttributes(RunStyle& style, std::string_view tag, const std::map<std::string, std::string>& attrs) {
    if (auto it = attrs.find("style"); it != attrs.end()) {
        const double enclosingPt = style.sizePt;
        std::string_view rest = it->second;
        for (;;) {
            const size_t semi = rest.find(';');
            const std::string_view declaration = rest.substr(0, semi);
            const size_t colon = declaration.find(':');
            if (colon != std::string_view::npos) {
                const std::string property = Unicode::lowercased(trimSpaces(declaration.substr(0, colon)));
                const std::string_view value = trimSpaces(declaration.substr(colon + 1));
                const std::string lower = Unicode::lowercased(value);
                if (property == "color") {
                    if (!value.empty()) style.color = std::string(value);
                } else if (property == "font-weight") {
                    if (lower == "bold") {
                        style.bold = true;
                    } else if (lower == "normal") {
                        style.bold = false;
                    } else if (std::optional<int64_t> weight = NumberText::parseInt64(lower)) {
                        if (*weight >= 600) style.bold = true;
                        else if (*weight >= 1) style.bold = false;
                    }
                } else if (property == "font-style") {
                    style.italic = lower == "italic" || lower == "oblique";
                } else if (property == "font-family") {
                    // The first family named; the generic keywords name none of their own.
                    std::string_view first = value.substr(0, value.find(','));
                    first = trimSpaces(first);
                    if (first.size() >= 2 && (first.front() == '\'' || first.front() == '"') && first.back() == first.front())
                        first = first.substr(1, first.size() - 2);
                    if (!first.empty() && first.size() <= 200) style.fontName = std::string(first);
                } else if (property == "font-size") {
                    if (std::optional<double> size = cssLengthPt(value, enclosingPt); size && *size > 0) style.sizePt = *size;
                } else if (property == "text-decoration" || property == "text-decoration-line") {
                    if (lower.find("none") != std::string::npos) {
                        style.underline.reset();
                    } else if (lower.find("underline") != std::string::npos) {
                        style.underline = decorationStyle(lower).value_or(UnderlineStyle::single);
                    }
                } else if (property == "text-decoration-style") {
                    if (style.underline) style.underline = decorationStyle(lower).value_or(UnderlineStyle::single);
                }
            }
            if (semi == std::string_view::npos) break;
            rest.remove_prefix(semi + 1);
        }
    }
    if (auto it = attrs.find("data-us"); it != attrs.end()) style.underline = UnderlineStyle::normalized(it->second);
    if (tag == "font") {
        if (auto it = attrs.find("color"); it != attrs.end() && !it->second.empty()) style.color = it->second;
    }
}

namespace {

std::optional<StyledLines> parsedLines(const Model& model, std::string_view html, bool keepWrittenSizes) {
    TextLayoutDetail::StyledText read;
    if (!TextLayoutDetail::readMarkup(model, html, read, keepWrittenSizes)) return std::nullopt;
    StyledLines out;
    out.lines.resize(read.lineCount());
    for (size_t line = 0; line < read.lineCount(); ++line) {
        for (size_t s = read.lineStarts[line]; s < read.lineEnd(line); ++s) {
            const TextLayoutDetail::Span& span = read.spans[s];
            const RunStyle& style = read.styles[span.style];
            out.lines[line].push_back(StyledRun{std::string(read.textOf(span)), style.color, style.bold, style.italic,
                                                style.underline, style.sizePt, style.script, style.fontName});
        }
        out.paraOf.push_back(int64_t(line));
    }
    return out;
}

}  // namespace

std::optional<StyledLines> parseMarkup(const Model& model, std::string_view html) {
    return parsedLines(model, html, false);
}

std::optional<StyledLines> parseOutsideMarkup(const Model& model, std::string_view html) {
    return parsedLines(model, html, true);
}

std::optional<std::vector<FlatRun>> flatRuns(const Model& model) {
    if (!model.html || model.html->empty() || !looksLikeMarkup(*model.html)) return std::nullopt;
    const std::optional<StyledLines> parsed = parseMarkup(model, *model.html);
    if (!parsed) return std::nullopt;
    const RunStyle base = baseStyle(model);
    std::vector<FlatRun> runs;
    for (size_t p = 0; p < parsed->lines.size(); ++p) {
        if (p > 0) runs.push_back(FlatRun{"\n", base.color, base.bold, base.italic, base.underline, base.sizePt, std::nullopt});
        runs.insert(runs.end(), parsed->lines[p].begin(), parsed->lines[p].end());
    }
    return runs;
}

}  // namespace kestrilo::TextLayout

namespace kestrilo::TextLayoutDetail {

using namespace TextLayout;

namespace {

// The effect of a tag's name on the style it copies.
enum class TagEffect : uint8_t { None, Bold, Italic, Underline, Sup, Sub };
constexpr size_t kTagEffects = 6;

TagEffect effectOf(std::string_view tag) {
    if (tag == "b" || tag == "strong") return TagEffect::Bold;
    if (tag == "i" || tag == "em") return TagEffect::Italic;
    if (tag == "u" || tag == "ins") return TagEffect::Underline;
    if (tag == "sup") return TagEffect::Sup;
    if (tag == "sub") return TagEffect::Sub;
    return TagEffect::None;
}

void apply(TagEffect effect, RunStyle& style) {
    switch (effect) {
    case TagEffect::None: break;
    case TagEffect::Bold: style.bold = true; break;
    case TagEffect::Italic: style.italic = true; break;
    case TagEffect::Underline: style.underline = UnderlineStyle::single; break;
    case TagEffect::Sup: style.script = "sup"; break;
    case TagEffect::Sub: style.script = "sub"; break;
    }
}

// A tag with attributes over a style, remembered: markup repeats the same few tags, and the same
// tag over the same style gives the same style.
struct Derivation {
    uint32_t parent = 0;
    std::string tag;
    std::string_view attributes;  // into the markup
    uint32_t child = 0;
};

// Bytes after which a text needs more than copying: entities, line breaks and the lead bytes of
// U+0085, U+2028 and U+2029.
constexpr std::array<bool, 256> kSpecialTextBytes = [] {
    std::array<bool, 256> special{};
    for (uint8_t b : {uint8_t('&'), uint8_t('\n'), uint8_t('\r'), uint8_t(0x0B), uint8_t(0x0C), uint8_t(0xC2), uint8_t(0xE2)}) {
        special[b] = true;
    }
    return special;
}();

// A block's text-align, or the enclosing block's when it sets none (or one not drawn here).
LineAlign blockAlign(std::string_view attributes, LineAlign enclosing) {
    const auto attrs = parseAttributes(attributes);
    const auto style = attrs.find("style");
    if (style == attrs.end()) return enclosing;
    LineAlign align = enclosing;
    std::string_view rest = style->second;
    for (;;) {
        const size_t semi = rest.find(';');
        const std::string_view declaration = rest.substr(0, semi);
        const size_t colon = declaration.find(':');
        if (colon != std::string_view::npos &&
            Unicode::lowercased(trimSpaces(declaration.substr(0, colon))) == "text-align") {
            const std::string value = Unicode::lowercased(trimSpaces(declaration.substr(colon + 1)));
            if (value == "left" || value == "start" || value == "justify") align = LineAlign::Left;
            else if (value == "center") align = LineAlign::Center;
            else if (value == "right" || value == "end") align = LineAlign::Right;
        }
        if (semi == std::string_view::npos) break;
        rest.remove_prefix(semi + 1);
    }
    return align;
}

// Styles interned while there are few: equal styles then have equal indices.
constexpr size_t kInternedStyles = 64;

}  // namespace

bool readMarkup(const Model& model, std::string_view html, StyledText& out, bool keepWrittenSizes) {
    out.clear();
    out.styles.push_back(baseStyle(model));
    out.interned = true;
    out.lineStarts.push_back(0);
    out.text.reserve(html.size());  // decoding never lengthens a text
    // Scratch of the thread, named once here: the lambdas below would reach it through the
    // thread-local wrapper on every use.
    thread_local std::vector<uint32_t> stackOfThread;
    thread_local std::vector<std::array<uint32_t, kTagEffects>> derivedOfThread;
    thread_local std::vector<Derivation> rememberedOfThread;
    std::vector<uint32_t>& stack = stackOfThread;
    std::vector<std::array<uint32_t, kTagEffects>>& derived = derivedOfThread;  // by style and effect
    std::vector<Derivation>& remembered = rememberedOfThread;
    constexpr uint32_t kUnknown = UINT32_MAX;
    constexpr size_t kRemembered = 16;
    stack.assign(1, 0);  // the base entry is never removed
    derived.assign(1, {kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown});
    remembered.clear();
    size_t replace = 0;
    std::string decoded, normalized;

    // The alignment of the innermost open div or p; a line takes the one its first text is in.
    thread_local std::vector<LineAlign> blockAlignsOfThread;
    std::vector<LineAlign>& blockAligns = blockAlignsOfThread;
    blockAligns.assign(1, LineAlign::Model);
    out.aligns.push_back(uint8_t(LineAlign::Model));
    auto newLine = [&] {
        out.lineStarts.push_back(out.spans.size());
        out.aligns.push_back(uint8_t(LineAlign::Model));
    };
    auto append = [&](std::string_view piece) {
        if (piece.empty()) return;
        if (out.spans.size() == out.lineStarts.back()) out.aligns.back() = uint8_t(blockAligns.back());
        out.spans.push_back(Span{out.text.size(), out.text.size() + piece.size(), stack.back(), 0});
        out.text += piece;
    };
    const auto onText = [&](std::string_view raw) {
        bool special = false;
        for (char c : raw) special = special || kSpecialTextBytes[uint8_t(c)];
        if (!special) {
            append(raw);
            return;
        }
        std::string_view text = raw;
        if (text.find('&') != std::string_view::npos) {
            decoded = decodeEntities(text);
            text = decoded;
        }
        if (hasLineBreakOtherThanLF(text)) {
            normalized = normalizeLineBreaks(text);
            text = normalized;
        }
        for (size_t start = 0;;) {
            const size_t lf = text.find('\n', start);
            append(text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start));
            if (lf == std::string_view::npos) break;
            newLine();
            start = lf + 1;
        }
    };
    auto intern = [&](RunStyle&& style) {
        if (out.styles.size() <= kInternedStyles) {
            for (size_t i = 0; i < out.styles.size(); ++i) {
                if (out.styles[i] == style) return uint32_t(i);
            }
        } else {
            out.interned = false;
        }
        out.styles.push_back(std::move(style));
        derived.push_back({kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown});
        return uint32_t(out.styles.size() - 1);
    };
    const auto derive = [&](uint32_t parent, std::string_view tag, std::string_view attributes) {
        const TagEffect effect = effectOf(tag);
        if (attributes.empty()) {
            if (effect == TagEffect::None) return parent;
            uint32_t& child = derived[parent][size_t(effect)];
            if (child == kUnknown) {
                RunStyle style = out.styles[parent];
                apply(effect, style);
                const uint32_t made = intern(std::move(style));
                derived[parent][size_t(effect)] = made;  // `child` may have moved with the table
            }
            return derived[parent][size_t(effect)];
        }
        for (const Derivation& d : remembered) {
            if (d.parent == parent && d.attributes == attributes && d.tag == tag) return d.child;
        }
        RunStyle style = out.styles[parent];
        apply(effect, style);
        applyTagAttributes(style, tag, parseAttributes(attributes));
        const uint32_t child = intern(std::move(style));
        Derivation d{parent, std::string(tag), attributes, child};
        if (remembered.size() < kRemembered) {
            remembered.push_back(std::move(d));
        } else {
            remembered[replace] = std::move(d);
            replace = (replace + 1) % kRemembered;
        }
        return child;
    };
    const auto onOpen = [&](std::string_view tag, std::string_view rest) {
        if (tag == "br") {
            newLine();
            return;
        }
        if (tag == "div" || tag == "p") {
            if (out.spans.size() > out.lineStarts.back()) newLine();
            blockAligns.push_back(trimSpaces(rest).empty() ? blockAligns.back() : blockAlign(rest, blockAligns.back()));
        }
        // A tag with nothing after its name has no attributes to apply.
        stack.push_back(derive(stack.back(), tag, trimSpaces(rest).empty() ? std::string_view() : rest));
    };
    const auto onClose = [&](std::string_view tag) {
        if ((tag == "div" || tag == "p") && blockAligns.size() > 1) blockAligns.pop_back();
        if (tag != "br" && stack.size() > 1) stack.pop_back();
    };
    scanMarkup(html, onText, onOpen, onClose);
    // An unusually large text gives back the scratch it grew.
    if (derived.capacity() > 4096) std::vector<std::array<uint32_t, kTagEffects>>().swap(derived);
    if (blockAligns.capacity() > 4096) std::vector<LineAlign>().swap(blockAligns);
    if (stack.capacity() > 4096) std::vector<uint32_t>().swap(stack);
    if (out.spans.empty()) return false;
    if (keepWrittenSizes) return true;
    // One uniform size in the markup gives way to the model's size; mixed sizes stay as written.
    const double base = out.styles[0].sizePt;
    const double firstSize = out.styles[out.spans.front().style].sizePt;
    bool uniform = true;
    for (const Span& span : out.spans) uniform = uniform && std::fabs(out.styles[span.style].sizePt - firstSize) <= 0.01;
    if (uniform && std::fabs(firstSize - base) >= 0.01) {
        for (RunStyle& style : out.styles) style.sizePt = base;
        if (out.interned) {  // styles that differed only in size are one now
            std::vector<uint32_t> same(out.styles.size());
            std::vector<RunStyle> kept;
            for (size_t i = 0; i < out.styles.size(); ++i) {
                same[i] = uint32_t(std::find(kept.begin(), kept.end(), out.styles[i]) - kept.begin());
                if (same[i] == kept.size()) kept.push_back(std::move(out.styles[i]));
            }
            out.styles = std::move(kept);
            for (Span& span : out.spans) span.style = same[span.style];
        }
    }
    return true;
}

}  // namespace kestrilo::TextLayoutDetail
