/*
 * Turns drawing calls into one page's content stream and adds the objects it names to the shared
 * writer. Path calls collect in a separate buffer until a painting call sets its state and colour,
 * copies the buffer over and paints. Images, gradients, fonts and opacity states are recorded
 * under short names, which resourcesValue() later lists with their object ids. A group layer sets
 * the current stream aside and starts another, which becomes a form drawn in the outer one. Set
 * the page scale before drawing, and finish the content before reading the resources.
 */
#include "pdf_export/PDFPageSink.h"

#include "foundation/NumberText.h"
#include "foundation/Unicode.h"
#include "pdf_export/PDFStandardFonts.h"
#include "text/EmbeddedFontRegistry.h"
#include "vector_common/WinAnsiEncoding.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrilo {
namespace {

// The baseline origin at (x, y), turned clockwise by the angle.
PDFContentStream::Matrix textMatrix(double rotateDeg, double x, double y) {
    // At 90 degrees the matrix is {0, -1, 1, 0, x, y}: the text advances along (0, -1), down the
    // page, because y grows upwards.
    const double theta = rotateDeg * std::numbers::pi / 180, c = std::cos(theta), s = std::sin(theta);
    return {c, -s, s, c, x, y};
}

// Every number a page writes stays within what PDF readers hold: a coordinate from a damaged record
// (1e300) would otherwise be written as an integer no reader parses. The bound lies far beyond any
// page, so nothing that can be seen changes.
constexpr double kMaxMagnitude = 1e9;
// Infinities and NaN become 0 and are not clamped to the bound, while a finite 1e300 becomes 1e9.
double bounded(double v) { return std::isfinite(v) ? std::clamp(v, -kMaxMagnitude, kMaxMagnitude) : 0; }
double component(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0; }

// Works on a copy, so the caller's gradient keeps its values. The geometry holds one alternative,
// so just one of the two branches applies; positions, colours and opacities are limited to 0...1.
ResolvedGradient bounded(ResolvedGradient g) {
    if (auto* l = std::get_if<ResolvedGradient::Linear>(&g.geometry))
        *l = {bounded(l->x1), bounded(l->y1), bounded(l->x2), bounded(l->y2)};
    if (auto* r = std::get_if<ResolvedGradient::Radial>(&g.geometry))
        *r = {bounded(r->fx), bounded(r->fy), bounded(r->cx), bounded(r->cy), bounded(r->r), bounded(r->aspect),
              bounded(r->aspectRotationDeg)};
    for (ResolvedGradient::Stop& stop : g.stops)
        stop = {component(stop.pos), component(stop.r), component(stop.g), component(stop.b), component(stop.opacity)};
    return g;
}

}  // namespace

PDFPageSink::PDFPageSink(PDFWriter& writer, std::vector<int64_t> standardFontIds, EmbeddedFontRegistry* fontEmbedder,
                         const FontEmbedSource* embedSource)
    : writer_(writer), standardFontIds_(std::move(standardFontIds)), fontEmbedder_(fontEmbedder), embedSource_(embedSource) {}

// The matrix multiplies whatever scale the stream already has, while pageScale_ is simply
// replaced. One call before the first drawing keeps the two in step; gradients need the stored
// pair because a pattern does not follow the stream's current matrix.
void PDFPageSink::setPageScale(double sx, double sy) {
    sx = bounded(sx), sy = bounded(sy);
    pageScale_ = {sx, sy};
    cs_.concatMatrix(sx, 0, 0, sy, 0, 0);
}

