#pragma once
// The one interface through which page renderers draw a layout page as vector graphics. Page space:
// x to the right, y upwards from the page's bottom-left corner, one unit a layout pixel as scaled by
// setPageScale; callers flip y themselves. Colours and opacities in 0...1, angles in degrees (a
// positive rotation turns text clockwise). A painting call paints the path built since the last one.
#include "pdf_export/PDFGradientBuilder.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kestrilo {

class VectorDrawSink {
public:
    virtual ~VectorDrawSink() = default;

    virtual void setPageScale(double sx, double sy) = 0;
    virtual void moveTo(double x, double y) = 0;
    virtual void lineTo(double x, double y) = 0;
    virtual void curveTo(double x1, double y1, double x2, double y2, double x3, double y3) = 0;
    virtual void closeSubpath() = 0;
    virtual void fillPath(double r, double g, double b, double alpha, bool evenOdd) = 0;
    virtual void strokePath(double r, double g, double b, double alpha, double lineWidth) = 0;
    // Into the axis-aligned box with bottom-left (x, y); the first row of pixels along its top edge.
    virtual void drawImage(std::span<const uint8_t> rgba, int64_t width, int64_t height, double x, double y, double w,
                           double h) = 0;

    virtual bool supportsImageTransform() const { return false; }
    // (u, v) of the image's unit square goes to (a u + c v + e, b u + d v + f); the first row along v = 1.
    virtual bool drawImageAffine(std::span<const uint8_t> /*rgba*/, int64_t /*width*/, int64_t /*height*/, double /*a*/,
                                 double /*b*/, double /*c*/, double /*d*/, double /*e*/, double /*f*/) {
        return false;
    }
    virtual bool drawJPEGAffine(std::span<const uint8_t> /*bytes*/, int64_t /*width*/, int64_t /*height*/,
                                int /*components*/, double /*a*/, double /*b*/, double /*c*/, double /*d*/,
                                double /*e*/, double /*f*/) {
        return false;
    }

    virtual void drawStandardText(std::string_view text, bool mono, bool bold, bool italic, double sizePx, double x,
                                  double baselineY, double rotateDeg, double r, double g, double b) = 0;
    virtual bool drawEmbeddedText(std::string_view text, int64_t family, bool bold, bool italic, double sizePx, double x,
                                  double baselineY, double rotateDeg, double r, double g, double b) = 0;
    // The opacity of the text calls that follow (1 until set); a sink without transparency ignores it.
    virtual void setTextOpacity(double /*alpha*/) {}
    // The font a run is set in (a registered embedded font's content id) for the embedded text calls
    // that follow, none until set: its glyphs come first where it has them, as on the canvas.
    virtual void setTextEmbeddedFont(std::optional<std::string_view> /*contentId*/) {}
    // The embedded font that would draw the scalar, if any. Renderers cut a run's embedded text where
    // it changes, so each piece goes to drawEmbeddedText in one font.
    virtual std::optional<int64_t> embeddedFontKey(int64_t /*family*/, bool /*bold*/, bool /*italic*/,
                                                   char32_t /*scalar*/) {
        return std::nullopt;
    }

    // What is drawn between these two is painted as one layer, laid over the page at the opacity;
    // layers nest. A sink without layers returns false and draws the content as it comes.
    virtual bool beginGroupLayer(double /*opacity*/) { return false; }
    virtual void endGroupLayer() {}

    virtual bool supportsGradientFill() const { return false; }
    virtual bool fillPathWithGradient(const ResolvedGradient& /*gradient*/, bool /*evenOdd*/) { return false; }
    virtual bool strokePathWithGradient(const ResolvedGradient& /*gradient*/, double /*lineWidth*/) { return false; }
};

}  // namespace kestrilo
