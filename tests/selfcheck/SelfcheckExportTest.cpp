#include "selfcheck/ProbesExportFixtures.h"

#include "foundation/Base64.h"
#include "render_records/LayoutRender.h"
#include "text/AnnotFontResolver.h"
#include "text/TextLayout.h"
#include "vector_common/ZlibDeflate.h"
#include "vector_geometry/VectorBoolean.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

// A namespace of its own: the test files compile in unity batches.
namespace selfcheck_export_test {

namespace fx = sorvane::selfcheck::exportfx;
using kestrilo::Annotation;

std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The segment that starts with marker 0xFF `code`, or none.
std::optional<size_t> findMarker(const std::vector<uint8_t>& jpeg, uint8_t code) {
    size_t p = 2;
    while (p + 4 <= jpeg.size() && jpeg[p] == 0xFF) {
        if (jpeg[p + 1] == code) return p;
        if (jpeg[p + 1] == 0xDA) return std::nullopt;  // entropy data follows
        p += 2 + (size_t(jpeg[p + 2]) << 8 | jpeg[p + 3]);
    }
    return std::nullopt;
}

TEST(SelfcheckExportFixtures, BuiltInJpegIsTheBaselineFileItClaims) {
    const std::vector<std::string_view>& pieces = fx::jpegBase64Pieces();
    ASSERT_EQ(pieces.size(), 12u);
    for (size_t i = 0; i < 11; ++i) EXPECT_EQ(pieces[i].size(), 96u) << i;
    EXPECT_EQ(pieces[11].size(), 44u);
    const std::optional<std::vector<uint8_t>> jpeg = kestrilo::Base64::decode(fx::jpegBase64());
    ASSERT_TRUE(jpeg);
    ASSERT_EQ(jpeg->size(), 824u);
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8);
    EXPECT_EQ(std::string(jpeg->begin() + 6, jpeg->begin() + 11), std::string("JFIF\0", 5));
    EXPECT_EQ((*jpeg)[822], 0xFF);
    EXPECT_EQ((*jpeg)[823], 0xD9);
    // Baseline frame: 8 bits, 16 × 16, three components, luma 2 × 2 and chroma 1 × 1.
    const std::optional<size_t> sof = findMarker(*jpeg, 0xC0);
    ASSERT_TRUE(sof);
    const uint8_t* f = jpeg->data() + *sof;
    EXPECT_EQ(f[4], 8);
    EXPECT_EQ(f[5] << 8 | f[6], 16);
    EXPECT_EQ(f[7] << 8 | f[8], 16);
    ASSERT_EQ(f[9], 3);
    EXPECT_EQ(f[11], 0x22);
    EXPECT_EQ(f[14], 0x11);
    EXPECT_EQ(f[17], 0x11);
    EXPECT_FALSE(findMarker(*jpeg, 0xC2));
}

TEST(SelfcheckExportFixtures, PasteboardSvgIsTheRedSquare) {
    const std::string svg = fx::clipboardSVG();
    EXPECT_EQ(svg.size(), 110u);
    EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">", 0), 0u);
    EXPECT_NE(svg.find("<rect width=\"10\" height=\"10\" fill=\"red\"/>"), std::string::npos);
}

TEST(SelfcheckExportFixtures, PicturesFollowTheirPixelRules) {
    const std::vector<uint8_t> gradient = fx::diagonalGradientRGBA();
    ASSERT_EQ(gradient.size(), 120u * 120u * 4u);
    const auto px = [&](int row, int col) {
        const size_t i = (size_t(row) * 120 + size_t(col)) * 4;
        return std::vector<int>{gradient[i], gradient[i + 1], gradient[i + 2], gradient[i + 3]};
    };
    EXPECT_EQ(px(0, 0), (std::vector<int>{255, 165, 0, 255}));     // orange
    EXPECT_EQ(px(0, 60), (std::vector<int>{255, 210, 0, 255}));    // t = 60/238: 165 + 45.4
    EXPECT_EQ(px(60, 59), (std::vector<int>{255, 255, 0, 255}));   // t = 0.5: yellow
    EXPECT_EQ(px(100, 100), (std::vector<int>{81, 255, 0, 255}));  // t = 200/238: 81.4
    EXPECT_EQ(px(119, 119), (std::vector<int>{0, 255, 0, 255}));   // green

    const std::vector<uint8_t> half = fx::halfTransparentRGBA();
    ASSERT_EQ(half.size(), 40u * 30u * 4u);
    for (int row : {0, 29})
        for (int col : {0, 19, 20, 39}) {
            const size_t i = (size_t(row) * 40 + size_t(col)) * 4;
            EXPECT_EQ(half[i + 1], 200);
            EXPECT_EQ(half[i + 3], col < 20 ? 0 : 255) << row << "," << col;
        }
    EXPECT_EQ(fx::solidRGBA(12, 8, 30, 200, 90, 255).size(), 12u * 8u * 4u);
}

