/*
 * Shows a floating legend for the series of one overlay plot and lets the user reorder, delete and
 * restyle them. show() picks the plot by id, and rebuildRows() makes one row of controls for each
 * entry, with callbacks that carry the row's index. Those callbacks change the document through
 * the host and have the plot redrawn. Moving or deleting also rebuilds the rows, because the
 * indexes they carry would otherwise point at the wrong series; a style change keeps the rows as
 * they are. followDocument() brings the legend back in line with the document, or closes it when
 * the plot or its series are gone.
 */
#include "panels/HistLegend.h"

#include "controls/SliderFieldSync.h"
#include "foundation/NumberText.h"
#include "layout_document/LayoutDoc.h"
#include "controls/ColorWell.h"
#include "controls/PanelRows.h"
#include "controls/WidgetText.h"
#include "session/SorvaneApp.h"
#include "text/TextHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace sorvane {

namespace {

// Stand in where a series entry has no value of its own. They are only displayed, not written to
// the document, except that the width also replaces typed text that is not a usable number.
constexpr std::string_view kSeriesDefaultColor = "#2f6fed";
constexpr double kSeriesDefaultWidth = 1.6;
constexpr double kSeriesDefaultFillAlpha = 0.2;

// A header text 30 px wide in a 26 px column makes the label 32 px wide, the text plus 2 px. The
// font must be set before measuring.
QLabel* columnLabel(const char* text, int width, const char* tip) {
    auto* label = new QLabel(locText(text));
    label->setFont(pixelFont(9));
    label->setForegroundRole(QPalette::PlaceholderText);
    // The widths fit the one-character headers; a longer translation widens its column rather than lose letters.
    label->setFixedWidth(std::max(width, label->fontMetrics().horizontalAdvance(label->text()) + 2));
    if (tip) {
        label->setAlignment(Qt::AlignCenter);
        label->setToolTip(locText(tip));
    }
    return label;
}

QToolButton* smallButton(const QString& title, int px) {
    auto* b = new QToolButton;
    b->setText(title);
    b->setAutoRaise(true);
    b->setFont(pixelFont(px));
    return b;
}

}  // namespace

HistLegend::HistLegend(QWidget* parent) : QWidget(parent) {
    setObjectName("histLegend");
    setFocusPolicy(Qt::NoFocus);
    stack = new QVBoxLayout(this);
    stack->setSpacing(4);
    stack->setContentsMargins(10, 8, 10, 8);
    // The legend takes its size from its rows, so it grows and shrinks as they are rebuilt.
    stack->setSizeConstraint(QLayout::SetFixedSize);
    hide();
}

void HistLegend::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgbF(0.8f, 0.8f, 0.8f), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// Returns a copy, so rebuildRows() can read the item without holding a reference into the
// document. Only the active layout is searched, so an item that is not on it counts as gone.
std::optional<kestrilo::PlotItem> HistLegend::shownItem() const {
    if (!host || !itemId) return std::nullopt;
    for (const kestrilo::PlotItem& item : host->doc().activeRef().itemsv())
        if (item.id == *itemId) return item;
    return std::nullopt;
}

void HistLegend::show(const std::string& plotItemId) {
    close();  // every opening starts a new style edit
    if (!host) return;
    // shownItem() looks up itemId, so it has to be set first; it is cleared again if the plot has
    // no series to show.
    itemId = plotItemId;
    const std::optional<kestrilo::PlotItem> item = shownItem();
    if (!item || !item->series || item->series->empty()) {
        itemId.reset();
        return;
    }
    // Qualified because this class's own show() takes a plot id and hides the one from QWidget.
    // The rows are built before place(), which needs the finished size.
    QWidget::show();
    raise();
    rebuildRows(*item);
    place();
}

// Also runs at the start of each show(), so it must work when nothing is shown. Starting a new
// series style edit here separates the changes made in one opening from those of the next.
void HistLegend::close() {
    if (host) host->doc().beginSeriesStyleEdit();
    hide();
    itemId.reset();
}

// Does nothing for a plot other than the one shown; with no plot shown, itemId is empty and equals
// no id. If the series are gone the old rows stay, whereas followDocument() closes the legend.
void HistLegend::refreshIfShowing(const std::string& plotItemId) {
    if (itemId != plotItemId || !host) return;
    const std::optional<kestrilo::PlotItem> item = shownItem();
    if (item && item->series && !item->series->empty()) rebuildRows(*item);
}

void HistLegend::followDocument() {
    if (!itemId || !host) return;
    const std::optional<kestrilo::PlotItem> item = shownItem();
    if (item && item->series && !item->series->empty()) rebuildRows(*item);
    else close();
}

