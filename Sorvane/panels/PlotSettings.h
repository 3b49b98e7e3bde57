#pragma once
// The plot settings window: the display options of a fixed list of plot items, shown for the first
// of them and written to all of them (populations and channels matched by name in each item's own
// sample). One window per set of ids; a run of edits in one window is one undo step.
#include "layout_document/PlotItemOptions.h"
#include "panels/PlotSettingsHost.h"
#include "session/SorvaneApp.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QVBoxLayout;

namespace kestrilo {
class LayoutDoc;
struct PlotItem;
}  // namespace kestrilo

namespace sorvane {

class PlotSettings final : public QWidget {
    Q_OBJECT
public:
    using Entry = std::pair<std::string, std::string>;  // key, title

    // Opens a window for the ids, or brings forward the one open for the same set of ids.
    static void present(const std::vector<std::string>& itemIds, PlotSettingsHost* host);
    struct OpenPanel {
        std::vector<std::string> ids;
        QPointer<PlotSettings> panel;
    };
    static std::vector<OpenPanel>& openPanels();
    // Where a new window of that size goes: centred on the screen, unless that covers the edited plots
    // as they show, then beside them (right, else left) where the screen has room.
    static QPoint placement(PlotSettingsHost& host, const std::vector<std::string>& itemIds, QSize size, QRect screen);

    PlotSettings(std::vector<std::string> itemIds, PlotSettingsHost* host);

    void rebuildRows();
    std::optional<kestrilo::PlotItem> primaryItem() const;
    // Takes the undo step of the run of edits unless the document's epoch says it is still the last.
    void beginUndoSession();
    std::string debugDump();
    static std::string axisTransformKind(std::optional<int64_t> position, const kestrilo::SorvaneApp::LoadedFile& file,
                                         const kestrilo::SorvaneApp& app);

    QComboBox* addPopupRow(const std::string& label, const std::vector<Entry>& entries, const std::string& shownKey,
                           std::function<void(const std::string&)> action);
    void addCheckRow(const std::string& title, bool state, const std::optional<std::string>& tooltip,
                     std::function<void(bool)> action);
    void addSliderRow(const std::string& label, double mn, double mx, double step, double scale, double value,
                      std::function<void(double)> action);

    // --- The option operations: each writes every listed item of the active layout at once ------------------
    void updateItems(const std::function<void(kestrilo::PlotItem&)>& change);
    void choosePopulation(const std::string& key);
    void chooseChannel(const std::string& key, kestrilo::PlotItemOptions::Axis axis);
    void chooseGraphType(const std::string& key, QComboBox* yChannelMenu);
    void chooseResolution(const std::string& key);
    void chooseContourStyle(const std::string& key);
    void setColorModeAndDots(const std::string& mode, bool dots);
    void setTickLabelsVisible(bool on);
    void setMinorTicksVisible(bool on);
    void setContourLevelCount(double count);
    void setColorGamma(double gamma);
    void setNormalizeByCount(bool on);
    void setHistHeightScale(double scale);
    void setHistSmooth(bool on);
    void setHistSmoothAmount(double amount);
    void setShowPct(bool on);
    void setShowMFI(bool on);
    void setShowMedianStat(bool on);
    void setShowGeoMean(bool on);
    void setShowMode(bool on);
    void setStatNumOnly(bool on);
    void setShowGateNames(bool on);
    void setShowAxisNames(bool on);
    void setShowFileName(bool on);
    void setShortenFname(bool on);
    void setColorMode(const std::string& mode);
    void setHistNorm(const std::string& norm);
    void setMfiAxis(const std::string& axis);

    const std::vector<std::string> itemIds;
    HostRef<PlotSettingsHost> host;
    std::optional<int64_t> undoSessionDepth;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    kestrilo::LayoutDoc* doc() const;
    std::shared_ptr<kestrilo::SorvaneApp> session() const { return session_.lock(); }
    void addRow(QWidget* row);
    // One field set as given on every listed item.
    template <typename M, typename V>
    void setField(M kestrilo::PlotItem::*field, const V& value) {
        updateItems([&](kestrilo::PlotItem& it) { it.*field = value; });
    }

    std::weak_ptr<kestrilo::SorvaneApp> session_;
    QWidget* document_ = nullptr;
    QVBoxLayout* stack_ = nullptr;
    // The primary sample as the rows were built from it: the choices are read against it.
    kestrilo::SorvaneApp::FileRef primaryFile_;
};

}  // namespace sorvane
