/*
 * Checks PlotValue, a value that holds one of several kinds, among them null, Boolean, integer,
 * real, text, list and dictionary. The tests cover how constructors choose the kind, how number()
 * and integer() convert between kinds, how the plotvalue readers look up typed entries in a
 * dictionary, and how parsed JSON becomes such a value. A reading that does not fit gives an empty
 * optional or a null pointer.
 */
#include "plot_axes/PlotValue.h"

#include "workspace_model/JSONValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrilo {
namespace {

TEST(PlotValue, KeepsIntegersRealsAndBooleansApart) {
    EXPECT_EQ(PlotValue(3).kind(), PlotValue::Kind::Int);
    EXPECT_EQ(PlotValue(int64_t{3}).kind(), PlotValue::Kind::Int);
    EXPECT_EQ(PlotValue(3.0).kind(), PlotValue::Kind::Double);
    EXPECT_EQ(PlotValue(3.0f).kind(), PlotValue::Kind::Double);
    EXPECT_EQ(PlotValue(true).kind(), PlotValue::Kind::Bool);
    // A string literal must not become a Boolean, although C++ converts a pointer to bool more
    // readily than to a class type.
    EXPECT_EQ(PlotValue("3").kind(), PlotValue::Kind::String);
    // Equality includes the kind, so an integer 3 and a real 3.0 differ.
    EXPECT_NE(PlotValue(3), PlotValue(3.0));
    EXPECT_NE(PlotValue(1), PlotValue(true));
}

TEST(PlotValue, NumberAndIntegerReadings) {
    struct Case {
        PlotValue value;
        std::optional<double> number;
        std::optional<int64_t> integer;
    };
    // The largest int64_t is 2^63 - 1, so 2^63 has no integer reading, while -2^63 is exactly the
    // smallest int64_t and has one.
    const double big = 9223372036854775808.0;  // 2^63
    const Case cases[] = {
        {PlotValue(2.9), 2.9, 2},
        {PlotValue(-2.9), -2.9, -2},
        {PlotValue(7), 7.0, 7},
        {PlotValue(true), 1.0, 1},
        {PlotValue(false), 0.0, 0},
        {PlotValue("5"), std::nullopt, std::nullopt},
        {PlotValue(), std::nullopt, std::nullopt},
        {PlotValue(big), big, std::nullopt},
        {PlotValue(-big), -big, std::numeric_limits<int64_t>::min()},
        {PlotValue(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.number(), c.number);
        EXPECT_EQ(c.value.integer(), c.integer);
    }
    // NaN is checked outside the table because it does not compare equal to itself.
    EXPECT_TRUE(std::isnan(*PlotValue(std::nan("")).number()));
    EXPECT_EQ(PlotValue(std::nan("")).integer(), std::nullopt);
}

TEST(PlotValue, DictionaryReaders) {
    PlotValue::Dict d{{"t", "text"}, {"b", true}, {"i", 4}, {"r", 0.5},
                      {"d", PlotValue::Dict{{"x", 1.0}}},
                      {"dl", PlotValue::List{PlotValue::Dict{}, PlotValue::Dict{{"a", 1}}}},
                      {"mixed", PlotValue::List{PlotValue::Dict{}, 1.0}},
                      {"empty", PlotValue::List{}}};
    EXPECT_EQ(*plotvalue::text(d, "t"), "text");
    EXPECT_EQ(plotvalue::text(d, "i"), nullptr);
    EXPECT_EQ(plotvalue::boolean(d, "b"), true);
    EXPECT_EQ(plotvalue::boolean(d, "i"), std::nullopt);  // a number is no Boolean
    EXPECT_EQ(plotvalue::number(d, "b"), 1.0);
    // The fraction is cut off, so 0.5 reads as 0.
    EXPECT_EQ(plotvalue::integer(d, "r"), 0);
    EXPECT_EQ(plotvalue::number(d, "missing"), std::nullopt);
    ASSERT_NE(plotvalue::dict(d, "d"), nullptr);
    EXPECT_EQ(plotvalue::number(*plotvalue::dict(d, "d"), "x"), 1.0);
    EXPECT_EQ(plotvalue::dict(d, "dl"), nullptr);
    EXPECT_EQ(plotvalue::dictList(d, "dl")->size(), 2u);
    // One element that is no dictionary rules out the whole list for dictList, while list still
    // returns it. An empty list passes both.
    EXPECT_EQ(plotvalue::dictList(d, "mixed"), nullptr);
    EXPECT_NE(plotvalue::list(d, "mixed"), nullptr);
    EXPECT_NE(plotvalue::dictList(d, "empty"), nullptr);
    EXPECT_EQ(PlotValue(d).find("i")->asInt() != nullptr, true);
    EXPECT_EQ(PlotValue(4).find("i"), nullptr);
}

TEST(PlotValue, FromJsonMakesNumbersReal) {
    auto json = JSONValue::parse(R"({"a":1,"b":[true,"x",null],"c":{"d":2.5}})");
    auto v = PlotValue::fromJSON(json);
    ASSERT_NE(v.asDict(), nullptr);
    // The kind matters here: the JSON number 1 must come out as a real, and PlotValue(1) would not
    // be equal to it.
    EXPECT_EQ(*v.find("a"), PlotValue(1.0));
    EXPECT_EQ(*v.find("b"), PlotValue(PlotValue::List{true, "x", nullptr}));
    EXPECT_EQ(*v.find("c")->find("d"), PlotValue(2.5));
}

}  // namespace
}  // namespace kestrilo
