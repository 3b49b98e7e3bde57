/*
 * Pins down how a JSONValue behaves: parsing text into kinds, comparing, converting, copying and
 * moving, and writing back out. Most tests parse a literal, then check either the value reached
 * through pointer-returning accessors or the exact text that write() gives. Those accessors answer
 * null for a wrong kind or a missing key, so the tests assert non-null before they follow a
 * pointer whose absence would crash the run. DynamicCodingKey, a key with a text form and an
 * optional integer form, is checked last.
 */
#include "workspace_model/JSONValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrilo {
namespace {

TEST(JSONValue, DecodesEachKindFromText) {
    EXPECT_EQ(JSONValue::parse("1").kind(), JSONValue::Kind::Number);
    // Numbers compare by value, not by spelling: 1, 1.0 and 1e0 are all the same value.
    EXPECT_EQ(JSONValue::parse("1"), JSONValue::parse("1.0"));
    EXPECT_EQ(JSONValue::parse("1e0"), JSONValue(1));
    EXPECT_EQ(JSONValue::parse("true").kind(), JSONValue::Kind::Bool);
    EXPECT_EQ(JSONValue::parse("\"1\"").kind(), JSONValue::Kind::String);
    EXPECT_EQ(JSONValue::parse("null").kind(), JSONValue::Kind::Null);
    JSONValue emptyArray = JSONValue::parse("[]");
    ASSERT_NE(emptyArray.asArray(), nullptr);
    EXPECT_TRUE(emptyArray.asArray()->empty());
    JSONValue emptyObject = JSONValue::parse("{}");
    ASSERT_NE(emptyObject.asObject(), nullptr);
    EXPECT_TRUE(emptyObject.asObject()->empty());
    // 2^53 + 1 has no double: it reads as 2^53.
    EXPECT_EQ(JSONValue::parse("9007199254740993"), JSONValue(9007199254740992.0));
    JSONValue nested = JSONValue::parse(R"({"a":[1,{"b":null}],"c":"x"})");
    ASSERT_NE(nested["a"], nullptr);
    ASSERT_NE(nested["a"]->asArray(), nullptr);
    EXPECT_EQ(nested["a"]->asArray()->size(), 2u);
    // Subscripting by key gives a pointer, so a member that is present with the value null is a
    // non-null pointer to a null value. Only a missing key gives nullptr.
    EXPECT_TRUE((*(*nested["a"]->asArray())[1]["b"]).isNull());
}

TEST(JSONValue, EqualityKeepsKindsApartAndFollowsIeeeAndUnicode) {
    EXPECT_NE(JSONValue(1), JSONValue(true));
    EXPECT_NE(JSONValue(1), JSONValue("1"));
    EXPECT_NE(JSONValue(true), JSONValue("1"));
    // NaN is unequal even to itself, so a value holding one never equals its own copy.
    double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(JSONValue(nan), JSONValue(nan));
    EXPECT_EQ(JSONValue(-0.0), JSONValue(0.0));
    EXPECT_EQ(JSONValue(nullptr), JSONValue());
    EXPECT_EQ(JSONValue("\xC3\xA9"), JSONValue("e\xCC\x81"));  // é precomposed and decomposed
    EXPECT_NE(JSONValue("e"), JSONValue("\xC3\xA9"));
    // Member order does not count in objects, but element order does in arrays.
    EXPECT_EQ(JSONValue::parse(R"({"a":1,"b":[true,"x"]})"), JSONValue::parse(R"({"b":[true,"x"],"a":1})"));
    EXPECT_NE(JSONValue::parse(R"({"a":1})"), JSONValue::parse(R"({"a":1,"b":2})"));
    EXPECT_NE(JSONValue::parse(R"([1,2])"), JSONValue::parse(R"([2,1])"));
    // Keys match by the same Unicode rule as text values: precomposed and decomposed é name one
    // member.
    EXPECT_EQ(JSONValue::parse("{\"\xC3\xA9\":1}"), JSONValue::parse("{\"e\xCC\x81\":1}"));
}

TEST(JSONValue, LooseAccessors) {
    struct Case {
        JSONValue value;
        std::optional<double> asDouble;
        std::optional<int64_t> asInt;
        std::optional<bool> asBool;
    };
    // Text converts only when the whole string is a number, so a leading space, a trailing unit or
    // a bare exponent gives nothing, while hex floats pass: 0x1.8p1 is 1.5 * 2 = 3. Integers
    // truncate toward zero (7.9 gives 7, -2.9 gives -2) and are absent when out of range: 2^63
    // does not fit an int64_t, but -2^63 does. Text too large for a double becomes infinity, which
    // has no integer. Text never converts to a bool, not even "true"; a number is true unless it
    // is zero.
    const Case cases[] = {
        {JSONValue("1e3"), 1000.0, 1000, std::nullopt},
        {JSONValue(" 5"), std::nullopt, std::nullopt, std::nullopt},
        {JSONValue("5px"), std::nullopt, std::nullopt, std::nullopt},
        {JSONValue(""), std::nullopt, std::nullopt, std::nullopt},
        {JSONValue("true"), std::nullopt, std::nullopt, std::nullopt},
        {JSONValue("7.9"), 7.9, 7, std::nullopt},
        {JSONValue("0x1.8p1"), 3.0, 3, std::nullopt},
        {JSONValue(".5"), 0.5, 0, std::nullopt},
        {JSONValue("+5."), 5.0, 5, std::nullopt},
        {JSONValue("-1e2"), -100.0, -100, std::nullopt},
        {JSONValue("1e"), std::nullopt, std::nullopt, std::nullopt},
        {JSONValue("5 "), std::nullopt, std::nullopt, std::nullopt},
        {JSONValue("\n5"), std::nullopt, std::nullopt, std::nullopt},
        {JSONValue("1e400"), std::numeric_limits<double>::infinity(), std::nullopt, std::nullopt},
        {JSONValue(true), 1.0, 1, true},
        {JSONValue(false), 0.0, 0, false},
        {JSONValue(2.9), 2.9, 2, true},
        {JSONValue(-2.9), -2.9, -2, true},
        {JSONValue(0.0), 0.0, 0, false},
        {JSONValue(-0.0), -0.0, 0, false},
        {JSONValue(0.5), 0.5, 0, true},
        {JSONValue(9223372036854775808.0), 9223372036854775808.0, std::nullopt, true},
        {JSONValue(-9223372036854775808.0), -9223372036854775808.0, std::numeric_limits<int64_t>::min(), true},
        {JSONValue(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity(), std::nullopt,
         true},
        {JSONValue(JSONValue::Array{}), std::nullopt, std::nullopt, std::nullopt},
        {JSONValue(), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Text rows are named by their content in a failure message; the others share one label.
        SCOPED_TRACE(c.value.kind() == JSONValue::Kind::String ? *c.value.asString() : "non-text");
        EXPECT_EQ(c.value.asDouble(), c.asDouble);
        EXPECT_EQ(c.value.asInt(), c.asInt);
        EXPECT_EQ(c.value.asBool(), c.asBool);
    }
    // NaN stands outside the table because the loop compares with ==, which NaN always fails. It
    // counts as true, being unequal to zero, and has no integer.
    double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(JSONValue(nan).asBool(), true);
    EXPECT_EQ(JSONValue(nan).asInt(), std::nullopt);
    EXPECT_TRUE(std::isnan(*JSONValue("nan").asDouble()));
    EXPECT_EQ(JSONValue("Infinity").asDouble(), std::numeric_limits<double>::infinity());
}

TEST(JSONValue, ExactAccessorsAndSubscript) {
    JSONValue object = JSONValue::parse(R"({"k":"v"})");
    // Unlike the loose accessors, these never convert: another kind gives a null pointer.
    // Subscripting a value that is not an object does the same instead of failing.
    EXPECT_EQ(object.asString(), nullptr);
    EXPECT_EQ(object.asArray(), nullptr);
    ASSERT_NE(object["k"], nullptr);
    EXPECT_EQ(*object["k"]->asString(), "v");
    EXPECT_EQ(object["missing"], nullptr);
    JSONValue array = JSONValue::parse(R"(["k"])");
    EXPECT_EQ(array["k"], nullptr);
    EXPECT_EQ(array.asObject(), nullptr);
    EXPECT_EQ(JSONValue(1).asString(), nullptr);
}

// An object's members are held apart from the value: copies must not share them, and a value moved
// from must still read (and take members) as an empty object, as a moved-from map does.
TEST(JSONValue, ObjectsCopyWholeAndReadEmptyOnceMovedFrom) {
    JSONValue original = JSONValue::parse(R"({"a":{"b":[1,2]},"c":"d"})");
    JSONValue copy = original;
    (*copy.asObject())["c"] = "changed";
    (*(*copy.asObject())["a"].asObject())["b"] = 3;
    EXPECT_EQ(original.write(), R"({"a":{"b":[1,2]},"c":"d"})");
    // Assigning over an object that already has members must replace them: x is gone afterwards,
    // and erasing from the target leaves the source whole.
    JSONValue assigned = JSONValue::parse(R"({"x":1})");
    assigned = original;
    assigned.asObject()->erase("a");
    EXPECT_EQ(original.write(), R"({"a":{"b":[1,2]},"c":"d"})");
    EXPECT_EQ(assigned.write(), R"({"c":"d"})");

    JSONValue taken = std::move(original);
    EXPECT_EQ(taken.write(), R"({"a":{"b":[1,2]},"c":"d"})");
    // NOLINTBEGIN(bugprone-use-after-move): the state a move leaves is what is tested
    ASSERT_EQ(original.kind(), JSONValue::Kind::Object);
    // The emptied object is read through a const reference first, before the write further down
    // gives it a member again.
    const JSONValue& readOnly = original;
    ASSERT_NE(readOnly.asObject(), nullptr);
    EXPECT_TRUE(readOnly.asObject()->empty());
    EXPECT_EQ(readOnly["a"], nullptr);
    EXPECT_EQ(original.write(), "{}");
    EXPECT_EQ(original, JSONValue(JSONValue::Object{}));
    (*original.asObject())["n"] = 1;
    EXPECT_EQ(original.write(), R"({"n":1})");
    // The moved-from object is now the source of a copy, which must also work and give an empty
    // object.
    JSONValue copyOfEmpty = JSONValue(std::move(taken));
    JSONValue fromMoved = taken;
    EXPECT_EQ(fromMoved.write(), "{}");
    // NOLINTEND(bugprone-use-after-move)
    EXPECT_EQ(copyOfEmpty.write(), R"({"a":{"b":[1,2]},"c":"d"})");
}

TEST(JSONValue, WritesBackAndRefusesNonFiniteNumbers) {
    // Whole numbers are written without a fraction, negative zero keeps its sign, and the escaped
    // é comes back as plain UTF-8.
    JSONValue value = JSONValue::parse(R"({"a":[3,2.5,-0,true,null,"\u00e9"],"b":{}})");
    EXPECT_EQ(value.write(), R"({"a":[3,2.5,-0,true,null,"é"],"b":{}})");
    EXPECT_EQ(JSONValue::parse(value.write()), value);
    // The NaN sits in an array inside an object, so the refusal has to reach nested values, not
    // just the outermost one.
    JSONValue::Object withNan{{"x", JSONValue(JSONValue::Array{JSONValue(std::nan(""))})}};
    try {
        JSONValue(withNan).write();
        FAIL() << "a NaN was written";
    } catch (const EncodingError& error) {
        EXPECT_EQ(error.kind(), EncodingError::Kind::InvalidValue);
    }
    // Building the Json tree refuses a non-finite number as well, so the check does not wait for
    // text to be written.
    EXPECT_THROW(JSONValue(std::numeric_limits<double>::infinity()).toJson(), EncodingError);
}

TEST(JSONValue, DynamicCodingKey) {
    DynamicCodingKey text("abc");
    EXPECT_EQ(text.stringValue, "abc");
    EXPECT_FALSE(text.intValue.has_value());
    // A key made from an integer carries both forms; one made from text has no integer form. The
    // explicit int64_t picks the integer constructor.
    DynamicCodingKey number(int64_t{-42});
    EXPECT_EQ(number.stringValue, "-42");
    EXPECT_EQ(number.intValue, -42);
}

}  // namespace
}  // namespace kestrilo
