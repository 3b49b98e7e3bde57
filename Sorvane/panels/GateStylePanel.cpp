/*
 * Builds and runs the small floating panel that restyles one gate on one plot. The colour well
 * reports to onColorChanged(), and the width slider and its number field report to widthChanged();
 * pickedColor() hands the well a colour that came from the editor's colour picker. Both change
 * handlers call beginUndoSession() first, then write an override under itemId and ovKey and have
 * the host redraw that plot. While the panel is installed as an application event filter, a press
 * outside both it and the colour picker ends in close(), which tells the host before the panel is
 * deleted.
 */
#include "panels/GateStylePanel.h"

#include "controls/SliderFieldSync.h"
#include "layout_document/LayoutDoc.h"
#include "controls/ColorWell.h"
#include "controls/WidgetText.h"
#include "plots/PlotGateStyles.h"
#include "render_records/ColorMath.h"
#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace sorvane {

namespace {

// The header that moves the panel; the position is not clamped.
class DragHeaderView final : public QWidget {
public:
    explicit DragHeaderView(QWidget* panel) : QWidget(panel), panel_(panel) { setFixedHeight(26); }

protected:
    // Scene positions are relative to the window, so they stay steady while the header moves along
    // with the panel. A press at (100, 50) with the panel at (20, 30), dragged to (130, 45), puts
    // the panel at (50, 25).
    void mousePressEvent(QMouseEvent* event) override {
        dragStart_ = event->scenePosition();
        panelStart_ = panel_ ? panel_->pos() : QPoint();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (panel_) panel_->move(panelStart_ + (event->scenePosition() - dragStart_).toPoint());
    }

private:
    QPointer<QWidget> panel_;
    QPointF dragStart_;
    QPoint panelStart_;
};

}  // namespace

// The panel is a child of the host's widget: its position is in that widget's coordinates and it
// is destroyed with it. No controls exist until build() has run.
GateStylePanel::GateStylePanel(GateStylePanelHost* hostView, std::string item, std::string key)
    : QWidget(hostView->hostWidget()), host(hostView), itemId(std::move(item)), ovKey(std::move(key)) {
    setObjectName("gateStylePanel");
    setGeometry(0, 0, 220, 130);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
}

// close() clears the flag once it has removed the filter, so this covers a panel destroyed without
// close(), for instance along with its parent.
GateStylePanel::~GateStylePanel() {
    if (outsideMonitor) qApp->removeEventFilter(this);
}

void GateStylePanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 1 px pen is centred on its path; the half-pixel inset keeps the whole border inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QColor::fromRgbF(0.55f, 0.55f, 0.55f, 0.5f), 1));
    p.setBrush(palette().color(QPalette::Window));
    p.drawRoundedRect(r, 7, 7);
}

// Run it once, before a colour can arrive: pickedColor() and onColorChanged() use colorWell
// without a null check.
void GateStylePanel::build(const std::string& title, const std::string& color, double width) {
    auto* header = new DragHeaderView(this);
    header->setGeometry(0, 0, 220, 26);
    auto* headerLine = new QHBoxLayout(header);
    headerLine->setContentsMargins(10, 0, 8, 0);
    headerLine->setSpacing(4);
    auto* name = new QLabel(QString::fromStdString(kestrilo::LocF("ゲート: %@", {title})));
    name->setFont(pixelFont(12, true));
    auto* closeButton = new QToolButton;
    closeButton->setObjectName("gateStyleClose");
    closeButton->setText(QStringLiteral("✕"));
    closeButton->setAutoRaise(true);
    closeButton->setFont(pixelFont(12));
    connect(closeButton, &QToolButton::clicked, this, &GateStylePanel::close);
    headerLine->addWidget(name);
    headerLine->addStretch(1);
    headerLine->addWidget(closeButton);

    auto* body = new QWidget(this);
    body->setGeometry(12, 36, 196, 90);
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    rows->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    colorWell = new ColorWell(QSize(44, 22));
    colorWell->setObjectName("gateStyleColor");
    const std::array<int, 3> rgb = kestrilo::ColorMath::hexToRGB(color);
    // Set before the signal is connected, so showing the starting colour cannot record an override
    // or an undo step.
    colorWell->setColor(QColor(rgb[0], rgb[1], rgb[2]));
    connect(colorWell, &ColorWell::colorChanged, this, &GateStylePanel::onColorChanged);
    QPointer<GateStylePanel> opener(this);
    colorWell->onOpen = [opener] {
        if (opener && opener->host) opener->host->presentColorPicker(kGateStyleColorTarget, opener->colorWell);
    };
    auto* colorRow = new QHBoxLayout;
    colorRow->setSpacing(8);
    auto* colorLabel = new QLabel(locText("色:"));
    colorLabel->setFont(pixelFont(11));
    colorRow->addWidget(colorLabel);
    colorRow->addWidget(colorWell);
    colorRow->addStretch(1);
    rows->addLayout(colorRow);

    widthSlider = new QSlider(Qt::Horizontal);
    widthSlider->setObjectName("gateStyleWidth");
    widthSlider->setFixedWidth(110);
    QLineEdit* field = SliderFieldSync::makeNumberField(40);
    field->setObjectName("gateStyleWidthField");
    QPointer<GateStylePanel> self(this);
    // The starting value is brought into the range 0.5 to 8 first: a stored 0.2 shows as 0.5 and a
    // 12 as 8.
    new SliderFieldSync(widthSlider, field, 0.5, 8, 0.1, 1, [self](double v) {
        if (self) self->widthChanged(v);
    }, std::clamp(width, 0.5, 8.0));
    auto* widthRow = new QHBoxLayout;
    widthRow->setSpacing(8);
    auto* widthLabel = new QLabel(locText("線幅:"));
    widthLabel->setFont(pixelFont(11));
    widthRow->addWidget(widthLabel);
    widthRow->addWidget(widthSlider);
    widthRow->addWidget(field);
    rows->addLayout(widthRow);

    auto* note = new QLabel(locText("このプロットのゲートだけを変更します"));
    note->setWordWrap(true);
    note->setFont(pixelFont(11));
    note->setForegroundRole(QPalette::PlaceholderText);
    rows->addWidget(note);
    if (host && !host->gatesDrawnInColour()) {
        // Gates are drawn black until the view shows them in colour: a colour picked here waits for that.
        auto* modeNote = new QLabel(locText("色は「表示」→「ゲートをカラー表示」がオンのときに表示されます"));
        modeNote->setObjectName("gateStyleColorModeNote");
        modeNote->setWordWrap(true);
        modeNote->setFont(pixelFont(11));
        modeNote->setStyleSheet("color: rgb(170, 90, 0);");
        rows->addWidget(modeNote);
        // The extra note makes the body and the panel both 34 px taller (90 to 124, 130 to 164).
        // The qualified call is needed because the parameter named width hides QWidget::width().
        body->setGeometry(12, 36, 196, 124);
        resize(QWidget::width(), 164);
    }
}

