// The exporters against a host of the test's own: what they take of the page comes only through the
// export host, so a fake one shows what each asks for and what it does with the answers.
#include "layout_editor/LayoutViewFixture.h"

#include "export_ui/ExportHost.h"
#include "export_ui/ExportPlotData.h"
#include "export_ui/LayoutExporter.h"
#include "export_ui/PDFExporter.h"
#include "foundation/Dispatch.h"
#include "layout_document/LayoutDoc.h"
#include "page/LayoutSurfaces.h"
#include "session/SorvaneApp.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace export_host_test {

using layout_view_fixture::plot;
using layout_view_fixture::rect;

std::vector<kestrilo::PlotLabels::Label> noLabels(const kestrilo::PlotItem&, const kestrilo::FlowWorkspace&,
                                                  const kestrilo::FileWs&, const std::vector<kestrilo::FCSChannel>&,
                                                  const std::string&, int64_t, int64_t, kestrilo::GateColorModeCore) {
    return {};
}

// A host over a fresh session: every plot has a payload naming it and a render, but the ids in
// `unrendered`; each offscreen surface asked for is recorded.
class FakeHost final : public sorvane::ExportHost {
public:
    FakeHost() : session_(kestrilo::SorvaneApp::create()), queue_(kestrilo::DispatchQueue::makeSerial("fake-host-render")) {}

    const std::shared_ptr<kestrilo::SorvaneApp>& session() const override { return session_; }
    kestrilo::LayoutDoc& doc() const override { return dynamic_cast<kestrilo::LayoutDoc&>(session_->layoutDoc()); }
    QWidget* exportAnchor() override { return anchor.get(); }
    kestrilo::GateColorModeCore exportGateMode() const override { return gateMode; }
    std::optional<kestrilo::PlotValue::Dict> plotRenderPayload(const kestrilo::PlotItem& item, bool hideTickLabels,
                                                               bool hideGates, bool suppressHistBars) override {
        payloadRequests.push_back(item.id.value_or("?") + (hideTickLabels || hideGates || suppressHistBars ? " hiding" : ""));
        if (!item.id) return std::nullopt;
        return kestrilo::PlotValue::Dict{{"probe", *item.id}};
    }
    std::optional<kestrilo::PlotValue::Dict> plotPayloadBody(const kestrilo::PlotItem& item) override {
        return plotRenderPayload(item, false, false, false);
    }
    std::optional<kestrilo::PlotGPUData> buildPlotRenderPayload(const kestrilo::PlotItem& item, bool, bool, bool) override {
        if (!item.id || unrendered.count(*item.id)) return std::nullopt;
        return kestrilo::PlotGPUData{};
    }
    std::vector<kestrilo::PlotLabels::Label> resolvedPlotLabels(const kestrilo::PlotItem&, const kestrilo::FlowWorkspace&) override {
        return {};
    }
    PlotLabelsFromValues plotLabelsFromValues() const override { return &noLabels; }
    kestrilo::DispatchQueue& exportRenderQueue() const override { return *queue_; }

    struct SurfaceRequest {
        std::vector<std::string> annotIds, labelledIds;
        double pageW = 0, pageH = 0;
    };
    std::shared_ptr<sorvane::AnnotSurface> offscreenSurface(const std::vector<kestrilo::Annotation>& annots,
                                                            const std::vector<const kestrilo::PlotItem*>& labelledItems,
                                                            double pageW, double pageH, double,
                                                            const std::map<std::string, double>*) override {
        SurfaceRequest request{{}, {}, pageW, pageH};
        for (const kestrilo::Annotation& a : annots) request.annotIds.push_back(a.id.value_or("?"));
        for (const kestrilo::PlotItem* item : labelledItems) request.labelledIds.push_back(item->id.value_or("?"));
        auto surface = std::make_shared<sorvane::AnnotSurface>();
        surfaces.emplace_back(surface.get(), std::move(request));
        return surface;
    }

    kestrilo::GateColorModeCore gateMode = kestrilo::GateColorModeCore::black;
    std::set<std::string> unrendered;
    std::vector<std::string> payloadRequests;
    std::vector<std::pair<const sorvane::AnnotSurface*, SurfaceRequest>> surfaces;
    std::unique_ptr<QWidget> anchor = std::make_unique<QWidget>();

private:
    std::shared_ptr<kestrilo::SorvaneApp> session_;
    std::shared_ptr<kestrilo::DispatchQueue> queue_;
};

kestrilo::Layout pageOf(const std::vector<kestrilo::PlotItem>& items, const std::vector<kestrilo::Annotation>& annots) {
    kestrilo::Layout page;
    page.id = "page";
    page.setItemsv(kestrilo::CowList<kestrilo::PlotItem>(items));
    page.setAnnotsv(kestrilo::CowList<kestrilo::Annotation>(annots));
    return page;
}

