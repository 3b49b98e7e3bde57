#pragma once
// The rich-text model, the one line layout of the system and the pure operations around it.
// Everything here is a plain value or a pure function, safe from any thread; the only shared state
// reached is the font resolver, which locks itself.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrilo {

class AnnotFontResolver;
class TextMetricsProvider;
struct Annotation;

namespace TextLayout {

inline constexpr double PT_TO_PX = 4.0 / 3.0;
inline constexpr double PX_TO_PT = 0.75;
inline constexpr double MIN_W = 2.0;

struct GlossSpec {
    std::string color;               // empty: white
    std::optional<double> sizePt;    // glow width in points; absent: 4 pixels
    std::optional<double> opacity;   // percent; absent: 100
    bool operator==(const GlossSpec&) const = default;
};

struct ParaLineSpacing {
    std::string mode;
    double value = 0;
    bool operator==(const ParaLineSpacing&) const = default;
};

struct Model {
    std::string text;
    std::optional<std::string> html;
    double sizePt = 0;
    std::string color;
    bool bold = false;
    bool italic = false;
    bool mono = false;
    bool serif = false;  // set in a serif face (mono wins)
    std::optional<std::string> fontName;  // the family (or PostScript name) the text is set in
    std::optional<std::string> underline;
    std::optional<std::string> script;
    std::string align;
    bool autoWidth = false;
    double w = 0;
    bool noWrap = false;
    double opacity = 1;
    std::optional<std::string> fillColor;
    std::optional<std::string> lineSpacingMode;
    std::optional<double> lineSpacingPt;
    std::optional<double> lineSpacing;
    std::optional<std::map<int64_t, ParaLineSpacing>> paraLineSpacing;
    std::optional<std::map<int64_t, double>> paraSpaceBefore;
    std::optional<std::map<int64_t, double>> paraSpaceAfter;
    bool fitWidth = false;
    bool fitWidthExact = false;
    std::optional<GlossSpec> gloss;
    std::optional<std::string> embeddedFontId;
    bool kern = false;  // pairs kerned as the installed face kerns them (not in an embedded font)
    bool operator==(const Model&) const = default;
};

struct RGBA {
    float r = 0, g = 0, b = 0, a = 0;
    bool operator==(const RGBA&) const = default;
};

// A style run of rich text as stored and edited.
struct FlatRun {
    std::string text;
    std::string color;
    bool bold = false;
    bool italic = false;
    std::optional<std::string> underline;
    double sizePt = 0;
    std::optional<std::string> script;
    std::optional<std::string> fontName;  // a family of its own, as the markup names it
    bool operator==(const FlatRun&) const = default;
};

// The same fields: the form in which the markup reader and the line breaking pass runs around.
using StyledRun = FlatRun;

// A positioned run of a layout result; ly is the baseline, downwards from the box's top.
struct Run {
    std::string text;
    double lx = 0;
    double ly = 0;
    double px = 0;
    int64_t fam = 0;
    bool bold = false;
    bool italic = false;
    std::optional<std::string> underline;
    RGBA color;
    std::optional<std::string> embeddedFontId;
    bool operator==(const Run&) const = default;
};

struct Gloss {
    RGBA color;
    double w = 0;
    double feather = 0;
    bool operator==(const Gloss&) const = default;
};

struct Result {
    std::vector<Run> runsLocal;
    double w = 0;
    double bh = 0;
    double topInset = 0;
    double ascent = 0;
    std::vector<double> lineTops;
    std::optional<RGBA> boxFill;
    std::optional<Gloss> gloss;
    std::vector<int64_t> lineCharCounts;
    std::vector<int64_t> paraOf;
    bool operator==(const Result&) const = default;
};

struct UnderlineRect {
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const UnderlineRect&) const = default;
};

struct LineSpacingSetting {
    std::string mode;
    double value = 0;
    bool operator==(const LineSpacingSetting&) const = default;
};

using Line = std::vector<StyledRun>;

struct StyledLines {
    std::vector<Line> lines;
    std::vector<int64_t> paraOf;
};

struct PlainLines {
    std::vector<std::string> lines;
    std::vector<int64_t> paraOf;
};

// --- Units and small operations ----------------------------------------------------------------

inline double ptToPx(double pt) { return pt * PT_TO_PX; }
// The font resolver's family for a model: mono, serif or sans.
int64_t familyOf(const Model& model);
// The family a model draws in: the installed family its font name names where the name agrees
// with its mono flag, else the generic one.
int64_t familyOf(const Model& model, AnnotFontResolver& fonts);
// Whether a font's name (a PostScript, family or file name) names a serif face; sans and
// monospaced names do not.
bool serifFontName(std::string_view name);
// Whether a font's name names a monospaced face.
bool monoFontName(std::string_view name);
inline double pxToPt(double px) { return px * PX_TO_PT; }
int64_t clampGlyphRenderPx(int64_t px);