// Throws away all rows and builds them anew. Each callback keeps its row index by value, so after
// any change to the order or number of series this must run before the next click.
void HistLegend::rebuildRows(const kestrilo::PlotItem& item) {
    removeRows(*stack);
    // For a plot in the "points" category a series has just a line colour here; the fill, width
    // and opacity columns and their controls are left out together, so headers and rows stay
    // aligned.
    const bool points = kestrilo::LayoutDoc::overlayCategory(std::optional<std::string>(item.graphType)) == "points";
    QPointer<HistLegend> self(this);

    auto* titleRow = new QWidget;
    titleRow->setMinimumWidth(300);
    auto* titleLine = new QHBoxLayout(titleRow);
    titleLine->setContentsMargins(0, 0, 0, 0);
    titleLine->setSpacing(4);
    auto* title = new QLabel(locText(points ? "プロット凡例" : "ヒストグラム凡例"));
    title->setObjectName("histLegendTitle");
    title->setFont(pixelFont(11, true));
    QToolButton* closeButton = smallButton(QStringLiteral("✕"), 11);
    connect(closeButton, &QToolButton::clicked, this, [self] {
        if (self) self->close();
    });
    titleLine->addWidget(title);
    titleLine->addStretch(1);
    titleLine->addWidget(closeButton);
    stack->addWidget(titleRow);

    auto* columns = new QWidget;
    columns->setObjectName("histLegendColumns");
    auto* columnLine = new QHBoxLayout(columns);
    columnLine->setContentsMargins(0, 0, 0, 0);
    columnLine->setSpacing(5);
    auto* nameColumn = columnLabel("サンプル/集団", 130, nullptr);
    // The 16 px order buttons plus the 5 px row spacing.
    columnLine->addSpacing(21);  // over the order buttons
    columnLine->addWidget(nameColumn);
    columnLine->addWidget(columnLabel(points ? "色" : "線", 26, "線色"));
    if (!points) {
        columnLine->addWidget(columnLabel("塗", 26, "塗り色"));
        columnLine->addWidget(columnLabel("幅", 36, "線幅"));
        // 85 spans the 44 px slider, the 5 px spacing and the number field's 36.
        columnLine->addWidget(columnLabel("濃", 85, "塗り濃度"));
    }
    columnLine->addStretch(1);
    stack->addWidget(columns);

    const std::vector<kestrilo::SeriesEntry>& series = *item.series;
    const int64_t n = static_cast<int64_t>(series.size());
    for (int64_t i = 0; i < n; ++i) {
        const kestrilo::SeriesEntry& entry = series[size_t(i)];
        auto* row = new QWidget;
        row->setObjectName(QString::fromStdString("histLegendRow" + kestrilo::NumberText::integer(i)));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(5);
        auto* order = new QVBoxLayout;
        order->setSpacing(1);
        QToolButton* up = smallButton(QStringLiteral("▲"), 9);
        QToolButton* down = smallButton(QStringLiteral("▼"), 9);
        up->setObjectName("seriesUp");
        down->setObjectName("seriesDown");
        for (QToolButton* b : {up, down}) b->setFixedSize(16, 13);
        up->setToolTip(locText("前面へ（重なりの上に表示）"));
        down->setToolTip(locText("背面へ（重なりの下に表示）"));
        // The series run from back to front. With three entries, the first can only go forward,
        // the last only back and the middle one both ways; a single entry has both buttons
        // disabled.
        up->setEnabled(i < n - 1);
        down->setEnabled(i >= 1);
        connect(up, &QToolButton::clicked, this, [self, i] {
            if (self) self->moveSeries(i, true);
        });
        connect(down, &QToolButton::clicked, this, [self, i] {
            if (self) self->moveSeries(i, false);
        });
        order->addWidget(up);
        order->addWidget(down);
        line->addLayout(order);

        // The sample stays "?" without a file id or when the session has no such file. The
        // population falls back in steps: the gate's name, else the population id, else "ungated".
        // It is looked up only when the entry has a file id, since gates belong to a file.
        std::string sample = "?", fullSample = "?", population = "ungated";
        if (host && entry.fileId) {
            if (const kestrilo::SorvaneApp::FileRef file = host->session()->file(*entry.fileId)) {
                fullSample = file->name;
                sample = kestrilo::shortSampleName(file->name);
            }
            if (entry.popId) {
                population = *entry.popId;
                const kestrilo::FileWs ws = host->session()->fileWs(*entry.fileId);
                const auto gate = ws.gates.find(*entry.popId);
                if (gate != ws.gates.end() && gate->second.name) population = *gate->second.name;
            }
        }
        auto* name = new QLabel;
        name->setObjectName("seriesName");
        name->setFont(pixelFont(10));
        name->setFixedWidth(130);
        // Cut to the label's 130 px using the font set above; the tooltip keeps the full sample
        // name.
        name->setText(name->fontMetrics().elidedText(QString::fromStdString(sample + " / " + population), Qt::ElideRight, 130));
        name->setToolTip(QString::fromStdString(fullSample + " / " + population));
        line->addWidget(name);

        const auto swatch = [&](bool lineColor) {
            auto* well = new ColorWell(QSize(22, 16));
            well->setObjectName(lineColor ? "seriesLineColor" : "seriesFillColor");
            // Set before colorChanged is connected, so filling the row cannot write a style back
            // to the document.
            well->setColor(colorFromText(lineColor ? entry.lineColor.value_or(std::string(kSeriesDefaultColor))
                                                   : entry.fillColor.value_or(std::string(kSeriesDefaultColor))));
            well->setToolTip(locText(lineColor ? "線の色" : "塗りの色"));
            connect(well, &ColorWell::colorChanged, this, [self, i, lineColor](const QColor& c) {
                if (self) self->applySeriesColor(i, lineColor, hexStringFromColor(c));
            });
            QPointer<ColorWell> anchor(well);
            // The target text names the plot, the row and the part to colour, for example
            // "series:p1:2:fill" for the fill of the third series of plot p1. The guarded pointers
            // cover a legend or well destroyed before the callback runs.
            well->onOpen = [self, i, lineColor, anchor] {
                if (!self || !self->host || !self->itemId || !anchor) return;
                self->host->presentColorPicker(
                    "series:" + *self->itemId + ":" + std::to_string(i) + (lineColor ? ":line" : ":fill"), anchor);
            };
            line->addWidget(well);
        };
        swatch(true);
        if (!points) {
            swatch(false);
            auto* width = new QLineEdit(QString::fromStdString(
                kestrilo::NumberText::description(entry.lineWidth.value_or(kSeriesDefaultWidth))));
            width->setObjectName("seriesLineWidth");
            width->setFont(pixelFont(10));
            width->setAlignment(Qt::AlignRight);
            width->setFixedWidth(36);
            width->setToolTip(locText("線の太さ"));
            connect(width, &QLineEdit::editingFinished, this, [self, i, width] {
                // editingFinished comes on Return and again when focus leaves. The modified flag
                // lets only typed changes through, and clearing it before the commit stops the
                // second signal from committing the same text twice.
                if (self && width->isModified()) {
                    width->setModified(false);
                    self->commitLineWidth(i, width->text().toStdString());
                }
            });
            line->addWidget(width);
            auto* slider = new QSlider(Qt::Horizontal);
            slider->setObjectName("seriesFillAlpha");
            slider->setFixedWidth(44);
            slider->setToolTip(locText("塗りの濃さ"));
            QLineEdit* field = SliderFieldSync::makeNumberField(36);
            field->setToolTip(locText("塗りの濃さ"));
            // Opacity runs from 0 to 1, starting at 0.2 for an entry without its own value.
            new SliderFieldSync(slider, field, 0, 1, 0.05, 100, [self, i](double v) {
                if (self) self->applyFillAlpha(i, v);
            }, entry.fillAlpha.value_or(kSeriesDefaultFillAlpha));
            line->addWidget(slider);
            line->addWidget(field);
        }
        // The last remaining series gets no delete button, so the legend cannot empty the plot.
        if (n >= 2) {
            QToolButton* remove = smallButton(QStringLiteral("✕"), 10);
            remove->setObjectName("seriesDelete");
            connect(remove, &QToolButton::clicked, this, [self, i] {
                if (self) self->deleteSeries(i);
            });
            line->addWidget(remove);
        }
        line->addStretch(1);
        stack->addWidget(row);
    }
    adjustSize();
}

