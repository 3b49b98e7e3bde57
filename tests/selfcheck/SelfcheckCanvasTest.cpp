// The canvas probes' verdicts at their edges: the zoom limit, the grey-pixel count of the MSAA ring,
// the vertex and grid tolerances, the band order and the printed pieces.
#include "selfcheck/ProbesCanvasChecks.h"

#include <gtest/gtest.h>

namespace cv = sorvane::selfcheck::canvas;

TEST(SelfcheckCanvas, ZoomLimitIsHitWithinAThousandth) {
    EXPECT_TRUE(cv::zoomClampPasses(29.2));
    EXPECT_TRUE(cv::zoomClampPasses(29.2005));
    EXPECT_FALSE(cv::zoomClampPasses(29.202));
    EXPECT_FALSE(cv::zoomClampPasses(50));
    EXPECT_FALSE(cv::zoomClampPasses(29.19));
}

TEST(SelfcheckCanvas, MidGreyPixelsAreNeutralAndNeitherBlackNorWhite) {
    EXPECT_EQ(cv::countMidGreyPixels(std::nullopt), -1);
    EXPECT_EQ(cv::countMidGreyPixels(std::vector<uint8_t>{}), 0);
    struct Case {
        std::vector<uint8_t> bgra;
        int64_t count;
    };
    const Case cases[] = {
        {{41, 52, 63, 0}, 1},       // lowest blue, differences of 11, alpha ignored
        {{40, 40, 40, 255}, 0},     // near black
        {{214, 214, 214, 255}, 1},  // highest blue
        {{215, 215, 215, 255}, 0},  // near white
        {{120, 120, 132, 255}, 0},  // red 12 off green
        {{120, 132, 132, 255}, 0},  // green 12 off blue
        {{120, 109, 120, 255}, 1},
        {{0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255, 100, 100, 100, 255}, 2},
        {{128, 128, 128}, 0},  // a partial pixel is not read
    };
    for (const Case& c : cases) EXPECT_EQ(cv::countMidGreyPixels(c.bgra), c.count) << int(c.bgra[0]);
}

TEST(SelfcheckCanvas, MultisamplingVerdicts) {
    EXPECT_TRUE(cv::msaaPipelinesPass(1, false));
    EXPECT_FALSE(cv::msaaPipelinesPass(4, false));
    EXPECT_FALSE(cv::msaaPipelinesPass(2, false));
    EXPECT_TRUE(cv::msaaPipelinesPass(4, true));

    EXPECT_TRUE(cv::msaaEdgesPass(1, 60, 121));
    EXPECT_FALSE(cv::msaaEdgesPass(1, 60, 120)) << "not more than twice";
    EXPECT_FALSE(cv::msaaEdgesPass(1, 0, 100)) << "fewer than 101";
    EXPECT_TRUE(cv::msaaEdgesPass(1, 0, 101));
    EXPECT_FALSE(cv::msaaEdgesPass(0, 0, 500)) << "nothing drawn";
    EXPECT_FALSE(cv::msaaEdgesPass(1, -1, -1)) << "no pixels";
}

TEST(SelfcheckCanvas, BoxesInShortestSinglePrecision) {
    EXPECT_EQ(cv::boxText(std::nullopt), "nil");
    EXPECT_EQ(cv::boxText(cv::Box{100, 100, 160.5f, 127.6f}), "(100.0,100.0)-(160.5,127.6)");
    EXPECT_EQ(cv::boxText(cv::Box{0.1f, -2, 3, 4}), "(0.1,-2.0)-(3.0,4.0)");
}

TEST(SelfcheckCanvas, VertexToleranceIsStrict) {
    EXPECT_TRUE(cv::vertexNear(160, 190, 160, 190));
    EXPECT_TRUE(cv::vertexNear(160.59, 189.41, 160, 190));
    EXPECT_FALSE(cv::vertexNear(160.6, 190, 160, 190));
    EXPECT_FALSE(cv::vertexNear(160, 189.4, 160, 190));
    EXPECT_FALSE(cv::vertexNear(157, 190, 160, 190)) << "the grab offset kept";
}

TEST(SelfcheckCanvas, GridOfTenMillimetres) {
    const double s = cv::kGridStep10mm;
    EXPECT_DOUBLE_EQ(s, 37.795275590551185);
    EXPECT_TRUE(cv::onGrid(3 * s, 6 * s, s));
    EXPECT_TRUE(cv::onGrid(3 * s + 0.009, 6 * s - 0.009, s));
    EXPECT_FALSE(cv::onGrid(3 * s + 0.011, 6 * s, s));
    EXPECT_FALSE(cv::onGrid(3 * s, 6 * s + 63, s)) << "one axis off is off the grid";
    EXPECT_FALSE(cv::onGrid(103, 207, s));
    EXPECT_TRUE(cv::onGrid(-2 * s, 0, s));
}

TEST(SelfcheckCanvas, ReadoutOnOneLine) {
    EXPECT_EQ(cv::readoutText(std::nullopt), "nil");
    EXPECT_EQ(cv::readoutText(std::string("X 1.6 cm\nY 1.3 cm")), "X 1.6 cm / Y 1.3 cm");
    EXPECT_EQ(cv::readoutText(std::string("a\r\nb\rc")), "a / b / c");
}

TEST(SelfcheckCanvas, BandOrderAndItsLine) {
    const cv::BandPositions right{1, 2, 3, 4};
    EXPECT_TRUE(cv::bandOrderPasses(2, right));
    EXPECT_EQ(cv::bandLine(2, right),
              "zorderbands bandCount=2 (expect 2) order i1=1 band0=2 i2=3 band1=4 (expect strictly increasing) OK");
    EXPECT_FALSE(cv::bandOrderPasses(2, {1, 3, 2, 4})) << "band before the second tile";
    EXPECT_FALSE(cv::bandOrderPasses(3, right));
    EXPECT_EQ(cv::bandLine(2, {0, 1, 2, std::nullopt}),
              "zorderbands bandCount=2 (expect 2) order i1=0 band0=1 i2=2 band1=nil (expect strictly increasing) NG");
    EXPECT_EQ(cv::bandLine(std::nullopt, {0, std::nullopt, 1, std::nullopt}),
              "zorderbands bandCount=-1 (expect 2) order i1=0 band0=nil i2=1 band1=nil (expect strictly increasing) NG");
}
