// The axis controls: transform kinds belong to the channel in the session and reach every plot; the
// parameter popovers' fields and sliders reach the session and so the payload's ticks.
#include "PlotWindowFixture.h"

#include "foundation/NumberText.h"
#include "plot_window/PlotWindowControls.h"
#include "sample_data/Localization.h"

#include <QLineEdit>
#include <QPushButton>

using namespace sorvane;
using namespace sorvane::test;
using kestrilo::PlotValue;

namespace {

struct Tick {
    double pos;
    std::string label;
    bool operator==(const Tick&) const = default;
};

std::vector<Tick> ticks(const PlotValue::Dict& payload, const char* which) {
    std::vector<Tick> out;
    const PlotValue::Dict* frame = payload.at("frame").asDict();
    if (!frame) return out;
    for (const PlotValue& tick : *frame->at(which).asList()) {
        const PlotValue::Dict& t = *tick.asDict();
        out.push_back({*t.at("pos").number(), *t.at("label").asString()});
    }
    return out;
}

std::string payloadKind(const PlotValue::Dict& payload, const char* axis) {
    return *payload.at(axis).asDict()->at("kind").asString();
}

// The open parameter popover's field and slider of a row.
QLineEdit* popoverField(PlotView& view, int row) {
    return view.gearPopover ? view.gearPopover->findChild<QLineEdit*>(QString("paramField%1").arg(row)) : nullptr;
}
ClosureSlider* popoverSlider(PlotView& view, int row) {
    return view.gearPopover ? view.gearPopover->findChild<ClosureSlider*>(QString("paramSlider%1").arg(row)) : nullptr;
}

// Types into a popover row's field and ends the editing, as Return does.
void commit(PlotView& view, int row, const QString& text) {
    QLineEdit* f = popoverField(view, row);
    ASSERT_TRUE(f);
    f->setText(text);
    emit f->editingFinished();
}

}  // namespace

TEST_F(PlotWindowTest, TransformPopupSwitchesLinearLogAndBiexEverywhere) {
    PlotView& view = shownView();
    PlotView& other = shownView(300, 320);  // shows the same x channel
    struct Row {
        int index;
        const char* kind;
        bool gear;
    };
    for (const Row row : {Row{1, "log", true}, Row{2, "biex", true}, Row{0, "linear", false}}) {
        SCOPED_TRACE(row.kind);
        choose(view.xTransPop, row.index);
        EXPECT_EQ(session->transKind("FSC"), row.kind);
        EXPECT_EQ(view.xGear->isVisible(), row.gear);
        EXPECT_EQ(view.xGear->toolTip().isEmpty(), !row.gear);
        EXPECT_EQ(payloadKind(*view.makePlotPayload(), "xTrans"), row.kind);
        // Every open plot of that channel follows, through the session's notification.
        EXPECT_EQ(other.xTransPop->currentIndex(), row.index);
        EXPECT_EQ(payloadKind(*other.makePlotPayload(), "xTrans"), row.kind);
    }
    // A channel picked in the pop-up brings its own kind along.
    session->setTransKind("FL1", "biex");
    choose(view.xPop, 2);
    EXPECT_EQ(view.xTransPop->currentIndex(), 2);
    EXPECT_TRUE(view.xGear->isVisible());
    const double fjPos = session->biexParamsResolved("FL1", 1024).at("fjPos");  // the range's default
    EXPECT_EQ(view.xGear->toolTip().toStdString(),
              kestrilo::LocF("Biex設定: Positive Decades %@", {kestrilo::NumberText::fixed(fjPos, 2)}));
}

