// The top-left origin of text anchored at a baseline point. At 12 pt (16 px) the fake sans face has
// ascent 9.6 and descent 3.2, so the line box is centred with a top inset of 1.6: h = 11.2.
#include "FakeFonts.h"
#include "text/TextLayout.h"
#include "workspace_model/Annotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrilo {
namespace {

using TextLayout::Model;

struct OriginCase {
    const char* name;
    const char* type;  // nullptr: no type
    std::string text;
    std::optional<std::string> html;
    std::optional<double> baselineX, baselineY, rotation, pdfW;
    std::optional<std::pair<double, double>> expected;
};

class NormalizedOrigin : public ::testing::Test {
protected:
    void SetUp() override {
        fonts_.backend->faces_["Arial"] = std::make_shared<testing::FakeFace>(
            "ShortSans", testing::isAsciiPrintable, [](char32_t) { return 500.0; }, FaceMetrics{1000, 600, 200, -100, 50});
    }
    testing::FakeFonts fonts_;
};

TEST_F(NormalizedOrigin, MovesTheBaselineToTheTopAndCentresInTheSourceWidth) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using P = std::pair<double, double>;
    const std::vector<OriginCase> cases = {
        {"shape", "rect", "ab", {}, 100, 200, {}, {}, std::nullopt},
        {"no type", nullptr, "ab", {}, 100, 200, {}, {}, std::nullopt},
        {"no baselineY", "text", "ab", {}, 100, {}, {}, {}, std::nullopt},
        {"no baselineX", "text", "ab", {}, {}, 200, {}, {}, std::nullopt},
        {"upright", "text", "ab", {}, 100, 200, {}, {}, P{100, 188.8}},
        {"rotation 0 written", "text", "ab", {}, 100, 200, 0.0, {}, P{100, 188.8}},
        {"quarter turn", "text", "ab", {}, 100, 200, 90.0, {}, P{111.2, 200}},
        {"half turn", "text", "ab", {}, 100, 200, 180.0, {}, P{100, 211.2}},
        // "ab" is 16 px wide: 12 px on each side of a 40 px source width.
        {"centred in source width", "text", "ab", {}, 100, 200, {}, 40.0, P{112, 188.8}},
        {"centred along the turned box", "text", "ab", {}, 100, 200, 90.0, 40.0, P{111.2, 212}},
        {"narrower source width", "text", "abcdef", {}, 100, 200, {}, 32.0, P{92, 188.8}},
        {"several lines are not centred", "text", "ab\ncd", {}, 100, 200, {}, 40.0, P{100, 188.8}},
        {"unusable source width", "text", "ab", {}, 100, 200, {}, nan, P{100, 188.8}},
        // Rich text: metrics and the natural width come from the largest run (24 pt: 32 px, h 22.4);
        // the plain text "ab" is 32 px wide at that size.
        {"rich text", "text", "ab", std::string("<span style=\"font-size:24pt\">a</span>b"), 100, 200, {}, 40.0,
         P{104, 177.6}},
    };
    for (const OriginCase& c : cases) {
        SCOPED_TRACE(c.name);
        Annotation a;
        if (c.type) a.type = c.type;
        a.text = c.text;
        a.html = c.html;
        a.editSpacing().baselineX = c.baselineX;
        a.editSpacing().baselineY = c.baselineY;
        a.rotation = c.rotation;
        a.editSpacing()._pdfW = c.pdfW;
        Model m;
        m.text = c.text;
        m.html = c.html;
        m.sizePt = 12;
        m.autoWidth = true;
        const auto origin = TextLayout::normalizedOrigin(a, m, fonts_.resolver);
        ASSERT_EQ(origin.has_value(), c.expected.has_value());
        if (!origin) continue;
        EXPECT_NEAR(origin->first, c.expected->first, 1e-9);
        EXPECT_NEAR(origin->second, c.expected->second, 1e-9);
    }
}

TEST_F(NormalizedOrigin, AgreesWithTheLayoutsTopInsetAndAscent) {
    Annotation a;
    a.type = "text";
    a.text = "x";
    a.editSpacing().baselineX = 5;
    a.editSpacing().baselineY = 50;
    Model m;
    m.text = "x";
    m.sizePt = 30;
    const std::optional<TextLayout::Result> laid = TextLayout::layout(m, fonts_.resolver);
    ASSERT_TRUE(laid);
    const auto origin = TextLayout::normalizedOrigin(a, m, fonts_.resolver);
    ASSERT_TRUE(origin);
    EXPECT_DOUBLE_EQ(origin->first, 5);
    EXPECT_DOUBLE_EQ(origin->second, 50 - laid->topInset - laid->ascent);
    EXPECT_GT(laid->topInset, 0);
}

}  // namespace
}  // namespace kestrilo