// A segment or close without a current point is dropped, as is a painting call without a path: the
// content then never holds a path operator outside a path object, whatever the caller's geometry.
void PDFPageSink::moveTo(double x, double y) {
    path_.moveTo(bounded(x), bounded(y));
    hasCurrentPoint_ = true;
}
void PDFPageSink::lineTo(double x, double y) {
    if (hasCurrentPoint_) path_.lineTo(bounded(x), bounded(y));
}
void PDFPageSink::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    if (hasCurrentPoint_)
        path_.curveTo(bounded(x1), bounded(y1), bounded(x2), bounded(y2), bounded(x3), bounded(y3));
}
void PDFPageSink::closeSubpath() {
    // The flag stays set, because closing leaves the current point at the subpath's start and a
    // further segment may follow.
    if (hasCurrentPoint_) path_.closePath();
}

// Empties the buffer into the content, so a path is painted once. Callers write state, colour and
// width before this and the painting operator right after it, since PDF allows none of those
// settings between a path and its painting.
void PDFPageSink::writePath() {
    cs_.appendRaw(path_.text());
    path_ = PDFContentStream();
    hasCurrentPoint_ = false;
}

// True means a q was written, and the caller must balance it with restore() after painting. States
// are shared by kind and whole percentage: 0.501 and 0.504 both give 50, and the state keeps
// whichever value came first.
bool PDFPageSink::pushAlpha(AlphaKind kind, double alpha) {
    if (!(alpha < 0.999)) return false;  // opaque, or not a number
    alpha = std::max(alpha, 0.0);
    cs_.save();
    const int percentage = int(std::round(alpha * 100));
    auto it = extGStates_.find({kind, percentage});
    if (it == extGStates_.end()) {
        const std::string name = "GS" + NumberText::integer(++nextGSIndex_);
        // ca governs fills and CA strokes, which is why the kind is part of the key.
        const int64_t id = writer_.addObject(PDFValue::dict(
            {{"Type", PDFValue::name("ExtGState")}, {kind == AlphaKind::fill ? "ca" : "CA", PDFValue::number(alpha)}}));
        it = extGStates_.emplace(std::pair{kind, percentage}, std::pair{id, name}).first;
    }
    cs_.setGState(it->second.second);
    return true;
}

void PDFPageSink::fillPath(double r, double g, double b, double alpha, bool evenOdd) {
    // Leaving before pushAlpha() means an empty path adds no state and no unbalanced q.
    if (!hasCurrentPoint_) return;
    const bool pushed = pushAlpha(AlphaKind::fill, alpha);
    cs_.setFillColor(component(r), component(g), component(b));
    writePath();
    cs_.fill(evenOdd);
    if (pushed) cs_.restore();
}

void PDFPageSink::strokePath(double r, double g, double b, double alpha, double lineWidth) {
    if (!hasCurrentPoint_) return;
    const bool pushed = pushAlpha(AlphaKind::stroke, alpha);
    cs_.setStrokeColor(component(r), component(g), component(b));
    cs_.setLineWidth(bounded(lineWidth));
    writePath();
    cs_.stroke();
    if (pushed) cs_.restore();
}

