#pragma once
// Layout pages as PDF through the package builder, for printing and the PDF export. What the pages
// need from the session (the workspace, the samples, each plot's render payload) is taken once on
// the GUI thread, so the export queue never reads the session. The plot clouds of a page are built
// and rasterised on the plot render queue while the job waits for them on its own thread; the GUI
// thread draws none of them.
#include "export_ui/ExportHost.h"
#include "pdf_export/PDFPackageBuilder.h"
#include "plot_axes/PlotValue.h"
#include "gating/FlowWorkspace.h"
#include "gating/GateModel.h"
#include "plots/GateColorModeCore.h"
#include "plots/PlotLabels.h"
#include "sample_data/FCSChannel.h"
#include "workspace_model/Layout.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrilo {
class DispatchQueue;
class ExportJobControl;
}

namespace sorvane {

namespace PDFExporter {

struct Sample {
    std::vector<kestrilo::FCSChannel> chans;
    std::string name;
    int64_t tot = 0, ver = 0;
    kestrilo::FileWs fileWs;
};

struct Plot {
    std::string cacheKey;
    std::optional<kestrilo::PlotValue::Dict> payload;  // none for histograms: drawn wholly as vectors
};

// The data area's pixels of a plot rendered at scale pixels per layout pixel: straight RGBA rows from
// the top. Any thread: the CPU draws the cloud, so no GL context is needed.
struct CloudImage {
    std::vector<uint8_t> rgba;
    int64_t width = 0, height = 0;
};

// What the jobs call for each cloud, on the plot render queue: renderCloud unless a test wraps it.
// Each job takes the one set when it starts.
using CloudRenderer = std::function<std::optional<CloudImage>(const kestrilo::PlotItem& item, const Plot& plot, double scale)>;
CloudRenderer& cloudRenderer();

struct Inputs {
    kestrilo::FlowWorkspace ws;
    kestrilo::DispatchQueue* renderQueue = nullptr;  // where the clouds are rasterised
    ExportHost::PlotLabelsFromValues labelsFor = nullptr;  // any thread
    bool forceBlack = true;
    kestrilo::GateColorModeCore gateMode = kestrilo::GateColorModeCore::black;
    std::unordered_map<std::string, Sample> samples;  // by file id
    std::unordered_map<std::string, Plot> plots;      // by plot item id
    CloudRenderer renderCloud;
};

// GUI thread: what the pages of these layouts need from the host's session.
std::shared_ptr<const Inputs> takeInputs(ExportHost& host, const std::vector<kestrilo::Layout>& layouts);

// The builder's host for these inputs; imageDpi none and forPrint true for printing. The job may be
// null. Callbacks run on the builder's thread.
kestrilo::PDFPackageBuilder::Host makeHost(std::shared_ptr<const Inputs> inputs, bool forPrint,
                                           std::optional<double> imageDpi,
                                           std::shared_ptr<kestrilo::ExportJobControl> job);

std::optional<CloudImage> renderCloud(const kestrilo::PlotItem& item, const Plot& plot, double scale);

// Clouds that came back after their page was given up (the job cancelled), and were dropped.
int64_t lateCloudsDropped();

// GUI thread: these objects as a one-page PDF whose page is their bounds; none when there is
// nothing to draw. Nothing in the document changes.
std::optional<std::vector<uint8_t>> buildSelectionPDF(ExportHost& host, const std::vector<kestrilo::PlotItem>& items,
                                                      const std::vector<kestrilo::Annotation>& annots,
                                                      const std::map<std::string, double>& groupOpacity = {});

}  // namespace PDFExporter
}  // namespace sorvane