std::vector<std::string> splitLines(std::string_view text);
LineSpacingSetting lineSpacingSetting(const Model& model, std::optional<int64_t> paraIndex = std::nullopt);
int64_t visualLineIndex(int64_t charOffset, const std::vector<int64_t>& lineCharCounts,
                        const std::vector<int64_t>& paraOf);

// --- Line layout -------------------------------------------------------------------------------

// Every model yields a result; the optional mirrors the callers' signature.
std::optional<Result> layout(const Model& model);
std::optional<Result> layout(const Model& model, AnnotFontResolver& fonts);
// The layout, and the base size (points) its line metrics were taken from.
Result layoutAtBase(const Model& model, AnnotFontResolver& fonts, double& basePt);

// The top-left origin of a text annotation anchored at a baseline point (imported text), for the
// annotation's text model; none for other annotations and those without both baseline coordinates.
// With a source width (_pdfW) and a single line, the text is centred within that width.
std::optional<std::pair<double, double>> normalizedOrigin(const Annotation& annotation, const Model& model);
std::optional<std::pair<double, double>> normalizedOrigin(const Annotation& annotation, const Model& model,
                                                          AnnotFontResolver& fonts);

// --- Line breaking (measuring through the given resolver) ---------------------------------------

double measureText(const Model& model, std::string_view text, double px, bool bold, bool italic,
                   AnnotFontResolver& fonts);
// sizePt × 0.78 for any script value, times PT_TO_PX.
double runSizePx(const StyledRun& run);
PlainLines plainLines(const Model& model, double basePt, AnnotFontResolver& fonts);
std::optional<StyledLines> styledLines(const Model& model, AnnotFontResolver& fonts);
double naturalWidth(const Model& model, double sizePt, AnnotFontResolver& fonts);
double naturalWidth(const Model& model, const std::vector<Line>& lines, AnnotFontResolver& fonts);

// --- Colours -----------------------------------------------------------------------------------

RGBA cssColor(std::string_view text, double opacity);
// A component as an 8-bit value: clamped to 0...1 first (rgb() and hsl() pass values through).
uint8_t componentByte(float component);

// --- Underlines --------------------------------------------------------------------------------

double runAdvance(const Run& run, TextMetricsProvider& metrics);
std::vector<UnderlineRect> underlineRects(const Run& run, TextMetricsProvider& metrics);

// --- Glyph buffer signature --------------------------------------------------------------------

uint64_t glyphBufferContentSignature(const Result& result, float originX, float originY,
                                     float rotationDegrees, float surfaceOriginX,
                                     float surfaceOriginY, bool flipH, bool flipV);

// --- Markup ------------------------------------------------------------------------------------

struct Tok {
    enum class Kind { Text, Open, Close };
    Kind kind = Kind::Text;
    std::string text;                          // Text: raw text; Open/Close: the tag name
    std::map<std::string, std::string> attrs;  // Open only
    bool operator==(const Tok&) const = default;
};

// All run fields but the text: what the reader's style stack holds.
struct RunStyle {
    std::string color;
    bool bold = false;
    bool italic = false;
    std::optional<std::string> underline;
    double sizePt = 0;
    std::optional<std::string> script;
    std::optional<std::string> fontName;  // the family a run is set in apart from its text's
    bool operator==(const RunStyle&) const = default;
};

bool looksLikeMarkup(std::string_view text);
std::string normalizeLineBreaks(std::string_view text);
std::string decodeEntities(std::string_view text);
std::vector<Tok> tokenize(std::string_view markup);
std::map<std::string, std::string> parseAttributes(std::string_view text);
void applyTagAttributes(RunStyle& style, std::string_view tag,
                        const std::map<std::string, std::string>& attrs);
// Points; "em" and "%" are relative to emPt, the size of the enclosing text.
std::optional<double> cssLengthPt(std::string_view text, double emPt = 12);
std::optional<std::string> decorationStyle(std::string_view text);
std::optional<StyledLines> parseMarkup(const Model& model, std::string_view html);
// The same for markup another program wrote (a paste): a uniform size stays as written, since the
// model's size says nothing about it.
std::optional<StyledLines> parseOutsideMarkup(const Model& model, std::string_view html);
std::optional<std::vector<FlatRun>> flatRuns(const Model& model);

}  // namespace TextLayout
}  // namespace kestrilo
