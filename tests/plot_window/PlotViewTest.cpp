// The plot view's structure: ids, title, tools per graph type, the axis controls around the plot
// square, the count label and the gate labels.
#include "PlotWindowFixture.h"

#include "foundation/NumberText.h"
#include "gpu/PlotGLView.h"
#include "plot_window/PlotWindowControls.h"

#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>

using namespace sorvane;
using namespace sorvane::test;

namespace {

std::vector<std::string> shownTools(const PlotView& view) {
    std::vector<std::string> tools;
    QLayout* row = view.toolbarRow2->layout();
    for (int i = 0; i < row->count(); ++i)
        for (const auto& [id, button] : view.gateToolBtns)
            if (row->itemAt(i)->widget() == button && !button->isHidden()) tools.push_back(id);
    return tools;
}

int histIndex() { return 4; }  // "Histogram" is the last graph type

}  // namespace

TEST_F(PlotWindowTest, PlotIdsCountUpAndTheTitleNamesSampleAndPopulation) {
    PlotView first, second;
    const int a = std::stoi(first.plotId.substr(2)), b = std::stoi(second.plotId.substr(2));
    EXPECT_EQ(first.plotId.substr(0, 2), "np");
    EXPECT_EQ(b, a + 1);
    PlotView third;  // ids are never reused after views go
    EXPECT_EQ(std::stoi(third.plotId.substr(2)), b + 1);

    first.fileId = "f-not-loaded";
    EXPECT_EQ(first.plotTitle(), "Plot · ungated");
    PlotView& view = shownView();
    EXPECT_EQ(view.plotTitle(), "sample1 · ungated");
    const auto gate = session->addRectGate(fileId, 0, 1, 0, 100000, 0, 100000, std::nullopt, std::string("Lymphs"));
    ASSERT_TRUE(gate);
    view.basePop = gate;
    EXPECT_EQ(view.plotTitle(), "sample1 · Lymphs");
    view.basePop = "g-gone";
    EXPECT_EQ(view.plotTitle(), "sample1 · g-gone");
}

TEST_F(PlotWindowTest, HistogramShowsOnlyItsToolsAndTheCountTitle) {
    PlotView& view = shownView();
    EXPECT_EQ(shownTools(view), (std::vector<std::string>{"none", "rect", "poly", "ellipse", "quad", "freehand"}));
    view.gateToolBtns["poly"]->click();
    EXPECT_EQ(view.gateTool, "poly");
    EXPECT_TRUE(view.gateToolBtns["poly"]->isOn);

    choose(view.typePop, histIndex());
    EXPECT_EQ(shownTools(view), (std::vector<std::string>{"none", "range", "bisector"}));
    EXPECT_EQ(view.gateTool, "none");
    EXPECT_TRUE(view.gateToolBtns["none"]->isOn);
    EXPECT_FALSE(view.gateToolBtns["poly"]->isOn);
    EXPECT_TRUE(view.yChanCtl->isHidden());
    EXPECT_TRUE(view.yScaleCtl->isHidden());
    EXPECT_FALSE(view.yCountLabel->isHidden());
    EXPECT_NE(view.selfCheckToolbarLayout().find("visible=3"), std::string::npos);

    choose(view.typePop, 0);
    EXPECT_EQ(shownTools(view), (std::vector<std::string>{"none", "rect", "poly", "ellipse", "quad", "freehand"}));
    EXPECT_FALSE(view.yChanCtl->isHidden());
    EXPECT_TRUE(view.yCountLabel->isHidden());
}