TEST(SelfcheckExportFixtures, ImageAnnotationCarriesThePictureAsDataUrl) {
    const std::vector<uint8_t> png = bytes("\x89PNG payload");
    const Annotation a = fx::imageAnnotation("imgpng", "image/png", png, 150, 20, 60, 40);
    ASSERT_TRUE(a.dataUrl);
    const std::string url = a.dataUrl->str();
    const std::string prefix = "data:image/png;base64,";
    ASSERT_EQ(url.rfind(prefix, 0), 0u);
    EXPECT_EQ(kestrilo::Base64::decode(url.substr(prefix.size())), png);
    EXPECT_EQ(*a.type, "image");
    EXPECT_EQ(a.w.value_or(0), 60);
    EXPECT_FALSE(fx::imageAnnotation(std::nullopt, "image/png", png, 0, 0, 1, 1).id);
}

TEST(SelfcheckExportChecks, ContiguousRunSearch) {
    struct Case {
        std::string haystack, needle;
        bool found;
    };
    const Case cases[] = {
        {"\xFF\xD8 abc", "\xFF\xD8", true},
        {"xx\xFF\xD8\xFF", "\xFF\xD8\xFF", true},   // at the very end
        {"\xFF\xD8\xFE \xFF\xD8\xFF", "\xFF\xD8\xFF", true},  // a first start that does not match
        {"\xFF\xD8", "\xFF\xD8\xFF", false},        // shorter than the needle
        {"\xFF\xD8 \xFF", "\xFF\xD8\xFF", false},   // interrupted
    };
    for (const Case& c : cases) EXPECT_EQ(fx::containsRun(bytes(c.haystack), bytes(c.needle)), c.found) << c.haystack;
}

