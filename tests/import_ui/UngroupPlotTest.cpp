// Ungroup of plot items: the selected plots become plain annotations in one undo step; a plot whose
// sample is not loaded stays a plot, and nothing converted takes no step.
#include "ImportFixtures.h"
#include "layout_editor/LayoutViewFixture.h"

using namespace layout_view_fixture;

namespace {

class UngroupPlotTest : public LayoutViewTest {};

TEST_F(UngroupPlotTest, SelectedPlotsBecomeAnnotationsInOneStep) {
    const std::string sample = loadSample(2000);
    kestrilo::PlotItem scatter = samplePlot("p1", sample, 40, 40);
    scatter.layoutDpi = 300;
    kestrilo::PlotItem orphan = samplePlot("p2", "no-such-sample", 400, 40);
    addItems({scatter, orphan, samplePlot("p3", sample, 40, 400)});
    doc().setSelMulti({"p1", "p2"}, false);
    const size_t steps = undoDepth(doc());
    view->ungroupSelectedPlotItems();
    const kestrilo::Layout& page = doc().activeRef();
    ASSERT_EQ(page.itemsv().size(), 2u) << "the plot without its sample and the unselected one stay";
    EXPECT_EQ(page.itemsv()[0].id, std::optional<std::string>("p2"));
    EXPECT_EQ(page.itemsv()[1].id, std::optional<std::string>("p3"));
    const std::vector<kestrilo::Annotation> annots(page.annotsv().begin(), page.annotsv().end());
    ASSERT_FALSE(annots.empty());
    const auto cloud = std::find_if(annots.begin(), annots.end(), [](const kestrilo::Annotation& a) { return a.type == "image"; });
    ASSERT_NE(cloud, annots.end()) << "the scatter cloud is one picture";
    ASSERT_TRUE(cloud->dataUrl);
    EXPECT_EQ(cloud->dataUrl->str().rfind("data:image/png;base64,", 0), 0u);
    // Drawn at 2 x 300 / 96 pixels per layout pixel of the data area.
    EXPECT_NEAR(cloud->image().imgPxW.value_or(0) / cloud->wv(), 2 * 300.0 / 96, 0.1);
    for (const kestrilo::Annotation& a : annots) {
        EXPECT_GE(a.xv(), 0);
        EXPECT_LE(a.xv(), 40 + 220 + 1) << "everything drawn lies on the plot it came from";
    }
    EXPECT_TRUE(doc().selSet().empty());
    EXPECT_EQ(undoDepth(doc()), steps + 1);
    ASSERT_TRUE(doc().undo());
    EXPECT_EQ(doc().activeRef().itemsv().size(), 3u);
    EXPECT_TRUE(doc().activeRef().annotsv().empty());

    doc().setSel("p2");
    view->ungroupSelectedPlotItems();
    EXPECT_EQ(doc().activeRef().itemsv().size(), 3u);
    EXPECT_EQ(undoDepth(doc()), steps) << "nothing converted: no undo step";
}

}  // namespace