void HistLegend::moveSeries(int64_t index, bool up) {
    if (!itemId || !host) return;
    // The copy stays usable for the refresh even if one of the calls below closes the legend and
    // clears itemId.
    const std::string id = *itemId;
    if (up) host->doc().moveSeriesUp(id, index);
    else host->doc().moveSeriesDown(id, index);
    host->invalidatePlots({id});
    refreshIfShowing(id);
}

void HistLegend::deleteSeries(int64_t index) {
    if (!itemId || !host) return;
    const std::string id = *itemId;
    host->doc().deleteSeries(id, index);
    host->invalidatePlots({id});
    // The entries after the deleted one have moved down by one, so the old row indexes no longer
    // fit.
    refreshIfShowing(id);
}

void HistLegend::commitLineWidth(int64_t index, const std::string& text) {
    if (!itemId || !host) return;
    const std::optional<double> typed = kestrilo::NumberText::parseDouble(text);
    // Text that does not parse, NaN and infinity become 1.6, and the rest is held to 0 to 6, so 9
    // gives 6 and -1 gives 0. NaN has to be caught before the clamp, which would let it through
    // because its comparisons are false.
    const double width = std::clamp(typed && std::isfinite(*typed) ? *typed : kSeriesDefaultWidth, 0.0, 6.0);
    // Comes before the write, so that an undo state pushed here holds the old style. The colour
    // and opacity changes keep the same order.
    host->doc().ensureSeriesStyleUndoPushed();
    host->doc().setSeriesStyle(*itemId, index, std::nullopt, std::nullopt, width, std::nullopt);
    host->invalidatePlots({*itemId});
}

