#pragma once
// The floating legend of a plot's overlay series: one row a series with its order buttons, name,
// colours and, for histograms, line width and fill density; style edits made while it is open are
// one undo step.
#include "panels/HistLegendHost.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

class QVBoxLayout;

namespace kestrilo {
struct PlotItem;
}

namespace sorvane {

class HistLegend final : public QWidget {
    Q_OBJECT
public:
    explicit HistLegend(QWidget* parent = nullptr);

    void show(const std::string& plotItemId);
    void close();
    void refreshIfShowing(const std::string& plotItemId);
    // After an undo or redo: the rows show the plot's series as they now are; a plot without them closes it.
    void followDocument();
    void moveSeries(int64_t index, bool up);
    void deleteSeries(int64_t index);
    void commitLineWidth(int64_t index, const std::string& text);
    void applyFillAlpha(int64_t index, double alpha);
    // The colour chosen for a series' line or fill from its swatch.
    void applySeriesColor(int64_t index, bool line, const std::string& color);
    void place();

    HostRef<HistLegendHost> host;
    std::optional<std::string> itemId;
    QVBoxLayout* stack = nullptr;
    std::optional<QPoint> dragOffset;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void rebuildRows(const kestrilo::PlotItem& item);
    std::optional<kestrilo::PlotItem> shownItem() const;
};

}  // namespace sorvane
