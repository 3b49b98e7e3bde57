#pragma once
// The small controls the gradient editor is built from: the stop bar (a preview strip with one
// handle per stop: click to add, drag sideways to move, drag away to delete), the swatch of a
// recently used gradient, the integer slider row with its number field, and the checkerboard.
#include "workspace_model/StyleRecords.h"

#include <QObject>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QPainter;
class QSlider;

namespace sorvane {

// The transparency checkerboard: light grey with white 6 × 6 squares, white at the top left.
void drawCheckerboard(QPainter& painter, const QRectF& rect);

class GradientBar final : public QWidget {
    Q_OBJECT
public:
    struct Stop {
        double position = 0;
        std::string color = "#000000";
        double opacity = 1;
    };
    explicit GradientBar(QWidget* parent = nullptr);

    std::vector<Stop> stops;  // in the editor's stored order
    int selected = 0;
    std::function<void(double)> onAddStop;
    std::function<void(int, double)> onMoveStop;
    std::function<void(int)> onDeleteStop;
    std::function<void(int)> onSelectStop;
    std::function<void()> onLive;
    int dragIdx = -1;
    double dragStartY = 0;
    bool willDelete = false;
    // The bar's opacity while a handle is marked for deletion (0.6) or not (1).
    double alpha = 1;

    QRectF strip() const { return QRectF(2, 6, width() - 4, 24); }
    double fraction(double x) const;
    std::optional<int> stopIndex(QPointF point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class GradientSwatch final : public QWidget {
    Q_OBJECT
public:
    GradientSwatch(kestrilo::Gradient g, std::function<void()> onClick, QWidget* parent = nullptr);
    const kestrilo::Gradient g;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void()> onClick_;
};

// An integer slider and its number field; every set value goes to onInput, changed or not.
class SliderNumSync final : public QObject {
public:
    SliderNumSync(int64_t mn, int64_t mx, QSlider* range, QLineEdit* num, std::function<void(int64_t)> onInput);
    void setValue(double value);
    void fromRange();
    void fromNum();

    const int64_t mn, mx;
    QSlider* const range;
    QLineEdit* const num;
    std::function<void(int64_t)> onInput;

private:
    bool applying_ = false;
};

// A labelled slider row: label (64 wide), slider (110) and number field (50). The value is shown
// as given; the slider clamps it by itself.
QWidget* makeSliderRow(const std::string& label, int64_t min, int64_t max, int64_t value,
                       std::function<void(int64_t)> onInput);

// The colours and locations a gradient preview draws: stops sorted stably by position.
struct PreviewStop {
    double location;
    QColor color;
};
std::vector<PreviewStop> previewStops(std::vector<GradientBar::Stop> stops);

}  // namespace sorvane
