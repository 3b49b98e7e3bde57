/*
 * Draws and moves floating panels that frame a plot widget with a title bar, a border and a resize
 * grip. GraphPanel owns the content object, puts its widget below the title bar and sets the
 * children's places in layoutChildren, which runs at construction and again on resize. Title-bar
 * drags pass through clampedPanelOrigin and grip drags through resizedPanelSize, so the limits sit
 * in functions that need no widget. Clicks, resizes and closing reach the outside through
 * callbacks that may be left unset.
 */
#include "shell/GraphPanel.h"

#include "sample_data/Localization.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <algorithm>

namespace sorvane {

// With 7 panels open i is 1, which gives (98, 84); on a desktop 500 high a panel 430 high is
// lifted to y = 70.
QPoint cascadedPanelOrigin(int existingPanels, const QSize& desktop, const QSize& panel) {
    const int i = existingPanels % 6;
    // Given y-up as max(H - h - (50 + 34 i), 0) for the bottom edge: in y-down the top edge.
    return {60 + 38 * i, std::min(50 + 34 * i, desktop.height() - panel.height())};
}

// The inner max keeps the upper bound at 0 or more, as std::clamp requires; a panel larger than
// its desktop is pinned at 0. On a desktop 1000 wide, a panel 430 wide asked to go to x = 700
// stops at 570.
QPoint clampedPanelOrigin(const QPoint& wanted, const QSize& desktop, const QSize& panel) {
    return {std::clamp(wanted.x(), 0, std::max(desktop.width() - panel.width(), 0)),
            std::clamp(wanted.y(), 0, std::max(desktop.height() - panel.height(), 0))};
}

// Counts from the size at the press, not from the last step: 430 wide and dragged by -200 it stops
// at 300, and with the pointer back at -100 it is 330.
QSize resizedPanelSize(const QSize& atPress, const QPoint& delta) {
    return {std::max(atPress.width() + delta.x(), kPanelMinimumSize),
            std::max(atPress.height() + delta.y(), kPanelMinimumSize)};
}

namespace {

QToolButton* panelTitleButton(QWidget* bar, const char* title, const std::string& tip) {
    auto* b = new QToolButton(bar);
    b->setText(QString::fromUtf8(title));
    b->setToolTip(QString::fromStdString(tip));
    b->setAutoRaise(true);
    b->setFixedSize(20, 20);
    QFont f = b->font();
    f.setPixelSize(12);
    b->setFont(f);
    b->setStyleSheet("QToolButton { color: white; border: none; background: transparent; }");
    return b;
}

class TitleOnlyContent final : public PlotPanelContent {
public:
    TitleOnlyContent(PlotPanelRequest request, std::string title)
        : request_(std::move(request)), title_(std::move(title)), label_(new QLabel) {
        label_->setAlignment(Qt::AlignCenter);
        label_->setText(QString::fromStdString(title_));
        label_->setAutoFillBackground(true);
        QPalette p = label_->palette();
        p.setColor(QPalette::Window, Qt::white);
        label_->setPalette(p);
    }
    QWidget* widget() override { return label_; }
    std::string fileId() const override { return request_.fileId; }
    std::optional<std::string> basePop() const override { return request_.popId; }
    std::string plotTitle() const override { return title_; }
    void navigateSample(int) override {}
    void openDrilldownWindow(const std::optional<std::string>& popId) override {
        if (onDrilldown) onDrilldown(request_.fileId, popId, std::nullopt, std::nullopt);
    }
    void refresh() override { label_->update(); }

private:
    PlotPanelRequest request_;
    std::string title_;
    QLabel* label_;
};

// The panel's rounded border, drawn over its content as a layer border is.
class PanelBorder final : public QWidget {
public:
    // The border covers the whole panel and would otherwise take the clicks meant for the title
    // bar and the plot.
    explicit PanelBorder(QWidget* panel) : QWidget(panel) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor::fromRgbF(0.184f, 0.435f, 0.929f), 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

}  // namespace

std::unique_ptr<PlotPanelContent> makeTitleOnlyPanelContent(const PlotPanelRequest& request, std::string title) {
    return std::make_unique<TitleOnlyContent>(request, std::move(title));
}

GraphPanel::GraphPanel(std::unique_ptr<PlotPanelContent> content, const std::string& title, int width, int height,
                       QWidget* parent)
    : QWidget(parent), content_(std::move(content)), titleBar_(new QWidget(this)), titleField_(new QLabel(titleBar_)),
      resizeHandle_(nullptr) {
    setObjectName("graphPanel");
    // The given size is the plot's alone: 430 x 404 makes a panel 430 x 430. It must be set before
    // setTitle, which shortens the text to the panel's width.
    resize(width, height + kPanelTitleHeight);
    titleBar_->setObjectName("panelTitleBar");
    titleBar_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    titleField_->setObjectName("panelTitle");
    QFont f = titleField_->font();
    f.setPixelSize(11);
    f.setBold(true);
    titleField_->setFont(f);
    QPalette p = titleField_->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    titleField_->setPalette(p);
    // Presses on the title fall through to the bar and from there to the panel, which starts the
    // drag.
    titleField_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTitle(title);
    struct ButtonSpec {
        const char* title;
        int fromRight;
        std::string tip;
        void (GraphPanel::*action)();
    };
    // The number is the distance from the bar's right edge to the button's left: at 430 wide the
    // 20-wide close button spans 404 to 424, and steps of 22 leave gaps of 2.
    const ButtonSpec specs[] = {
        {"▲", 92, kestrilo::Loc("親集団のプロットを開く"), &GraphPanel::parentClicked},
        {"◀", 70, kestrilo::Loc("前のサンプル"), &GraphPanel::prevClicked},
        {"▶", 48, kestrilo::Loc("次のサンプル"), &GraphPanel::nextClicked},
        {"✕", 26, kestrilo::Loc("閉じる"), &GraphPanel::closePanel},
    };
    for (const ButtonSpec& s : specs) {
        QToolButton* b = panelTitleButton(titleBar_, s.title, s.tip);
        b->setProperty("fromRight", s.fromRight);
        b->setObjectName(QString("panelButton_") + QString::fromUtf8(s.title));
        connect(b, &QToolButton::clicked, this, [this, action = s.action] { (this->*action)(); });
    }
    QWidget* view = content_->widget();
    // Changing the parent hides a widget, hence the show after it.
    view->setParent(this);
    view->show();
    border_ = new PanelBorder(this);
    resizeHandle_ = new PanelResizeHandle(this);
    // Called by hand, since a hidden widget gets its resize event just before it is shown; it
    // needs the border and the grip to exist.
    layoutChildren();
    border_->raise();
    resizeHandle_->raise();
}

GraphPanel::~GraphPanel() {
    // The content's widget is a child and goes with the panel; the content object goes after it.
    if (QWidget* view = content_->widget()) delete view;
}

void GraphPanel::setTitle(const std::string& title) {
    titleField_->setText(QFontMetrics(titleField_->font())
                             .elidedText(QString::fromStdString(title), Qt::ElideMiddle, std::max(0, width() - 110)));
    titleField_->setToolTip(QString::fromStdString(title));
    // Kept whole for layoutChildren, which must shorten from the full title: the label's text may
    // already be cut.
    titleField_->setProperty("fullTitle", QString::fromStdString(title));
}

void GraphPanel::layoutChildren() {
    const int w = width(), h = height() - kPanelTitleHeight;
    titleBar_->setGeometry(0, 0, w, kPanelTitleHeight);
    // Given y-up at (8, 5) in a 26-high bar: 5 from the bar's top as well once flipped (16 high).
    titleField_->setGeometry(8, 5, std::max(0, w - 110), 16);
    for (QObject* child : titleBar_->children())
        if (auto* b = qobject_cast<QToolButton*>(child)) b->move(w - b->property("fromRight").toInt(), 3);
    if (QWidget* view = content_->widget()) view->setGeometry(0, kPanelTitleHeight, w, h);
    resizeHandle_->setGeometry(w - 16, height() - 16, 16, 16);
    border_->setGeometry(rect());
    // The content is cut to the rounded outline, as the layer's corner radius cuts its sublayers.
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), 8, 8);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
    const QString full = titleField_->property("fullTitle").toString();
    titleField_->setText(QFontMetrics(titleField_->font()).elidedText(full, Qt::ElideMiddle, std::max(0, w - 110)));
}

