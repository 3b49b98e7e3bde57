/*
 * Computes a table of statistics for a session's samples in the background and draws it as a
 * scrollable grid. A refresh collects the samples into a Job on the main thread, a worker plans
 * and computes from that Job, and finish turns the result into grid rows and CSV rows back on the
 * main thread. A generation counter drops results that a later refresh has overtaken, and a weak
 * token drops those that arrive after the view is destroyed. The grid widget knows nothing of
 * sessions: it sizes itself from the rows it is given and paints those in view.
 */
#include "shell/StatsView.h"

#include "foundation/Dispatch.h"
#include "foundation/Files.h"
#include "gating/GateChannels.h"
#include "plots/PlotCatalog.h"
#include "sample_data/Localization.h"
#include "sample_data/NativeFcsStore.h"
#include "session/SorvaneApp.h"
#include "shell/Prompter.h"
#include "shell/SaveFlows.h"
#include "shell/SessionWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>
#include <exception>

namespace sorvane {

namespace {

QString toStatsText(const std::string& text) { return QString::fromStdString(text); }

QFont statsFont(int pixels, bool bold = false) {
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

constexpr int kCellTextInset = 3;  // text inside a grid cell's border

}  // namespace

// --- StatsGridDocView ------------------------------------------------------------------------------

StatsGridDocView::StatsGridDocView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("statsGrid"));
    resize(0, 0);
}

// Gives the horizontal part only; paintEvent adds the vertical centring. There is no default case,
// so left, and a value outside the list, reach the return at the end.
Qt::Alignment StatsGridDocView::alignment(kestrilo::StatsTable::Align align) {
    switch (align) {
    case kestrilo::StatsTable::Align::center: return Qt::AlignHCenter;
    case kestrilo::StatsTable::Align::right: return Qt::AlignRight;
    case kestrilo::StatsTable::Align::left: break;
    }
    return Qt::AlignLeft;
}

StatsGridDocView::Row StatsGridDocView::row(const kestrilo::StatsTable::RowModel& model) {
    Row out{toStatsText(model.label), model.labelBold, alignment(model.labelAlign), {}};
    out.cells.reserve(model.cells.size());
    for (const kestrilo::StatsTable::CellModel& cell : model.cells)
        out.cells.push_back(Cell{toStatsText(cell.text), cell.span, cell.bold, alignment(cell.align)});
    return out;
}

void StatsGridDocView::setRows(std::vector<Row> rows) {
    rows_ = std::move(rows);
    updateFrame();
    update();
}

int64_t StatsGridDocView::columnCount() const {
    int64_t columns = 0;
    for (const Row& row : rows_) {
        int64_t covered = 0;
        // Cells with spans 3, 0 and 1 cover 3 + 1 + 1 = 5 columns. forEachCell applies the same
        // floor of 1, and the two must agree or the last cells would fall outside the widget.
        for (const Cell& cell : row.cells) covered += std::max<int64_t>(cell.span, 1);
        columns = std::max(columns, covered);
    }
    return columns;
}

void StatsGridDocView::updateFrame() {
    if (rows_.empty()) return setGeometry(0, 0, 0, 0);
    const int64_t container = parentWidget() ? parentWidget()->width() : 0;
    // With 5 columns the content needs 160 + 90 * 5 = 610 pixels; in an 800-pixel viewport the
    // widget becomes 800 wide, in a 500-pixel one it stays 610 and the scroll area scrolls.
    const int64_t width = std::max<int64_t>(labelColW + colW * columnCount(), container);
    const int64_t height = std::max<int64_t>(rowH * int64_t(rows_.size()), rowH);
    // The sums are 64-bit and cut to Qt's largest widget size before the narrowing to int, so a
    // huge table is clipped instead of overflowing.
    setGeometry(0, 0, int(std::min<int64_t>(width, QWIDGETSIZE_MAX)), int(std::min<int64_t>(height, QWIDGETSIZE_MAX)));
}

