/*
 * Draws a widget under test into image files in the run's private folder and reports the files
 * through line(). One path has the widget render itself, first into a PNG and then into a PDF; the
 * other walks the widget tree and paints a plain picture of each control from the values it holds.
 * Both settle the layout before reading the size, since the size fixes the canvas. Painters live
 * in inner scopes so that drawing has ended before the bytes are read.
 */
#include "selfcheck/ProbesWorkspaceImages.h"

#include "selfcheck/SelfCheck.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QFontInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSlider>
#include <QTextDocumentFragment>

#include <algorithm>
#include <cmath>
#include <string>

namespace sorvane::selfcheck {

namespace wsimage {

// The platform's label colours: black at 85 %, 50 % and 26 %; the separator at 10 %.
const QColor kLabel(0, 0, 0, 217);
const QColor kSecondaryLabel(0, 0, 0, 128);
const QColor kTertiaryLabel(0, 0, 0, 66);
const QColor kSeparator(0, 0, 0, 26);

QColor accentColor() { return QApplication::palette().color(QPalette::Highlight); }

// Lays out the subtree and runs the paints and layout passes that are due.
void layOut(QWidget* view) {
    // Polishing comes first because the style can change fonts and margins, which the layout's
    // size hints depend on.
    view->ensurePolished();
    if (QLayout* layout = view->layout()) layout->activate();
    // The null receiver stands for all objects, so pending layout requests of nested widgets are
    // delivered too. Other posted events stay queued, as the event loop is not turned here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

std::string sizeText(int pw, int ph) { return integer(pw) + "x" + integer(ph); }

std::string tagged(std::string_view tag, std::string_view rest) { return std::string(tag).append(rest); }

// Encodes in memory and gives an empty vector when the encoder fails, which is what callers test
// for. The bytes are copied out because the buffer ends with this function.
std::vector<uint8_t> pngBytes(const QImage& image) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return {};
    return {buffer.data().begin(), buffer.data().end()};
}

// A text drawn with its line box's top left at the point, in the system font of that pixel size.
void rasterLabel(QPainter& painter, const QString& text, const QColor& color, bool bold, double size, QPointF at) {
    QFont font = QApplication::font();
    // setPixelSize() needs a value above zero, hence the floor of 1. Sizes are rounded, not cut:
    // 12.6 becomes 13.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setBold(bold);
    painter.setFont(font);
    painter.setPen(color);
    // The huge rectangle keeps long text from being clipped; with top left alignment its extent
    // does not move the text.
    painter.drawText(QRectF(at, QSizeF(1e5, 1e5)), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

void strokeRect(QPainter& painter, const QRectF& r, const QColor& color) {
    painter.setPen(QPen(color, 1));
    // The brush is cleared because a slider drawn earlier leaves the accent brush in the painter,
    // and drawRect() would fill the frame with it.
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);
}

QString plainText(const QLabel& label) {
    const QString text = label.text();
    // Follows the label's own choice: text that is declared plain, or that Qt would guess to be
    // plain, is kept untouched, so a literal "<" survives. Other text loses its markup below.
    if (label.textFormat() == Qt::PlainText || (label.textFormat() == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;
    return QTextDocumentFragment::fromHtml(text).toPlainText();
}

}  // namespace wsimage

void rasterizeControls(QWidget* view, QWidget* root, QPainter& painter) {
    // isHidden() tells of this widget alone, so a control whose parent is not on screen is still
    // drawn. Returning here also drops everything beneath a hidden widget.
    if (view->isHidden()) return;
    // mapTo() needs root to be the view itself or one of its ancestors. The rectangle is in root's
    // coordinates, so the painter is never translated during the walk.
    const QRectF r(QPointF(view->mapTo(root, QPoint(0, 0))), QSizeF(view->size()));
    const double minX = r.left(), minY = r.top(), w = r.width(), h = r.height();
    if (auto* popup = qobject_cast<QComboBox*>(view)) {
        wsimage::strokeRect(painter, QRectF(minX, minY + 1, w, h - 4), wsimage::kTertiaryLabel);
        // Centres a text line taken as 15 high: in a control 24 high the text starts 4.5 below its
        // top.
        wsimage::rasterLabel(painter, popup->currentText(), wsimage::kLabel, false, 12, {minX + 6, minY + (h - 15) / 2});
        wsimage::rasterLabel(painter, QStringLiteral("▾"), wsimage::kSecondaryLabel, false, 12, {r.right() - 16, minY + (h - 15) / 2});
    } else if (auto* button = qobject_cast<QAbstractButton*>(view)) {
        const QRectF box(minX, minY + (h - 14) / 2, 14, 14);
        // Insetting by half a unit puts the centre of the one unit wide stroke inside the box, so
        // the stroke does not spill over the edge.
        wsimage::strokeRect(painter, box.adjusted(0.5, 0.5, -0.5, -0.5), wsimage::kTertiaryLabel);
        if (button->isChecked()) painter.fillRect(box.adjusted(2, 2, -2, -2), wsimage::accentColor());
        wsimage::rasterLabel(painter, button->text(), wsimage::kLabel, false, 12, {minX + 20, minY + (h - 15) / 2});
    } else if (auto* slider = qobject_cast<QSlider*>(view)) {
        painter.setPen(QPen(wsimage::kTertiaryLabel, 2));
        painter.drawLine(QPointF(minX + 6, minY + h / 2), QPointF(r.right() - 6, minY + h / 2));
        // Held as a double so that the division below keeps its fraction.
        const double range = slider->maximum() - slider->minimum();
        // A slider whose minimum equals its maximum would divide by zero, so its knob rests at the
        // left end.
        const double f = range > 0 ? (slider->value() - slider->minimum()) / range : 0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(wsimage::accentColor());
        // The knob travels the same span as the groove, 6 in from both ends. With limits 0 and
        // 200, value 50 and width 112, f is 0.25 and the centre lies at minX + 6 + 25.
        painter.drawEllipse(QPointF(minX + 6 + f * (w - 12), minY + h / 2), 5, 5);
    } else if (auto* field = qobject_cast<QLineEdit*>(view)) {
        if (field->hasFrame()) wsimage::strokeRect(painter, r.adjusted(0.5, 0.5, -0.5, -0.5), wsimage::kTertiaryLabel);
        const QFont font = field->font();
        // QFontInfo gives the pixel size really in use; QFont::pixelSize() is -1 for a font that
        // was set in points.
        wsimage::rasterLabel(painter, field->text(), field->palette().color(QPalette::Text), font.bold(),
                    QFontInfo(font).pixelSize(), {minX + (field->hasFrame() ? 4 : 0), minY + 1});
    } else if (auto* separator = qobject_cast<QFrame*>(view);
               separator && (separator->frameShape() == QFrame::HLine || separator->frameShape() == QFrame::VLine)) {
        // QLabel derives from QFrame, so this case stands before the label case and checks the
        // shape: an ordinary label fails that check and goes on to the next one.
        painter.setPen(QPen(wsimage::kSeparator, 1));
        painter.drawLine(QPointF(minX, minY + h / 2), QPointF(r.right(), minY + h / 2));
    } else if (auto* label = qobject_cast<QLabel*>(view)) {
        const bool bordered = label->frameShape() != QFrame::NoFrame;
        if (bordered) wsimage::strokeRect(painter, r.adjusted(0.5, 0.5, -0.5, -0.5), wsimage::kTertiaryLabel);
        const QFont font = label->font();
        wsimage::rasterLabel(painter, wsimage::plainText(*label), label->palette().color(QPalette::WindowText), font.bold(),
                    QFontInfo(font).pixelSize(), {minX + (bordered ? 4 : 0), minY + 1});
    }
    // The parent is painted before its children, so they land on top. Child windows are left out
    // because they have a place of their own on screen, and children that are not widgets, such as
    // layouts, are passed over.
    for (QObject* child : view->children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow()) rasterizeControls(widget, root, painter);
}

void dumpViewImages(QWidget* view, std::string_view tag) {
    wsimage::layOut(view);
    const int pw = view->width(), ph = view->height();
    if (pw >= 1 && ph >= 1) {
        QImage image(2 * pw, 2 * ph, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) {
            line(wsimage::tagged(tag, " png FAILED (no image)"));
        } else {
            // A new QImage holds undefined pixels, so it is cleared before the view draws over it.
            image.fill(Qt::transparent);
            {
                QPainter painter(&image);
                // The view draws in its own units while the image has twice as many pixels each
                // way: a 100 by 50 view fills 200 by 100.
                painter.scale(2, 2);
                view->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
            }
            const std::vector<uint8_t> png = wsimage::pngBytes(image);
            if (!png.empty()) {
                const std::string name = "selfcheck_" + std::string(tag) + ".png";
                writeTempFile(name, png);
                line(wsimage::tagged(tag, " png=" + integer(static_cast<int64_t>(png.size())) + "bytes size=" + wsimage::sizeText(pw, ph) +
                                     " path=" + tempPath(name).string()));
            }
        }
    } else {
        // An empty view fails only the PNG part; the PDF below is still made, on a page at least
        // one unit each way.
        line(wsimage::tagged(tag, " png FAILED (no ctx/layer, pw=" + integer(pw) + " ph=" + integer(ph) + ")"));
    }

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // Writer and painter are closed by this scope, painter first, since the PDF is complete
        // only once both have finished. The buffer must outlive them.
        QPdfWriter writer(&buffer);
        writer.setResolution(96);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // At 96 dots per inch one view unit is 0.75 point, so a view 400 wide gets a 300 point
        // page that is again 400 units across. The page is set before the painter begins, so it
        // holds for the first page.
        writer.setPageSize(QPageSize(QSizeF(std::max(pw, 1) * 0.75, std::max(ph, 1) * 0.75), QPageSize::Point));
        QPainter painter(&writer);
        if (painter.isActive() && pw >= 1 && ph >= 1)
            view->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    const std::string name = "selfcheck_" + std::string(tag) + ".pdf";
    writeTempFile(name, std::string_view(buffer.data().constData(), static_cast<size_t>(buffer.data().size())));
    line(wsimage::tagged(tag, " pdf=" + integer(buffer.data().size()) + "bytes path=" + tempPath(name).string()));
}

void dumpManualRaster(QWidget* view, std::string_view tag) {
    wsimage::layOut(view);
    const int pw = view->width(), ph = view->height();
    if (pw < 1 || ph < 1) {
        line(wsimage::tagged(tag, " manualraster FAILED (no ctx, pw=" + integer(pw) + " ph=" + integer(ph) + ")"));
        return;
    }
    QImage image(2 * pw, 2 * ph, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        line(wsimage::tagged(tag, " manualraster FAILED (no image)"));
        return;
    }
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.scale(2, 2);
        // Covers the whole image, which is why no separate clearing is needed, and gives the half
        // transparent label colours an opaque ground.
        painter.fillRect(QRectF(0, 0, pw, ph), Qt::white);
        // The view is its own root here, so its top left corner falls on the image's origin.
        rasterizeControls(view, view, painter);
    }
    const std::vector<uint8_t> png = wsimage::pngBytes(image);
    if (png.empty()) return;
    const std::string name = "selfcheck_" + std::string(tag) + "_manualraster.png";
    writeTempFile(name, png);
    line(wsimage::tagged(tag, " manualrasterpng=" + integer(static_cast<int64_t>(png.size())) + "bytes size=" + wsimage::sizeText(pw, ph) +
                         " path=" + tempPath(name).string()));
}

}  // namespace sorvane::selfcheck
