/*
 * Appends drawing calls to `calls` in the order they arrive, each line opening with a word for the
 * operation. A test sets the public flags before it runs a renderer, to steer it to another way of
 * drawing, and then compares the whole list or the lines `only` picks out.
 */
#pragma once
// A drawing target that writes every call down as one line of text, numbers rounded to 4 decimals,
// so tests compare what a renderer asked for with what the records put where.
#include "foundation/NumberText.h"
#include "pdf_export/VectorDrawSink.h"

#include <string>
#include <vector>

namespace kestrilo::testing {

class RecordingSink : public VectorDrawSink {
public:
    // `gradients` and `transforms` just answer the two supports queries; the drawing methods do
    // not look at them. The accept flags make their call return false before anything is recorded.
    bool gradients = true, transforms = true, acceptJpeg = true, acceptImage = true;
    std::vector<std::string> calls;

    static std::string n(double v) {
        std::string s = NumberText::fixed(v, 4);
        // Zeros are cut up to the point and no further: 2.5000 becomes 2.5, and 100.0000 becomes
        // 100 with its own zeros kept.
        while (s.find('.') != std::string::npos && (s.back() == '0' || s.back() == '.')) {
            const bool point = s.back() == '.';
            s.pop_back();
            if (point) break;
        }
        // A tiny negative number can be cut down to "-0", which would not compare equal to a plain
        // zero.
        return s == "-0" ? "0" : s;
    }

    void setPageScale(double sx, double sy) override { calls.push_back("scale " + n(sx) + " " + n(sy)); }
    void moveTo(double x, double y) override { calls.push_back("m " + n(x) + " " + n(y)); }
    void lineTo(double x, double y) override { calls.push_back("l " + n(x) + " " + n(y)); }
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
        calls.push_back("c " + n(x1) + " " + n(y1) + " " + n(x2) + " " + n(y2) + " " + n(x3) + " " + n(y3));
    }
    void closeSubpath() override { calls.push_back("h"); }
    void fillPath(double r, double g, double b, double alpha, bool evenOdd) override {
        calls.push_back("fill " + n(r) + " " + n(g) + " " + n(b) + " a" + n(alpha) + (evenOdd ? " eo" : ""));
    }
    void strokePath(double r, double g, double b, double alpha, double lineWidth) override {
        calls.push_back("stroke " + n(r) + " " + n(g) + " " + n(b) + " a" + n(alpha) + " w" + n(lineWidth));
    }
    void drawImage(std::span<const uint8_t>, int64_t width, int64_t height, double x, double y, double w,
                   double h) override {
        calls.push_back("image " + std::to_string(width) + "x" + std::to_string(height) + " " + n(x) + " " + n(y) + " " +
                        n(w) + " " + n(h));
    }
    bool supportsImageTransform() const override { return transforms; }
    bool drawImageAffine(std::span<const uint8_t> rgba, int64_t width, int64_t height, double a, double b, double c,
                         double d, double e, double f) override {
        // A refused image leaves no line, and `lastRgba` keeps the pixels of the one accepted
        // before it.
        if (!acceptImage) return false;
        lastRgba.assign(rgba.begin(), rgba.end());
        calls.push_back("imageAffine " + std::to_string(width) + "x" + std::to_string(height) + " " + n(a) + " " + n(b) +
                        " " + n(c) + " " + n(d) + " " + n(e) + " " + n(f));
        return true;
    }
    bool drawJPEGAffine(std::span<const uint8_t>, int64_t width, int64_t height, int components, double a, double b,
                        double c, double d, double e, double f) override {
        if (!acceptJpeg) return false;
        // The third number of the size is the component count, as in 4x3x1 for a gray JPEG; the
        // bytes are not kept.
        calls.push_back("jpeg " + std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(components) +
                        " " + n(a) + " " + n(b) + " " + n(c) + " " + n(d) + " " + n(e) + " " + n(f));
        return true;
    }
    void drawStandardText(std::string_view text, bool mono, bool bold, bool italic, double sizePx, double x,
                          double baselineY, double rotateDeg, double r, double g, double b) override {
        // The quotes make blanks at the ends visible, and a style word appears just when its flag
        // is set: text 'Hi' bold 12 10 20 r0 0 0 0.
        calls.push_back("text '" + std::string(text) + "'" + (mono ? " mono" : "") + (bold ? " bold" : "") +
                        (italic ? " italic" : "") + " " + n(sizePx) + " " + n(x) + " " + n(baselineY) + " r" +
                        n(rotateDeg) + " " + n(r) + " " + n(g) + " " + n(b));
    }
    bool drawEmbeddedText(std::string_view, int64_t, bool, bool, double, double, double, double, double, double,
                          double) override {
        // Embedded text is turned down without a line, so what shows in `calls` is what the
        // renderer does after the refusal.
        return false;
    }
    bool supportsGradientFill() const override { return gradients; }
    bool fillPathWithGradient(const ResolvedGradient&, bool) override {
        // The gradient and the fill rule are left out, so a test sees that a gradient fill was
        // asked for but not which.
        calls.push_back("fillGradient");
        return true;
    }
    bool strokePathWithGradient(const ResolvedGradient&, double lineWidth) override {
        calls.push_back("strokeGradient w" + n(lineWidth));
        return true;
    }

    // Filled by `drawImageAffine` alone; `drawImage` records its size and box but no pixels.
    std::vector<uint8_t> lastRgba;

    // The calls that start with the prefix.
    std::vector<std::string> only(std::string_view prefix) const {
        // The match is on letters, not words: "fill" also returns the fillGradient lines and
        // "image" the imageAffine ones, while "fill " with a blank returns plain fills.
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
};

}  // namespace kestrilo::testing
