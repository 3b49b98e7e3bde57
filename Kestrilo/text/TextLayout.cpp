#include "text/TextLayout.h"

#include "foundation/Unicode.h"
#include "text/AnnotFontResolver.h"
#include "text/TextLayoutDetail.h"
#include "workspace_model/Annotation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrilo::TextLayout {

int64_t clampGlyphRenderPx(int64_t px) { return std::clamp<int64_t>(px, 4, 256); }

int64_t familyOf(const Model& model) {
    if (model.mono) return 2;
    return model.serif ? AnnotFontResolver::kSerifFamily : 0;
}

bool monoFontName(std::string_view name) {
    if (const size_t plus = name.find('+'); plus == 6) name.remove_prefix(7);
    const std::string lower = Unicode::lowercased(name);
    for (std::string_view part : {"mono", "courier", "typewriter", "consol", "menlo", "monaco", "inconsolata", "fixedsys"})
        if (lower.find(part) != std::string::npos) return true;
    return lower.starts_with("cmtt") || lower.starts_with("sftt");
}

int64_t familyOf(const Model& model, AnnotFontResolver& fonts) {
    const int64_t generic = familyOf(model);
    // The mono flag wins over a name that disagrees with it (a text made mono, or made proportional).
    if (!model.fontName || model.mono != monoFontName(*model.fontName)) return generic;
    return fonts.familyForName(*model.fontName, generic);
}

bool serifFontName(std::string_view name) {
    // A subset's tag ("ABCDEF+") names nothing.
    if (const size_t plus = name.find('+'); plus == 6) name.remove_prefix(7);
    const std::string lower = Unicode::lowercased(name);
    const auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
    const auto starts = [&](std::string_view part) { return lower.starts_with(part); };
    if (has("sans") || has("mono") || has("courier") || has("typewriter") || has("gothic") || has("grotesk") ||
        starts("cmss") || starts("cmtt") || starts("sfss") || starts("sftt")) {
        return false;
    }
    static constexpr std::string_view kSerifWords[] = {
        "serif", "times", "roman", "georgia", "cambria", "garamond", "palatino", "palladio", "antiqua", "bookman",
        "century", "schoolbook", "baskerville", "caslon", "didot", "bodoni", "minion", "charter", "constantia",
        "perpetua", "tinos", "libertin", "utopia", "termes", "pagella", "schola", "bonum", "stix", "mincho",
        "p052", "c059", "nimbusrom", "cochin", "hoefler", "lucida bright", "sabon", "plantin", "joanna", "rockwell"};
    for (std::string_view word : kSerifWords)
        if (has(word)) return true;
    // TeX's Computer Modern and Latin Modern text faces by their file names: roman, bold, italic,
    // slanted, caps (cmr10, cmbx12, cmti10, lmr10, ec-lmr10, sfrm1000).
    for (std::string_view prefix : {"cmr", "cmbx", "cmti", "cmsl", "cmcsc", "cmb", "lmr", "lmb", "ec-lm", "sfrm", "sfbx",
                                    "sfti", "sfsl", "ecrm", "ecbx", "ecti"})
        if (starts(prefix)) return true;
    return false;
}

std::vector<std::string> splitLines(std::string_view text) {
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

LineSpacingSetting lineSpacingSetting(const Model& model, std::optional<int64_t> paraIndex) {
    if (paraIndex && model.paraLineSpacing) {
        auto it = model.paraLineSpacing->find(*paraIndex);
        if (it != model.paraLineSpacing->end() && !it->second.mode.empty()) return {it->second.mode, it->second.value};
    }
    if (model.lineSpacingMode == "pt") {
        if (model.lineSpacingPt && *model.lineSpacingPt > 0) return {"pt", std::max(*model.lineSpacingPt, 1.0)};
        return {"pt", std::max(model.sizePt > 0 ? model.sizePt * 1.2 : 19.2, 1.0)};
    }
    if (model.lineSpacing && *model.lineSpacing > 0) return {"mult", *model.lineSpacing};
    return {"mult", 1};
}

int64_t visualLineIndex(int64_t charOffset, const std::vector<int64_t>& lineCharCounts,
                        const std::vector<int64_t>& paraOf) {
    const size_t n = lineCharCounts.size();
    if (n <= 1 || charOffset < 0) return 0;
    int64_t sum = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
        int64_t separators = 1;
        if (i + 1 < paraOf.size()) separators = std::max<int64_t>(paraOf[i + 1] - paraOf[i], 1);
        sum += lineCharCounts[i] + separators;
        if (sum > charOffset) return int64_t(i);
    }
    return int64_t(n - 1);
}