TEST(SelfcheckExportChecks, RotationMeansSixNumbersWithShear) {
    struct Case {
        const char* text;
        bool rotated;
    };
    const Case cases[] = {
        {"q\n0.866 0.5 -0.5 0.866 10 20 cm\n", true},
        {"1 0 0 1 10 20 cm\n", false},                      // a translation only
        {"0.8 0 0.5 0.8 1 2 cm\n", false},                  // second number zero
        {"0.8 0.5 -0.5 0.8 1 cm\n", false},                 // five numbers
        {"9 0.8 0.5 -0.5 0.8 1 2 cm\n", false},             // seven
        {"q 0.8 0.5 -0.5 0.8 1 2 cm\n", true},              // the operator before is not a number
        {"0.8 0.5 -0.5 0.8 1 2cm\n", false},                // no blank before cm
        {"0.8 0.5 -0.5 0.8 1 2 cm\r\n", false},             // the line does not end in " cm"
        {"1 0 0 1 5 5 cm\n\n\n0.8  0.5 -0.5 0.8 1 2 cm", true},  // later line, doubled blank
        {"0.8 1e-10 -0.5 0.8 1 2 cm\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(fx::hasRotatingCm(c.text), c.rotated) << c.text;
}

TEST(SelfcheckExportChecks, PdfTextSurvivesBinaryStreams) {
    const std::string text = fx::pdfText(bytes("stream\n\xFF\xD8\xC0 /DCTDecode /Width 16"));
    EXPECT_NE(text.find("/DCTDecode"), std::string::npos);
    EXPECT_NE(text.find("/Width 16"), std::string::npos);
    EXPECT_NE(text.find("\xEF\xBF\xBD"), std::string::npos);  // U+FFFD in place of the stray bytes
}

TEST(SelfcheckExportChecks, InflatedTextShowsCompressedContent) {
    const std::string content = "q\n69.282 -40 40 69.282 0 40.718 cm\n/Im1 Do\nQ\n";
    const std::vector<uint8_t> packed = kestrilo::ZlibDeflate::zlibStream(bytes(content));
    const auto object = [](int id, const std::string& dict, const std::vector<uint8_t>& data) {
        std::vector<uint8_t> out = bytes(std::to_string(id) + " 0 obj\n<< " + dict + " /Length " + std::to_string(data.size()) +
                                         " >>\nstream\n");
        out.insert(out.end(), data.begin(), data.end());
        const std::vector<uint8_t> tail = bytes("\nendstream\nendobj\n");
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    std::vector<uint8_t> pdf = bytes("%PDF-1.4\n");
    const std::vector<uint8_t> broken = bytes("\x78\x9c not deflate");
    for (const std::vector<uint8_t>& part : {object(1, "/Filter /DCTDecode", bytes("\xFF\xD8\xFF\xD9")),
                                             object(2, "/Filter /FlateDecode", broken), object(3, "/Filter /FlateDecode", packed),
                                             object(4, "", bytes("1 0 0 1 5 5 cm"))})
        pdf.insert(pdf.end(), part.begin(), part.end());
    // The raw text cannot see the compressed operators; the inflated one can, and keeps the rest.
    EXPECT_FALSE(fx::hasRotatingCm(fx::pdfText(pdf)));
    const std::string text = fx::pdfTextInflated(pdf);
    EXPECT_TRUE(fx::hasRotatingCm(text));
    EXPECT_NE(text.find("/Im1 Do\nQ\n\nendstream"), std::string::npos);
    EXPECT_NE(text.find(" not deflate\nendstream"), std::string::npos);  // left as it was
    EXPECT_NE(text.find("/Filter /DCTDecode"), std::string::npos);
    EXPECT_NE(text.find("1 0 0 1 5 5 cm\nendstream\nendobj\n"), std::string::npos);
    EXPECT_EQ(text.find("/Length " + std::to_string(packed.size()) + " >>\nstream\n\x78"), std::string::npos);
    // A length that runs past the end leaves the stream alone.
    const auto packedAt = std::search(pdf.begin(), pdf.end(), packed.begin(), packed.end());
    ASSERT_NE(packedAt, pdf.end());
    const std::vector<uint8_t> cut(pdf.begin(), packedAt + std::ptrdiff_t(packed.size() / 2));
    EXPECT_FALSE(fx::hasRotatingCm(fx::pdfTextInflated(cut)));
    EXPECT_EQ(fx::pdfTextInflated(bytes("no streams")), "no streams");
}

TEST(SelfcheckExportChecks, RedAndGreyPixels) {
    EXPECT_TRUE(fx::isRedPixel({0.61, 0.39, 0.39, 1}));
    EXPECT_FALSE(fx::isRedPixel({0.6, 0.1, 0.1, 1}));
    EXPECT_FALSE(fx::isRedPixel({0.9, 0.4, 0.1, 1}));
    EXPECT_FALSE(fx::isRedPixel({1, 1, 1, 1}));  // a white margin
    struct Case {
        fx::PixelColor c;
        bool grey;
    };
    const Case cases[] = {
        {{0.5, 0.5, 0.5, 1}, true},
        {{0.5, 0.5, 0.5, 0.15}, false},               // nearly transparent
        {{0.5, 0.5, 0.5, 0.16}, true},
        {{0.1, 0.1, 0.1, 1}, false},                  // very dark
        {{0.9, 0.9, 0.9, 1}, false},                  // very light
        {{1, 0.65, 0, 1}, false},                     // the picture's orange
        {{128 / 255.0, 128 / 255.0, 108 / 255.0, 1}, false},  // spread 20
        {{128 / 255.0, 128 / 255.0, 109 / 255.0, 1}, true},   // spread 19
    };
    for (const Case& c : cases) EXPECT_EQ(fx::greyPixel(c.c).grey, c.grey) << c.c.r << " " << c.c.b << " " << c.c.a;
    const fx::GreyTest t = fx::greyPixel({0.5, 0.25, 1, 1});
    EXPECT_EQ(t.r, 128);
    EXPECT_EQ(t.g, 64);
    EXPECT_EQ(t.b, 255);
}

TEST(SelfcheckExportFixtures, UnderlineTextsGiveTheStylesTheirRectangles) {
    const std::vector<Annotation> annots = fx::underlineFixture();
    ASSERT_EQ(annots.size(), 6u);
    EXPECT_EQ(*annots[0].id, "ul0");
    EXPECT_EQ(*annots[5].id, "ulnone");
    EXPECT_EQ(annots[5].y.value_or(0), 220);
    EXPECT_FALSE(annots[5].underline);
    std::map<std::string, size_t> counts;
    for (const Annotation& a : annots) {
        const std::optional<kestrilo::TextLayout::Result> laid = kestrilo::TextLayout::layout(kestrilo::LayoutRender::textModel(a));
        ASSERT_TRUE(laid);
        size_t total = 0;
        for (const kestrilo::TextLayout::Run& run : laid->runsLocal)
            total += kestrilo::TextLayout::underlineRects(run, kestrilo::AnnotFontResolver::shared()).size();
        counts[a.underline ? std::string(*a.underline) : "none"] = total;
        EXPECT_NE(a.text->find(" Underline Sample"), std::string::npos);
    }
    EXPECT_EQ(counts["single"], 1u);
    EXPECT_EQ(counts["double"], 2u);
    EXPECT_EQ(counts["thick"], 1u);
    EXPECT_GT(counts["dotted"], 5u);
    EXPECT_GT(counts["dashed"], 2u);
    EXPECT_LT(counts["dashed"], counts["dotted"]);
    EXPECT_EQ(counts["none"], 0u);
}

TEST(SelfcheckExportFixtures, DashLayoutHoldsArrowsThenTheGrid) {
    const std::vector<Annotation> annots = fx::dashFixture();
    ASSERT_EQ(annots.size(), 19u);
    EXPECT_EQ(*annots[0].arrowHead, "start");
    EXPECT_EQ(*annots[2].arrowHead, "both");
    EXPECT_EQ(annots[2].y2.value_or(0), 590);
    // Row 1 (short dashes), column 2: the polygon at (340, 150).
    const Annotation& polygon = annots[3 + 4 * 1 + 2];
    EXPECT_EQ(*polygon.type, "polygon");
    EXPECT_EQ(*polygon.lineDash, "shortDash");
    EXPECT_EQ(polygon.x.value_or(0), 340);
    EXPECT_EQ(polygon.y.value_or(0), 150);
    ASSERT_TRUE(polygon.points);
    ASSERT_EQ(polygon.points->size(), 4u);
    EXPECT_EQ((*polygon.points)[2][0], 425);
    EXPECT_EQ((*polygon.points)[2][1], 230);
    const Annotation& bezier = annots.back();
    EXPECT_EQ(*bezier.type, "bezier");
    EXPECT_EQ(*bezier.lineDash, "dashDot");
    ASSERT_TRUE(bezier.commands);
    ASSERT_EQ(bezier.commands->size(), 3u);
    EXPECT_EQ((*bezier.commands)[1].y1.value_or(0), 370 - 20);
    EXPECT_EQ((*bezier.commands)[2].x.value_or(0), 490);
    EXPECT_EQ(fx::countMoves("M0 0L1 1M2 2m3 3"), 2);
    EXPECT_EQ(fx::countMoves(""), 0);
}

TEST(SelfcheckExportFixtures, TriangleUnionKeepsItsTopAndBottom) {
    const std::vector<Annotation> triangles = fx::triangleFixture();
    const std::optional<kestrilo::VectorBoolean::SelectedBounds> in = kestrilo::VectorBoolean::selectedBounds(triangles);
    ASSERT_TRUE(in);
    EXPECT_DOUBLE_EQ(in->l, 60);
    EXPECT_DOUBLE_EQ(in->r, 280);
    EXPECT_DOUBLE_EQ(in->t, 60);
    EXPECT_DOUBLE_EQ(in->b, 140);
    const std::vector<Annotation> united = kestrilo::VectorBoolean::vectorBooleanRasterFallback("union", triangles);
    ASSERT_FALSE(united.empty());
    const std::optional<kestrilo::VectorBoolean::SelectedBounds> out = kestrilo::VectorBoolean::selectedBounds(united);
    ASSERT_TRUE(out);
    EXPECT_LT(std::abs(out->t - 60), 6);
    EXPECT_LT(std::abs(out->b - 140), 6);
    EXPECT_LT(std::abs(out->l - 60), 6);
    EXPECT_LT(std::abs(out->r - 280), 6);
}

TEST(SelfcheckExportFixtures, GradientRectangles) {
    const std::vector<Annotation> rects = fx::gradientFixture();
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(*rects[0].id, "g1");
    EXPECT_EQ(rects[1].x.value_or(0), 150);
    EXPECT_EQ(rects[1].w.value_or(0), 120);
    ASSERT_TRUE(rects[0].fillGradient && rects[1].fillGradient);
    const kestrilo::Gradient& linear = *rects[0].fillGradient;
    EXPECT_EQ(linear.type, "linear");
    EXPECT_EQ(linear.angle, 0.0);
    ASSERT_TRUE(linear.stops);
    EXPECT_EQ((*linear.stops)[1].color, "#0000ff");
    EXPECT_FALSE((*linear.stops)[1].opacity);
    const kestrilo::Gradient& radial = *rects[1].fillGradient;
    EXPECT_EQ(radial.type, "radial");
    EXPECT_FALSE(radial.angle);
    EXPECT_FALSE(rects[0].fillColor);
}

}  // namespace selfcheck_export_test
