// The raw-RGBA data URL: its writer, and a reader that refuses anything a consumer could read past.
#include "image/RGBADataURL.h"

#include <gtest/gtest.h>

using namespace kestrilo::SorPDFImport;

namespace {

TEST(RGBADataURL, OnePixelRoundTrips) {
    const std::vector<uint8_t> red{0xFF, 0x00, 0x00, 0xFF};
    const std::string url = imageDataURL(red, 1, 1);
    EXPECT_EQ(url, "data:image/x-qv-rgba;w=1;h=1;base64,/wAA/w==");
    const std::optional<RGBAImage> back = decodeRGBADataURL(url);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->bytes, red);
    EXPECT_EQ(back->width, 1);
    EXPECT_EQ(back->height, 1);
}

TEST(RGBADataURL, FieldsInAnyOrderOtherwiseStrict) {
    EXPECT_TRUE(decodeRGBADataURL("data:image/x-qv-rgba;h=1;w=1;base64,/wAA/w=="));
    EXPECT_TRUE(decodeRGBADataURL("data:image/x-qv-rgba;w=+1;h=1;base64,/wAA/w=="));
    for (const char* bad : {
             "data:image/x-qv-rgba;w=1;h=1;base64,/wAA\n/w==",  // a line break in the payload
             "data:image/x-qv-rgba;w=;h=1;base64,/wAA/w==",     // empty width
             "data:image/x-qv-rgba;w=1;base64,/wAA/w==",        // no height
             "data:image/X-QV-RGBA;w=1;h=1;base64,/wAA/w==",    // the prefix is case-sensitive
             "data:image/png;w=1;h=1;base64,/wAA/w==",
             "data:image/x-qv-rgba;w=1 ;h=1;base64,/wAA/w==",
             // Sizes that do not match the bytes, or that are not positive, never reach a consumer.
             "data:image/x-qv-rgba;w=2;h=2;base64,/wAA/w==",
             "data:image/x-qv-rgba;w=0;h=1;base64,",
             "data:image/x-qv-rgba;w=-1;h=-1;base64,/wAA/w==",
             "data:image/x-qv-rgba;w=2147483648;h=2147483648;base64,/wAA/w==",
         }) {
        EXPECT_FALSE(decodeRGBADataURL(bad)) << bad;
    }
}

}  // namespace
