/*
 * Draws a colour swatch button and opens a picker for it on a click. The click runs onOpen when
 * that is set, otherwise the function held by colorPickerOpener. The default one keeps a tool
 * window in the well's picker and sends changes in its dialog back through choose, which stores
 * the colour, repaints and emits colorChanged. The functions at the end convert between colours
 * and text.
 */
#include "controls/ColorWell.h"

#include "render_records/ColorMath.h"
#include "text/TextLayout.h"

#include "sample_data/Localization.h"

#include <QColorDialog>
#include <QPushButton>
#include <QVBoxLayout>
#include <QPainter>

namespace sorvane {

ColorWell::ColorWell(QSize size, QWidget* parent) : QToolButton(parent) {
    setFixedSize(size);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QToolButton::clicked, this, [this] {
        if (onOpen) onOpen();
        else colorPickerOpener()(*this);
    });
}

void ColorWell::setColor(const QColor& color) {
    color_ = color;
    update();
}

void ColorWell::choose(const QColor& color) {
    setColor(color);
    emit colorChanged(color);
}

void ColorWell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.fillRect(r, Qt::white);
    if (color_.alphaF() < 1) {  // a transparent colour shows the usual diagonal
        p.setPen(QPen(QColor(220, 40, 40), 1));
        p.drawLine(r.bottomLeft(), r.topRight());
    }
    // Filled 3 pixels inside the frame, so the ends of the diagonal stay visible; a half
    // transparent colour also lets its middle show through.
    p.fillRect(r.adjusted(3, 3, -3, -3), color_);
    p.setPen(QPen(isEnabled() ? QColor(120, 120, 120) : QColor(200, 200, 200), 1));
    p.drawRect(r);
}

// Returns a reference to one static function, so assigning to it changes the picker of every well
// that has no onOpen.
std::function<void(ColorWell& well)>& colorPickerOpener() {
    static std::function<void(ColorWell&)> opener = [](ColorWell& well) {
        if (!well.picker) {
            auto* window = new QWidget(well.window(), Qt::Tool);
            window->setObjectName("colorPickerWindow");
            // Closing deletes the window, which clears the QPointer in picker, so the next click
            // builds a new one.
            window->setAttribute(Qt::WA_DeleteOnClose);
            window->setWindowTitle(QString::fromStdString(kestrilo::Loc("カラー")));
            auto* layout = new QVBoxLayout(window);
            auto* dialog = new QColorDialog(well.color(), window);
            dialog->setWindowFlags(Qt::Widget);
            dialog->setOption(QColorDialog::ShowAlphaChannel, well.showsAlpha);
            dialog->setOption(QColorDialog::NoButtons, true);
            layout->addWidget(dialog);
            // The window is a child of the well's top-level window and can outlive the well, so
            // the callbacks test this pointer first.
            QPointer<ColorWell> target(&well);
            QObject::connect(dialog, &QColorDialog::currentColorChanged, &well, [target](const QColor& color) {
                if (target) target->choose(color);
            });
            if (well.onGradientMode) {
                auto* gradient = new QPushButton(QString::fromStdString(kestrilo::Loc("グラデーション")), window);
                gradient->setObjectName("colorPickerGradientMode");
                QObject::connect(gradient, &QPushButton::clicked, window, [target, window] {
                    if (target && target->onGradientMode) target->onGradientMode();
                    window->close();
                });
                layout->addWidget(gradient, 0, Qt::AlignLeft);
            }
            well.picker = window;
        }
        if (auto* dialog = well.picker->findChild<QColorDialog*>()) {
            const QSignalBlocker quiet(dialog);  // opening is no choice
            dialog->setCurrentColor(well.color());
        }
        well.picker->show();
        well.picker->raise();
    };
    return opener;
}

std::string hexStringFromColor(const QColor& color) {
    const QColor rgb = color.toRgb();
    // An invalid colour gives black instead of reaching the conversion.
    if (!rgb.isValid()) return "#000000";
    return kestrilo::ColorMath::hexFromUnitRGB(float(rgb.redF()), float(rgb.greenF()), float(rgb.blueF()));
}

QColor colorFromText(const std::string& text) {
    const kestrilo::TextLayout::RGBA c = kestrilo::TextLayout::cssColor(text, 1);
    return QColor::fromRgbF(float(c.r), float(c.g), float(c.b), float(c.a));
}

}  // namespace sorvane
