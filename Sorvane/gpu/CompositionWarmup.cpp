#include "gpu/CompositionWarmup.h"

#include "gpu/GpuDevice.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace sorvane {
namespace {

constexpr const char* kWarmedProperty = "sorvaneCompositionWarmed";

class CompositionWarmupView final : public QOpenGLWidget {
public:
    explicit CompositionWarmupView(QWidget& window) : QOpenGLWidget(&window) {
        setObjectName("compositionWarmup");
        setFormat(drawingSurfaceFormat());
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        // Sides of no power of two, as views have: a software rasteriser builds other code for those.
        setGeometry(0, 0, 3, 3);
        connect(this, &QOpenGLWidget::frameSwapped, this, &QObject::deleteLater);
        // A window that never composes it lets it go all the same.
        QTimer::singleShot(10'000, this, &QObject::deleteLater);
    }

protected:
    void paintGL() override {
        // Under the window's own widgets, which cover it; the window's colour in case they do not.
        const QColor c = parentWidget()->palette().window().color();
        QOpenGLFunctions* gl = context()->functions();
        gl->glClearColor(float(c.redF()), float(c.greenF()), float(c.blueF()), 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
};

}  // namespace

bool warmComposition(QWidget& window) {
    const QWindow* handle = window.windowHandle();
    if (!handle || handle->surfaceType() != QSurface::OpenGLSurface || window.property(kWarmedProperty).toBool())
        return false;
    window.setProperty(kWarmedProperty, true);
    auto* view = new CompositionWarmupView(window);
    view->lower();
    view->show();
    return true;
}

void warmCompositionOfWindows() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible()) warmComposition(*window);
}

}  // namespace sorvane
