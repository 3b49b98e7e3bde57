/*
 * Checks how the size of an imported page sets a sheet's paper and print scale, both without an
 * undo step, and that a sheet with "auto" paper refuses both.
 */
#include "LayoutDocFixtures.h"

#include <gtest/gtest.h>

namespace kestrilo {
namespace {

using namespace layout_test;

TEST(LayoutDocSheet, ImportedPagesSetPaperAndPrintScaleWithoutUndo) {
    LayoutDoc doc = docOf(page({}, {}));
    EXPECT_TRUE(doc.applyImportedPageOrientation(842, 595));
    EXPECT_EQ(doc.activeRef().paper, "1123x794");
    EXPECT_EQ(doc.activeRef().printScale, 100);
    // The page is twice the paper each way, 2246 / 1123 and 1588 / 794, so it prints at 50.
    EXPECT_TRUE(doc.fitPrintScaleForImportedPage(2246, 1588));
    EXPECT_EQ(doc.activeRef().printScale, 50);
    EXPECT_FALSE(doc.fitPrintScaleForImportedPage(100, 100));  // fits: nothing written
    EXPECT_EQ(doc.activeRef().printScale, 50);
    EXPECT_FALSE(doc.canUndo());

    Layout free = page({}, {});
    free.paper = "auto";
    LayoutDoc autoDoc = docOf(free);
    EXPECT_FALSE(autoDoc.applyImportedPageOrientation(842, 595));
    EXPECT_FALSE(autoDoc.fitPrintScaleForImportedPage(5000, 5000));
    EXPECT_EQ(autoDoc.activeRef().paper, "auto");
}

}  // namespace
}  // namespace kestrilo
