// A small file cannot make the decoder spend memory without bound: the page lists are bounded per
// list and per document, and past a bound the load fails naming the list.
#include "workspace_model/RecordCoding.h"
#include "workspace_model/VloxCodec.h"

#include <gtest/gtest.h>

using namespace kestrilo;
using RecordCoding::ListBudget;

namespace {

std::string pageOfEmpty(const char* list, size_t count) {
    std::string text = R"({"layouts":[{")" + std::string(list) + R"(":[)";
    for (size_t i = 0; i < count; ++i) text += i ? ",{}" : "{}";
    return text + "]}]}";
}

ByteView bytesOf(const std::string& text) { return ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }

}  // namespace

TEST(DecodeBounds, OneListPastItsBoundFailsNamingIt) {
    EXPECT_TRUE(ListBudget::tryTake(ListBudget::kPerList - 1)) << "the last element that fits";
    EXPECT_FALSE(ListBudget::tryTake(ListBudget::kPerList));
    try {
        VloxCodec::decode(bytesOf(pageOfEmpty("annots", ListBudget::kPerList + 1)));
        ADD_FAILURE() << "decoded past the bound";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.path(), "layouts[0].annots");
        EXPECT_EQ(error.kind(), DecodingError::Kind::DataCorrupted);
    }
}

TEST(DecodeBounds, TheDocumentBudgetCountsEveryList) {
    const ListBudget::Scope scope;
    size_t taken = 0;
    while (ListBudget::tryTake(0)) ++taken;
    EXPECT_EQ(taken, ListBudget::kPerDocument);
    EXPECT_THROW(ListBudget::take(0, CodingPath{}), DecodingError);
    {
        const ListBudget::Scope inner;  // each document decode starts afresh
        EXPECT_TRUE(ListBudget::tryTake(0));
    }
    EXPECT_FALSE(ListBudget::tryTake(0)) << "and the outer one is given back";
}