void GateStylePanel::pickedColor(const std::string& color) {
    if (color == "transparent" || color == "none") return;  // a gate's outline always has a colour
    colorWell->choose(colorFromText(color));
}

// Pushes one undo state for a run of changes. If the epoch after the push was 7 and is still 7 at
// the next change, that change joins the same step; any other value means a new state is pushed.
void GateStylePanel::beginUndoSession() {
    if (!host) return;
    kestrilo::LayoutDoc& d = host->doc();
    if (undoEpochAtPush && *undoEpochAtPush == d.undoEpoch()) return;
    d.pushUndo();
    // Read after the push, so that an epoch altered by the push itself does not look like a new
    // session.
    undoEpochAtPush = d.undoEpoch();
}

void GateStylePanel::onColorChanged() {
    if (!host) return;
    beginUndoSession();
    // Only the colour is passed here and only the width in widthChanged(), so each control writes
    // its own half of the override.
    host->doc().setGateStyleOverride(itemId, ovKey, hexStringFromColor(colorWell->color()), std::nullopt);
    host->invalidatePlots({itemId});
}

void GateStylePanel::widthChanged(double value) {
    if (!host) return;
    beginUndoSession();
    host->doc().setGateStyleOverride(itemId, ovKey, std::nullopt, value);
    host->invalidatePlots({itemId});
}

// Hides the non-virtual QWidget::close(), so a call through a QWidget pointer would not run this.
// The host is told while the panel still exists.
void GateStylePanel::close() {
    if (outsideMonitor) {
        qApp->removeEventFilter(this);
        outsideMonitor = false;
    }
    hide();
    if (host) host->gateStylePanelClosed(this);
    // Deletion waits for the event loop because close() can run inside the close button's signal
    // or the panel's own event filter.
    deleteLater();
}

bool GateStylePanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) handleOutsideClick(watched, event);
    return false;  // the click goes on to do its own work
}

void GateStylePanel::handleOutsideClick(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* mouse = static_cast<QMouseEvent*>(event);
    // The application filter also sees events for objects that are not widgets and for other
    // windows, such as dialogs; those presses leave the panel open.
    if (!widget || widget->window() != window() || !isVisible()) return;
    if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton) return;
    // The colour window of this panel's well sits in the same window: choosing there is no click away.
    // A press the window does not take goes on to its parents, so the widget under the pointer decides.
    if (QWidget* picker = host ? host->shownColorPicker() : nullptr) {
        const auto inPicker = [&](const QWidget* w) { return w && (w == picker || picker->isAncestorOf(w)); };
        if (inPicker(widget) || inPicker(QApplication::widgetAt(mouse->globalPosition().toPoint()))) return;
    }
    // Global coordinates make the test independent of which child was pressed. At 220 by 130, a
    // press at local (219, 129) is inside and one at (220, 60) closes the panel.
    const QPoint local = mapFromGlobal(mouse->globalPosition().toPoint());
    if (!rect().contains(local)) close();
}

}  // namespace sorvane
