/*
 * Builds a number entry with a drop-down menu out of small widgets that paint themselves. A typed
 * number goes from the line edit through commitTypedValue to onCommit; a press on the arrow goes
 * through showValueMenu to menuBuilder, which fills a new menu, for instance with rows handed to
 * addMenuRow. A row reports its press through its own onClick and then closes the menu around it.
 * The arrow and the rows choose their background by the hover flag of their base class, which asks
 * for a repaint at each change.
 */
#include "controls/ValueDropdownField.h"

#include "foundation/NumberText.h"
#include "controls/WidgetText.h"
#include "shell/WorkspaceViews.h"
#include "vector_geometry/NumberFormat.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>

namespace sorvane {

std::optional<double> parseStrictDecimal(const QString& text) { return kestrilo::NumberText::parseDecimal(text.toStdString()); }

// The parts share the width inside a margin of 1: the accessory takes 15, the unit 14, the arrow
// 18 and the number the rest. A width of 60 with a unit and no accessory leaves 60 - 2 - 14 - 18 =
// 26 for the number.
ValueDropdownField::ValueDropdownField(std::optional<QString> suffix, QWidget* accessory, const QString& tooltip, int width,
                                       QWidget* parent)
    : QWidget(parent), field(new QLineEdit(this)), arrow(new ComboArrowButton(this)) {
    setToolTip(tooltip);
    setFixedSize(width, 22);

    field->setFrame(false);
    field->setStyleSheet("QLineEdit { background: transparent; border: none; }");
    field->setFont(pixelFont(11));
    field->setToolTip(tooltip);
    field->setAlignment(accessory ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
    // Ignored drops the line edit's own width hint, so a narrow control can squeeze it down to the
    // minimum of 10.
    field->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    field->setMinimumWidth(10);

    QPointer<ValueDropdownField> weak(this);
    arrow->onClick = [weak] {
        if (weak) weak->showValueMenu();
    };
    // Return fires this even when nothing was edited, so onCommit must cope with getting the same
    // number again.
    connect(field, &QLineEdit::editingFinished, this, &ValueDropdownField::commitTypedValue);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    if (accessory) {
        accessory->setParent(this);
        accessory->setFixedWidth(15);
        row->addWidget(accessory, 0, Qt::AlignVCenter);
    }
    row->addWidget(field, 1, Qt::AlignVCenter);
    if (suffix) {
        auto* unit = new QLabel(*suffix, this);
        unit->setFont(pixelFont(11));
        unit->setAlignment(Qt::AlignCenter);
        unit->setFixedWidth(14);
        QPalette palette = unit->palette();
        palette.setColor(QPalette::WindowText, paletteColor(kestrilo::SorPalette::muted));
        unit->setPalette(palette);
                row->addWidget(unit, 0, Qt::AlignVCenter);
    }
    arrow->setFixedSize(18, 22 - 2);
    row->addWidget(arrow, 0, Qt::AlignVCenter);
}

void ValueDropdownField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The inset of half a pixel puts the 1 wide outline on whole pixels; on the bare rectangle its
    // outer half would be cut off.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    painter.fillPath(box, Qt::white);
    painter.strokePath(box, QPen(paletteColor(kestrilo::SorPalette::line), 1));
}

void ValueDropdownField::showValueMenu() {
    if (!menuBuilder) return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The builder runs before popup, so the menu has its rows, and thus its size, when it is
    // placed. popup returns at once and leaves the menu open.
    menuBuilder(*menu);
    menu->popup(mapToGlobal(QPoint(0, height() + 2)));
}

void ValueDropdownField::commitTypedValue() {
    const std::optional<double> value = parseStrictDecimal(field->text());
    // Text that does not parse, zero and negative numbers end here, and the text stays in the
    // field: "12.5" is passed on, "0" and "12,5" are not.
    if (!value || *value <= 0 || !onCommit) return;
    onCommit(*value);
}

HoverView::HoverView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_Hover); }

void HoverView::enterEvent(QEnterEvent*) {
    hovering = true;
    update();
}

void HoverView::leaveEvent(QEvent*) {
    hovering = false;
    update();
}

void ComboArrowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), hovering ? QColor::fromRgbF(0.933f, 0.953f, 0.984f) : paletteColor(kestrilo::SorPalette::panel));
    painter.setPen(QPen(paletteColor(kestrilo::SorPalette::line), 1));
    painter.drawLine(QPointF(0.5, 0), QPointF(0.5, height()));
    painter.setFont(pixelFont(7));
    painter.setPen(paletteColor(kestrilo::SorPalette::muted));
    // One point higher than centred, as the arrow sits in the field.
    painter.drawText(QRectF(0, -1, width(), height()), Qt::AlignCenter, QStringLiteral("▼"));
}

void ComboArrowButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    if (onClick) onClick();
}

LineWidthPreview::LineWidthPreview(QWidget* parent) : QWidget(parent) {}

void LineWidthPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the drawn thickness is limited: 0.25 shows as 1 and 12 as 8, while value keeps the real
    // number.
    const double t = std::clamp(value, 1.0, 8.0);
    QPainterPath bar;
    bar.addRoundedRect(QRectF((width() - 9) / 2.0, (height() - t) / 2.0, 9, t), t / 2, t / 2);
    painter.fillPath(bar, QColor::fromRgbF(0.2f, 0.2f, 0.2f));
}

MenuRowView::MenuRowView(QWidget* parent) : HoverView(parent) {
    setFixedSize(96, 22);
    setMouseTracking(true);
}

void MenuRowView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // The parent is taken before onClick, which may lead to this row being deleted. After the call
    // only locals are used, and the guarded pointer turns null if the parent is gone too.
    QPointer<QWidget> menu = parentWidget();
    if (onClick) onClick();
    for (QWidget* w = menu; w; w = w->parentWidget())
        if (auto* m = qobject_cast<QMenu*>(w)) {
            m->close();
            break;
        }
}

// Must be called before the text and marks are drawn, as the fill would cover them.
void MenuRowView::drawHover(QPainter& painter, QColor color) const {
    if (!hovering) return;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -1), 4, 4);
    painter.fillPath(path, color);
}

void MenuRowView::drawRightText(QPainter& painter) const {
    painter.setFont(pixelFont(11));
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QRectF(0, 0, width() - 8, height()), Qt::AlignRight | Qt::AlignVCenter, text);
}

void FontSizeMenuRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawHover(painter, QColor::fromRgbF(0.933f, 0.957f, 1.0f));
    painter.setFont(pixelFont(11));
    painter.setPen(palette().color(QPalette::Text));
    if (checked) painter.drawText(QRectF(8, (height() - 13) / 2.0, 16, 13), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("✓"));
    drawRightText(painter);
}

void LineWidthMenuRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawHover(painter, QColor::fromRgbF(0.93f, 0.93f, 0.93f));
    // The same limits as in LineWidthPreview, so both show one value equally thick.
    const double t = std::clamp(value, 1.0, 8.0);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(8, (height() - t) / 2.0, 22, t), t / 2, t / 2);
    painter.fillPath(bar, QColor::fromRgbF(0.2f, 0.2f, 0.2f));
    drawRightText(painter);
}

void addMenuRow(QMenu& menu, MenuRowView* row) {
    auto* action = new QWidgetAction(&menu);
    // As a child of the menu the row can find it through parentWidget and close it after a press.
    row->setParent(&menu);
    action->setDefaultWidget(row);
    menu.addAction(action);
}

}  // namespace sorvane
