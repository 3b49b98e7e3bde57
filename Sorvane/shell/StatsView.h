#pragma once
// The statistics pane of the workspace window: one row per sample of the active group, one column per
// population (and channel), a choice of statistic and an export to CSV. The core's StatsTable plans,
// computes and formats the table; this pane gathers the inputs, computes off the main thread, shows
// only the newest request's result and writes the file. Main thread only.
#include "plots/MetalStats.h"
#include "plots/StatsTable.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace kestrilo {
class EventSource;
class SorvaneApp;
}  // namespace kestrilo

namespace sorvane {

using Session = std::shared_ptr<kestrilo::SorvaneApp>;

// The grid (top left, y down: row 0 at the top), drawn from rows the core rendered.
class StatsGridDocView final : public QWidget {
    Q_OBJECT
public:
    struct Cell {
        QString text;
        int64_t span = 1;  // columns covered; below 1 counts as 1
        bool bold = false;
        Qt::Alignment align = Qt::AlignLeft;
        bool operator==(const Cell&) const = default;
    };
    struct Row {
        QString label;
        bool labelBold = false;
        Qt::Alignment labelAlign = Qt::AlignLeft;
        std::vector<Cell> cells;
        bool operator==(const Row&) const = default;
    };
    static constexpr int labelColW = 160;
    static constexpr int colW = 90;
    static constexpr int rowH = 22;

    explicit StatsGridDocView(QWidget* parent = nullptr);

    static Qt::Alignment alignment(kestrilo::StatsTable::Align align);
    static Row row(const kestrilo::StatsTable::RowModel& model);

    void setRows(std::vector<Row> rows);
    const std::vector<Row>& rows() const { return rows_; }
    // The largest, over the rows, of the columns their cells cover; 0 without rows.
    int64_t columnCount() const;
    // Sizes the grid for its rows and the width of the widget it sits in.
    void updateFrame();

    // Every drawn cell, label cells included, row by row.
    struct CellFrame {
        QRect frame;
        QString text;
        bool bold = false;
        Qt::Alignment align = Qt::AlignLeft;
        int64_t row = 0;
    };
    std::vector<CellFrame> cellFrames() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    template <class Visit>
    void forEachCell(int64_t firstRow, int64_t lastRow, Visit&& visit) const;

    std::vector<Row> rows_;
};

class StatsView final : public QWidget {
    Q_OBJECT
public:
    using SessionSource = std::function<Session()>;
    // No session source: currentSession().
    explicit StatsView(SessionSource sessionSource = {}, QWidget* parent = nullptr);
    ~StatsView() override;

    // Starts a computation for the session's active group; an earlier one still running is then
    // overtaken and its result dropped.
    void refresh();
    // The pop-up's action: the selected statistic, then a refresh.
    void typeChanged();
    // The save panel, then the CSV of the table shown when it was asked for; an alert when the file
    // cannot be written. Nothing while the table is empty.
    void exportCSV();

    // Where the computations read event columns (the FCS registry unless set). Each computation keeps
    // the source it started with.
    void setEventSource(std::shared_ptr<kestrilo::EventSource> source);

    QLabel* titleLabel() const { return titleLabel_; }
    QComboBox* typePop() const { return typePop_; }
    QPushButton* csvBtn() const { return csvBtn_; }
    QLabel* hintLabel() const { return hintLabel_; }
    StatsGridDocView* gridDoc() const { return gridDoc_; }
    QScrollArea* gridScroll() const { return gridScroll_; }
    kestrilo::MetalStats::Kind statType() const { return statType_; }
    const kestrilo::StatsTable::CsvRows& csvRows() const { return csvRows_; }
    int64_t computeGen() const { return computeGen_; }

    static constexpr const char* kProposedFileName = "flow_stats.csv";

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Job;
    // On the worker: the gate descriptions and the plan, from the job's sample records.
    static void planJob(Job& job);
    void finish(const Job& job, std::vector<std::vector<std::optional<double>>> values);
    void placeChildren();
    void showHint(const std::string& text);

    SessionSource sessionSource_;
    std::shared_ptr<kestrilo::EventSource> eventSource_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // late results check it before touching the view
    QLabel* titleLabel_ = nullptr;
    QComboBox* typePop_ = nullptr;
    QPushButton* csvBtn_ = nullptr;
    QLabel* hintLabel_ = nullptr;
    StatsGridDocView* gridDoc_ = nullptr;
    QScrollArea* gridScroll_ = nullptr;
    kestrilo::MetalStats::Kind statType_ = kestrilo::MetalStats::Kind::count;
    kestrilo::StatsTable::CsvRows csvRows_;
    int64_t computeGen_ = 0;
};

}  // namespace sorvane
