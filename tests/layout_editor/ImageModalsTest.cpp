// The adjustment windows over a layout view: image tone, white and round corners previewed from
// their snapshot (never piling up) with one undo step per OK and the snapshot back on any other end;
// opacity; vector to PNG up to its 8000-pixel cap, rendered by the GPU.
#include "LayoutViewFixture.h"

#include "image/ImageDataURL.h"
#include "controls/SliderFieldSync.h"
#include "panels/AdjustModals.h"

#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace image_modals_test {

using namespace layout_view_fixture;
using sorvane::ImageRepairModal;

// A PNG made by Qt's own encoder: a grey ramp, opaque, with a white border.
std::string qtPngDataURL(int w, int h) {
    // The test picture's 1-pixel white frame makes the first pixel white, which the white test
    // relies on when it reads the alpha of pixel (0, 0) at bytes[3].
    QImage image(w, h, QImage::Format_RGBA8888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool border = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            // Keeps the inside darker than the frame: with w = 40, column 20 gives 40 + 3000 / 40
            // = 115, so the pixel is (115, 57, 140), and the last inner column 38 reaches only
            // 182.
            const int g = 40 + (x * 150) / w;
            image.setPixelColor(x, y, border ? QColor(255, 255, 255) : QColor(g, g / 2, 255 - g));
        }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return "data:image/png;base64," + bytes.toBase64().toStdString();
}

// Makes an image object whose box (120 by 90) and pixel size share a 4:3 shape. A px of 40 gives
// 40 by 30 pixels, so px has to match the width passed to qtPngDataURL.
kestrilo::Annotation imageAnnot(const std::string& id, const std::string& url, double px) {
    kestrilo::Annotation a;
    a.id = id;
    a.type = "image";
    a.x = 50, a.y = 60, a.w = 120, a.h = 90;
    a.dataUrl = kestrilo::SharedText(url);
    a.editImage().imgPxW = px, a.editImage().imgPxH = px * 0.75;
    return a;
}

// Puts one selected image on the page and remembers the undo depth as base. The tests compare
// depth() with base to tell a preview, which must leave it alone, from a commit, which adds
// exactly one.
class ImageModalsTest : public LayoutViewTest {
protected:
    void SetUp() override {
        LayoutViewTest::SetUp();
        original = qtPngDataURL(40, 30);
        kestrilo::LayoutDoc& d = view->doc();
        // The step for adding the image is taken here, before base is read at the end of the
        // setup. A single undo after OK therefore returns to the unrepaired picture and does not
        // remove the object.
        d.pushUndo();
        img = d.addAnnot(imageAnnot("img", original, 40), false);
        d.setSel(img, std::nullopt);
        view->fullRefresh();
        base = depth();
    }
    void TearDown() override {
        // A test that stopped early may leave its window open over the view. Finishing it with
        // false drops its preview, and the short wait lets posted events run before the base
        // fixture's teardown.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* modal = dynamic_cast<sorvane::AdjustModal*>(w)) modal->finish(false);
        QTest::qWait(10);
        LayoutViewTest::TearDown();
    }
    size_t depth() { return depthKeepingSelection(view->doc()); }
    // Previews are made on a worker; waits for the newest one to show.
    static void settle(ImageRepairModal* modal) {
        // Waits up to 20 seconds and runs the event loop in 5 ms turns, so that a finished preview
        // can reach the window. A failed assertion here leaves only this helper; the calling test
        // goes on.
        QElapsedTimer timer;
        timer.start();
        while (modal->previewPending() && timer.elapsed() < 20000) QTest::qWait(5);
        ASSERT_FALSE(modal->previewPending()) << "the preview never came";
    }
    std::string shown() { return view->doc().annotationForId(img)->dataUrl->str(); }
    // Tests compare decoded pixels where a picture has been encoded again, since equal pixels need
    // not give equal data URLs. The result is dereferenced unchecked, so the shown picture has to
    // decode.
    kestrilo::RGBAPixels shownPixels() { return *kestrilo::decodeImageDataURL(shown()); }
    std::string original, img;
    size_t base = 0;
};