TEST_F(PlotWindowTest, AxisControlsSitAroundThePlotSquare) {
    for (const QSize size : {QSize(468, 500), QSize(900, 520), QSize(60, 60)}) {
        SCOPED_TRACE(size.width());
        PlotView& view = shownView(size.width(), size.height());
        const kestrilo::ViewRect a = kestrilo::PlotPayloadBuilder::plotMetrics(view.mtk->width(), view.mtk->height(), false);
        EXPECT_GE(a.w, 10);
        EXPECT_EQ(view.overlay->geometry(), view.mtk->geometry());
        const QRect x = view.xChanRow->geometry();
        EXPECT_NEAR(x.center().x() + 0.5, view.mtk->x() + a.x + a.w / 2, 1.0);
        EXPECT_NEAR(x.center().y() + 0.5, view.mtk->y() + a.y + a.h + 28, 1.0);  // centred 28 below the square
        const double yl = view.mtk->x() + std::max(a.x - 40, 20.0);
        const QRect yChan = view.yChanCtl->geometry();
        EXPECT_NEAR(yChan.center().x() + 0.5, yl, 1.0);
        EXPECT_NEAR(yChan.center().y() + 0.5, view.mtk->y() + a.y + 0.58 * a.h, 1.0);
        EXPECT_GT(yChan.height(), yChan.width());  // turned a quarter
        const QRect yScale = view.yScaleCtl->geometry();
        EXPECT_NEAR(yScale.center().y() + 0.5, view.mtk->y() + std::max(a.y + 58, a.y + 0.28 * a.h), 1.0);
        // The tool bars are centred, the grip 6 inside the right edge, the GL view 6 below row 2.
        EXPECT_NEAR(view.toolbarRow1->geometry().center().x() + 0.5, size.width() / 2.0, 1.0);
        EXPECT_EQ(view.toolbarRow2->y(), view.toolbarRow1->geometry().bottom() + 1 + 3);
        EXPECT_EQ(view.gripBtn->geometry().right() + 1, size.width() - 6);
        EXPECT_EQ(view.mtk->y(), view.toolbarRow2->geometry().bottom() + 1 + 6);
        views.clear();
    }
}

// Every item of the tool bar's pop-ups can be read whole when chosen, in the fonts of this system.
TEST_F(PlotWindowTest, ToolbarPopupsShowTheirWholeItemText) {
    PlotView& view = shownView();
    for (QComboBox* pop : {view.typePop, view.resPop, view.sizePop}) {
        for (int i = 0; i < pop->count(); ++i) {
            choose(pop, i);
            QStyleOptionComboBox option;
            option.initFrom(pop);
            option.currentText = pop->itemText(i);
            const QRect field = pop->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, pop);
            EXPECT_GE(field.width(), pop->fontMetrics().horizontalAdvance(pop->itemText(i)))
                << pop->itemText(i).toStdString() << " is clipped";
        }
    }
}

TEST_F(PlotWindowTest, HighResolutionButtonToggles) {
    PlotView& view = shownView();
    view.highBtn->click();
    EXPECT_TRUE(view.highRes);
    view.highBtn->click();
    EXPECT_FALSE(view.highRes);
    EXPECT_FALSE(view.highBtn->isOn);
}

TEST_F(PlotWindowTest, CountLabelFollowsThePreferenceAndSitsInTheSquaresCorner) {
    PlotView& view = shownView();
    EXPECT_TRUE(view.popCountLabel->isHidden());
    std::unique_ptr<QMenu> menu(view.popCountMenu());
    EXPECT_FALSE(menu->actions().front()->isChecked());
    menu->actions().front()->trigger();  // inverts the preference and tells every view
    EXPECT_EQ(kestrilo::Preferences::standard().boolean("workspacePopCountVisible"), true);
    EXPECT_FALSE(view.popCountLabel->isHidden());
    EXPECT_EQ(view.popCountLabel->text().toStdString(), "ungated: " + std::to_string(kEvents));
    const kestrilo::ViewRect area = plotAreaFor(view.plotSize());
    EXPECT_NEAR(view.popCountLabel->geometry().right() + 1, area.x + area.w - 2, 1.0);
    EXPECT_NEAR(view.popCountLabel->y(), area.y + 2, 1.0);

    const auto gate = session->addRectGate(fileId, 0, 1, 0, 100000, 0, 262144, std::nullopt, std::string("Left"));
    ASSERT_TRUE(gate);
    view.basePop = gate;
    view.refresh();
    settle();  // counted on a worker
    const int64_t left = countEvents([](const std::vector<float>& e) { return e[0] <= 100000 && e[1] <= 262144; });
    EXPECT_EQ(view.popCountLabel->text().toStdString(), "Left: " + std::to_string(left));
    view.toggleShowPopCount();
    EXPECT_TRUE(view.popCountLabel->isHidden());
}