// Walks the rows from firstRow to lastRow, both included and cut to the rows that exist, and calls
// visit with frame, text, weight, alignment and row index, label first. Painting and cellFrames
// both go through here, so the reported frames match what is drawn.
template <class Visit>
void StatsGridDocView::forEachCell(int64_t firstRow, int64_t lastRow, Visit&& visit) const {
    for (int64_t r = std::max<int64_t>(firstRow, 0); r <= lastRow && r < int64_t(rows_.size()); ++r) {
        const Row& row = rows_[size_t(r)];
        const int y = int(rowH * r);
        visit(QRect(0, y, labelColW, rowH), row.label, row.labelBold, row.labelAlign, r);
        int64_t x = labelColW;
        for (const Cell& cell : row.cells) {
            const int64_t w = colW * std::max<int64_t>(cell.span, 1);
            visit(QRect(int(x), y, int(w), rowH), cell.text, cell.bold, cell.align, r);
            x += w;
        }
    }
}

std::vector<StatsGridDocView::CellFrame> StatsGridDocView::cellFrames() const {
    std::vector<CellFrame> out;
    forEachCell(0, int64_t(rows_.size()) - 1,
                [&](const QRect& frame, const QString& text, bool bold, Qt::Alignment align, int64_t r) {
                    out.push_back(CellFrame{frame, text, bold, align, r});
                });
    return out;
}

void StatsGridDocView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // In whole pixels with an inclusive bottom: a dirty area from y 50 to 100 gives rows 50 / 22 =
    // 2 to 100 / 22 = 4.
    const QRect dirty = event->rect();
    const QFont plain = statsFont(11), bold = statsFont(11, true);
    const QFontMetrics plainMetrics(plain), boldMetrics(bold);
    const QColor headerFill = QColor::fromRgbF(0.93f, 0.93f, 0.93f), border = QColor::fromRgbF(0.8f, 0.8f, 0.8f);
    const QPen borderPen(border, 0.5);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the rows in the dirty rectangle: a table of thousands of cells scrolls without drawing them all.
    forEachCell(dirty.top() / rowH, dirty.bottom() / rowH,
                [&](const QRect& frame, const QString& text, bool isBold, Qt::Alignment align, int64_t r) {
                    if (!frame.intersects(dirty)) return;
                    painter.fillRect(frame, r == 0 ? headerFill : QColor(Qt::white));
                    painter.setPen(borderPen);
                    // The 0.5-wide pen is centred on its path; moving the path in by 0.25 keeps
                    // the whole stroke inside the cell.
                    painter.drawRect(QRectF(frame).adjusted(0.25, 0.25, -0.25, -0.25));
                    const QRect textBox = frame.adjusted(kCellTextInset, 0, -kCellTextInset, 0);
                    const QFontMetrics& metrics = isBold ? boldMetrics : plainMetrics;
                    painter.setFont(isBold ? bold : plain);
                    painter.setPen(QColor(Qt::black));
                    painter.drawText(textBox, int(align | Qt::AlignVCenter),
                                     metrics.elidedText(text, Qt::ElideRight, textBox.width()));
                });
}

// --- StatsView -------------------------------------------------------------------------------

// What one computation takes into the background, copied on the main thread.
struct StatsView::Job {
    int64_t gen = 0;
    kestrilo::MetalStats::Kind kind = kestrilo::MetalStats::Kind::count;
    std::shared_ptr<kestrilo::EventSource> source;
    kestrilo::StatsTable::Plan plan;
    // ids, names, tots and versions run parallel to files: index k is the same sample in each, and
    // gates follows the same order once planJob has run.
    std::vector<std::string> ids;
    std::vector<std::string> names;
    std::vector<int64_t> tots;
    std::vector<int64_t> versions;
    std::vector<std::unordered_map<std::string, kestrilo::GateDesc>> gates;
    std::vector<kestrilo::SorvaneApp::FileRef> files;   // in table order; the first is the reference
    std::shared_ptr<const kestrilo::FlowWorkspace> axes;
};