// Moves the lower bound back and forth, then commits. If a preview were computed from the one
// before it, the second 400 would start from the 600 picture and differ from the first.
TEST_F(ImageModalsTest, TonePreviewsFromTheSnapshotAndOkIsOneUndoStep) {
    ImageRepairModal* modal = ImageRepairModal::present("imageTone", view.get());
    ASSERT_TRUE(modal);
    EXPECT_EQ(shown(), original) << "nothing is previewed on opening";
    modal->lowSync->apply(400, true);
    settle(modal);
    const kestrilo::RGBAPixels at400 = shownPixels();
    modal->lowSync->apply(600, true);
    settle(modal);
    modal->lowSync->apply(400, true);
    settle(modal);
    EXPECT_EQ(shownPixels().bytes, at400.bytes) << "previews start again from the snapshot";
    // With the lower bound at 0 and the upper one untouched, the tone change has to be the
    // identity, down to the last byte.
    modal->lowSync->apply(0, true);
    settle(modal);
    EXPECT_EQ(shownPixels().bytes, kestrilo::decodeImageDataURL(original)->bytes);
    EXPECT_EQ(depth(), base) << "no preview takes an undo step";
    // The upper bound is still 1000, so the lower one is held at 1000 - 1 = 999. That in turn
    // leaves 1000 as the least value the upper bound may take, which is why the 200 below ends at
    // 1000.
    modal->lowSync->apply(1000, true);
    settle(modal);
    EXPECT_EQ(modal->low, 999) << "the lower bound stays below the upper";
    modal->highSync->apply(200, true);
    settle(modal);
    EXPECT_EQ(modal->high, 1000);
    modal->lowSync->apply(300, true);
    settle(modal);
    const kestrilo::RGBAPixels at300 = shownPixels();
    QTest::mouseClick(modal->findChild<QPushButton*>("modalOK"), Qt::LeftButton);
    QTest::qWait(10);
    EXPECT_EQ(depth(), base + 1);
    EXPECT_EQ(shownPixels().bytes, at300.bytes);
    // The committed picture also replaces originalDataUrl, so both fields must hold the same text
    // after OK.
    EXPECT_EQ(view->doc().annotationForId(img)->image().originalDataUrl->str(), shown()) << "the result is the new original";
    ASSERT_TRUE(view->doc().undo());
    EXPECT_EQ(shown(), original);
}

// A bound typed past the other is held one below (or above) it, and the field and slider show the
// value that is applied, for both bounds.
TEST_F(ImageModalsTest, ToneBoundsShowTheValueTheyHoldTo) {
    ImageRepairModal* modal = ImageRepairModal::present("imageTone", view.get());
    ASSERT_TRUE(modal);
    // setText alone does not emit editingFinished, so the signal is sent by hand, as Enter or
    // leaving the field would do.
    const auto type = [](sorvane::SliderFieldSync* sync, const char* text) {
        sync->field->setText(text);
        emit sync->field->editingFinished();
    };
    type(modal->lowSync, "1000");
    settle(modal);
    EXPECT_EQ(modal->low, 999);
    EXPECT_EQ(modal->lowSync->field->text().toStdString(), "999");
    // The slider stores a position, not the bound itself, so it is turned back into a value before
    // the comparison.
    EXPECT_DOUBLE_EQ(modal->lowSync->valueAtPosition(modal->lowSync->slider->value()), 999);
    // The bound is already 999 and does not change this time, yet the typed 1000 must still be
    // replaced in the field.
    type(modal->lowSync, "1000");  // the same text again still shows what holds
    EXPECT_EQ(modal->lowSync->field->text().toStdString(), "999");

    // Lowering this bound first gives the upper one room to move: 100 is then held at 400 + 1 =
    // 401.
    type(modal->lowSync, "400");
    settle(modal);
    type(modal->highSync, "100");
    settle(modal);
    EXPECT_EQ(modal->high, 401);
    EXPECT_EQ(modal->highSync->field->text().toStdString(), "401");
    EXPECT_DOUBLE_EQ(modal->highSync->valueAtPosition(modal->highSync->slider->value()), 401);
}

TEST_F(ImageModalsTest, OnlyTheNewestPreviewShowsAndCancelDropsAPendingOne) {
    ImageRepairModal* modal = ImageRepairModal::present("imageTone", view.get());
    ASSERT_TRUE(modal);
    modal->lowSync->apply(600, true);
    settle(modal);
    const kestrilo::RGBAPixels at600 = shownPixels();
    // Goes back to 0 so that the 600 picture is no longer on show. Otherwise the comparison after
    // the next two steps would pass even if no new preview arrived.
    modal->lowSync->apply(0, true);
    settle(modal);
    modal->lowSync->apply(300, true);  // overtaken before it shows
    modal->lowSync->apply(600, true);
    settle(modal);
    EXPECT_EQ(shownPixels().bytes, at600.bytes);
    modal->lowSync->apply(300, true);
    // Cancel comes without a settle, while the preview for 300 is still under way; the 300 ms wait
    // then gives a late result time to arrive and do damage.
    QTest::mouseClick(modal->findChild<QPushButton*>("modalCancel"), Qt::LeftButton);
    QTest::qWait(300);
    EXPECT_EQ(shown(), original) << "a preview still on its way does not land over the snapshot";
    EXPECT_EQ(depth(), base);
}

