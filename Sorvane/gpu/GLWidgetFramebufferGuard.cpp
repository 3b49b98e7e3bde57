#include "gpu/GLWidgetFramebufferGuard.h"

#include <QOpenGLWidget>
#include <QResizeEvent>

namespace sorvane {

GLWidgetFramebufferGuard::GLWidgetFramebufferGuard(QOpenGLWidget& widget) : widget_(widget) {
    // The widget says it made a framebuffer, at its size in device pixels, by this signal alone.
    QObject::connect(&widget, &QOpenGLWidget::resized, &widget,
                     [this] { made_ = widget_.size() * widget_.devicePixelRatio(); });
}

bool GLWidgetFramebufferGuard::absorb(const QResizeEvent& event) {
    if (made_.isEmpty() || event.size().isEmpty()) return false;
    if (event.size() * widget_.devicePixelRatio() != made_) return false;
    widget_.update();
    return true;
}

}  // namespace sorvane