namespace {

struct LineMetrics {
    double topInset = 0;
    double contentHeight = 0;
    double ascent = 0;
    std::vector<double> lineTops;
};

LineMetrics lineMetrics(const Model& model, double basePt, size_t lineCount, const std::vector<int64_t>& paraOf,
                        AnnotFontResolver& fonts) {
    const double px = basePt * PT_TO_PX;
    std::optional<AscentDescent> ad;
    if (model.embeddedFontId) ad = fonts.ascentDescentEmbedded(*model.embeddedFontId, px);
    if (!ad) ad = fonts.ascentDescent(familyOf(model, fonts), model.bold, model.italic, px);
    const double ascent = ad->ascent > 0 ? ad->ascent : 0.78 * px;
    const double descent = ad->descent > 0 ? ad->descent : 0.22 * px;
    const double lineHeight = std::max(ascent + descent, 2.0);
    const double lineUnit = std::max(0.82 * px, lineHeight);

    LineMetrics m;
    m.ascent = ascent;
    m.lineTops.push_back(0);
    auto paraAt = [&](size_t i) { return i < paraOf.size() ? paraOf[i] : int64_t(i); };
    auto gapEntry = [](const std::optional<std::map<int64_t, double>>& map, int64_t para) {
        if (!map) return 0.0;
        auto it = map->find(para);
        return it == map->end() ? 0.0 : it->second;
    };
    for (size_t i = 0; i + 1 < lineCount; ++i) {
        const int64_t upper = paraAt(i), lower = paraAt(i + 1);
        const LineSpacingSetting spacing = lineSpacingSetting(model, lower);
        double advance = spacing.mode == "pt" ? std::max(spacing.value * PT_TO_PX, 2.0) : lineUnit * spacing.value;
        if (!(advance > 0) || !std::isfinite(advance)) advance = lineUnit;
        double gap = 0;
        if (upper != lower) gap = std::max(gapEntry(model.paraSpaceAfter, upper) + gapEntry(model.paraSpaceBefore, lower), 0.0);
        m.lineTops.push_back(m.lineTops.back() + advance + gap);
    }
    m.topInset = std::max((px - lineHeight) * 0.5, 0.0);
    m.contentHeight = lineHeight + m.lineTops.back();
    return m;
}

// Text set at the width its line had in another program's file (imported lines) keeps that width:
// the line's word spaces take up the difference, as a justified line's do, so the words stay near
// where they were drawn though our fonts space words otherwise. The extra width of one space: a
// space keeps at least half its own width and grows to at most four times it, so a line edited
// longer or shorter stays readable. What the spaces cannot take up (a line without spaces, as a
// row of leader dots; a face wider than the file's) goes to every character, at most 0.08 of
// the size each, so the glyphs stay where the file put them.
struct FittedSpaces {
    double extra = 0;     // added to each inner space
    int64_t spaces = 0;   // the line's inner spaces
    double tracking = 0;  // added after each character but the line's last
    int64_t gaps = 0;     // characters of the line from its first non-space but the last
};
std::optional<FittedSpaces> fittedSpaces(const Model& model, const TextLayoutDetail::StyledText& lines,
                                         const TextLayoutDetail::StyledText& styles, size_t line, double lineWidth,
                                         double W, const TextLayoutDetail::Measurer& measurer) {
    using namespace TextLayoutDetail;
    if (!model.fitWidth || !model.fitWidthExact || model.autoWidth || !model.noWrap) return std::nullopt;
    const size_t first = lines.lineStarts[line], end = lines.lineEnd(line);
    int64_t spaces = 0, pending = 0;  // inner spaces; spaces not yet followed by a word
    int64_t characters = 0, trailing = 0;  // characters from the first non-space; spaces at the end
    bool started = false;
    std::optional<double> narrowest, smallest;
    for (size_t s = first; s < end; ++s) {
        const std::string_view text = styles.textOf(lines.spans[s]);
        for (size_t pos = 0; pos < text.size();) {
            const char32_t c = Unicode::nextScalar(text, pos);
            if (c != U' ') {
                started = true;
                spaces += pending;
                pending = 0;
                trailing = 0;
                if (!Unicode::isMark(c)) ++characters;
            } else if (started) {
                ++pending;
                ++trailing;
                ++characters;
            }
        }
        const RunStyle& style = styles.styles[lines.spans[s].style];
        smallest = std::min(smallest.value_or(runPx(style)), runPx(style));
        if (text.find(' ') != std::string_view::npos) {
            const double own =
                measurer.measure(measurer.style(runPx(style), style.bold, style.italic, style.fontName), " ").width;
            narrowest = std::min(narrowest.value_or(own), own);
        }
    }
    FittedSpaces fitted;
    fitted.spaces = spaces;
    if (spaces > 0) {
        const double own = narrowest.value_or(0);
        fitted.extra = std::clamp((W - lineWidth) / double(spaces), -0.5 * own, 3 * own);
        if (!std::isfinite(fitted.extra)) fitted.extra = 0;
    }
    fitted.gaps = characters - trailing - 1;
    const double rest = W - lineWidth - fitted.extra * double(spaces);
    // Less than a quarter of a pixel over the line is no difference to place glyphs apart for.
    if (fitted.gaps > 0 && std::abs(rest) > 0.25 && smallest) {
        const double most = 0.08 * *smallest;
        fitted.tracking = std::clamp(rest / double(fitted.gaps), -most, most);
        if (!std::isfinite(fitted.tracking)) fitted.tracking = 0;
    }
    if (fitted.extra == 0 && fitted.tracking == 0) return std::nullopt;
    return fitted;
}

// A kerned run as runs of their own, one from each pair that kerning moves, so whatever draws
// runs scalar by scalar from their starts draws the kerned glyphs where the layout measured them.
template <class Emit>
void emitKerned(std::string_view text, double x, const TextLayoutDetail::Measurer::Style& style,
                const TextLayoutDetail::Measurer& measurer, const Emit& emit) {
    bool ill = false;
    size_t pieceStart = 0;
    double pieceX = x;
    char32_t previous = 0;
    for (size_t pos = 0; pos < text.size();) {
        const size_t at = pos;
        const char32_t c = TextLayoutDetail::readScalar(text, pos, ill);
        if (at > 0) {
            const double k = measurer.pair(style, previous, c);
            x += k;
            if (k != 0) {
                emit(text.substr(pieceStart, at - pieceStart), pieceX);
                pieceStart = at;
                pieceX = x;
            }
        }
        x += measurer.advance(style, c);
        previous = c;
    }
    emit(text.substr(pieceStart), pieceX);
}

}  // namespace