TEST_F(PlotWindowTest, BiexParametersTypedInThePopoverMoveTheTickLabels) {
    PlotView& view = shownView();
    choose(view.yPop, 2);  // FL1-A on y, with negative events
    choose(view.yTransPop, 2);
    const std::vector<Tick> before = ticks(*view.makePlotPayload(), "yTicks");
    view.yGear->click();
    ASSERT_TRUE(view.gearPopover);
    ASSERT_TRUE(popoverField(view, 0) && popoverField(view, 1) && popoverField(view, 2));
    EXPECT_EQ(popoverField(view, 0)->text().toStdString(),
              kestrilo::NumberText::fixed(session->biexParamsResolved("FL1", 1024).at("fjPos"), 2));
    EXPECT_EQ(popoverField(view, 1)->text().toStdString(), "-1000");

    commit(view, 2, "1.5");  // extra negative decades
    auto p = session->biexParamsResolved("FL1", 1024);
    EXPECT_DOUBLE_EQ(p["fjNeg"], 1.5);
    const std::vector<Tick> wider = ticks(*view.makePlotPayload(), "yTicks");
    EXPECT_NE(wider, before);  // the labels moved
    ASSERT_FALSE(wider.empty());

    struct Row {
        int row;
        const char* typed;
        const char* key;
        double stored;
        const char* shown;
    };
    const Row rows[] = {
        {0, "50", "fjPos", 7, "7.00"},           // clamped to the slider's range
        {0, "2,5", "fjPos", 2.5, "2.50"},        // a decimal comma
        {0, "3", "fjPos", 3, "3.00"},
        {1, "-5", "fjWidth", -5, "-5"},          // -10^log10(5)
        {1, "0.5", "fjWidth", -1, "-1"},         // log10(max(-t, 1)) = 0
        {1, "-1e3", "fjWidth", -1000, "-1000"},
        {1, "-1,000.5", "fjWidth", -1000, "-1000"},  // not a number: the value stays
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        commit(view, row.row, row.typed);
        p = session->biexParamsResolved("FL1", 1024);
        EXPECT_NEAR(p[row.key], row.stored, 1e-9 * std::abs(row.stored));
        EXPECT_EQ(popoverField(view, row.row)->text().toStdString(), row.shown);
    }
    // Letters only: the field shows the slider's value again and nothing changes.
    const auto kept = session->biexParamsResolved("FL1", 1024);
    commit(view, 0, "abc");
    EXPECT_EQ(popoverField(view, 0)->text().toStdString(), "3.00");
    EXPECT_EQ(session->biexParamsResolved("FL1", 1024), kept);
    // Moving a slider applies on every step.
    auto* slider = popoverSlider(view, 0);
    ASSERT_TRUE(slider);
    slider->setValue(ClosureSlider::kSteps);  // the right end: 7 decades
    EXPECT_DOUBLE_EQ(session->biexParamsResolved("FL1", 1024)["fjPos"], 7);
    EXPECT_EQ(popoverField(view, 0)->text().toStdString(), "7.00");
    view.gearPopover->close();
}

TEST_F(PlotWindowTest, LogPopoverWorksInDecadesOfTheChannelRange) {
    PlotView& view = shownView();
    choose(view.xTransPop, 1);
    const std::vector<Tick> before = ticks(*view.makePlotPayload(), "xTicks");
    view.xGear->click();
    auto* minSlider = popoverSlider(view, 0);
    ASSERT_TRUE(minSlider);
    EXPECT_EQ(minSlider->maximumDouble(), 6);  // range 262144: six decades
    commit(view, 1, "1e3");
    EXPECT_DOUBLE_EQ(session->logParamsResolved("FSC", 262144)["logMax"], 1000);
    EXPECT_EQ(popoverField(view, 1)->text().toStdString(), "1000");
    commit(view, 1, "2,5e3");  // a decimal comma before the exponent
    EXPECT_DOUBLE_EQ(session->logParamsResolved("FSC", 262144)["logMax"], 2500);
    EXPECT_EQ(popoverField(view, 1)->text().toStdString(), "2500");
    EXPECT_NE(ticks(*view.makePlotPayload(), "xTicks"), before);
    commit(view, 0, "x");
    EXPECT_EQ(popoverField(view, 0)->text().toStdString(), "1");
    view.gearPopover->close();

    // FL1-A's range of 1024 gives four decades.
    choose(view.xPop, 2);
    choose(view.xTransPop, 1);
    view.xGear->click();
    EXPECT_EQ(popoverSlider(view, 0)->maximumDouble(), 4);
    view.gearPopover->close();
}

