#pragma once
// What an export needs of the page it leaves: the session with its layouts, pages and selection, each
// plot's payload and render, the plot labels, and the page's annotations drawn onto an off-screen
// surface. The layout view implements it; the exporters, the export dialog, selection export and print
// preparation know the page only through it. GUI thread unless an operation says otherwise.
#include "gating/FlowWorkspace.h"
#include "plot_axes/PlotValue.h"
#include "plots/GateColorModeCore.h"
#include "plots/PlotGPUData.h"
#include "plots/PlotLabels.h"
#include "workspace_model/Layout.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo {
class DispatchQueue;
class LayoutDoc;
class SorvaneApp;
struct FCSChannel;
struct FileWs;
}  // namespace kestrilo

namespace sorvane {

class AnnotSurface;

class ExportHost {
public:
    virtual ~ExportHost() = default;

    // --- The page ---------------------------------------------------------------------------------------
    // The session exported: its samples and workspace, and (through doc()) its layouts, their pages
    // and the active layout's selection.
    virtual const std::shared_ptr<kestrilo::SorvaneApp>& session() const = 0;
    virtual kestrilo::LayoutDoc& doc() const = 0;
    // The widget an export's windows belong to: dialogs are centred on and block its window, and a job
    // that finds it gone stops. It lives exactly as long as the host.
    virtual QWidget* exportAnchor() = 0;
    // How gates are coloured on the page now (the toolbar's choice): exports colour them the same.
    virtual kestrilo::GateColorModeCore exportGateMode() const = 0;

    // --- Plots ------------------------------------------------------------------------------------------
    // A plot item's render payload as its tile draws it, with its series; tick labels blanked, gates
    // left out or histogram bars suppressed on request. None without an id or a loaded sample.
    virtual std::optional<kestrilo::PlotValue::Dict> plotRenderPayload(const kestrilo::PlotItem& item, bool hideTickLabels,
                                                                       bool hideGates, bool suppressHistBars) = 0;
    // The payload's body alone: no series, nothing hidden.
    virtual std::optional<kestrilo::PlotValue::Dict> plotPayloadBody(const kestrilo::PlotItem& item) = 0;
    // The render of plotRenderPayload: frame, cloud and gates ready for the GPU (through the export cache).
    virtual std::optional<kestrilo::PlotGPUData> buildPlotRenderPayload(const kestrilo::PlotItem& item, bool hideTickLabels,
                                                                        bool hideGates, bool suppressHistBars) = 0;
    // The item's labels (titles, axis names, statistics) as the page shows them.
    virtual std::vector<kestrilo::PlotLabels::Label> resolvedPlotLabels(const kestrilo::PlotItem& item,
                                                                        const kestrilo::FlowWorkspace& ws) = 0;
    // The same labels from values taken on the GUI thread beforehand; the function runs on any thread
    // and holds nothing of the host (it counts events: never call it on the GUI thread for a page).
    using PlotLabelsFromValues = std::vector<kestrilo::PlotLabels::Label> (*)(
        const kestrilo::PlotItem& item, const kestrilo::FlowWorkspace& ws, const kestrilo::FileWs& fileWs,
        const std::vector<kestrilo::FCSChannel>& chans, const std::string& fileName, int64_t ver, int64_t tot,
        kestrilo::GateColorModeCore mode);
    virtual PlotLabelsFromValues plotLabelsFromValues() const = 0;
    // The queue the page renders its plots on; exports rasterise their plot clouds there too. It
    // outlives every host.
    virtual kestrilo::DispatchQueue& exportRenderQueue() const = 0;

    // --- Annotations ------------------------------------------------------------------------------------
    // An off-screen surface in page units (pageW × pageH from the page's corner) of these annotations,
    // drawn at scale pixels a unit as the page draws them (the groups groupOpacity names below 1 each one
    // layer at that opacity), with the labels of these plot items over them.
    virtual std::shared_ptr<AnnotSurface> offscreenSurface(const std::vector<kestrilo::Annotation>& annots,
                                                           const std::vector<const kestrilo::PlotItem*>& labelledItems,
                                                           double pageW, double pageH, double scale,
                                                           const std::map<std::string, double>* groupOpacity) = 0;
};

// A host held by a job or a dialog that may outlive it: empty once the host's anchor is gone. GUI
// thread: test it before each use there.
class ExportHostRef {
public:
    ExportHostRef() = default;
    ExportHostRef(ExportHost& host) : host_(&host), anchor_(host.exportAnchor()) {}  // NOLINT: a host is a ref
    explicit operator bool() const { return host_ && anchor_; }
    ExportHost* get() const { return *this ? host_ : nullptr; }
    ExportHost* operator->() const { return get(); }
    ExportHost& operator*() const { return *get(); }

private:
    ExportHost* host_ = nullptr;
    QPointer<QWidget> anchor_;
};

}  // namespace sorvane