// Runs on the worker and is static, so it has no view to touch. files must not be empty, because
// the first one serves as the reference; refresh returns early for an empty group.
void StatsView::planJob(Job& job) {
    for (const kestrilo::SorvaneApp::FileRef& file : job.files)
        job.gates.push_back(kestrilo::SorvaneApp::gatesDescById(*file, *job.axes));
    const kestrilo::SorvaneApp::FileRef& reference = job.files.front();
    std::unordered_map<std::string, kestrilo::SorvaneApp::FileRef> byId;
    for (const kestrilo::SorvaneApp::FileRef& file : job.files) byId.emplace(file->id, file);
    // The plan is described in the reference's terms, and the two callbacks translate it for
    // another sample: populations by name, channels by counterpart. Both hold references to locals
    // of planJob, so they are valid only until it returns, and at throws for an id that is not in
    // files.
    job.plan = kestrilo::StatsTable::plan(
        reference->gates, reference->gateOrder, reference->channels, job.kind, job.ids,
        [&reference, &byId](const std::string& popId, const std::string& target) {
            const kestrilo::SorvaneApp::FileRef& other = byId.at(target);
            return kestrilo::GateModelOps::matchPopByName(reference->gates, popId, other->gates, other->gateOrder);
        },
        // Samples of other panels hold the reference's channels at other positions, or not at all.
        [&reference, &byId](int64_t refChan, const std::string& target) {
            return kestrilo::GateChannels::counterpart(refChan, reference->channels, byId.at(target)->channels);
        });
}

StatsView::StatsView(SessionSource sessionSource, QWidget* parent)
    : QWidget(parent), sessionSource_(std::move(sessionSource)) {
    setObjectName(QStringLiteral("statsView"));
    setAutoFillBackground(true);
    titleLabel_ = new QLabel(toStatsText(kestrilo::Loc("統計テーブル")), this);
    titleLabel_->setFont(statsFont(13, true));
    typePop_ = new QComboBox(this);
    typePop_->setObjectName(QStringLiteral("statsTypePop"));
    typePop_->setFont(statsFont(11));
    // The items are added in the order of statTypes; typeChanged uses the item's position as an
    // index into that list, so sorting or filtering the pop-up alone would select the wrong
    // statistic.
    for (const kestrilo::PlotCatalog::StatType& type : kestrilo::PlotCatalog::statTypes())
        typePop_->addItem(QString::fromUtf8(type.label.data(), qsizetype(type.label.size())), int(type.key));
    // activated fires when the user picks an entry, also the current one again, and not when code
    // sets the index; such code has to call typeChanged itself.
    connect(typePop_, &QComboBox::activated, this, [this](int) { typeChanged(); });
    csvBtn_ = new QPushButton(toStatsText(kestrilo::Loc("CSV出力")), this);
    csvBtn_->setObjectName(QStringLiteral("statsCsvButton"));
    csvBtn_->setFont(statsFont(11));
    connect(csvBtn_, &QPushButton::clicked, this, [this] { exportCSV(); });
    hintLabel_ = new QLabel(this);
    hintLabel_->setFont(statsFont(12));
    QPalette secondary = hintLabel_->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::Disabled, QPalette::WindowText));
    hintLabel_->setPalette(secondary);
    gridScroll_ = new QScrollArea(this);
    gridScroll_->setObjectName(QStringLiteral("statsScroll"));
    gridScroll_->setWidgetResizable(false);
    gridScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    gridScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    gridDoc_ = new StatsGridDocView();
    gridScroll_->setWidget(gridDoc_);
    gridScroll_->viewport()->installEventFilter(this);
    hintLabel_->raise();  // over the top of the grid area, seen while the grid is empty
    placeChildren();
}

StatsView::~StatsView() = default;

void StatsView::setEventSource(std::shared_ptr<kestrilo::EventSource> source) { eventSource_ = std::move(source); }