TEST_F(PlotWindowTest, NavigationWrapsThroughTheGroupKeepingAxesAndPopulation) {
    writeSample(dir / "sample2.fcs", 500);
    const auto second = session->loadFCS(dir / "sample2.fcs");
    ASSERT_TRUE(second);
    const auto g1 = session->addRectGate(fileId, 0, 2, 0, 100000, -200, 1024, std::nullopt, std::string("Low"));
    ASSERT_TRUE(g1);  // copied by name into the other sample of the scope
    PlotView& view = shownView();
    std::vector<std::string> titles;
    view.onTitleChanged = [&](const std::string& title) { titles.push_back(title); };
    view.pendingBasePop = g1;
    view.reloadControls(fileId);
    choose(view.yPop, 2);
    view.navigateSample(+1);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0], "sample2 · Low");
    EXPECT_EQ(view.fileId, *second);
    EXPECT_EQ(view.yPop->currentIndex(), 2);
    EXPECT_TRUE(view.basePop && *view.basePop != *g1);
    view.navigateSample(+1);  // from the last sample back to the first
    EXPECT_EQ(view.fileId, fileId);
    EXPECT_EQ(view.basePop, g1);
}

// A sample of another panel holds the channels at other positions: the next sample's plot keeps the
// channels by name, and so does what its population remembers of them.
TEST_F(PlotWindowTest, NavigationKeepsTheAxesChannelsByNameAcrossPanels) {
    std::vector<std::vector<float>> rows;
    for (int i = 0; i < 300; ++i) {
        const std::vector<float> e = sampleEvent(i);
        rows.push_back({float(i), e[2], e[0], e[1]});
    }
    kestrilo::testing::floatFcs({"Time", "FL1-A", "FSC-A", "SSC-A"}, rows).set("$P2R", "1024").write(dir / "reordered.fcs");
    const auto second = session->loadFCS(dir / "reordered.fcs");
    ASSERT_TRUE(second);
    const auto lymph = session->addRectGate(fileId, 0, 1, 0, 100000, 0, 100000, std::nullopt, std::string("Lymph"));
    ASSERT_TRUE(lymph);
    PlotView& view = shownView();
    view.pendingBasePop = lymph;
    view.reloadControls(fileId);
    choose(view.xPop, 0);  // FSC-A
    choose(view.yPop, 1);  // SSC-A
    view.navigateSample(+1);
    ASSERT_EQ(view.fileId, *second);
    EXPECT_EQ(view.xPop->currentText().toStdString(), "FSC");
    EXPECT_EQ(view.yPop->currentText().toStdString(), "SSC");
    const auto rememberedAxes = [&](const std::string& sample) -> std::optional<kestrilo::GateObj::LastAxes> {
        for (const kestrilo::GateObj& g : session->gates(sample))
            if (g.name == "Lymph") return g.lastAxes;
        return std::nullopt;
    };
    const std::optional<kestrilo::GateObj::LastAxes> there = rememberedAxes(*second);
    ASSERT_TRUE(there);
    EXPECT_EQ(there->x, 2);
    EXPECT_EQ(there->y, std::optional<int64_t>(3));
    const std::optional<kestrilo::GateObj::LastAxes> here = rememberedAxes(fileId);
    ASSERT_TRUE(here);
    EXPECT_EQ(here->x, 0);
    EXPECT_EQ(here->y, std::optional<int64_t>(1));

    // Back with FL1-A on y: the first sample's FSC-A and FL1-A, not what stands at 2 and 1 there.
    choose(view.yPop, 1);  // FL1-A
    view.navigateSample(+1);
    ASSERT_EQ(view.fileId, fileId);
    EXPECT_EQ(view.xPop->currentText().toStdString(), "FSC");
    EXPECT_EQ(view.yPop->currentText().toStdString(), "FL1");
}