// Runs the three endings in turn on the same object: the Cancel button, closing the window, and a
// window whose host is gone. Each round needs the snapshot back from the round before.
TEST_F(ImageModalsTest, CancelCloseAndALostHostPutTheSnapshotBack) {
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        ImageRepairModal* modal = ImageRepairModal::present("imageRoundCorners", view.get());
        ASSERT_TRUE(modal);
        modal->pctSync->apply(60, true);
        settle(modal);
        // Shows that the preview really changed the picture, without which the check for the
        // original further down would prove nothing.
        EXPECT_NE(shown(), original);
        if (way == 0) QTest::mouseClick(modal->findChild<QPushButton*>("modalCancel"), Qt::LeftButton);
        if (way == 1) modal->close();
        if (way == 2) {
            modal->host = nullptr;  // the view went away while the window was open
            // Even when asked to commit, a window without a host must restore the snapshot and
            // write no undo step.
            modal->finish(true);
        }
        QTest::qWait(10);
        EXPECT_EQ(shown(), original);
        EXPECT_EQ(depth(), base);
        EXPECT_FALSE(sorvane::AdjustModal::openModal("imageRoundCorners")) << "a closed window is not kept";
    }
}

TEST_F(ImageModalsTest, WhiteAtItsStartKeepsWhiteAnd999ClearsIt) {
    ImageRepairModal* modal = ImageRepairModal::present("imageWhite", view.get());
    ASSERT_TRUE(modal);
    EXPECT_EQ(ImageRepairModal::present("imageWhite", view.get()), modal) << "a second opening brings the first forward";
    modal->valueSync->apply(999, true);
    settle(modal);
    EXPECT_EQ(shownPixels().bytes[3], 0) << "the white corner became transparent";
    // The corner is opaque again because this preview starts from the snapshot and not from the
    // cleared picture of the step before.
    modal->valueSync->apply(1000, true);
    settle(modal);
    EXPECT_EQ(shownPixels().bytes[3], 255);
    modal->okClicked();
    EXPECT_EQ(depth(), base + 1) << "OK without a change still writes one step";
}

TEST_F(ImageModalsTest, ARepairOfImagesThatDoNotDecodeTakesNoUndoStep) {
    // Four base64 characters carry three bytes, fewer than a PNG signature, so no image decodes
    // and nothing may be written. The empty list below must end the same way.
    view->applyImageTone({{img, kestrilo::SharedText("data:image/png;base64,AAAA")}}, 100, 900);
    EXPECT_EQ(depth(), base);
    view->applyImageTone({}, 100, 900);
    EXPECT_EQ(depth(), base);
}

TEST_F(ImageModalsTest, OpacityPreviewsAtOnceAndCommitsOneStep) {
    sorvane::OpacityModal* modal = sorvane::OpacityModal::present(view.get());
    ASSERT_TRUE(modal);
    // The control counts transparency: 40 gives an opacity of 1 - 0.40 = 0.6. No settle is needed,
    // as the value is in the document at once. An unset opacity reads as 1.
    modal->sync->apply(40, true);
    EXPECT_DOUBLE_EQ(view->doc().annotationForId(img)->opacity.value_or(1), 0.6);
    EXPECT_EQ(depth(), base);
    modal->okClicked();
    EXPECT_EQ(depth(), base + 1);
    EXPECT_DOUBLE_EQ(view->doc().annotationForId(img)->opacity.value_or(1), 0.6);
}