TEST_F(PlotWindowTest, GateLabelsShowShareOfParentInTheGatesColour) {
    PlotView& view = shownView();
    // Drawn gates of FSC-A × SSC-A, one without a colour and one with a colour that does not read.
    const auto a = session->addRectGate(fileId, 0, 1, 0, 50000, 0, 262144, std::nullopt, std::string("A"));
    const auto b = session->addRectGate(fileId, 0, 1, 50000, 262144, 0, 100000, std::nullopt, std::string("B"));
    ASSERT_TRUE(a && b);
    session->setGateColor(fileId, *a, "#E11");
    session->setGateColor(fileId, *b, "red");
    view.refresh();
    settle();  // counted on a worker
    ASSERT_GE(view.gateLabels.size(), 2u);
    const int64_t inA = countEvents([](const std::vector<float>& e) { return e[0] <= 50000; });
    const auto pct = [](int64_t n) { return kestrilo::NumberText::fixed(100.0 * double(n) / kEvents, 1); };
    EXPECT_EQ(view.gateLabels[0]->text.toStdString(), "A " + pct(inA) + "%");
    EXPECT_EQ(view.gateLabels[0]->textColor, QColor(0xee, 0x11, 0x11));
    // A colour that does not read is drawn as its outline is, in the fallback red, not in black.
    EXPECT_EQ(view.gateLabels[1]->textColor, QColor::fromRgbF(0.9f, 0.07f, 0.07f));
    EXPECT_FALSE(view.gateLabels[0]->isHidden());
    session->setGateColor(fileId, *a, " e01010");  // as a file may write it: red, as the outline draws it
    view.refresh();
    EXPECT_EQ(view.gateLabels[0]->textColor, QColor(0xe0, 0x10, 0x10));
    // Labels lie inside the plot square horizontally.
    const kestrilo::ViewRect area = plotAreaFor(view.plotSize());
    for (int i = 0; i < 2; ++i) {
        EXPECT_GE(view.gateLabels[i]->x(), area.x - 1);
        EXPECT_LE(view.gateLabels[i]->geometry().right(), area.x + area.w + 1);
    }
    // On FL1-A × SSC-A neither gate is drawn: the pool stays, its labels hidden.
    choose(view.xPop, 2);
    EXPECT_EQ(view.gateLabels.size(), 2u);
    EXPECT_TRUE(view.gateLabels[0]->isHidden());
    EXPECT_TRUE(view.gateLabels[1]->isHidden());
}

TEST_F(PlotWindowTest, SelectedGatesHandlesGoToTheOverlay) {
    PlotView& view = shownView();
    std::vector<std::string> given;
    view.overlayHooks.setHandles = [&](const std::vector<kestrilo::GateHitTest::Handle>& handles) {
        given.clear();
        for (const auto& h : handles) given.push_back(h.name);
    };
    const auto gate = session->addRectGate(fileId, 0, 1, 10000, 90000, 10000, 90000, std::nullopt, std::string("R"));
    ASSERT_TRUE(gate);
    view.selectedGate = gate;
    view.updateGateOverlay();
    EXPECT_EQ(given, (std::vector<std::string>{"nw", "n", "ne", "e", "se", "s", "sw", "w"}));
    // The handles are where the mapping puts the rectangle's corners.
    const PlotAxes axes = *view.plotAxes();
    EXPECT_NEAR(view.overlayHandles()[0].x, axes.viewX(10000), 0.5);
    EXPECT_NEAR(view.overlayHandles()[0].y, axes.viewY(90000), 0.5);
    view.selectGateTool("rect");  // a drawing tool hides the handles
    EXPECT_TRUE(given.empty());
    view.selectGateTool("none");  // and select mode brings them back
    EXPECT_EQ(given.size(), 8u);
    choose(view.xPop, 2);  // not drawn on this plot
    view.updateGateOverlay();
    EXPECT_TRUE(given.empty());
}