// The PDF job reads no session: all it needs is taken from the host beforehand, histograms aside
// (their curves are vectors, drawn from the samples), and gates are coloured as the host shows them.
TEST(ExportHostTest, PdfInputsAreWhatTheHostGives) {
    struct Row {
        kestrilo::GateColorModeCore mode;
        bool forceBlack;
    };
    for (const Row row : {Row{kestrilo::GateColorModeCore::black, true}, Row{kestrilo::GateColorModeCore::colored, false}}) {
        SCOPED_TRACE(std::string(row.mode.rawValue()));
        FakeHost host;
        host.gateMode = row.mode;
        kestrilo::PlotItem hist = plot("H", 300, 0);
        hist.graphType = "hist";
        kestrilo::PlotItem unnamed = plot("", 0, 300);
        unnamed.id.reset();
        const std::shared_ptr<const sorvane::PDFExporter::Inputs> inputs =
            sorvane::PDFExporter::takeInputs(host, {pageOf({plot("P", 0, 0), hist, unnamed}, {})});

        EXPECT_EQ(inputs->gateMode, row.mode);
        EXPECT_EQ(inputs->forceBlack, row.forceBlack);
        EXPECT_EQ(inputs->renderQueue, &host.exportRenderQueue());
        EXPECT_EQ(inputs->labelsFor, &noLabels);
        EXPECT_EQ(host.payloadRequests, std::vector<std::string>{"P"}) << "one payload, nothing hidden, no histogram's";
        ASSERT_EQ(inputs->plots.size(), 2u);
        const sorvane::PDFExporter::Plot& p = inputs->plots.at("P");
        EXPECT_EQ(p.cacheKey, sorvane::ExportPlotData::cacheKey("P", false, false, false));
        ASSERT_TRUE(p.payload && p.payload->count("probe") && p.payload->at("probe").asString());
        EXPECT_EQ(*p.payload->at("probe").asString(), "P");
        EXPECT_FALSE(inputs->plots.at("H").payload);
    }
}

// A page's passes in the order it paints: each run of plots, then those plots' labels, then each run
// of annotations; a plot without a render is left out with its labels; all moved by the origin.
TEST(ExportHostTest, PassesFollowThePagesPaintOrder) {
    FakeHost host;
    host.unrendered = {"gone"};
    const kestrilo::Layout page = pageOf({plot("low", 10, 20, 100, 80, 0), plot("gone", 0, 0, 50, 50, 1),
                                          plot("high", 200, 20, 100, 80, 3)},
                                         {rect("mid", 40, 40, 30, 30, 2)});
    const std::vector<sorvane::LayoutExporter::RenderPass> passes =
        sorvane::LayoutExporter::passesFor(page.itemsv(), page.annotsv(), host, 5, 10, 400, 300, 2);

    // What each pass is: its plots' ids by position, or the annotation ids and labelled plots of its surface.
    std::vector<std::string> seen;
    for (const sorvane::LayoutExporter::RenderPass& pass : passes) {
        if (!pass.annots) {
            std::string plots = "plots";
            for (const sorvane::LayoutExporter::PlotInput& p : pass.plots)
                plots += " " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y));
            seen.push_back(plots);
            continue;
        }
        EXPECT_EQ(pass.annotsOriginX, 5);
        EXPECT_EQ(pass.annotsOriginY, 10);
        const auto found = std::find_if(host.surfaces.begin(), host.surfaces.end(),
                                        [&](const auto& s) { return s.first == pass.annots.get(); });
        ASSERT_NE(found, host.surfaces.end()) << "a surface the host did not make";
        EXPECT_EQ(found->second.pageW, 405);
        EXPECT_EQ(found->second.pageH, 310);
        std::string surface = "surface";
        for (const std::string& id : found->second.annotIds) surface += " " + id;
        for (const std::string& id : found->second.labelledIds) surface += " labels:" + id;
        seen.push_back(surface);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"plots 5,10", "surface labels:low", "surface mid", "plots 195,10",
                                              "surface labels:high"}));
}

// A job holds the host through a reference that empties when the host's widget goes, so a job
// outliving its window stops instead of calling a host that is gone.
TEST(ExportHostTest, AReferenceEmptiesWithTheHostsWidget) {
    FakeHost host;
    const sorvane::ExportHostRef ref(host);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref.get(), &host);
    host.anchor.reset();
    EXPECT_FALSE(ref);
    EXPECT_EQ(ref.get(), nullptr);
    EXPECT_FALSE(sorvane::ExportHostRef());
}

}  // namespace export_host_test