std::optional<Result> layout(const Model& model) { return layout(model, AnnotFontResolver::shared()); }

namespace {

// Scratch of the layouts of one thread: a layout keeps the memory of the one before.
struct Scratch {
    TextLayoutDetail::StyledText read, lines;
    std::vector<std::optional<RGBA>> colors;
};

}  // namespace

std::optional<Result> layout(const Model& model, AnnotFontResolver& fonts) {
    double basePt = 0;
    return layoutAtBase(model, fonts, basePt);
}

Result layoutAtBase(const Model& model, AnnotFontResolver& fonts, double& basePt) {
    using namespace TextLayoutDetail;
    thread_local Scratch scratch;
    StyledText& read = scratch.read;
    StyledText& lines = scratch.lines;
    const Measurer measurer(model, fonts);
    double W;
    const StyledText* styles = &lines;  // the text and styles the lines' spans refer to
    if (model.html && !model.html->empty() && looksLikeMarkup(*model.html) && readMarkup(model, *model.html, read)) {
        breakRich(model, measurer, read, lines);
        styles = &read;
        basePt = 1;
        if (!lines.spans.empty()) {
            double largest = read.styles[lines.spans.front().style].sizePt;
            for (const Span& span : lines.spans) largest = std::max(largest, read.styles[span.style].sizePt);
            basePt = std::max(largest, 1.0);
        }
        if (model.autoWidth) {
            double widest = 0;
            for (size_t line = 0; line < lines.lineCount(); ++line) {
                double sum = 0;
                for (size_t s = lines.lineStarts[line]; s < lines.lineEnd(line); ++s) sum += lines.spans[s].width;
                widest = std::max(widest, sum);
            }
            W = std::max(std::ceil(widest), MIN_W);
        } else {
            W = std::max(model.w, MIN_W);
        }
    } else {
        basePt = std::max(model.sizePt > 0 ? model.sizePt : 16.0, 1.0);
        W = model.autoWidth ? std::max(plainNaturalWidth(model, basePt, measurer), MIN_W) : std::max(model.w, MIN_W);
        breakPlain(model, basePt, measurer, lines);
        lines.styles.assign(1, RunStyle{model.color, model.bold, model.italic, model.underline, basePt, model.script});
        // Each line is one run, measured at the run size (a script shrinks it).
        const Measurer::Style style = measurer.style(runPx(lines.styles[0]), model.bold, model.italic);
        for (Span& span : lines.spans) {
            const Measurer::Measured m = measurer.measure(style, lines.textOf(span));
            span.width = m.width;
            lines.charCounts.push_back(charCount(lines.textOf(span), m.scalars, m.alone, m.illFormed));
        }
    }
    if (!(W >= MIN_W)) W = MIN_W;  // a width that is not a number

    Result result;
    result.runsLocal.reserve(lines.spans.size());
    result.lineCharCounts = lines.charCounts;
    LineMetrics metrics = lineMetrics(model, basePt, lines.lineCount(), lines.paraOf, fonts);
    const double alpha = std::clamp(model.opacity, 0.0, 1.0);
    const int64_t fam = familyOf(model, fonts);

    // Runs of a box share a few styles: each style's colour text is read once per layout.
    std::vector<std::optional<RGBA>>& colors = scratch.colors;
    colors.assign(styles->styles.size(), std::nullopt);
    const bool modelCenter = std::string_view(model.align) == "center";
    const bool modelRight = std::string_view(model.align) == "right";
    for (size_t i = 0; i < lines.lineCount(); ++i) {
        const size_t first = lines.lineStarts[i], end = lines.lineEnd(i);
        double lineWidth = 0;
        for (size_t s = first; s < end; ++s) lineWidth += lines.spans[s].width;
        // A paragraph of markup may set its own alignment.
        LineAlign own = LineAlign::Model;
        if (styles == &read && i < lines.paraOf.size() && size_t(lines.paraOf[i]) < read.aligns.size())
            own = LineAlign(read.aligns[size_t(lines.paraOf[i])]);
        const bool center = own == LineAlign::Model ? modelCenter : own == LineAlign::Center;
        const bool right = own == LineAlign::Model ? modelRight : own == LineAlign::Right;
        const std::optional<FittedSpaces> fitted = fittedSpaces(model, lines, *styles, i, lineWidth, W, measurer);
        if (fitted) lineWidth += fitted->extra * double(fitted->spaces) + fitted->tracking * double(fitted->gaps);
        double x = 0;
        if (center) x = (W - lineWidth) * 0.5;
        else if (right) x = W - lineWidth;
        const double baseline = metrics.topInset + metrics.ascent + metrics.lineTops[i];
        bool started = false;  // past the line's leading spaces, which are not widened
        for (size_t s = first; s < end; ++s) {
            const Span& span = lines.spans[s];
            const RunStyle& style = styles->styles[span.style];
            const double px = runPx(style);
            double shift = 0;
            if (style.script && *style.script == "sup") shift = -0.28 * px;
            else if (style.script && *style.script == "sub") shift = 0.22 * px;
            if (span.end <= span.begin) {
                x += span.width;
                continue;
            }
            std::optional<RGBA>& color = colors[span.style];
            if (!color) color = cssColor(style.color.empty() ? model.color : style.color, alpha);
            const std::string_view text = styles->textOf(span);
            const int64_t runFam = style.fontName ? measurer.style(px, style.bold, style.italic, style.fontName).family : fam;
            const auto emit = [&](std::string_view piece, double at) {
                result.runsLocal.push_back(Run{std::string(piece), at, baseline + shift, px, runFam, style.bold,
                                               style.italic, style.underline, *color, model.embeddedFontId});
            };
            if (!fitted) {
                if (model.kern) emitKerned(text, x, measurer.style(px, style.bold, style.italic, style.fontName), measurer, emit);
                else emit(text, x);
                x += span.width;
                continue;
            }
            // A fitted line: each word with the spaces after it a run of its own, moved on by the
            // widened spaces before it (spaces at the line's end widen nothing that follows); with
            // tracking, each character (and the marks on it) a run of its own.
            const Measurer::Style measured = measurer.style(px, style.bold, style.italic, style.fontName);
            size_t pieceStart = 0;
            int64_t widened = 0, tracked = 0;
            const auto flush = [&](size_t pieceEnd) {
                const std::string_view piece = text.substr(pieceStart, pieceEnd - pieceStart);
                emit(piece, x);
                x += measurer.measure(measured, piece).width + double(widened) * fitted->extra +
                     double(tracked) * fitted->tracking;
                pieceStart = pieceEnd;
                widened = 0;
                tracked = 0;
            };
            for (size_t k = 0; k < text.size();) {
                const size_t at = k;
                const char32_t c = Unicode::nextScalar(text, k);
                if (Unicode::isMark(c)) continue;
                // The tracking after the character before: in this piece, or in the run before.
                if (started) {
                    if (at > pieceStart) ++tracked;
                    else x += fitted->tracking;
                }
                if (c == U' ') {
                    widened += started ? 1 : 0;
                    continue;
                }
                const bool apart = fitted->tracking != 0 ? at > pieceStart : at > pieceStart && text[at - 1] == ' ';
                if (apart) flush(at);
                started = true;
            }
            flush(text.size());
        }
    }
    result.paraOf = lines.paraOf;  // before the scratch is trimmed, which drops long lists
    read.trim();
    lines.trim();
    if (colors.capacity() > 4096) std::vector<std::optional<RGBA>>().swap(colors);

    if (model.fillColor && *model.fillColor != "" && *model.fillColor != "none" && *model.fillColor != "transparent") {
        result.boxFill = cssColor(*model.fillColor, alpha);
    }
    if (model.gloss) {
        const double width = model.gloss->sizePt ? *model.gloss->sizePt * PT_TO_PX : 4.0;
        if (width > 0) {
            const double feather = model.gloss->opacity ? std::clamp(*model.gloss->opacity / 100, 0.0, 1.0) : 1.0;
            result.gloss = Gloss{cssColor(model.gloss->color.empty() ? "#fff" : model.gloss->color, alpha), width, feather};
        }
    }
    result.w = W;
    result.bh = metrics.topInset + metrics.contentHeight;
    result.topInset = metrics.topInset;
    result.ascent = metrics.ascent;
    result.lineTops = std::move(metrics.lineTops);
    return result;
}

std::optional<std::pair<double, double>> normalizedOrigin(const Annotation& annotation, const Model& model) {
    return normalizedOrigin(annotation, model, AnnotFontResolver::shared());
}

std::optional<std::pair<double, double>> normalizedOrigin(const Annotation& annotation, const Model& model,
                                                          AnnotFontResolver& fonts) {
    if (annotation.type != "text" || !annotation.spacing().baselineX || !annotation.spacing().baselineY) return std::nullopt;
    double basePt = 0;
    const Result laid = layoutAtBase(model, fonts, basePt);
    const double theta = annotation.rotation.value_or(0) * std::numbers::pi / 180;
    const double h = laid.topInset + laid.ascent;
    const AnnotationTextSpacing& placed = annotation.spacing();
    double x = *placed.baselineX + h * std::sin(theta);
    double y = *placed.baselineY - h * std::cos(theta);
    if (placed._pdfW && annotation.text.value_or("").find('\n') == std::string::npos) {
        const double d = (*placed._pdfW - naturalWidth(model, basePt, fonts)) * 0.5;
        if (std::isfinite(d)) {
            x += std::cos(theta) * d;
            y += std::sin(theta) * d;
        }
    }
    return std::pair{x, y};
}

}  // namespace kestrilo::TextLayout
