// The gate style panel against a host of the test's own, without a layout view: every change writes the
// plot's override and redraws that plot once, a run of changes is one undo step, a press in the host's
// colour picker is no click away, and the host hears of the closing once.
#include "controls/ColorWell.h"
#include "layout_document/LayoutDoc.h"
#include "panels/GateStylePanel.h"
#include "session/SorvaneApp.h"

#include <gtest/gtest.h>

#include <QSlider>
#include <QString>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace gate_style_panel_host_test {

using Calls = std::vector<std::string>;

// Logs host calls as strings in a list the fixture owns, so a test can compare the exact sequence,
// and a repeated or unexpected call fails it.
class RecordingHost final : public QWidget, public sorvane::GateStylePanelHost {
public:
    RecordingHost(std::shared_ptr<kestrilo::SorvaneApp> session, Calls& calls) : session_(std::move(session)), calls_(calls) {
        picker = new QWidget(this);
        picker->setGeometry(400, 20, 150, 150);
        picker->hide();
    }
    QWidget* hostWidget() override { return this; }
    // The cast to a reference throws std::bad_cast unless the session's document is a LayoutDoc,
    // so SetUp installs that document type before it creates the session.
    kestrilo::LayoutDoc& doc() const override { return dynamic_cast<kestrilo::LayoutDoc&>(session_->layoutDoc()); }
    const std::shared_ptr<kestrilo::SorvaneApp>& session() const override { return session_; }
    void fullRefresh() override { calls_.push_back("refresh"); }
    void invalidatePlots(const std::vector<std::string>& ids) override {
        for (const std::string& id : ids) calls_.push_back("invalidate " + id);
    }
    void presentColorPicker(const std::string& target, QWidget*) override {
        calls_.push_back("picker " + target);
        picker->show();
    }
    // isVisible() also needs the host itself to be on screen; with the host hidden this would
    // return null even after presentColorPicker.
    QWidget* shownColorPicker() override { return picker->isVisible() ? picker : nullptr; }
    bool gatesDrawnInColour() const override { return true; }
    void gateStylePanelClosed(sorvane::GateStylePanel* panel) override {
        // Compares addresses only, so the log tells the fixture's panel from any other without
        // reading the panel as it closes.
        calls_.push_back(panel == open ? "closed the open panel" : "closed another panel");
    }

    QWidget* picker = nullptr;
    sorvane::GateStylePanel* open = nullptr;

private:
    std::shared_ptr<kestrilo::SorvaneApp> session_;
    Calls& calls_;
};

class GateStylePanelHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        kestrilo::LayoutDoc::installAsSessionDocument();
        session = kestrilo::SorvaneApp::create();
        host = std::make_unique<RecordingHost>(session, calls);
        host->resize(600, 400);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        kestrilo::PlotItem item;
        item.x = 20, item.y = 20, item.w = 200, item.h = 200;
        itemId = doc().addPlotItem(item);
        panel = new sorvane::GateStylePanel(host.get(), itemId, "g1");
        panel->build("CD4", "#e11111", 1.5);
        host->open = panel;
        panel->move(20, 20);
        panel->show();
        // A filter on the application sees presses meant for other widgets too, which is how the
        // panel can notice a click outside itself.
        qApp->installEventFilter(panel);
        panel->outsideMonitor = true;
        // The tests compare the whole log, so whatever building and showing the panel recorded
        // must go first.
        calls.clear();
    }
    kestrilo::LayoutDoc& doc() { return dynamic_cast<kestrilo::LayoutDoc&>(session->layoutDoc()); }
    // Reads the document afresh on each call and returns a copy, since the item found is a local;
    // empty when the item, its style map or the entry for "g1" is absent.
    std::optional<kestrilo::GateStyleOverride> override_() {
        const std::optional<kestrilo::PlotItem> item = doc().itemForId(itemId);
        if (!item || !item->gateStyle) return std::nullopt;
        const auto it = item->gateStyle->find("g1");
        if (it == item->gateStyle->end()) return std::nullopt;
        return it->second;
    }

    std::shared_ptr<kestrilo::SorvaneApp> session;
    Calls calls;
    // Declared after the call log, so it is destroyed before it and the host's reference stays
    // valid to the end.
    std::unique_ptr<RecordingHost> host;
    std::string itemId;
    QPointer<sorvane::GateStylePanel> panel;
};

TEST_F(GateStylePanelHostTest, EachChangeWritesTheOverrideAndRedrawsThatPlotOnceInOneUndoStep) {
    const size_t before = doc().undoStack().size();
    // Ten slider steps take the width from the 1.5 given to build to 2.5, so one step is 0.1.
    panel->widthSlider->setValue(panel->widthSlider->value() + 10);
    ASSERT_TRUE(override_() && override_()->lineWidth);
    EXPECT_NEAR(*override_()->lineWidth, 2.5, 1e-9);
    EXPECT_EQ(calls, Calls{"invalidate " + itemId});
    panel->pickedColor("#00ff00");
    ASSERT_TRUE(override_() && override_()->color);
    EXPECT_EQ(QString::fromStdString(*override_()->color).toLower(), "#00ff00");
    EXPECT_EQ(calls, (Calls{"invalidate " + itemId, "invalidate " + itemId}));
    EXPECT_EQ(doc().undoStack().size(), before + 1) << "the panel's changes are one undo step";
}

TEST_F(GateStylePanelHostTest, APressInTheHostsPickerKeepsItOpenAndOneOutsideClosesItOnce) {
    panel->colorWell->onOpen();
    ASSERT_EQ(calls, Calls{"picker gateStyle"});
    // The point is local to the picker, (410, 30) in the host.
    QTest::mouseClick(host->picker, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(panel && panel->isVisible()) << "choosing in the panel's colour window is no click away";
    // With the picker hidden shownColorPicker returns null, so the next press, inside the 600 by
    // 400 host, counts as a click away.
    host->picker->hide();
    QTest::mouseClick(host.get(), Qt::LeftButton, {}, QPoint(580, 380));
    EXPECT_EQ(calls, (Calls{"picker gateStyle", "closed the open panel"}));
    // Runs the event loop so that a deferred deletion can happen; the QPointer then turns null.
    QTest::qWait(10);
    EXPECT_FALSE(panel) << "a closed panel is gone";
}

}  // namespace gate_style_panel_host_test
