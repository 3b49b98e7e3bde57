#pragma once
// The small controls of the plot window: the toggle buttons of its tool bars, a label that lets clicks
// through to the gate overlay, the pop-up and label drawn turned a
// quarter turn for the y axis, the grip button that adds or drags a plot into a layout, and the
// slider of the axis-parameter popovers.
#include "plot_window/GraphWinDragConfig.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPixmap>
#include <QSlider>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QComboBox;
class QMimeData;

namespace sorvane {

// A self-drawn toggle of the tool bars: an image pair or a text, highlighted while on.
class ModeButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ModeButton(QWidget* parent = nullptr);

    bool isOn = false;
    std::function<void()> onClick;
    QPixmap imgNormal, imgActive;  // used when text is empty
    QString text;
    double fontSize = 12;

    void setOn(bool on);
    QSize sizeHint() const override { return fixedSize_; }
    void setFixedButtonSize(QSize size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize fixedSize_{28, 23};
};

// The annotation toolbar's tool icons drawn into 18 × 18 images, filled light cyan, outlined in
// `outline`: "rect", "ellipse" or "poly" (five points with dots at the vertices).
QPixmap annotToolIcon(const std::string& shape, const QColor& outline);

// A label whose hit test answers no widget: clicks reach the overlay below.
class PassthroughLabel : public QLabel {
    Q_OBJECT
public:
    explicit PassthroughLabel(QWidget* parent = nullptr);
};

// A pop-up button shown turned a quarter turn counter-clockwise (reading bottom to top). Its items
// and selection are those of `popup`, a combo box it owns and never shows; a click opens a menu of
// the items, and choosing one selects it and emits the combo box's activated signal, as a choice
// in an ordinary pop-up does.
class RotatedPopup : public QWidget {
    Q_OBJECT
public:
    explicit RotatedPopup(QComboBox* popup, QWidget* parent = nullptr);
    QComboBox* popup() const { return popup_; }
    QSize unrotatedSize() const;   // the fitting size of the pop-up before turning
    QSize sizeHint() const override;
    // Opens the item menu at the button (tests choose through the combo box's activated signal).
    void openMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QComboBox* popup_;
};

// A text label turned a quarter turn counter-clockwise.
class RotatedLabel : public QWidget {
    Q_OBJECT
public:
    explicit RotatedLabel(const QString& text, QWidget* parent = nullptr);
    QString text() const { return text_; }
    QSize unrotatedSize() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// The grip of the tool bar: a click (a press moved no more than 3 pt before the release) sends
// clicked(); a press dragged further starts a drag of the plot's description.
class GripDragButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit GripDragButton(QWidget* parent = nullptr);

    std::function<std::optional<GraphWinDragConfig>()> configProvider;
    // The drag threshold in points: a movement beyond it in x or in y starts the drag.
    static constexpr double kDragThreshold = 3.0;

    // Starts the drag of the provider's configuration; false (nothing done) without one. The drag
    // runs modally until it ends; runDrag, when set, takes the drag's data instead (tests).
    bool startDrag();
    std::function<void(QMimeData* data)> runDrag;  // unset: QDrag::exec with the copy action only
    QPixmap snapshotImage();
    QSize sizeHint() const override { return {30, 23}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<QPointF> pressAt_;
};

// A slider over a range of doubles (QSlider holds integers: the range is cut into kSteps steps, and a
// value set from outside is kept exactly); onChange is called with the value on every move.
class ClosureSlider : public QSlider {
    Q_OBJECT
public:
    static constexpr int kSteps = 10000;
    explicit ClosureSlider(QWidget* parent = nullptr);

    std::function<void(double)> onChange;
    void setDoubleRange(double minimum, double maximum);
    double minimumDouble() const { return min_; }
    double maximumDouble() const { return max_; }
    double doubleValue() const;
    // Moves the knob without calling onChange (clamped into the range).
    void setDoubleValue(double value);
    void fire();

private:
    double min_ = 0, max_ = 1;
    double exact_ = 0;  // the value set, kept exact; a move of the knob replaces it by its step's value
    bool setting_ = false;
};

}  // namespace sorvane
