// Image annotations: live and rebased pixels, crops, the resolution lock and text recognition lines.
#include "CommandFixtures.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrilo;
using namespace kestrilo::layout_test;

TEST(LayoutDocImages, LiveRebaseAndCrop) {
    LayoutDoc doc = docOf(page({}, {image("i1", 600, 300, 0, 0, 192, 96), text("t1", "x")}));
    // Live pixels change only what is shown, while a rebase also replaces the original and its
    // pixel size. Neither records an undo step.
    doc.setImageAnnotPixelsLive("i1", SharedText("data:live"), 10, 5);
    EXPECT_FALSE(doc.activeRef().annots[0].image().originalDataUrl) << "live pixels leave the original alone";
    doc.rebaseImageAnnotPixels("i1", SharedText("data:base"), 20, 10);
    const Annotation& a = doc.activeRef().annots[0];
    EXPECT_EQ(*a.dataUrl, SharedText("data:base"));
    EXPECT_EQ(*a.image().originalDataUrl, SharedText("data:base"));
    EXPECT_EQ(a.image().originalPxW, 20);
    EXPECT_FALSE(doc.canUndo());

    doc.commitImageCrop("t1", 0, 0, 5, 5, SharedText("data:x"), 1, 1);
    EXPECT_FALSE(doc.canUndo()) << "a text is no image";
    // A crop writes the new box and the new original together as one step, which is the first
    // entry on the undo stack.
    doc.commitImageCrop("i1", 5, 6, 7, 8, SharedText("data:crop"), 3, 4);
    EXPECT_EQ(doc.undoStack().size(), 1u);
    EXPECT_EQ(doc.activeRef().annots[0].w, 7);
    EXPECT_EQ(*doc.activeRef().annots[0].image().originalDataUrl, SharedText("data:crop"));
}

TEST(LayoutDocImages, ResolutionLockAndTheResampleTarget) {
    LayoutDoc doc = docOf(page({}, {image("i1", 600, 300, 0, 0, 192, 96), image("i2", 0, 0, 0, 0, 96, 48)}));
    // Locking derives the resolution from pixels and box at 96 units to the inch: 600 * 96 / 192 =
    // 300 across and 300 * 96 / 96 = 300 down. Unlocking drops both values, and each toggle is an
    // undo step.
    doc.toggleImageAnnotDpiLock("i1", true);
    EXPECT_EQ(doc.activeRef().annots[0].image().lockedDpiX, 300);
    EXPECT_EQ(doc.activeRef().annots[0].image().lockedDpiY, 300);
    doc.toggleImageAnnotDpiLock("i1", false);
    EXPECT_FALSE(doc.activeRef().annots[0].image().lockedDpiX);
    EXPECT_EQ(doc.undoStack().size(), 2u);

    Annotation noPixels = image("i2", 0, 0, 0, 0, 96, 48);
    noPixels.editImage().imgPxW.reset();
    doc.setRect("i2", 0, 0, 96, 48);
    doc.modifyLayouts([&](std::vector<Layout>& pages) { pages[0].annots.set(1, noPixels); });
    // The lock flag is set even without a pixel width, but no resolution is stored because there
    // is nothing to divide.
    doc.toggleImageAnnotDpiLock("i2", true);
    EXPECT_EQ(doc.activeRef().annots[1].dpiLocked, true);
    EXPECT_FALSE(doc.activeRef().annots[1].image().lockedDpiX);
    EXPECT_EQ(doc.imageAnnotLockedResampleTarget("i2", std::nullopt), std::nullopt) << "no resolution to hold";

    struct Case {
        double w, h, dpi;
        std::optional<LayoutDoc::LockedResampleTarget> expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // A target holds both resolutions, then the pixel size, side * dpi / 96. At 300 dpi, 96 x 48
    // gives 300 x 150. At 72 dpi, 0.1 gives 0.075, which is raised to 1 pixel. A resolution that
    // is not finite gives no target, nor does 1e6 at 4800, which would need 50 million pixels a
    // side.
    const std::vector<Case> cases = {
        {96, 48, 300, LayoutDoc::LockedResampleTarget{300, 300, 300, 150}},
        {0.1, 0.1, 72, LayoutDoc::LockedResampleTarget{72, 72, 1, 1}},
        {96, 48, inf, std::nullopt},
        {96, 48, std::nan(""), std::nullopt},
        {1e6, 1e6, 4800, std::nullopt},  // far beyond any image the decoders accept
    };
    // i2 is still locked from above. The resolution comes in as an argument, so its missing stored
    // value does not matter here.
    for (const Case& c : cases) {
        doc.setRect("i2", 0, 0, c.w, c.h);
        EXPECT_EQ(doc.imageAnnotLockedResampleTarget("i2", ImageAdjust::DpiPair{c.dpi, c.dpi}), c.expected)
            << c.w << " x " << c.h << " at " << c.dpi;
    }
    EXPECT_EQ(doc.imageAnnotLockedResampleTarget("i1", ImageAdjust::DpiPair{300, 300}), std::nullopt) << "unlocked";

    doc.syncImageAnnotLockedDpiIfLocked("i1", 150, 150);
    EXPECT_FALSE(doc.activeRef().annots[0].image().lockedDpiX) << "an unlocked image is left alone";
    // The two axes are stored separately, and a locked image that had no resolution so far
    // receives one.
    doc.syncImageAnnotLockedDpiIfLocked("i2", 150, 120);
    EXPECT_EQ(doc.activeRef().annots[1].image().lockedDpiY, 120);
}

TEST(LayoutDocImages, SelectionQueriesAndRecognisedText) {
    LayoutDoc doc = docOf(page({}, {image("i1", 10, 10, 0, 0, 10, 10), rect("r1")}, {"i1", "r1"}));
    EXPECT_EQ(doc.selectedImageAnnotIds(), std::vector<std::string>{"i1"});
    EXPECT_EQ(doc.singleSelectedImageAnnotId(), std::nullopt) << "sel is the rectangle";
    // Toggling takes i1 out and adding puts it back, which moves sel from r1 to i1 while both stay
    // selected.
    doc.setSel("i1", "toggle");
    doc.setSel("i1", "add");
    EXPECT_EQ(doc.singleSelectedImageAnnotId(), "i1") << "sel names the image among several";

    EXPECT_TRUE(doc.insertOcrTextAnnots({}).empty());
    // The ids come from the document counter, which starts at a1 here. The new texts replace the
    // whole selection, the last one becomes sel, and the insert itself records no undo step.
    const std::vector<std::string> ids = doc.insertOcrTextAnnots({{"CD4", 10, 20, 9}, {"CD8", 10, 40, 9}});
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], "a1");
    EXPECT_EQ(ids[1], "a2");
    EXPECT_EQ(doc.activeRef().selSetv(), ids);
    EXPECT_EQ(doc.activeRef().sel, "a2");
    const Annotation& last = doc.activeRef().annots.back();
    EXPECT_EQ(last.text, "CD8");
    EXPECT_EQ(last.size, 9);
    EXPECT_EQ(last.autoWidth, true);
    EXPECT_FALSE(last.z);
    EXPECT_FALSE(doc.canUndo());
}
