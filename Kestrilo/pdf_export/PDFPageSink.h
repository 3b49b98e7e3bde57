#pragma once
// One page of a PDF export as a vector drawing target: the drawing calls become the page's content
// stream, and the objects the page refers to (opacity states, images, gradient patterns) go into the
// document's writer. A path is held until its painting call, which writes its state, colour and
// width first, so every path object in the content follows the content grammar.
#include "pdf_export/PDFContentStream.h"
#include "pdf_export/VectorDrawSink.h"
#include "vector_common/PDFWriter.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrilo {

class EmbeddedFontRegistry;
struct FontEmbedSource;
struct EmbedGlyph;

class PDFPageSink final : public VectorDrawSink {
public:
    // `standardFontIds`: the ids PDFStandardFonts::registerAll gave, or empty for a page without text.
    // The document's font registry and embed source (both outlive the page) draw embedded text;
    // without them drawEmbeddedText refuses.
    PDFPageSink(PDFWriter& writer, std::vector<int64_t> standardFontIds, EmbeddedFontRegistry* fontEmbedder = nullptr,
                const FontEmbedSource* embedSource = nullptr);

    void setPageScale(double sx, double sy) override;
    void moveTo(double x, double y) override;
    void lineTo(double x, double y) override;
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;
    void closeSubpath() override;
    void fillPath(double r, double g, double b, double alpha, bool evenOdd) override;
    void strokePath(double r, double g, double b, double alpha, double lineWidth) override;
    void drawImage(std::span<const uint8_t> rgba, int64_t width, int64_t height, double x, double y, double w,
                   double h) override;
    bool supportsImageTransform() const override { return true; }
    bool drawImageAffine(std::span<const uint8_t> rgba, int64_t width, int64_t height, double a, double b, double c,
                         double d, double e, double f) override;
    bool drawJPEGAffine(std::span<const uint8_t> bytes, int64_t width, int64_t height, int components, double a,
                        double b, double c, double d, double e, double f) override;
    void drawStandardText(std::string_view text, bool mono, bool bold, bool italic, double sizePx, double x,
                          double baselineY, double rotateDeg, double r, double g, double b) override;
    // One glyph per scalar, all in the one font the embed source picks for the first; false (and
    // nothing written or recorded) when a scalar has no embeddable glyph or needs another font.
    bool drawEmbeddedText(std::string_view text, int64_t family, bool bold, bool italic, double sizePx, double x,
                          double baselineY, double rotateDeg, double r, double g, double b) override;
    std::optional<int64_t> embeddedFontKey(int64_t family, bool bold, bool italic, char32_t scalar) override;
    void setTextEmbeddedFont(std::optional<std::string_view> contentId) override;
    // Below 1, each text object is drawn inside q, a fill-opacity state and Q.
    void setTextOpacity(double alpha) override { textAlpha_ = alpha; }
    // A transparency group form XObject, drawn through a state of that fill and stroke opacity.
    bool beginGroupLayer(double opacity) override;
    void endGroupLayer() override;
    bool supportsGradientFill() const override { return true; }
    bool fillPathWithGradient(const ResolvedGradient& gradient, bool evenOdd) override;
    bool strokePathWithGradient(const ResolvedGradient& gradient, double lineWidth) override;

    // Adds the content stream as an object (never compressed) and returns its id.
    int64_t finishContentObject();
    // Font, ExtGState, XObject and Pattern, each only when it has a member.
    PDFValue resourcesValue() const;

    const PDFContentStream& content() const { return cs_; }

private:
    enum class AlphaKind { fill, stroke };
    bool pushAlpha(AlphaKind kind, double alpha);
    void writePath();
    std::optional<std::string> registerImage(std::span<const uint8_t> rgba, int64_t width, int64_t height);
    std::pair<std::string, std::optional<std::string>> registerGradient(const ResolvedGradient& gradient);
    void placeXObject(const std::string& name, double a, double b, double c, double d, double e, double f);
    // The run's own font first, then the style's chain.
    std::optional<EmbedGlyph> resolveTextGlyph(int64_t family, bool bold, bool italic, char32_t scalar) const;

    PDFWriter& writer_;
    PDFContentStream cs_;
    PDFContentStream path_;  // the path since the last painting call
    // The content around each open group layer, and the layer's opacity.
    std::vector<std::pair<PDFContentStream, double>> outerContent_;
    bool hasCurrentPoint_ = false;  // the path has begun with a move
    std::map<std::pair<AlphaKind, int>, std::pair<int64_t, std::string>> extGStates_;
    std::vector<std::pair<std::string, int64_t>> xObjects_, cidFonts_, patterns_, smaskGStates_;
    int nextGSIndex_ = 0, nextXIndex_ = 0, nextPatternIndex_ = 0, nextSMIndex_ = 0;
    std::pair<double, double> pageScale_{1, 1};
    std::vector<int64_t> standardFontIds_;
    std::array<bool, 8> standardFacesUsed_{};  // declared in the page's resources
    double textAlpha_ = 1;
    std::optional<std::string> textFontId_;
    EmbeddedFontRegistry* fontEmbedder_;
    const FontEmbedSource* embedSource_;
};

}  // namespace kestrilo
