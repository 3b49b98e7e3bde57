// The adjustment windows and the plot settings window against a host of the test's own, without a layout
// view: what they ask of the view and tell it, that OK commits through it once, and that a host that went
// away while a window was open is never called again.
#include "image/ImageDataURL.h"
#include "layout_document/LayoutDoc.h"
#include "panels/AdjustModals.h"
#include "panels/PlotSettings.h"
#include "session/SorvaneApp.h"
#include "controls/SliderFieldSync.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace adjust_modal_host_test {

using sorvane::AdjustModalHost;

// The calls live in the test, so what a gone host would have been told still shows.
using Calls = std::vector<std::string>;

class RecordingHost final : public QWidget, public AdjustModalHost, public sorvane::PlotSettingsHost {
public:
    RecordingHost(std::shared_ptr<kestrilo::SorvaneApp> session, Calls& calls) : session_(std::move(session)), calls_(calls) {}
    QWidget* hostWidget() override { return this; }
    kestrilo::LayoutDoc& doc() const override { return dynamic_cast<kestrilo::LayoutDoc&>(session_->layoutDoc()); }
    const std::shared_ptr<kestrilo::SorvaneApp>& session() const override { return session_; }
    void fullRefresh() override { calls_.push_back("refresh"); }
    void applyImageTone(const ImageSet& images, double low, double high) override {
        for (const auto& [id, url] : images)
            calls_.push_back("tone " + id + " " + std::to_string(int(low)) + "-" + std::to_string(int(high)) +
                             (url.str() == toned ? " from the snapshot" : " from elsewhere"));
    }
    void applyImageWhite(const ImageSet&, const std::string& mode, double) override { calls_.push_back("white " + mode); }
    void applyImageRoundCorners(const ImageSet&, double) override { calls_.push_back("round corners"); }
    // Opaque red, premultiplied BGRA, in the size asked for.
    std::optional<std::vector<uint8_t>> renderAnnotationsOffscreen(const std::vector<kestrilo::Annotation>& annots, QRectF,
                                                                   int pxW, int pxH) override {
        calls_.push_back("render " + std::to_string(annots.size()) + " at " + std::to_string(pxW) + "x" + std::to_string(pxH));
        std::vector<uint8_t> px(size_t(pxW) * size_t(pxH) * 4);
        for (size_t i = 0; i < px.size(); i += 4) px[i + 2] = 128, px[i + 3] = 128;  // half-covered red
        return px;
    }
    void invalidatePlots(const std::vector<std::string>& ids) override {
        for (const std::string& id : ids) calls_.push_back("invalidate " + id);
    }
    QRect plotItemOnScreen(const std::string& itemId) override {
        const auto it = plotsOnScreen.find(itemId);
        return it == plotsOnScreen.end() ? QRect() : it->second;
    }

    std::string toned;  // the data URL the snapshot holds
    std::map<std::string, QRect> plotsOnScreen;

private:
    std::shared_ptr<kestrilo::SorvaneApp> session_;
    Calls& calls_;
};

std::string pngDataURL(int w, int h, uint8_t grey) {
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4, grey);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return *kestrilo::pngDataURL(rgba, w, h);
}

class AdjustModalHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        kestrilo::LayoutDoc::installAsSessionDocument();
        session = kestrilo::SorvaneApp::create();
        host = new RecordingHost(session, calls);
        original = pngDataURL(8, 6, 120);
        host->toned = original;
        kestrilo::Annotation image;
        image.id = "img";
        image.type = "image";
        image.x = 10, image.y = 10, image.w = 80, image.h = 60;
        image.dataUrl = kestrilo::SharedText(original);
        image.editImage().imgPxW = 8, image.editImage().imgPxH = 6;
        kestrilo::LayoutDoc& d = doc();
        d.pushUndo();
        d.addAnnot(image, false);
        d.setSel("img", std::nullopt);
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* modal = dynamic_cast<sorvane::AdjustModal*>(w)) modal->finish(false);
        QTest::qWait(10);
        delete host.data();
    }
    kestrilo::LayoutDoc& doc() { return dynamic_cast<kestrilo::LayoutDoc&>(session->layoutDoc()); }
    std::string shown() { return doc().annotationForId("img")->dataUrl->str(); }
    static void settle(sorvane::ImageRepairModal* modal) {
        QElapsedTimer timer;
        timer.start();
        while (modal->previewPending() && timer.elapsed() < 20000) QTest::qWait(5);
        ASSERT_FALSE(modal->previewPending()) << "the preview never came";
    }
    static int count(const Calls& calls, const std::string& call) { return int(std::count(calls.begin(), calls.end(), call)); }

    std::shared_ptr<kestrilo::SorvaneApp> session;
    Calls calls;
    QPointer<RecordingHost> host;
    std::string original;
};