std::optional<std::string> PDFPageSink::registerImage(std::span<const uint8_t> rgba, int64_t width, int64_t height) {
    // With both sides at most 2^31 the product is at most 2^62, which fits 64 bits.
    if (width < 1 || height < 1 || width > (int64_t(1) << 31) || height > (int64_t(1) << 31)) return std::nullopt;
    const uint64_t n = uint64_t(width) * uint64_t(height);
    // Dividing the buffer size avoids multiplying n by 4, which for 2^62 pixels would wrap to 0
    // and pass. Surplus bytes at the end are ignored.
    if (n > rgba.size() / 4) return std::nullopt;
    std::vector<uint8_t> colour(static_cast<size_t>(n) * 3), alpha(static_cast<size_t>(n));
    bool opaque = true;
    for (size_t i = 0; i < n; ++i) {
        // PDF keeps colour and transparency in separate images, so a pixel 10, 20, 30, 128 puts
        // three bytes into colour and 128 into alpha.
        colour[3 * i] = rgba[4 * i], colour[3 * i + 1] = rgba[4 * i + 1], colour[3 * i + 2] = rgba[4 * i + 2];
        alpha[i] = rgba[4 * i + 3];
        opaque = opaque && alpha[i] == 255;
    }
    const auto imageDict = [&](std::string_view space) {
        return PDFDict{{"Type", PDFValue::name("XObject")}, {"Subtype", PDFValue::name("Image")},
                       {"Width", PDFValue::integer(width)}, {"Height", PDFValue::integer(height)},
                       {"ColorSpace", PDFValue::name(std::string(space))}, {"BitsPerComponent", PDFValue::integer(8)}};
    };
    PDFDict dict = imageDict("DeviceRGB");
    if (!opaque) {
        // The mask is written first because the colour image refers to it by id. A fully opaque
        // image goes without one.
        const int64_t mask = writer_.addObject(PDFValue::stream(imageDict("DeviceGray"), std::move(alpha)));
        dict.emplace_back("SMask", PDFValue::ref(mask));
    }
    const int64_t id = writer_.addObject(PDFValue::stream(std::move(dict), std::move(colour)));
    // Images and group forms draw on the same counter, so a number is not reused between Im and Fm
    // names.
    std::string name = "Im" + NumberText::integer(++nextXIndex_);
    xObjects_.emplace_back(name, id);
    return name;
}

void PDFPageSink::drawImage(std::span<const uint8_t> rgba, int64_t width, int64_t height, double x, double y, double w,
                            double h) {
    // An image that cannot be registered is skipped without a signal; the affine variant reports
    // it instead.
    if (const auto name = registerImage(rgba, width, height))
        cs_.drawImage(*name, bounded(x), bounded(y), bounded(w), bounded(h));
}

// Images fill the unit square in PDF, so this matrix alone sets size and place: a = w, d = h, e =
// x, f = y puts an upright image at (x, y). The q and Q keep the matrix from reaching later
// drawing.
void PDFPageSink::placeXObject(const std::string& name, double a, double b, double c, double d, double e, double f) {
    cs_.save();
    cs_.concatMatrix(bounded(a), bounded(b), bounded(c), bounded(d), bounded(e), bounded(f));
    cs_.drawXObject(name);
    cs_.restore();
}

bool PDFPageSink::drawImageAffine(std::span<const uint8_t> rgba, int64_t width, int64_t height, double a, double b,
                                  double c, double d, double e, double f) {
    const auto name = registerImage(rgba, width, height);
    // Registration fails before it adds an object, so false leaves both page and document
    // unchanged.
    if (!name) return false;
    placeXObject(*name, a, b, c, d, e, f);
    return true;
}

// The JPEG bytes are stored as they are and decoded by the reader. Width, height and components
// are not checked against them, so the caller must pass the file's own values; four-component
// images are refused.
bool PDFPageSink::drawJPEGAffine(std::span<const uint8_t> bytes, int64_t width, int64_t height, int components,
                                 double a, double b, double c, double d, double e, double f) {
    if (width < 1 || height < 1 || bytes.empty() || (components != 1 && components != 3)) return false;
    const int64_t id = writer_.addObject(PDFValue::stream(
        {{"Type", PDFValue::name("XObject")}, {"Subtype", PDFValue::name("Image")}, {"Width", PDFValue::integer(width)},
         {"Height", PDFValue::integer(height)}, {"ColorSpace", PDFValue::name(components == 1 ? "DeviceGray" : "DeviceRGB")},
         {"BitsPerComponent", PDFValue::integer(8)}},
        std::vector<uint8_t>(bytes.begin(), bytes.end()), "DCTDecode"));
    const std::string name = "Im" + NumberText::integer(++nextXIndex_);
    xObjects_.emplace_back(name, id);
    placeXObject(name, a, b, c, d, e, f);
    return true;
}

