/*
 * Tables of input and expected output for two small conversions, a stored print scale to a
 * percentage and a colour text to RGB, weighted towards missing and malformed input.
 */
#include "vector_common/PaperSize.h"
#include "vector_common/VectorPageRendererColor.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestrilo {
namespace {

TEST(PaperSize, StoredScaleToOnePercentage) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Values of 5 and below act as divisors of 100: 3 gives 33 and 0.3 gives 333. From 7 up they
    // are percentages, limited to 10 to 500, so 7 gives 10. NaN ends at the lower limit.
    const std::pair<std::optional<double>, double> rows[] = {
        {std::nullopt, 100}, {100, 100}, {150, 150}, {87.5, 87.5}, {1000, 500}, {7, 10}, {5, 20}, {4, 25}, {3, 33},
        {2, 50}, {1, 100}, {0.5, 200}, {0.3, 333}, {0.1, 500}, {0, 500}, {-3, 500}, {nan, 10},
        {std::numeric_limits<double>::infinity(), 500}, {-std::numeric_limits<double>::infinity(), 500}};
    for (const auto& [in, out] : rows) EXPECT_EQ(PaperSize::normalizedPercent(in), out) << in.value_or(-999);
}

TEST(VectorPageRendererColor, HexOnlyElseBlack) {
    using VectorPageRenderer::RGB;
    // Three digits are doubled, with or without the hash; a wrong length, a space or a colour name
    // gives black.
    const std::pair<std::optional<std::string_view>, RGB> rows[] = {
        {std::nullopt, {0, 0, 0}},   {"#000", {0, 0, 0}},       {"black", {0, 0, 0}},  {"#ffffff", {1, 1, 1}},
        {"ffffff", {1, 1, 1}},       {"#FFF", {1, 1, 1}},       {"#1565c0", {21.0 / 255, 101.0 / 255, 192.0 / 255}},
        {"#12345", {0, 0, 0}},       {"#1234567", {0, 0, 0}},   {"##fff", {0, 0, 0}},  {"none", {0, 0, 0}},
        {" #ffffff", {0, 0, 0}},     {"rgb(1,2,3)", {0, 0, 0}}, {"#gg0000", {0, 0, 0}}, {"", {0, 0, 0}},
        {"#\xff\xfe\xfd", {0, 0, 0}}};
    for (const auto& [in, out] : rows) EXPECT_EQ(VectorPageRenderer::hexRGB(in), out) << in.value_or("(absent)");
}

}  // namespace
}  // namespace kestrilo
