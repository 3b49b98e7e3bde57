#pragma once
// One SVG document under construction: a body of drawing elements, a block of gradient definitions
// and a current path, with the stroke and fill paint that the next S() or F() writes. Coordinates
// are layout pixels, y downwards, written with two decimals ("0.00" for a value that is not finite).
// Paint texts are whitelisted (#hex, none, transparent, rgb()/rgba() and this document's own
// gradients; anything else paints "#000"), and every attribute and text is escaped, so a document
// string cannot add attributes or elements. One thread at a time.
#include "workspace_model/StyleRecords.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace kestrilo {

// Path data or markup gathered in a buffer of its own and appended to a string in one piece when
// the buffer fills or the writer ends; the string lags behind the writer until then. One append for
// many tokens, where each token appended alone costs more than writing it. Numbers as SvgCtx::num.
class SvgTextWriter {
public:
    explicit SvgTextWriter(std::string& out) : out_(out) {}
    SvgTextWriter(const SvgTextWriter&) = delete;
    SvgTextWriter& operator=(const SvgTextWriter&) = delete;
    ~SvgTextWriter() { flush(); }

    void literal(std::string_view s) {
        if (s.size() > size_t(buffer_ + sizeof buffer_ - at_)) return spill(s);
        std::memcpy(at_, s.data(), s.size());
        at_ += s.size();
    }
    void number(double v);
    void attribute(std::string_view s);  // outside text, escaped
    void flush();
    // Path commands as SvgCtx writes them into its path, every token followed by one blank.
    void M(double x, double y);
    void L(double x, double y);
    void C(double x1, double y1, double x2, double y2, double x, double y);
    void A(double rx, double ry, double rotationDeg, bool largeArc, bool sweep, double x, double y);
    void h();

private:
    void spill(std::string_view s);
    void token(double v);

    std::string& out_;
    char buffer_[256];
    char* at_ = buffer_;
};

struct SvgBox {
    double l = 0, t = 0, r = 0, b = 0;
};

class SvgCtx {
public:
    struct TextGloss {
        std::string color;
        double width = 0;
        std::optional<double> opacity;
    };
    struct TextOpts {
        bool mono = false;
        bool serif = false;
        std::string family;  // an installed family named ahead of the generic ones
        bool bold = false;
        bool italic = false;
        std::optional<double> baselineOffset;  // px from the given point down to the baseline; absent: 0.8 × size
        std::optional<TextGloss> gloss;
        bool flipH = false;
        bool flipV = false;
        double opacity = 1;  // fill opacity of the glyphs, written only below 1
    };

    SvgCtx(double W, double H) : W(W), H(H) {}

    double W;
    double H;
    std::string body;
    std::string defs;
    std::string d;
    std::string strokeColor = "#000";
    double lineWidth = 1.0;
    std::string fillColor = "#000";
    double fillOpacity = 1.0;
    double strokeOpacity = 1.0;
    int64_t nextGradSeq = 0;

    void stroke(std::string color, double opacity);
    void fillc(std::string color, double opacity);
    void M(double x, double y);
    void L(double x, double y);
    void C(double x1, double y1, double x2, double y2, double x, double y);
    // An elliptical arc to (x, y), as SVG's "A" command takes it.
    void A(double rx, double ry, double rotationDeg, bool largeArc, bool sweep, double x, double y);
    void h();
    void rectS(double x, double y, double w, double h);
    void S();
    void F();
    // F() that leaves the path as it was, for an S() of the same path after it.
    void fillKeepingPath();
    void applyFill(const std::optional<std::string>& color, double opacity, const std::optional<Gradient>& gradient,
                   SvgBox bbox);
    void applyStroke(const std::optional<std::string>& color, double opacity,
                     const std::optional<Gradient>& gradient, SvgBox bbox);
    void text(double x, double y, double size, std::string_view color, std::string_view text, double rotation,
              const TextOpts& opts);
    // Only data: URLs are written: an SVG copied to the pasteboard must not make its reader fetch.
    void addImage(std::string_view dataURL, double x, double y, double w, double h, double opacity, double rot,
                  bool flipH, bool flipV);
    std::string toSVGString() const&;
    // The same document, built in the body's own storage.
    std::string toSVGString() &&;

    static std::string stopMarkup(double position, std::string_view color, double opacity);
    // "%.2f" in every locale; a value that is not finite is written 0.
    static std::string num(double v);
    // The same text appended to `out`.
    static void appendNum(std::string& out, double v);
    // The paint as written: the text when it is one of the accepted forms, else "#000".
    static std::string safePaint(std::string_view color);

    // The same, without a copy: a view of `color` or of a literal.
    static std::string_view paintAsWritten(std::string_view color);

private:
    void fill(bool keepPath);
    void makeRoomInBody(size_t bytes);
    std::string documentHead() const;
};

namespace SVGExport {
std::string gradientMarkup(const Gradient& gradient, std::string_view id, SvgBox bbox);
}

}  // namespace kestrilo