void StatsView::placeChildren() {
    titleLabel_->adjustSize();
    const QRect title(10, 8, titleLabel_->width(), titleLabel_->height());
    titleLabel_->setGeometry(title);
    const int titleMid = title.center().y();
    const int popHeight = typePop_->sizeHint().height();
    // QRect::right is the last pixel inside, hence the + 1: a title at x 10 and 60 wide has right
    // 69, and the pop-up starts at 69 + 1 + 12 = 82.
    typePop_->setGeometry(title.right() + 1 + 12, titleMid - popHeight / 2, 110, popHeight);
    const QSize buttonSize = csvBtn_->sizeHint();
    csvBtn_->setGeometry(typePop_->geometry().right() + 1 + 8, titleMid - buttonSize.height() / 2, buttonSize.width(),
                         buttonSize.height());
    hintLabel_->adjustSize();
    hintLabel_->move(10, title.bottom() + 1 + 8);
    const int top = title.bottom() + 1 + 6;
    gridScroll_->setGeometry(0, top, width(), std::max(height() - top, 0));
}

void StatsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

bool StatsView::eventFilter(QObject* watched, QEvent* event) {
    // A narrow table still fills the pane's width: the grid follows the viewport.
    if (watched == gridScroll_->viewport() && event->type() == QEvent::Resize) gridDoc_->updateFrame();
    return QWidget::eventFilter(watched, event);
}

void StatsView::showHint(const std::string& text) {
    hintLabel_->setText(toStatsText(text));
    hintLabel_->adjustSize();
    hintLabel_->show();
    hintLabel_->raise();
}

void StatsView::typeChanged() {
    const int index = std::max(typePop_->currentIndex(), 0);
    const auto& types = kestrilo::PlotCatalog::statTypes();
    if (size_t(index) < types.size()) statType_ = types[size_t(index)].key;
    refresh();
}

void StatsView::refresh() {
    // The counter goes up before the early return below, so an empty group also overtakes a
    // running computation, whose table then cannot replace the hint.
    const int64_t gen = ++computeGen_;
    const Session session = sessionSource_ ? sessionSource_() : currentSession();
    std::vector<kestrilo::SorvaneApp::FileRef> files =
        session ? session->groupFiles() : std::vector<kestrilo::SorvaneApp::FileRef>{};
    if (session) {
        // A user group keeps its members in the order they joined; the table lists them as the outline
        // does, so its first row (the reference sample) is the outline's first sample.
        std::vector<std::string> ids;
        for (const auto& f : files) ids.push_back(f->id);
        std::unordered_map<std::string, kestrilo::SorvaneApp::FileRef> byId;
        for (const auto& f : files) byId.emplace(f->id, f);
        files.clear();
        for (const std::string& id : session->sortedFileIds(ids)) files.push_back(byId.at(id));
    }
    // The old table and its CSV rows are dropped together, and exportCSV does nothing until a new
    // result arrives.
    gridDoc_->setRows({});
    csvRows_.clear();
    if (files.empty()) return showHint(kestrilo::Loc("サンプルなし"));

    auto job = std::make_shared<Job>();
    job->gen = gen;
    job->kind = statType_;
    job->source = eventSource_;
    // The job does not own the shared store: the empty deleter lets it travel in a shared_ptr
    // without being deleted with the last copy.
    if (!job->source) job->source = std::shared_ptr<kestrilo::EventSource>(&kestrilo::NativeFcsStore::shared(), [](auto*) {});
    for (const kestrilo::SorvaneApp::FileRef& file : files) {
        job->ids.push_back(file->id);
        job->names.push_back(file->name);
        job->tots.push_back(file->tot);
        job->versions.push_back(file->ver());
    }
    // The records are shared and never change, so the gate descriptions and the plan are made from
    // them in the job.
    job->files = std::move(files);
    job->axes = std::make_shared<const kestrilo::FlowWorkspace>(session->renderWs());
    showHint(kestrilo::Loc("計算中…"));

    // The worker captures this but does not use it; it only hands it on to the main queue, where
    // the token is checked first.
    const std::weak_ptr<int> alive = alive_;
    kestrilo::DispatchQueue::global(kestrilo::QualityOfService::userInitiated).async([job, alive, this] {
        try {
            planJob(*job);
        } catch (const std::exception&) {
            job->plan = {};   // an empty table; no exception may leave the worker
            // planJob may have stopped halfway through filling gates; the loop below takes the
            // address of gates[k] for each sample, so the list must have its full length again.
            job->gates.assign(job->ids.size(), {});
        }
        std::vector<kestrilo::StatsTable::FileInput> inputs(job->ids.size());
        for (size_t k = 0; k < inputs.size(); ++k) {
            inputs[k].tot = job->tots[k];
            inputs[k].gatesById = &job->gates[k];
            // The inputs point into job, so its vectors must stay unchanged until computeFiles
            // returns. After a failed plan there are no requests and this pointer is null.
            inputs[k].requests = k < job->plan.requestsPerFile.size() ? &job->plan.requestsPerFile[k] : nullptr;
            // Columns are fetched by id and by the version read at the start of the refresh. The
            // raw source pointer is good as long as job, which the enclosing closure holds.
            inputs[k].channel = [source = job->source.get(), id = job->ids[k], ver = job->versions[k]](int64_t chan) {
                return source->channel(id, ver, chan);
            };
        }
        std::vector<std::vector<std::optional<double>>> values;
        try {
            values = kestrilo::StatsTable::computeFiles(inputs, job->kind);
        } catch (const std::exception&) {
            values.clear();  // shown as missing values; no exception may leave the worker
        }
        kestrilo::DispatchQueue::main().async([job, alive, this, values = std::move(values)]() mutable {
            // The view is used on the main thread only, so it cannot be destroyed between this
            // check and finish.
            if (alive.expired()) return;  // the pane is gone
            finish(*job, std::move(values));
        });
    });
}