// OK puts the snapshot back and hands the repair to the host exactly once, with the snapshot's pixels and
// the values the window shows; Cancel and Escape hand it nothing.
TEST_F(AdjustModalHostTest, OkCommitsTheRepairThroughTheHostOnceAndOtherEndsNever) {
    for (const char* end : {"ok", "cancel", "escape"}) {
        SCOPED_TRACE(end);
        calls.clear();
        sorvane::ImageRepairModal* modal = sorvane::ImageRepairModal::present("imageTone", host);
        ASSERT_TRUE(modal);
        modal->lowSync->apply(300, true);
        settle(modal);
        EXPECT_NE(shown(), original) << "the preview shows on the page";
        EXPECT_GE(count(calls, "refresh"), 1) << "the host redraws the preview";
        calls.clear();
        if (std::string(end) == "ok") QTest::mouseClick(modal->findChild<QPushButton*>("modalOK"), Qt::LeftButton);
        if (std::string(end) == "cancel") QTest::mouseClick(modal->findChild<QPushButton*>("modalCancel"), Qt::LeftButton);
        if (std::string(end) == "escape") QTest::keyClick(modal, Qt::Key_Escape);
        QTest::qWait(10);
        const int commits = count(calls, "tone img 300-1000 from the snapshot");
        EXPECT_EQ(commits, std::string(end) == "ok" ? 1 : 0);
        EXPECT_EQ(int(calls.size()) - commits, 1) << "besides the commit, one redraw";
        EXPECT_EQ(shown(), original) << "the page shows the snapshot until the host writes the repair";
        EXPECT_FALSE(sorvane::AdjustModal::openModal("imageTone"));
    }
}

// The view goes while a window is open: later changes preview nothing, OK does not commit (the session's
// document is put back instead), and the gone host hears nothing.
TEST_F(AdjustModalHostTest, AHostThatWentAwayIsNeverCalled) {
    sorvane::ImageRepairModal* modal = sorvane::ImageRepairModal::present("imageTone", host);
    ASSERT_TRUE(modal);
    modal->lowSync->apply(300, true);
    settle(modal);
    EXPECT_NE(shown(), original);
    delete host.data();
    calls.clear();
    modal->lowSync->apply(500, true);
    EXPECT_FALSE(modal->previewPending()) << "no preview is made for a gone host";
    modal->okClicked();
    QTest::qWait(10);
    EXPECT_EQ(calls, Calls{});
    EXPECT_EQ(shown(), original);
    EXPECT_FALSE(sorvane::AdjustModal::openModal("imageTone"));
}

// The vector-to-PNG window asks the host for the pixels in the size its resolution gives, and OK puts
// them in place of the objects with straight (not premultiplied) colours.
TEST_F(AdjustModalHostTest, VectorToPngAsksTheHostForItsSizeAndShowsStraightColours) {
    kestrilo::LayoutDoc& d = doc();
    kestrilo::Annotation box;
    box.id = "box";
    box.type = "rect";
    box.x = 100, box.y = 100, box.w = 96, box.h = 48;
    box.color = "#000000";
    box.fillColor = "#ff0000";
    box.size = 1;
    d.addAnnot(box, false);
    d.setSel("box", std::nullopt);
    sorvane::VectorToPngModal* modal = sorvane::VectorToPngModal::present(host);
    ASSERT_TRUE(modal);
    const auto size = sorvane::VectorToPngModal::rasterSize(modal->bbox.width(), modal->bbox.height(), 300);
    ASSERT_TRUE(size);
    EXPECT_EQ(count(calls, "render 1 at " + std::to_string(size->first) + "x" + std::to_string(size->second)), 1);
    modal->okClicked();
    ASSERT_EQ(d.selSet().size(), 1u);
    const std::optional<kestrilo::Annotation> image = d.annotationForId(d.selSet()[0]);
    ASSERT_TRUE(image && image->dataUrl);
    EXPECT_EQ(image->type, "image");
    const std::optional<kestrilo::RGBAPixels> px = kestrilo::decodeImageDataURL(image->dataUrl->str());
    ASSERT_TRUE(px);
    EXPECT_EQ(px->width, size->first);
    EXPECT_EQ((std::vector<int>{px->bytes[0], px->bytes[1], px->bytes[2], px->bytes[3]}), (std::vector<int>{255, 0, 0, 128}));
}

// The plot settings window opens centred unless that hides the plots it edits as they show: then beside
// them, right where the screen has room, else left.
TEST_F(AdjustModalHostTest, PlotSettingsOpensBesideThePlotsTheHostShows) {
    const QRect screen(0, 0, 1920, 1200);
    const QSize size(296, 560);
    const QPoint centred(811, 319);  // Qt's centre of the screen, (959, 599), less half the size
    struct Row {
        const char* what;
        std::map<std::string, QRect> plots;
        QPoint expected;
    };
    const std::vector<Row> rows = {
        {"no plot shows", {}, centred},
        {"a plot away from the centre", {{"p1", QRect(10, 10, 200, 150)}}, centred},
        {"a plot under the centre", {{"p1", QRect(700, 300, 400, 300)}}, QPoint(1111, 300)},
        {"no room on its right", {{"p1", QRect(1000, 300, 800, 300)}}, QPoint(692, 300)},
        {"two plots, the second under the centre", {{"p1", QRect(10, 10, 50, 50)}, {"p2", QRect(900, 400, 100, 100)}},
         QPoint(1011, 10)},
        {"no room on either side", {{"p1", QRect(100, 100, 1700, 900)}}, centred},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        host->plotsOnScreen = row.plots;
        EXPECT_EQ(sorvane::PlotSettings::placement(*host, {"p1", "p2"}, size, screen), row.expected);
    }
}

}  // namespace adjust_modal_host_test
