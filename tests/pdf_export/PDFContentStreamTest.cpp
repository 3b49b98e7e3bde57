/*
 * Pins the exact text that the content stream writes for its drawing calls, and the single-byte
 * form of its text strings. The first test runs a table of steps, each on a new stream, and
 * compares the whole output. The second looks at the raw bytes, where the encoding of accented
 * characters shows.
 */
#include "pdf_export/PDFContentStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace kestrilo {
namespace {

TEST(PDFContentStream, OperatorsInTheirExactText) {
    using Step = std::function<void(PDFContentStream&)>;
    // Coordinates that are not finite are written as 0, since PDF has no number syntax for them.
    // Text that cannot be encoded, or an empty glyph list, writes nothing, not even an empty BT
    // and ET pair. Glyph ids become four hex digits each, so 3 and 300 give 0003012C.
    const struct {
        Step step;
        const char* text;
    } cases[] = {
        {[](auto& s) { s.moveTo(10, 20.5); }, "10 20.5 m\n"},
        {[](auto& s) { s.lineTo(-1.25, 0); }, "-1.25 0 l\n"},
        {[](auto& s) { s.curveTo(1, 2, 3, 4, 5, 6.5); }, "1 2 3 4 5 6.5 c\n"},
        {[](auto& s) { s.closePath(); }, "h\n"},
        {[](auto& s) { s.rect(0, 0, 595.5, 842); }, "0 0 595.5 842 re\n"},
        {[](auto& s) { s.fill(true); }, "f*\n"},
        {[](auto& s) { s.fill(false); }, "f\n"},
        {[](auto& s) { s.stroke(); }, "S\n"},
        {[](auto& s) { s.setFillColor(1, 0.5, 0); }, "1 0.5 0 rg\n"},
        {[](auto& s) { s.setStrokeColor(0, 0, 1); }, "0 0 1 RG\n"},
        {[](auto& s) { s.setFillPattern("P1"); }, "/Pattern cs\n/P1 scn\n"},
        {[](auto& s) { s.setStrokePattern("P2"); }, "/Pattern CS\n/P2 SCN\n"},
        {[](auto& s) { s.setLineWidth(0.75); }, "0.75 w\n"},
        {[](auto& s) { s.save(); s.restore(); }, "q\nQ\n"},
        {[](auto& s) { s.concatMatrix(0.75, 0, 0, -0.75, 0, 842); }, "0.75 0 0 -0.75 0 842 cm\n"},
        {[](auto& s) { s.setGState("GS1"); }, "/GS1 gs\n"},
        {[](auto& s) { s.drawImage("Im1", 5, 6, 100, 50); }, "q 100 0 0 50 5 6 cm /Im1 Do Q\n"},
        {[](auto& s) { s.drawXObject("Fm1"); }, "/Fm1 Do\n"},
        {[](auto& s) { s.moveTo(std::nan(""), -std::numeric_limits<double>::infinity()); }, "0 0 m\n"},
        {[](auto& s) { s.showText("F1", 12, {1, 0, 0, -1, 10, 20}, "A(1)", 0, 0, 0); },
         "BT\n0 0 0 rg\n/F1 12 Tf\n1 0 0 -1 10 20 Tm\n(A\\(1\\)) Tj\nET\n"},
        {[](auto& s) { s.showText("F1", 12, {}, "\xE6\x97\xA5\xE6\x9C\xAC", 0, 0, 0); }, ""},
        {[](auto& s) { s.showCIDText("C1", 9.5, {1, 0, 0, 1, 0, 0}, std::vector<uint16_t>{3, 300}, 1, 0, 0); },
         "BT\n1 0 0 rg\n/C1 9.5 Tf\n1 0 0 1 0 0 Tm\n<0003012C> Tj\nET\n"},
        {[](auto& s) { s.showCIDText("C1", 9.5, {}, std::vector<uint16_t>{}, 1, 0, 0); }, ""},
    };
    for (const auto& c : cases) {
        // A new stream for each case keeps the text of earlier steps out of the comparison.
        PDFContentStream stream;
        c.step(stream);
        EXPECT_EQ(stream.text(), c.text);
    }
}

TEST(PDFContentStream, TextIsWrittenAsSingleBytes) {
    PDFContentStream stream;
    stream.showText("F1", 10, {}, "caf\xC3\xA9 \xE2\x82\xAC", 0, 0, 0);
    // This is a copy, so it can serve below as the state before the refused call.
    const auto bytes = stream.bytes();
    // In WinAnsi é is the byte E9 and the euro sign 80. A hex escape takes in every hex digit
    // after it, so the space and the parenthesis are what end these two.
    const std::string tail = "(caf\xE9 \x80) Tj\nET\n";
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(std::string(bytes.end() - ptrdiff_t(tail.size()), bytes.end()), tail);
    stream.showText("F1", 10, {}, "\xE6\x97\xA5", 0, 0, 0);  // refused whole: the page stays single-byte
    EXPECT_EQ(stream.bytes(), bytes);
    for (const uint8_t b : bytes) EXPECT_NE(b, 0xC3);  // no UTF-8 form anywhere
}

}  // namespace
}  // namespace kestrilo
