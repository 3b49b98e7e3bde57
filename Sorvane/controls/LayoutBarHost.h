#pragma once
// What the bars above and beside the layout page (the toolbar, the layout tabs, the rulers) ask of
// the view they serve. The view implements it; a bar reaches it only while the view's object lives
// (LayoutBarHostPointer) and does nothing once it is gone. Main thread only.
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo {
class LayoutDoc;
}

namespace sorvane {

class DrawingTools;
class ZoomableLayoutScrollView;

class LayoutBarHost {
public:
    // The page lies this far (one centimetre, in layout pixels) inside the scroll view's document.
    static constexpr double kPageInset = 37.79527559055118;

    virtual ~LayoutBarHost() = default;

    // What the bars read: the document shown (fetched at each use), the drawing tools, the page's
    // scroll view with its zoom, the page names in order and the print scale in percent.
    virtual kestrilo::LayoutDoc& barDocument() = 0;
    virtual DrawingTools& barTools() = 0;
    virtual ZoomableLayoutScrollView* barScrollView() = 0;
    virtual std::vector<std::string> barLayoutNames() = 0;
    virtual double barPrintScalePercent() = 0;

    // The header row's commands.
    virtual void barToggleFileList() = 0;
    virtual void barRunBatchReport(int64_t groupIndex, const std::string& orient, int64_t count) = 0;
    virtual void barSetPaperSize(const std::string& paper) = 0;
    virtual void barExport() = 0;
    virtual void barPrintCurrentLayout() = 0;
    virtual void barPrintAllLayouts() = 0;

    // The tool row's commands on the tools and the selection.
    virtual void barSetToolMode(const std::string& mode, const std::optional<std::string>& variant) = 0;
    virtual void barSetArrowPreset(const std::string& style, const std::string& size) = 0;
    virtual void barSetLineDash(const std::optional<std::string>& dash) = 0;
    virtual void barSetTextSize(double pt) = 0;
    virtual void barSetTextVAlign(const std::string& align) = 0;
    virtual void barToggleTextStyle(const std::string& style) = 0;
    // True when a text being edited in place took the alignment (the page's text is then left alone).
    virtual bool barAlignEditedText(const std::string& align) = 0;
    virtual void barSetImageDpiLock(bool on) = 0;
    virtual void barResizeSelectionByPercent(std::optional<double> widthPct, std::optional<double> heightPct) = 0;
    virtual void barUndo() = 0;
    virtual void barUngroup() = 0;

    // What follows an edit the bar made in the document itself.
    virtual void barRefreshPage() = 0;  // the page from the model, the selection's views, a repaint
    virtual void barFullRefresh() = 0;
    virtual void barSelectionDidChange() = 0;
    virtual void barSyncOverlaySelection() = 0;
    virtual void barRepaintOverlay() = 0;
    virtual void barRedrawAnnotations() = 0;
    virtual void barInvalidatePlots(const std::vector<std::string>& itemIds) = 0;

    // The layout tabs' commands.
    virtual void barSwitchLayout(int64_t index) = 0;
    virtual void barAddLayout() = 0;
    virtual void barDeleteLayout(int64_t index) = 0;
    // A page was renamed by the tabs themselves: the view need not make them again.
    virtual void barLayoutRenamed() = 0;
    virtual void barSetPrintScale(double percent) = 0;
    virtual void barScheduleZoomSettle() = 0;
};

// A host seen only while the QObject that implements it lives; a host that is no QObject is never seen.
class LayoutBarHostPointer {
public:
    LayoutBarHostPointer() = default;
    explicit LayoutBarHostPointer(LayoutBarHost* host) : host_(host), lifetime_(dynamic_cast<QObject*>(host)) {}
    LayoutBarHost* get() const { return lifetime_ ? host_ : nullptr; }

private:
    LayoutBarHost* host_ = nullptr;
    QPointer<QObject> lifetime_;
};

}  // namespace sorvane
