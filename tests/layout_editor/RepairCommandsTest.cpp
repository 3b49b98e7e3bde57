// The repair menu's rows enabled for the selection, the crop of crop mode committed by Return from
// the original pixels, and recognised text placed as text annotations in one undo step.
#include "LayoutViewFixture.h"

#include "image/ImageDataURL.h"
#include "layout_editor/LayoutEditOverlay.h"
#include "pdf_import/PDFCleanUp.h"

#include <QMenu>

namespace repair_commands_test {

using namespace layout_view_fixture;
using sorvane::LayoutView;

// Drives a LayoutView through its repair commands and reads the outcome back from its document.
// Each test places a generated picture with addImage, which leaves it selected, because the menu
// and beginCrop are tested against the selection. A crop then runs as beginCrop, dragCrop for a
// draft of insets, and Return or commitCrop to apply it. Undo depth is measured once the picture
// is in place, so the step that added it is not counted.
class RepairCommandsTest : public LayoutViewTest {
protected:
    std::string addImage(double w, double h, int64_t pxW, int64_t pxH) {
        std::vector<uint8_t> rgba(size_t(pxW * pxH * 4));
        for (int64_t y = 0; y < pxH; ++y)
            for (int64_t x = 0; x < pxW; ++x) {
                uint8_t* p = &rgba[size_t((y * pxW + x) * 4)];
                // Integer division sets the strip's width: 20 columns of 200, 2 of 20, and none in
                // an image narrower than 10 pixels.
                p[0] = x < pxW / 10 ? 255 : 0;  // a red strip down the left tenth
                p[1] = 0, p[2] = 255 - p[0], p[3] = 255;
            }
        kestrilo::Annotation a;
        a.type = "image";
        a.x = 50, a.y = 40, a.w = w, a.h = h;
        a.dataUrl = kestrilo::SharedText(*kestrilo::pngDataURL(rgba, pxW, pxH));
        a.editImage().imgPxW = double(pxW), a.editImage().imgPxH = double(pxH);
        kestrilo::LayoutDoc& d = view->doc();
        // The undo state is pushed before the document changes, so adding the picture is a step of
        // its own.
        d.pushUndo();
        const std::string id = d.addAnnot(a, false);
        d.setSel(id, std::nullopt);
        view->fullRefresh();
        return id;
    }
};

TEST_F(RepairCommandsTest, TheMenuEnablesItsRowsForTheSelection) {
    std::unique_ptr<QMenu> menu = view->makeRepairMenu();
    std::vector<bool> enabled;
    for (QAction* a : menu->actions()) enabled.push_back(a->isEnabled());
    EXPECT_EQ(enabled, (std::vector<bool>{true, false, false, true, true, true, true, false, false, false}));
    addImage(100, 50, 20, 10);
    menu = view->makeRepairMenu();
    enabled.clear();
    for (QAction* a : menu->actions()) enabled.push_back(a->isEnabled());
    // With an image selected, entries 1, 2 and 9, counted from zero, switch on, while 7 and 8 stay
    // off. The comparison is by position, so a row added or moved in the menu changes both lists.
    EXPECT_EQ(enabled, (std::vector<bool>{true, true, true, true, true, true, true, false, false, true}));
}

TEST_F(RepairCommandsTest, ReturnCropsFromTheOriginalAtTheResolutionShown) {
    const std::string id = addImage(100, 50, 200, 100);
    const size_t base = depthKeepingSelection(view->doc());
    view->beginCrop();
    ASSERT_EQ(view->crop().annotId(), id);
    // The picture shows 200 pixels over 100 page units, 2 per unit. An inset of 10 on the left
    // therefore removes 20 pixels, exactly the red strip: x goes from 50 to 60, the width from 100
    // to 90, and 180 pixel columns remain.
    view->dragCrop(LayoutView::CropInsets{10, 0, 0, 0});
    view->editOverlay->setFocus();
    QTest::keyClick(view->editOverlay, Qt::Key_Return);
    EXPECT_FALSE(view->crop().annotId()) << "Return leaves crop mode";
    const kestrilo::Annotation a = *view->doc().annotationForId(id);
    EXPECT_DOUBLE_EQ(*a.x, 60);
    EXPECT_DOUBLE_EQ(*a.w, 90);
    EXPECT_EQ(a.image().imgPxW, 180);
    EXPECT_EQ(a.image().imgPxH, 100);
    const kestrilo::RGBAPixels px = *kestrilo::decodeImageDataURL(a.dataUrl->str());
    EXPECT_EQ(px.width, 180);
    // The first byte is the red value of the top left pixel, 255 inside the strip and 0 beyond it.
    EXPECT_LT(px.bytes[0], 40) << "the red strip was cut away";
    // The stored original is replaced along with the shown image, so the strip survives in
    // neither.
    EXPECT_EQ(a.image().originalDataUrl->str(), a.dataUrl->str());
    EXPECT_EQ(depthKeepingSelection(view->doc()), base + 1);

    // Insets under half a pixel crop nothing.
    view->beginCrop();
    view->dragCrop(LayoutView::CropInsets{0.3, 0.3, 0.3, 0.3});
    // commitCrop returns true here too, though it changes no size and adds no undo step.
    EXPECT_TRUE(view->commitCrop());
    EXPECT_EQ(depthKeepingSelection(view->doc()), base + 1);
    EXPECT_DOUBLE_EQ(*view->doc().annotationForId(id)->w, 90);
}

// Selecting something else leaves crop mode with its draft, and so does Escape, cropping nothing; a
// handle drag outside crop mode keeps no draft.
TEST_F(RepairCommandsTest, SelectingSomethingElseOrEscapeEndsCropping) {
    addAnnots({rect("c1", 10, 10)});
    view->refreshFromModel();
    const std::string id = addImage(100, 50, 200, 100);
    view->beginCrop();
    view->dragCrop(LayoutView::CropInsets{1, 2, 3, 4});
    ASSERT_EQ(view->crop().annotId(), id);
    ASSERT_TRUE(view->crop().insets());
    // setSel changes the document only; the test then calls selectionDidChange itself, and the
    // draft is expected to be gone after that.
    view->doc().setSel("c1", std::nullopt);
    view->selectionDidChange();
    EXPECT_FALSE(view->crop().annotId());
    EXPECT_FALSE(view->crop().insets());
    view->dragCrop(LayoutView::CropInsets{5, 5, 5, 5});
    EXPECT_FALSE(view->crop().insets());

    view->doc().setSel(id, std::nullopt);
    view->selectionDidChange();
    view->beginCrop();
    view->dragCrop(LayoutView::CropInsets{10, 0, 0, 0});
    ASSERT_EQ(view->crop().annotId(), id);
    view->editOverlay->setFocus();
    QTest::keyClick(view->editOverlay, Qt::Key_Escape);
    EXPECT_FALSE(view->crop().annotId()) << "Escape leaves crop mode";
    // Had the draft been applied, the inset of 10 would have left a width of 90.
    EXPECT_DOUBLE_EQ(*view->doc().annotationForId(id)->w, 100) << "and crops nothing";
}

TEST_F(RepairCommandsTest, RecognisedLinesBecomeTextInOneUndoStep) {
    addImage(200, 100, 40, 20);
    const size_t base = depthKeepingSelection(view->doc());
    const size_t annotsBefore = view->doc().activeRef().annotsv().size();
    // The recognizer is a shared setting reached by reference, so the test keeps the old one and
    // puts it back.
    LayoutView::OcrRecognizer saved = LayoutView::ocrRecognizer();
    LayoutView::ocrRecognizer() = [](const kestrilo::RGBAPixels& p) {
        EXPECT_EQ(p.width, 40);
        // Boxes from the top left: a tenth in, a tenth down, a fifth high.
        return std::vector<kestrilo::OCRLine>{{"Sample 12", 0.1, 0.1, 0.5, 0.2}, {"", 0.5, 0.5, 0.1, 0.1}};
    };
    view->extractTextFromImages();
    // EXPECT rather than ASSERT, so that a timeout still reaches the line restoring the
    // recognizer. Of the two recognised lines the one with empty text must make no annotation,
    // hence one more and not two.
    EXPECT_TRUE(waitFor([&] { return view->doc().activeRef().annotsv().size() == annotsBefore + 1; }));
    LayoutView::ocrRecognizer() = saved;
    const std::vector<std::string> sel = view->doc().selSet();
    ASSERT_EQ(sel.size(), 1u);
    const kestrilo::Annotation text = *view->doc().annotationForId(sel[0]);
    EXPECT_EQ(text.type, "text");
    // Box fractions scale with the picture's size on the page: 0.1 of 200 is 20 and 0.1 of 100 is
    // 10, added to its corner at 50, 40.
    EXPECT_NEAR(*text.x, 50 + 20, 1);
    EXPECT_NEAR(*text.y, 40 + 10, 1);
    EXPECT_EQ(depthKeepingSelection(view->doc()), base + 1);
}

}  // namespace repair_commands_test
