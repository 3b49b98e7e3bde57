/*
 * Appends PDF operators to one string in the order of the calls, with operands ahead of the
 * operator as PDF syntax requires. Nothing checks the sequence: the caller builds a path before
 * painting it and pairs each save with a restore. Colours, line width and graphics states stay in
 * force until changed or restored.
 */
#include "pdf_export/PDFContentStream.h"

#include "vector_common/PDFWriter.h"
#include "vector_common/WinAnsiEncoding.h"

namespace kestrilo {

// Writes no space after the last number, which is why the operator strings begin with their own.
void PDFContentStream::numbers(std::initializer_list<double> values) {
    bool first = true;
    for (const double v : values) {
        if (!first) s_ += ' ';
        s_ += PDFWriter::fmt(v);
        first = false;
    }
}

// Resource names are the exporter's own ("F1", "Im3"); escaped all the same, so the content stays one token.
void PDFContentStream::name(std::string_view name) {
    s_ += '/';
    s_ += PDFWriter::escapePdfName(name);
}

void PDFContentStream::moveTo(double x, double y) {
    numbers({x, y});
    s_ += " m\n";
}

void PDFContentStream::lineTo(double x, double y) {
    numbers({x, y});
    s_ += " l\n";
}

void PDFContentStream::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    numbers({x1, y1, x2, y2, x3, y3});
    s_ += " c\n";
}

void PDFContentStream::closePath() { s_ += "h\n"; }

void PDFContentStream::rect(double x, double y, double w, double h) {
    numbers({x, y, w, h});
    s_ += " re\n";
}

// "f*" fills by the even-odd rule, "f" by the nonzero winding rule; they differ where subpaths
// overlap or nest.
void PDFContentStream::fill(bool evenOdd) { s_ += evenOdd ? "f*\n" : "f\n"; }
void PDFContentStream::stroke() { s_ += "S\n"; }

void PDFContentStream::setFillColor(double r, double g, double b) {
    numbers({r, g, b});
    s_ += " rg\n";
}

void PDFContentStream::setStrokeColor(double r, double g, double b) {
    numbers({r, g, b});
    s_ += " RG\n";
}

void PDFContentStream::setFillPattern(std::string_view pattern) {
    // The Pattern colour space has to be current before scn can name a pattern; the upper-case
    // operators do the same for strokes.
    s_ += "/Pattern cs\n";
    name(pattern);
    s_ += " scn\n";
}

void PDFContentStream::setStrokePattern(std::string_view pattern) {
    s_ += "/Pattern CS\n";
    name(pattern);
    s_ += " SCN\n";
}

void PDFContentStream::setLineWidth(double width) {
    numbers({width});
    s_ += " w\n";
}

void PDFContentStream::save() { s_ += "q\n"; }
void PDFContentStream::restore() { s_ += "Q\n"; }

void PDFContentStream::concatMatrix(double a, double b, double c, double d, double e, double f) {
    numbers({a, b, c, d, e, f});
    s_ += " cm\n";
}

void PDFContentStream::setGState(std::string_view state) {
    name(state);
    s_ += " gs\n";
}

void PDFContentStream::drawImage(std::string_view image, double x, double y, double w, double h) {
    // The enclosing q and Q keep this matrix from affecting later operators. With x = 10, y = 20,
    // w = 100 and h = 50, the image's corner (1,1) lands at (110,70).
    s_ += "q ";
    numbers({w, 0, 0, h, x, y});
    s_ += " cm ";
    name(image);
    s_ += " Do Q\n";
}

void PDFContentStream::drawXObject(std::string_view object) {
    name(object);
    s_ += " Do\n";
}

// Leaves the text object open, so each caller must show its text and write ET. The fill colour set
// here is graphics state and outlasts ET.
void PDFContentStream::textStart(std::string_view font, double sizePx, const Matrix& m, double r, double g, double b) {
    s_ += "BT\n";
    numbers({r, g, b});
    s_ += " rg\n";
    name(font);
    s_ += ' ';
    numbers({sizePx});
    s_ += " Tf\n";
    numbers({m.a, m.b, m.c, m.d, m.e, m.f});
    s_ += " Tm\n";
}

void PDFContentStream::showText(std::string_view font, double sizePx, const Matrix& matrix, std::string_view text,
                                double r, double g, double b) {
    // Converted before anything is written, so text that can't be encoded leaves no unclosed BT
    // behind.
    const auto winAnsi = WinAnsiEncoding::bytes(text);
    if (!winAnsi) return;
    textStart(font, sizePx, matrix, r, g, b);
    s_ += '(';
    // Escaped so that a parenthesis in the text can't end the string early.
    s_ += PDFWriter::escapePdfString(*winAnsi);
    s_ += ") Tj\nET\n";
}

void PDFContentStream::showCIDText(std::string_view font, double sizePx, const Matrix& matrix,
                                   std::span<const uint16_t> glyphIDs, double r, double g, double b) {
    if (glyphIDs.empty()) return;
    static constexpr char kHex[] = "0123456789ABCDEF";
    textStart(font, sizePx, matrix, r, g, b);
    s_ += '<';
    // Highest digit first: 0x01AF gives 0, 1, A, F from shifts 12, 8, 4 and 0.
    for (const uint16_t id : glyphIDs)
        for (int shift = 12; shift >= 0; shift -= 4) s_ += kHex[(id >> shift) & 15];
    s_ += "> Tj\nET\n";
}

}  // namespace kestrilo
