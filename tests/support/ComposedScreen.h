#pragma once
// What the display shows of a window: its pixels as the window composed and flushed them, read back
// from the X server, and how far a widget's own render of itself differs from that. A widget's
// grab() or grabFramebuffer() renders the widget again and never passes through the composition.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace sorvane::testing {

// The window's pixels on the screen (device pixels); null when it has no screen.
inline QImage composedWindow(QWidget& window) {
    QScreen* screen = window.screen();
    if (!screen) return {};
    return screen->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The part of the composed window where `widget` lies, in device pixels.
inline QImage composedWidget(QWidget& widget) {
    QWidget& window = *widget.window();
    const QImage whole = composedWindow(window);
    if (whole.isNull()) return {};
    const double dpr = whole.devicePixelRatio() > 0 ? whole.devicePixelRatio() : 1.0;
    const QPoint at = widget.mapTo(&window, QPoint(0, 0));
    return whole.copy(QRect(QPoint(int(at.x() * dpr), int(at.y() * dpr)),
                            QSize(int(widget.width() * dpr), int(widget.height() * dpr))));
}

// The share of pixels (0 … 1) that differ by more than `tolerance` in a channel between two images,
// taken over the size they have in common; 1 when either is empty or their sizes differ by more
// than a pixel on a side (one of them is not the other's picture at all).
inline double differingShare(const QImage& a, const QImage& b, int tolerance = 48) {
    if (a.isNull() || b.isNull() || std::abs(a.width() - b.width()) > 1 || std::abs(a.height() - b.height()) > 1) return 1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    const int w = std::min(x.width(), y.width()), h = std::min(x.height(), y.height());
    if (w <= 0 || h <= 0) return 1;
    long long differing = 0;
    for (int row = 0; row < h; ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < w; ++col)
            if (std::abs(qRed(p[col]) - qRed(q[col])) > tolerance || std::abs(qGreen(p[col]) - qGreen(q[col])) > tolerance ||
                std::abs(qBlue(p[col]) - qBlue(q[col])) > tolerance)
                ++differing;
    }
    return double(differing) / (double(w) * double(h));
}

// The share of an image's pixels that are near white (paper).
inline double whiteShare(const QImage& image) {
    if (image.isNull()) return 0;
    const QImage x = image.convertToFormat(QImage::Format_RGB32);
    long long white = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            if (qRed(p[col]) > 245 && qGreen(p[col]) > 245 && qBlue(p[col]) > 245) ++white;
    }
    return double(white) / (double(x.width()) * double(x.height()));
}

// Waits (pumping events) until the screen shows what `own` renders of the widget, within `share`
// of its pixels; returns the last share seen and leaves the two pictures in `screen` and `rendered`.
inline double waitForScreenToMatch(QWidget& widget, const std::function<QImage()>& own, QImage& screen, QImage& rendered,
                                   double share = 0.01, int ms = 5000) {
    double last = 1;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            rendered = own();
            QTest::qWait(30);  // the frame the render asked for reaches the screen
            screen = composedWidget(widget);
            last = differingShare(screen, rendered);
            return last <= share;
        },
        ms));
    return last;
}

}  // namespace sorvane::testing