void GraphPanel::resizeEvent(QResizeEvent*) { layoutChildren(); }

void GraphPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(r, 8, 8);
    p.fillPath(outline, Qt::white);
    p.save();
    // The clip rounds the blue strip's upper corners; the title bar widget paints no background
    // itself, so the strip shows through.
    p.setClipPath(outline);
    p.fillRect(QRectF(0, 0, width(), kPanelTitleHeight), QColor::fromRgbF(0.16f, 0.32f, 0.6f));
    p.restore();
}

void GraphPanel::closePanel() {
    // A second call, even one from within onRemoved, does nothing, so the callback runs at most
    // once.
    if (closed_) return;
    // Hidden and marked at once, deleted on the next turn: the plot's GL surface is never moved to
    // another parent, and the desktop no longer counts the panel.
    closed_ = true;
    hide();
    if (onRemoved) onRemoved();
    // The close button's own click signal can lead here, so the button must outlive this call.
    deleteLater();
}

void GraphPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && event->position().y() < kPanelTitleHeight) {
        // Global, because the panel moves under the pointer and its local coordinates move with
        // it.
        dragStart_ = event->globalPosition().toPoint();
        return;
    }
    QWidget::mousePressEvent(event);
}

void GraphPanel::mouseMoveEvent(QMouseEvent* event) {
    if (!dragStart_) return QWidget::mouseMoveEvent(event);
    const QPoint now = event->globalPosition().toPoint();
    QPoint origin = pos() + (now - *dragStart_);
    if (parentWidget()) origin = clampedPanelOrigin(origin, parentWidget()->size(), size());
    move(origin);
    // Moves on even when the origin was clamped, so a panel held at an edge follows as soon as the
    // pointer turns back.
    dragStart_ = now;
}

void GraphPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (dragStart_) {
        dragStart_.reset();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// --- The grip --------------------------------------------------------------------------------------------

PanelResizeHandle::PanelResizeHandle(GraphPanel* target) : QWidget(target), target_(target) {
    setObjectName("panelResizeHandle");
    setCursor(Qt::SizeFDiagCursor);
}

void PanelResizeHandle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgbF(0.604f, 0.651f, 0.714f), 1.6));
    const double w = width(), h = height();
    // Given y-up from (w - d, 0.5) to (w - 0.5, d): flipped, against the bottom edge.
    for (double d : {3.0, 7.0, 11.0}) p.drawLine(QPointF(w - d, h - 0.5), QPointF(w - 0.5, h - d));
}

void PanelResizeHandle::mousePressEvent(QMouseEvent* event) {
    if (!target_) return;
    dragStart_ = event->globalPosition().toPoint();
    atPress_ = target_->size();
}

void PanelResizeHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!target_ || !dragStart_) return;
    target_->resize(resizedPanelSize(atPress_, event->globalPosition().toPoint() - *dragStart_));
    if (target_->onResized) target_->onResized();
}

void PanelResizeHandle::mouseReleaseEvent(QMouseEvent*) { dragStart_.reset(); }

}  // namespace sorvane
