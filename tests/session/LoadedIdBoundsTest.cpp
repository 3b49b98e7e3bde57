// Ids read from a workspace near the 64-bit limit: the counters they raise stay below 2^53, so the
// ids the session hands out afterwards are plain, unique and never overflow.
#include "session/SorvaneApp.h"

#include <gtest/gtest.h>

#include <set>

using namespace kestrilo;

TEST(LoadedIdBounds, HugeItemAndPlotNumbersRaiseNoCounter) {
    const std::string text = R"({"layouts":[{"id":"lay1","items":[{"id":"L9223372036854775806"},)"
                             R"({"id":"L9223372036854775806"},{"id":"np9223372036854775806"}]}],"fileNames":[]})";
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    ASSERT_TRUE(app->loadWorkspaceData(ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()), std::nullopt));
    const std::string placed = app->addPlotToLayout("f1", 0, 1, std::nullopt, 0, 0, 10, 10, "dot", 96);
    EXPECT_EQ(placed, "np" + std::to_string(app->idBase() + 1)) << "the huge np number counted for nothing";
    std::set<std::string> ids;
    for (const PlotItem& item : app->layoutDoc().layouts()[0]->itemsv()) {
        ASSERT_TRUE(item.id);
        EXPECT_TRUE(ids.insert(*item.id).second) << *item.id << " twice";
    }
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_EQ(idNumber("L9007199254740991"), 9007199254740991);
    EXPECT_EQ(idNumber("L9007199254740992"), std::nullopt);
}
