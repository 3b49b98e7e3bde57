// The self-check probes answer from the live view and leave it as they found it.
#include "PlotWindowFixture.h"

#include "foundation/NumberText.h"
#include "plot_window/PlotWindowControls.h"

using namespace sorvane;
using namespace sorvane::test;

// The expected text is the same for both runs, though the preference is unset before the first and
// true before the second. The probe therefore has to report from the default state, not from the
// stored value, and put back what it found.
TEST_F(PlotWindowTest, PopCountProbeRestoresThePreference) {
    PlotView& view = shownView();
    const std::string expected =
        "defaultEnabled=false defaultHidden=true menuChecked1=false afterToggleEnabled=true afterToggleHidden=false "
        "menuChecked2=true";
    EXPECT_EQ(view.selfCheckPopCountToggle(), expected);
    EXPECT_FALSE(kestrilo::Preferences::standard().value("workspacePopCountVisible"));  // unset, as it was
    kestrilo::Preferences::standard().set("workspacePopCountVisible", true);
    EXPECT_EQ(view.selfCheckPopCountToggle(), expected);
    EXPECT_EQ(kestrilo::Preferences::standard().boolean("workspacePopCountVisible"), true);
    // With the stored value true again, the label itself has to be showing too, not just the
    // preference restored.
    EXPECT_FALSE(view.popCountLabel->isHidden());
}

TEST_F(PlotWindowTest, ToolbarAndYAxisProbesDescribeTheLayout) {
    PlotView& view = shownView();
    const std::string bar = view.selfCheckToolbarLayout();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the bar text follows as the failure message.
    EXPECT_EQ(bar.rfind("selfW=468 | row0 x=", 0), 0u) << bar;
    EXPECT_NE(bar.find("visible=6  row1.0 x=0"), std::string::npos) << bar;
    // The grip is 30 wide and ends 6 short of the 468 wide view, so its x is 432.
    EXPECT_NE(bar.find(" | gripBtn x=" + kestrilo::NumberText::integer(468 - 6 - 30) + " w=30"), std::string::npos) << bar;
    const std::string y = view.selfCheckYAxisControls();
    EXPECT_EQ(y.rfind("yChanCtl.hidden=false yScaleCtl.hidden=false yCountLabel.hidden=true yCountLabel.rotation=90.0 "
                      "yCountLabel.frame={{",
                      0),
              0u)
        << y;
    EXPECT_NE(y.find("yCountLabel.text=Count"), std::string::npos);
}

TEST_F(PlotWindowTest, GateDragProbeCreatesTheBisectorAtHalfTheWidth) {
    PlotView& view = shownView();
    const std::string answer = view.selfCheckGateDrag();
    const auto gates = session->gates(fileId);
    // This stops the test on failure, since the lines below read the first gate.
    ASSERT_EQ(gates.size(), 2u);  // the two linked halves
    EXPECT_EQ(answer.rfind("gate=" + gates[0].id + " quadId=" + *gates[0].quadId + " area=(x: ", 0), 0u) << answer;
    // The split lies at the data value under the middle of the plot width.
    const PlotAxes axes = *view.plotAxes();
    // The position is compared in data units: half the plot width, turned into a value by the
    // view's own axes.
    EXPECT_NEAR(*gates[0].geom.c, axes.dataX(view.plotSize().width / 2), 1e-6);
    EXPECT_NE(answer.find("afterDragUp.c=[\"" + gates[0].id + ":"), std::string::npos) << answer;
}
