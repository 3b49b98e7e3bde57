#include "plot_axes/NumDict.h"

#include "workspace_model/JSONValue.h"

#include <gtest/gtest.h>

namespace kestrilo {
namespace {

using Dict = std::unordered_map<std::string, double>;

TEST(NumDict, KeepsOnlyTheNumericMembersOfAnObject) {
    const JSONValue params = JSONValue::parse(
        R"({"fjMax": 262144, "fjPos": 4.5, "fjNeg": -0.0, "name": "x", "flag": true, "n": null,)"
        R"( "list": [1], "sub": {"a": 1}, "text": "3"})");
    const Dict numbers = MetalDensityCompute::numDict(params);
    EXPECT_EQ(numbers, (Dict{{"fjMax", 262144}, {"fjPos", 4.5}, {"fjNeg", 0}}));
    EXPECT_EQ(MetalDensityCompute::numDict(&params), numbers);
}

TEST(NumDict, AnythingButAnObjectGivesNothing) {
    EXPECT_TRUE(MetalDensityCompute::numDict(nullptr).empty());
    for (const char* text : {"[1, 2]", "3", "\"linear\"", "null", "true", "{}"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(MetalDensityCompute::numDict(JSONValue::parse(text)).empty());
    }
    const JSONValue desc = JSONValue::parse(R"({"xTrans": {"kind": "log", "params": {"logMin": 10}}})");
    const JSONValue* xTrans = desc["xTrans"];
    ASSERT_NE(xTrans, nullptr);
    EXPECT_EQ(MetalDensityCompute::numDict((*xTrans)["params"]), (Dict{{"logMin", 10}}));
    EXPECT_TRUE(MetalDensityCompute::numDict((*xTrans)["missing"]).empty());
}

}  // namespace
}  // namespace kestrilo
