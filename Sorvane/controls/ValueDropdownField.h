#pragma once
// The font size and line width entries: a borderless number field in a rounded white box, an
// optional unit or leading sample, and an arrow that drops down a menu of preset values built afresh
// on every click.
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QMenu;

namespace sorvane {

class ComboArrowButton;

// A typed value as the fields read it: the whole text as a C-locale decimal number (sign, digits
// with an optional point, optional exponent), nothing trimmed, no decimal comma; never infinite.
std::optional<double> parseStrictDecimal(const QString& text);

class ValueDropdownField final : public QWidget {
public:
    ValueDropdownField(std::optional<QString> suffix, QWidget* accessory, const QString& tooltip, int width,
                       QWidget* parent = nullptr);

    QLineEdit* field = nullptr;
    ComboArrowButton* arrow = nullptr;
    std::function<void(double)> onCommit;  // a typed value greater than 0
    std::function<void(QMenu&)> menuBuilder;

    // Builds the menu and pops it up below the field (it deletes itself when it closes).
    void showValueMenu();
    void commitTypedValue();

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A view that redraws as the mouse enters and leaves it.
class HoverView : public QWidget {
public:
    explicit HoverView(QWidget* parent = nullptr);
    bool hovering = false;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

class ComboArrowButton final : public HoverView {
public:
    using HoverView::HoverView;
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

class LineWidthPreview final : public QWidget {
public:
    explicit LineWidthPreview(QWidget* parent = nullptr);
    double value = 2;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One row of a size menu, 96 x 22; a click runs onClick once and closes the menu.
class MenuRowView : public HoverView {
public:
    explicit MenuRowView(QWidget* parent = nullptr);
    QString text;
    std::function<void()> onClick;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void drawHover(QPainter& painter, QColor color) const;
    void drawRightText(QPainter& painter) const;
};

class FontSizeMenuRowView final : public MenuRowView {
public:
    using MenuRowView::MenuRowView;
    bool checked = false;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class LineWidthMenuRowView final : public MenuRowView {
public:
    using MenuRowView::MenuRowView;
    double value = 1;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Adds a row view as one item of the menu (the menu owns it).
void addMenuRow(QMenu& menu, MenuRowView* row);

}  // namespace sorvane
