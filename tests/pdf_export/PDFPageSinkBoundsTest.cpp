#include "pdf_export/PDFPageSink.h"

#include "ContentGrammar.h"
#include "pdf_export/PDFStandardFonts.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestrilo {
namespace {

// Numbers from damaged records reach the page as numbers readers hold, and geometry that never
// began a path paints nothing, so the content always follows the grammar.
TEST(PDFPageSinkBounds, HugeAndNonFiniteNumbersAndPathsWithoutAStart) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    PDFWriter writer;
    PDFPageSink sink(writer, PDFStandardFonts::registerAll(writer));
    sink.setPageScale(0.75, 0.75);
    sink.lineTo(5, 5);  // no current point: dropped, and so is the fill
    sink.closeSubpath();
    sink.fillPath(1, 0, 0, 1, false);
    sink.moveTo(1e300, -1e300);
    sink.lineTo(inf, nan);
    sink.curveTo(4.2e16, 1, 2, 3, 4, 5);
    sink.strokePath(7, -3, nan, 1, 4.2e16);
    ResolvedGradient gradient{ResolvedGradient::Linear{0, 0, 1e300, 0}, {{0, 1, 0, 0, 1}, {1, 0, 0, 1, 1}}};
    sink.moveTo(0, 0);
    sink.lineTo(1, 1);
    EXPECT_TRUE(sink.strokePathWithGradient(gradient, 1e20));
    EXPECT_FALSE(sink.fillPathWithGradient(gradient, false));  // no path left to paint
    sink.drawStandardText("x", false, false, false, 1e200, -1e200, 3, 0, 2, 0, 0);
    const std::string& text = sink.content().text();
    EXPECT_EQ(text.find(" l\nh\nf"), std::string::npos);
    EXPECT_NE(text.find("1000000000 -1000000000 m\n0 0 l\n"), std::string::npos);
    EXPECT_NE(text.find("1 0 0 RG\n1000000000 w\n"), std::string::npos);
    EXPECT_EQ(testing::contentGrammarViolation(text), std::nullopt);
    for (const auto& [id, value] : writer.objects()) {
        std::string out;
        PDFWriter::serialize(value, out);
        EXPECT_EQ(out.find("00000000000"), std::string::npos) << id;  // no number beyond 1e10
    }
}

}  // namespace
}  // namespace kestrilo