void PDFPageSink::drawStandardText(std::string_view text, bool mono, bool bold, bool italic, double sizePx, double x,
                                   double baselineY, double rotateDeg, double r, double g, double b) {
    // Text outside WinAnsi, or a page without the eight standard fonts, draws nothing, and the
    // caller gets no signal.
    if (text.empty() || standardFontIds_.size() != 8 || !WinAnsiEncoding::canEncode(text)) return;
    const int face = PDFStandardFonts::index(mono, bold, italic);
    if (!standardFacesUsed_[size_t(face)]) {
        standardFacesUsed_[size_t(face)] = true;
        // The ids were handed out in advance; a face's object is filled in when the page first
        // uses it. The flag also makes resourcesValue() list the face.
        writer_.setObject(standardFontIds_[size_t(face)], PDFStandardFonts::fontObject(size_t(face)));
    }
    const bool pushed = pushAlpha(AlphaKind::fill, textAlpha_);
    // Faces count from 0 and names from 1, so face 0 is F1, the same numbering resourcesValue()
    // uses.
    cs_.showText("F" + NumberText::integer(face + 1), bounded(sizePx),
                 textMatrix(rotateDeg, bounded(x), bounded(baselineY)), text, component(r), component(g), component(b));
    if (pushed) cs_.restore();
}

bool PDFPageSink::drawEmbeddedText(std::string_view text, int64_t family, bool bold, bool italic, double sizePx,
                                   double x, double baselineY, double rotateDeg, double r, double g, double b) {
    if (text.empty() || !fontEmbedder_ || !embedSource_) return false;
    std::vector<char32_t> scalars;
    std::vector<uint16_t> glyphs;
    std::optional<int64_t> fontKey;
    // The whole run is resolved before anything is recorded, so a scalar that needs another font
    // at the end still leaves no trace. Scalars and glyphs stay paired by index for the
    // registration below.
    for (size_t pos = 0; pos < text.size();) {
        const char32_t ch = Unicode::nextScalar(text, pos);
        const std::optional<EmbedGlyph> glyph = resolveTextGlyph(family, bold, italic, ch);
        if (!glyph || (fontKey && *fontKey != glyph->fontKey)) return false;
        fontKey = glyph->fontKey;
        scalars.push_back(ch);
        glyphs.push_back(glyph->glyphID);
    }
    // The text is not empty, so the loop has stored a key and at least one glyph. The first glyph
    // obtains the font, and a refusal here still comes before any content is written.
    const auto font = fontEmbedder_->use(writer_, *fontKey, glyphs[0], scalars[0]);
    if (!font) return false;
    // The remaining glyphs are registered too, so the registry knows each one the text shows.
    for (size_t i = 1; i < glyphs.size(); ++i) (void)fontEmbedder_->use(writer_, *fontKey, glyphs[i], scalars[i]);
    // The list becomes dictionary keys, and a font used by several runs must appear there once.
    const bool listed = std::any_of(cidFonts_.begin(), cidFonts_.end(),
                                    [&](const auto& entry) { return entry.first == font->resourceName; });
    if (!listed) cidFonts_.emplace_back(font->resourceName, font->objId);
    const bool pushed = pushAlpha(AlphaKind::fill, textAlpha_);
    cs_.showCIDText(font->resourceName, bounded(sizePx), textMatrix(rotateDeg, bounded(x), bounded(baselineY)), glyphs,
                   component(r), component(g), component(b));
    if (pushed) cs_.restore();
    return true;
}

std::optional<EmbedGlyph> PDFPageSink::resolveTextGlyph(int64_t family, bool bold, bool italic, char32_t scalar) const {
    if (!embedSource_) return std::nullopt;
    // The run's own font ignores family, bold and italic. If it lacks the scalar, the lookup goes
    // on to the style's fonts.
    if (textFontId_ && embedSource_->resolveEmbeddedGlyph) {
        if (auto glyph = embedSource_->resolveEmbeddedGlyph(*textFontId_, scalar)) return glyph;
    }
    if (!embedSource_->resolveGlyph) return std::nullopt;
    return embedSource_->resolveGlyph(family, bold, italic, scalar);
}

