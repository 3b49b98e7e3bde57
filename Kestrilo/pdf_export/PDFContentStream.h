#pragma once
// The operators of one page's content stream, in the exact text the exporter writes, so output is
// the same bytes every time. Numbers through PDFWriter::fmt, one space apart; each operator one line.
// Text is only ever written as WinAnsi bytes or glyph numbers, so the content is single-byte text.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

class PDFContentStream {
public:
    struct Matrix {
        double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    };

    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void closePath();
    void rect(double x, double y, double w, double h);
    void fill(bool evenOdd);
    void stroke();
    void setFillColor(double r, double g, double b);
    void setStrokeColor(double r, double g, double b);
    void setFillPattern(std::string_view name);
    void setStrokePattern(std::string_view name);
    void setLineWidth(double width);
    void save();
    void restore();
    void concatMatrix(double a, double b, double c, double d, double e, double f);
    void setGState(std::string_view name);
    // The image's unit square onto the rectangle whose lower-left corner is (x, y).
    void drawImage(std::string_view name, double x, double y, double w, double h);
    void drawXObject(std::string_view name);
    // Nothing when the text has a character outside WinAnsi.
    void showText(std::string_view font, double sizePx, const Matrix& matrix, std::string_view text, double r, double g,
                  double b);
    // Glyph numbers of an Identity-H font as four hexadecimal digits each; nothing for no glyphs.
    void showCIDText(std::string_view font, double sizePx, const Matrix& matrix, std::span<const uint16_t> glyphIDs,
                     double r, double g, double b);

    // Operators another stream already wrote (a held path).
    void appendRaw(std::string_view operators) { s_ += operators; }

    const std::string& text() const { return s_; }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(s_.begin(), s_.end()); }

private:
    void numbers(std::initializer_list<double> values);
    void name(std::string_view name);
    void textStart(std::string_view font, double sizePx, const Matrix& m, double r, double g, double b);

    std::string s_;
};

}  // namespace kestrilo
