/*
 * Builds PlainLayoutDoc objects directly, without a session, and checks how the constructor
 * corrects its input, where added items go and how many undo checkpoints are kept.
 */
#include "session/SessionLayoutDoc.h"

#include <gtest/gtest.h>

using namespace kestrilo;

TEST(PlainLayoutDoc, DefaultLayoutAndClampedActiveIndex) {
    struct Case {
        size_t layouts;
        int64_t active;
        size_t expectLayouts;
        int64_t expectActive;
    };
    // An empty list gets one default layout before the index is clamped, so 5 becomes 0. With
    // three layouts 3 becomes 2 and -1 becomes 0.
    const Case cases[] = {{0, 0, 1, 0}, {0, 5, 1, 0}, {3, 2, 3, 2}, {3, 3, 3, 2}, {3, -1, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layouts << " layouts, active " << c.active);
        PlainLayoutDoc doc(std::vector<Layout>(c.layouts), c.active, 0);
        EXPECT_EQ(doc.layouts().size(), c.expectLayouts);
        EXPECT_EQ(doc.activeLayout(), c.expectActive);
    }
}

TEST(PlainLayoutDoc, ItemsGoToTheActiveLayoutWithIdsFromTheOffset) {
    PlainLayoutDoc doc(std::vector<Layout>(2), 1, 3000000);
    PlotItem named;
    named.id = "np3000001";
    // An item that brings its own id keeps it and uses no number, so the first generated id is
    // still the offset plus one.
    EXPECT_EQ(doc.addPlotItemNoUndo(named), "np3000001");
    EXPECT_EQ(doc.addPlotItemNoUndo(PlotItem{}), "L3000001");
    EXPECT_EQ(doc.addPlotItemNoUndo(PlotItem{}), "L3000002");
    EXPECT_EQ(doc.layouts()[0]->items, std::nullopt);
    ASSERT_EQ(doc.layouts()[1]->itemsv().size(), 3u);
    EXPECT_EQ(doc.layouts()[1]->itemsv()[2].id, std::optional<std::string>("L3000002"));
    EXPECT_TRUE(doc.undoStack().empty()) << "adding records no checkpoint";
}

TEST(PlainLayoutDoc, CheckpointsAreCappedAndCallTheDirtyCallback) {
    PlainLayoutDoc doc({}, 0, 0);
    int dirty = 0;
    doc.setOnDirty([&] { ++dirty; });
    // Each checkpoint is taken before its item is added, so checkpoint i holds i items. Of 0 to
    // 31, the ones with 2 to 31 are left.
    for (int i = 0; i < 32; ++i) {
        doc.pushUndo();
        doc.addPlotItemNoUndo(PlotItem{});
    }
    EXPECT_EQ(dirty, 32);
    ASSERT_EQ(doc.undoStack().size(), PlainLayoutDoc::kUndoCap);
    // The two oldest checkpoints (with 0 and 1 items) were dropped.
    EXPECT_EQ(doc.undoStack().front().layouts[0]->itemsv().size(), 2u);
    EXPECT_EQ(doc.undoStack().back().layouts[0]->itemsv().size(), 31u);
}
