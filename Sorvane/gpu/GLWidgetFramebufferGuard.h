#pragma once
// Keeps a GL widget's framebuffer across resize events that leave its size as it is. The widget makes
// its framebuffer again on every resize event, but the window's composition takes the new texture
// only when the size changed: a second framebuffer of the same size leaves the composition drawing
// the deleted texture, which shows whatever GL later gives that name (the window itself, or black).
#include <QSize>

class QOpenGLWidget;
class QResizeEvent;

namespace sorvane {

class GLWidgetFramebufferGuard {
public:
    explicit GLWidgetFramebufferGuard(QOpenGLWidget& widget);
    // From initializeGL: a new context has no framebuffer yet.
    void contextMade() { made_ = QSize(); }
    // True when the event would make the framebuffer again at the size it has; the widget is then
    // repainted instead, and the caller passes the event on only when this is false.
    bool absorb(const QResizeEvent& event);

private:
    QOpenGLWidget& widget_;
    QSize made_;  // device pixels of the framebuffer the widget made last
};

}  // namespace sorvane
