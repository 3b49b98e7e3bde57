/*
 * Draws the rulers from the host's current scroll position, zoom and print scale, all read again
 * on each paint. The visible length is converted to page units, RulerMetrics computes the ticks
 * for that span, and each tick is converted back to a ruler coordinate. What was drawn is also
 * recorded in drawnTicks and drawnLabels. The corner view only paints its background and edge
 * lines.
 */
#include "controls/LayoutRulerView.h"

#include "foundation/Preferences.h"
#include "layout_document/LayoutDoc.h"
#include "layout_editing/GridSnap.h"
#include "controls/ZoomableLayoutScrollView.h"
#include "render_records/RulerMetrics.h"
#include "shell/AppDelegate.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace sorvane {
namespace {

const QColor kPanel(247, 249, 251), kLine(197, 204, 214), kMuted(107, 120, 136), kFg(29, 39, 51);

std::string bundleKey(std::string_view suffix) { return std::string(kBundleIdentifier) + std::string(suffix); }

QFont labelFont() {
    QFont font;
    font.setPixelSize(9);  // 9 points of the platform, as pixels
    return font;
}

}  // namespace

// Any stored value other than "colored" gives false.
bool gateColorModeIsColored() {
    return kestrilo::Preferences::standard().text("gateColorMode") == std::optional<std::string>("colored");
}

bool LayoutRulerView::unitIsInch() {
    return kestrilo::Preferences::standard().text(bundleKey(".rulerUnit")) == std::optional<std::string>("inch");
}

LayoutRulerView::LayoutRulerView(Orientation o, QWidget* parent) : QWidget(parent), orientation(o) {}

void LayoutRulerView::paintEvent(QPaintEvent*) {
    // Cleared before the early returns, so a ruler without a host does not keep the records of an
    // earlier paint.
    drawnTicks.clear();
    drawnLabels.clear();
    QPainter painter(this);
    const QRect bounds = rect();
    painter.fillRect(bounds, kPanel);
    const bool top = orientation == Orientation::horizontal;
    if (top) painter.fillRect(QRectF(0, bounds.height() - 1, bounds.width(), 1), kLine);
    else painter.fillRect(QRectF(bounds.width() - 1, 0, 1, bounds.height()), kLine);
    LayoutBarHost* const view = host.get();
    if (!view || bounds.width() <= 0 || bounds.height() <= 0) return;
    const ZoomableLayoutScrollView* scroll = view->barScrollView();
    const double m = scroll->magnification();
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!(m > 0)) return;
    QWidget* viewport = scroll->viewport();
    // Ruler coordinates along its length ↔ page units, through the scroll view's viewport.
    const auto toPage = [&](double along) {
        const QPointF local = top ? QPointF(along, 0) : QPointF(0, along);
        const QPointF inViewport = viewport->mapFromGlobal(mapToGlobal(local));
        const QPointF doc = scroll->viewportToDocument(inViewport);
        return (top ? doc.x() : doc.y()) - LayoutBarHost::kPageInset;
    };
    const QPointF zero = viewport->mapFromGlobal(mapToGlobal(QPointF(0, 0)));
    const double offset = top ? zero.x() : zero.y();
    // The inverse of toPage. With origin 0, magnification 2 and offset 0, page position 0 lands at
    // 37.795 × 2, about 75.6. If the ruler starts 20 pixels before the viewport, offset is -20 and
    // the result is 95.6.
    const auto fromPage = [&](double d) { return (d + LayoutBarHost::kPageInset - (top ? scroll->origin().x() : scroll->origin().y())) * m - offset; };
    const double extent = top ? bounds.width() : bounds.height();
    const double a = toPage(0), b = toPage(extent);
    // A layout without a print scale counts as 100 percent.
    const double printScale = view->barDocument().activeRef().printScale.value_or(100.0);
    const kestrilo::RulerMetrics::Ticks ticks = kestrilo::RulerMetrics::computeTicks(
        std::min(a, b), std::max(a, b), m, printScale, unitIsInch() ? 1.0 : 2.54, 48);
    const auto drawTick = [&](double d, bool major) {
        const double at = fromPage(d);
        if (at < -1 || at > extent + 1) return;
        // Moves the line to the middle of a pixel: 75.6 is drawn at 76.5, while the record keeps
        // the unrounded position.
        const double px = std::round(at) + 0.5;
        const double len = major ? 8 : 4;
        painter.setPen(QPen(major ? kFg : kMuted, 1));
        if (top) painter.drawLine(QPointF(px, bounds.height()), QPointF(px, bounds.height() - len));
        else painter.drawLine(QPointF(bounds.width(), px), QPointF(bounds.width() - len, px));
        drawnTicks.push_back({at, major});
    };
    // Minor ticks go first, so a major tick at the same place is painted over them.
    for (const auto& t : ticks.minor) drawTick(t.designPx, false);
    for (const auto& t : ticks.major) drawTick(t.designPx, true);
    painter.setFont(labelFont());
    painter.setPen(kFg);
    const QFontMetricsF metrics(painter.font());
    for (const auto& t : ticks.major) {
        if (!t.label) continue;
        const double at = fromPage(t.designPx);
        // The margin is wider than for ticks because a label is centred on its tick and can reach
        // into view from one just outside.
        if (at < -40 || at > extent + 40) continue;
        const QString text = QString::fromStdString(*t.label);
        const double w = metrics.horizontalAdvance(text);
        if (top) {
            painter.drawText(QPointF(at - w / 2, 1 + metrics.ascent()), text);
        } else {
            // Turned to read upwards. For a tick at 100 and a text 20 wide, drawing starts at 110
            // and ends at 90, centred on the tick.
            painter.save();
            painter.translate(0, at + w / 2);
            painter.rotate(-90);
            painter.drawText(QPointF(0, metrics.ascent()), text);
            painter.restore();
        }
        drawnLabels.push_back({at, text});
    }
}

// The bottom and right lines continue the edge lines of the two rulers.
void LayoutRulerCornerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kPanel);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), kLine);
    painter.fillRect(QRectF(width() - 1, 0, 1, height()), kLine);
}

}  // namespace sorvane