TEST(VectorToPngSize, ScaleFromResolutionCappedAt8000) {
    using M = sorvane::VectorToPngModal;
    // The scale is dpi / 96, lowered when the longer side would pass 8000, and no side goes below
    // 1. So 4000 by 1000 at 600 dpi would be 25000 by 6250 and becomes 8000 by 2000, while 1e6 by
    // 1 keeps a height of 1.
    const struct {
        double w, h, dpi;
        int64_t pw, ph;
    } rows[] = {{96, 48, 300, 300, 150}, {96, 48, 36, 36, 18}, {4000, 1000, 600, 8000, 2000},
                {10000, 10000, 36, 3750, 3750}, {3000, 3000, 600, 8000, 8000}, {96, 0, 300, 300, 1}, {1e6, 1, 36, 8000, 1}};
    for (const auto& r : rows) {
        const auto size = M::rasterSize(r.w, r.h, r.dpi);
        ASSERT_TRUE(size) << r.w << "x" << r.h;
        EXPECT_EQ(size->first, r.pw) << r.w << "x" << r.h << " at " << r.dpi;
        EXPECT_EQ(size->second, r.ph) << r.w << "x" << r.h << " at " << r.dpi;
    }
}

class VectorToPngTest : public LayoutViewTest {
protected:
    size_t depth() { return depthKeepingSelection(view->doc()); }
};

TEST_F(VectorToPngTest, RendersOnTheGpuUpToTheCapAndCommitsOneStep) {
    kestrilo::LayoutDoc& d = view->doc();
    d.pushUndo();
    kestrilo::Annotation red = rect("v1", 100, 100, 96, 48);
    red.color = "#0000ff";
    const std::string vid = d.addAnnot(red, false);
    d.setSel(vid, std::nullopt);
    view->fullRefresh();
    const size_t base = depth();
    const auto raster = sorvane::VectorToPngModal::rasterize(*view, {red}, QRectF(100, 100, 96, 48), 300);
    ASSERT_TRUE(raster) << "the off-screen render failed";
    EXPECT_EQ(raster->pxW, 300);
    EXPECT_EQ(raster->pxH, 150);
    const kestrilo::RGBAPixels px = *kestrilo::decodeImageDataURL(raster->dataUrl);
    // Points at the four RGBA bytes of a pixel in tightly packed rows.
    const auto at = [&](int x, int y) { return &px.bytes[size_t((y * px.width + x) * 4)]; };
    // The middle of the 300 by 150 picture lies well inside the blue outline, so only the fill is
    // measured.
    EXPECT_EQ(at(150, 75)[0], 255);  // the red fill
    EXPECT_LT(at(150, 75)[1], 10);
    EXPECT_EQ(at(150, 75)[3], 255);
    // The full cap: a 3000-pixel square at 600 dpi is 8000 × 8000.
    const auto big = sorvane::VectorToPngModal::rasterize(*view, {red}, QRectF(100, 100, 3000, 3000), 600);
    ASSERT_TRUE(big) << "no 8000 × 8000 render on this GL";
    EXPECT_EQ(big->pxW, 8000);
    EXPECT_EQ(big->pxH, 8000);

    sorvane::VectorToPngModal* modal = sorvane::VectorToPngModal::present(view.get());
    ASSERT_TRUE(modal);
    // The box is the objects' drawn bounds (the stroke included).
    const auto shownSize = sorvane::VectorToPngModal::rasterSize(modal->bbox.width(), modal->bbox.height(), 300);
    ASSERT_TRUE(shownSize);
    EXPECT_TRUE(modal->infoLabel->text().contains(QString("%1×%2").arg(shownSize->first).arg(shownSize->second)))
        << modal->infoLabel->text().toStdString();
    // Two resolutions are set in a row without any undo step; the committed image must follow the
    // last one, 72.
    modal->sync->apply(36, true);
    modal->sync->apply(72, true);
    EXPECT_EQ(depth(), base);
    // Copied before OK, so that the size check below does not depend on the window still being
    // there.
    const QRectF box = modal->bbox;
    modal->okClicked();
    EXPECT_EQ(depth(), base + 1);
    // The commit swaps the vector object for the image and selects the image alone, which is how
    // the test finds its id.
    ASSERT_EQ(d.selSet().size(), 1u);
    const kestrilo::Annotation image = *d.annotationForId(d.selSet()[0]);
    EXPECT_EQ(image.type, "image");
    EXPECT_EQ(image.image().imgPxW, double(sorvane::VectorToPngModal::rasterSize(box.width(), box.height(), 72)->first));
    EXPECT_FALSE(d.annotationForId(vid));
    ASSERT_TRUE(d.undo());
    EXPECT_TRUE(d.annotationForId(vid)) << "undo brings the vector object back";
}

}  // namespace image_modals_test