// Leaves the rows alone, so the slider being dragged is not destroyed under the pointer.
void HistLegend::applyFillAlpha(int64_t index, double alpha) {
    if (!itemId || !host) return;
    host->doc().ensureSeriesStyleUndoPushed();
    host->doc().setSeriesStyle(*itemId, index, std::nullopt, std::nullopt, std::nullopt, alpha);
    host->invalidatePlots({*itemId});
}

void HistLegend::applySeriesColor(int64_t index, bool line, const std::string& color) {
    if (!itemId || !host) return;
    const std::string id = *itemId;
    host->doc().ensureSeriesStyleUndoPushed();
    // Exactly one of the two colours is passed; the other, the width and the opacity are left
    // empty.
    host->doc().setSeriesStyle(id, index, line ? std::optional<std::string>(color) : std::nullopt,
                               line ? std::nullopt : std::optional<std::string>(color), std::nullopt, std::nullopt);
    host->invalidatePlots({id});
}

// Tries right, left, below, then above the plot, in host coordinates with a 10 px gap. In a host
// 1000 px wide (right edge 999) with a 320 px legend, a plot ending at 600 puts it at x 610. A
// plot from 400 to 700 would need 1030, so it goes left, to x 70.
void HistLegend::place() {
    if (!host) return;
    adjustSize();
    const int w = std::max(60, width()), h = std::max(40, height());
    const QRect b = host->hostWidget()->rect();
    int x = 0, y = 0;
    const std::optional<QRect> tile = itemId ? host->plotTileInHost(*itemId) : std::nullopt;
    // Without a tile to stand beside, the legend goes to the host's top right corner.
    if (!tile) {
        x = b.right() - w - 12;
        y = 12;
    } else {
        const QRect r = *tile;
        if (r.right() + 10 + w <= b.right()) x = r.right() + 10, y = r.top();       // right of the plot
        else if (r.left() - 10 - w >= b.left()) x = r.left() - 10 - w, y = r.top();  // left of it
        else if (r.bottom() + 10 + h <= b.bottom()) x = r.left(), y = r.bottom() + 10;  // below
        else x = r.left(), y = r.top() - 10 - h;                                    // above
        // Keeps a 4 px margin inside the host. The outer max wins when the legend is larger than
        // the host, so its top left corner, and with it the title, stays in view.
        x = std::max(b.left() + 4, std::min(b.right() - w - 4, x));
        y = std::max(b.top() + 4, std::min(b.bottom() - h - 4, y));
    }
    setGeometry(x, y, w, h);
    raise();
}

void HistLegend::mousePressEvent(QMouseEvent* event) { dragOffset = event->position().toPoint(); }

void HistLegend::mouseMoveEvent(QMouseEvent* event) {
    if (!dragOffset || !host || !parentWidget()) return;
    const QRect s = parentWidget()->rect();
    // The event position is relative to the legend, which itself moves, so it is mapped to the
    // parent first. Grabbed at (10, 5) with the legend at (100, 50), a pointer at local (30, 5)
    // maps to (130, 55) and moves the legend to (120, 50).
    const QPoint at = mapTo(parentWidget(), event->position().toPoint()) - *dragOffset;
    // std::clamp needs a lower bound no greater than the upper one; the inner max ensures that
    // when the legend is larger than its parent, and pins it to the left or top edge.
    move(std::clamp(at.x(), s.left(), std::max(s.left(), s.right() - width())),
         std::clamp(at.y(), s.top(), std::max(s.top(), s.bottom() - height())));
}

// An empty offset marks that no drag is under way, and mouseMoveEvent() then ignores moves.
void HistLegend::mouseReleaseEvent(QMouseEvent*) { dragOffset.reset(); }

}  // namespace sorvane
