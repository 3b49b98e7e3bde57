// Imported annotation dictionaries into Annotation values: drops, the log line, unknown keys and the
// direct builder of large pages.
#include "pdf_import/SorPDFDecodeAnnots.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrilo;

namespace {

JSONValue rect(double x, JSONValue::Object extra = {}) {
    JSONValue::Object o = {{"type", "rect"}, {"x", x}, {"y", 2.0}, {"w", 30}, {"h", 40.0}, {"color", "#FF0000"},
                           {"fillColor", "transparent"}, {"size", 1.5}};
    for (auto& [k, v] : extra) o[k] = v;
    return JSONValue(std::move(o));
}

}  // namespace

TEST(DecodeAnnots, DropsWhatDoesNotDecodeAndSaysSo) {
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(SorPDFImport::decodeAnnots({}).empty());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    ::testing::internal::CaptureStdout();
    const auto out = SorPDFImport::decodeAnnots({rect(1), rect(2, {{"size", "2"}}), rect(3), rect(4)});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "SorPDFDecode: 1 件の注釈がデコード失敗により脱落 (raw=4 decoded=3)\n");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].x, 3);

    ::testing::internal::CaptureStdout();
    const auto finite = SorPDFImport::decodeAnnots({rect(std::numeric_limits<double>::infinity()), rect(5)});
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(finite.size(), 1u);
    EXPECT_EQ(finite[0].x, 5);

    const auto unknown = SorPDFImport::decodeAnnots({rect(1, {{"_pdfSource", "page 3"}})});
    ASSERT_EQ(unknown.size(), 1u);
    ASSERT_TRUE(unknown[0].extra.count("_pdfSource"));
}

TEST(DecodeAnnots, LargePagesTakeTheDirectBuilder) {
    std::vector<JSONValue> many;
    for (int k = 0; k < 2048; ++k) many.push_back(rect(k));
    JSONValue::Object stops = {{"pos", 0.0}, {"color", "#000000"}, {"opacity", 1.0}, {"mid", 0.5}};
    many.push_back(rect(9000, {{"fillGradient", JSONValue::Object{{"type", "linear"}, {"angle", 90.0},
                                                                   {"stops", JSONValue::Array{stops, stops}}}}}));
    // One point, spelled as a JSONValue: `Array{Array{…}}` is a copy of the inner array under clang.
    many.push_back(JSONValue(JSONValue::Object{{"type", "polygon"}, {"points", JSONValue::Array{JSONValue(JSONValue::Array{1.0, 2.0})}},
                                               {"closed", true}}));
    many.push_back(rect(std::numeric_limits<double>::quiet_NaN()));
    ::testing::internal::CaptureStdout();
    const auto out = SorPDFImport::decodeAnnots(many);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("raw=2051 decoded=2050"), std::string::npos);
    ASSERT_EQ(out.size(), 2050u);
    EXPECT_EQ(out[7].w, 30.0);
    EXPECT_EQ(out[7].color, "#FF0000");
    EXPECT_TRUE(out[2048].fillGradient.has_value());
    EXPECT_EQ(out[2049].type, "polygon");
    EXPECT_TRUE(out[2049].closed.value_or(false));
    // The direct builder and the JSON path agree on the keys the importer writes.
    const auto viaJson = SorPDFImport::decodeAnnots({rect(7)});
    EXPECT_EQ(out[7].x, viaJson[0].x);
    EXPECT_EQ(out[7].fillColor, viaJson[0].fillColor);
    EXPECT_EQ(out[7].size, viaJson[0].size);
}