void StatsView::finish(const Job& job, std::vector<std::vector<std::optional<double>>> values) {
    if (job.gen != computeGen_) return;  // overtaken by a newer request
    hintLabel_->hide();
    // One render call yields both the grid rows and the CSV rows, so the export belongs to the
    // table on screen.
    const kestrilo::StatsTable::Rendered rendered =
        kestrilo::StatsTable::render(job.plan.popNames, job.plan.pChans, kestrilo::MetalStats::needsChannel(job.kind),
                                     job.plan.refChanNames, job.names, job.plan.cellMaps, values, job.kind);
    std::vector<StatsGridDocView::Row> rows;
    rows.reserve(rendered.rows.size());
    for (const kestrilo::StatsTable::RowModel& model : rendered.rows) rows.push_back(StatsGridDocView::row(model));
    gridDoc_->setRows(std::move(rows));
    csvRows_ = rendered.csv;
}

void StatsView::exportCSV() {
    if (csvRows_.empty()) return;
    const Session session = sessionSource_ ? sessionSource_() : currentSession();
    PanelRequest panel;
    panel.kind = PanelKind::save;
    panel.title = kestrilo::Loc("統計をCSVで書き出す");
    panel.proposedName = kProposedFileName;
    panel.extensions = {"csv"};
    if (session) panel.directory = defaultSaveDirectory(*session);
    const std::vector<uint8_t> bytes = kestrilo::StatsTable::csvData(csvRows_);  // the table as it is now
    // The callback holds the bytes and not the view, so it does not depend on the pane still being
    // there, or on its current table, when the panel answers.
    prompter().beginPanel(panel, [bytes](std::vector<std::filesystem::path> chosen) {
        if (chosen.empty()) return;
        const std::filesystem::path url = chosen.front();
        try {
            kestrilo::writeFileAtomically(url, bytes);
        } catch (const std::exception&) {
            AlertRequest alert;
            alert.style = AlertStyle::critical;
            alert.message = kestrilo::Loc("CSVを書き出せませんでした");
            alert.informative = kestrilo::LocF(
                "「%@」に書き込めませんでした。保存先の空き容量と書き込み権限を確認してください。",
                {url.filename().string()});
            alert.buttons = {"OK"};
            prompter().alert(alert);
        }
    });
}

}  // namespace sorvane
