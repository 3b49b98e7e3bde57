/*
 * Checks that numDict reduces a plot value to a flat map of its numbers, and that anything without
 * numeric members gives an empty map instead of an error.
 */
#include "plot_axes/NumDict.h"

#include "plot_axes/PlotValue.h"

#include <gtest/gtest.h>

namespace kestrilo {
namespace {

using Dict = std::unordered_map<std::string, double>;

TEST(NumDict, KeepsOnlyTheNumericMembersOfADictionary) {
    // A boolean counts as a number, so true becomes 1, while the text "3" is dropped and not
    // parsed. Nested dictionaries are not descended into.
    const PlotValue params(PlotValue::Dict{{"fjMax", 262144}, {"fjPos", 4.5}, {"fjNeg", -0.0}, {"name", "x"},
                                           {"flag", true}, {"n", nullptr}, {"list", PlotValue::List{1.0}},
                                           {"sub", PlotValue::Dict{{"a", 1}}}, {"text", "3"}});
    const Dict numbers = MetalDensityCompute::numDict(params);
    // Since -0.0 == 0, this comparison does not pin the sign of fjNeg.
    EXPECT_EQ(numbers, (Dict{{"fjMax", 262144}, {"fjPos", 4.5}, {"fjNeg", 0}, {"flag", 1}}));
    EXPECT_EQ(MetalDensityCompute::numDict(&params), numbers);
}

TEST(NumDict, AnythingButADictionaryGivesNothing) {
    EXPECT_TRUE(MetalDensityCompute::numDict(nullptr).empty());
    for (const PlotValue& v : {PlotValue(PlotValue::List{1.0, 2.0}), PlotValue(3), PlotValue("linear"), PlotValue(),
                               PlotValue(true), PlotValue(PlotValue::Dict{})}) {
        EXPECT_TRUE(MetalDensityCompute::numDict(v).empty());
    }
    const PlotValue desc(PlotValue::Dict{{"xTrans", PlotValue::Dict{{"kind", "log"},
                                                                     {"params", PlotValue::Dict{{"logMin", 10}}}}}});
    const PlotValue* xTrans = desc.find("xTrans");
    ASSERT_NE(xTrans, nullptr);
    EXPECT_EQ(MetalDensityCompute::numDict(xTrans->find("params")), (Dict{{"logMin", 10}}));
    // The result of find goes straight in unchecked, so a missing key has to end as an empty map.
    EXPECT_TRUE(MetalDensityCompute::numDict(xTrans->find("missing")).empty());
}

}  // namespace
}  // namespace kestrilo