// Uses the same lookup as drawEmbeddedText(), so a caller can split text where the key changes,
// provided the run's font is not changed in between.
std::optional<int64_t> PDFPageSink::embeddedFontKey(int64_t family, bool bold, bool italic, char32_t scalar) {
    const std::optional<EmbedGlyph> glyph = resolveTextGlyph(family, bold, italic, scalar);
    if (!glyph) return std::nullopt;
    return glyph->fontKey;
}

// Stays in force until the next call, and an empty id clears it just as no id does. The id is
// copied, so the view need not outlive the call.
void PDFPageSink::setTextEmbeddedFont(std::optional<std::string_view> contentId) {
    if (contentId && !contentId->empty()) textFontId_ = std::string(*contentId);
    else textFontId_.reset();
}

// Each call adds new objects, even for a gradient seen before. The second name is present only
// when the gradient needs a soft mask, and the caller must then set that state around its
// painting.
std::pair<std::string, std::optional<std::string>> PDFPageSink::registerGradient(const ResolvedGradient& gradient) {
    std::string pattern = "P" + NumberText::integer(++nextPatternIndex_);
    const auto objects =
        PDFGradientBuilder::buildPatternObject(bounded(gradient), pageScale_.first, pageScale_.second, writer_);
    patterns_.emplace_back(pattern, objects.patternId);
    std::optional<std::string> mask;
    if (objects.smaskGStateId) {
        mask = "SM" + NumberText::integer(++nextSMIndex_);
        smaskGStates_.emplace_back(*mask, *objects.smaskGStateId);
    }
    return {std::move(pattern), std::move(mask)};
}

bool PDFPageSink::fillPathWithGradient(const ResolvedGradient& gradient, bool evenOdd) {
    // Tested before registering, so a call without a path leaves no unused pattern behind.
    if (!hasCurrentPoint_) return false;
    const auto [pattern, mask] = registerGradient(gradient);
    if (mask) {
        cs_.save();
        cs_.setGState(*mask);
    }
    // Without a mask there is no q, and the pattern stays the current fill colour; later paints
    // set their own colour, so it does not carry over.
    cs_.setFillPattern(pattern);
    writePath();
    cs_.fill(evenOdd);
    if (mask) cs_.restore();
    return true;
}

bool PDFPageSink::strokePathWithGradient(const ResolvedGradient& gradient, double lineWidth) {
    if (!hasCurrentPoint_) return false;
    const auto [pattern, mask] = registerGradient(gradient);
    // The mask's state must be confined to this stroke, or it would also fade whatever is drawn
    // next.
    if (mask) {
        cs_.save();
        cs_.setGState(*mask);
    }
    cs_.setStrokePattern(pattern);
    cs_.setLineWidth(bounded(lineWidth));
    writePath();
    cs_.stroke();
    if (mask) cs_.restore();
    return true;
}

// On false nothing was set aside, so the caller must not call endGroupLayer(), which would close
// the enclosing layer instead. A negative opacity or NaN is refused, and one above 1 counts as 1.
bool PDFPageSink::beginGroupLayer(double opacity) {
    // Deep nesting gains nothing a reader can show; past it the content draws in place.
    if (!(opacity >= 0) || outerContent_.size() >= 32) return false;
    outerContent_.emplace_back(std::move(cs_), std::min(opacity, 1.0));
    // The layer starts with an empty stream and no path; a path begun but not painted before it is
    // dropped.
    cs_ = PDFContentStream();
    hasCurrentPoint_ = false;
    path_ = PDFContentStream();
    return true;
}

void PDFPageSink::endGroupLayer() {
    if (outerContent_.empty()) return;
    // The entry is moved out before the pop destroys it.
    auto [outer, opacity] = std::move(outerContent_.back());
    outerContent_.pop_back();
    // The form shares the page's resources as they stand: everything its content named is there.
    const double big = 1e6;
    const int64_t id = writer_.addObject(PDFValue::stream(
        {{"Type", PDFValue::name("XObject")}, {"Subtype", PDFValue::name("Form")},
         {"BBox", PDFValue::array({PDFValue::number(-big), PDFValue::number(-big), PDFValue::number(big), PDFValue::number(big)})},
         {"Group", PDFValue::dict({{"Type", PDFValue::name("Group")}, {"S", PDFValue::name("Transparency")}})},
         {"Resources", resourcesValue()}},
        cs_.bytes()));
    // From here on, calls write to the surrounding content again, where the form is drawn.
    cs_ = std::move(outer);
    hasCurrentPoint_ = false;
    path_ = PDFContentStream();
    const std::string name = "Fm" + NumberText::integer(++nextXIndex_);
    // Listed only after the form's resources were taken, so a form never names itself, while
    // layers nested in it are already there.
    xObjects_.emplace_back(name, id);
    cs_.save();
    // The opacity applies to the finished group: two overlapping black shapes in a layer of 0.5
    // look evenly half transparent, where fading each would darken the overlap to 0.75. The state
    // sets both ca and CA, so it gets its own object and does not use the per-kind cache.
    if (opacity < 0.999) {
        const int64_t state = writer_.addObject(PDFValue::dict({{"Type", PDFValue::name("ExtGState")},
                                                                {"ca", PDFValue::number(opacity)},
                                                                {"CA", PDFValue::number(opacity)}}));
        const std::string stateName = "GL" + NumberText::integer(++nextGSIndex_);
        smaskGStates_.emplace_back(stateName, state);
        cs_.setGState(stateName);
    }
    cs_.drawXObject(name);
    cs_.restore();
}

// Layers still open are closed from the innermost outwards, so their content reaches the page.
// Call it once, after the last drawing.
int64_t PDFPageSink::finishContentObject() {
    while (!outerContent_.empty()) endGroupLayer(); return writer_.addObject(PDFValue::stream({}, cs_.bytes())); }

// A snapshot of what has been registered so far: endGroupLayer() takes one for each form, and the
// page takes its own after finishContentObject().
PDFValue PDFPageSink::resourcesValue() const {
    PDFDict resources;
    const auto refs = [](const std::vector<std::pair<std::string, int64_t>>& list, PDFDict& into) {
        for (const auto& [name, id] : list) into.emplace_back(name, PDFValue::ref(id));
    };
    PDFDict fonts;
    if (standardFontIds_.size() == 8)
        for (size_t i = 0; i < 8; ++i)
            if (standardFacesUsed_[i]) fonts.emplace_back("F" + NumberText::integer(i + 1), PDFValue::ref(standardFontIds_[i]));
    refs(cidFonts_, fonts);
    if (!fonts.empty()) resources.emplace_back("Font", PDFValue::dict(std::move(fonts)));
    std::vector<std::pair<std::string, int64_t>> states;
    for (const auto& [key, entry] : extGStates_) states.emplace_back(entry.second, entry.first);
    // The map is ordered by kind and percentage; sorting orders the entries by name as text, so
    // GS10 comes before GS2.
    std::sort(states.begin(), states.end());
    PDFDict gstates;
    refs(states, gstates);
    // Soft masks and layer opacities share this dictionary with the alpha states; the prefixes GS,
    // SM and GL keep their names apart.
    refs(smaskGStates_, gstates);
    if (!gstates.empty()) resources.emplace_back("ExtGState", PDFValue::dict(std::move(gstates)));
    PDFDict xobjects;
    refs(xObjects_, xobjects);
    if (!xobjects.empty()) resources.emplace_back("XObject", PDFValue::dict(std::move(xobjects)));
    PDFDict patterns;
    refs(patterns_, patterns);
    if (!patterns.empty()) resources.emplace_back("Pattern", PDFValue::dict(std::move(patterns)));
    return PDFValue::dict(std::move(resources));
}

}  // namespace kestrilo
