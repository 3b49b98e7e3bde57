// The layout view's hooks for the diagnostic run mode: keys and mouse events injected as a user's
// would arrive, the overlay rendered to look for its blue, and the caret and overlay state written
// in fixed formats. The ordinary editor never calls them.
#include "layout_editor/LayoutView.h"

#include "foundation/NumberText.h"
#include "text_editing/AnnotTextEditor.h"
#include "controls/ZoomableLayoutScrollView.h"

#include <QApplication>
#include <QBuffer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QTimer>

#include <cmath>

namespace sorvane {

namespace {

std::string f1(double v) { return kestrilo::NumberText::fixed(v, 1); }

// The platform's virtual key codes the probes use, as keys here; any other code types its characters.
Qt::Key keyForCode(uint16_t code, const QString& characters) {
    switch (code) {
    case 49: return Qt::Key_Space;
    case 36: return Qt::Key_Return;
    case 53: return Qt::Key_Escape;
    case 51: return Qt::Key_Backspace;
    case 117: return Qt::Key_Delete;
    case 123: return Qt::Key_Left;
    case 124: return Qt::Key_Right;
    case 125: return Qt::Key_Down;
    case 126: return Qt::Key_Up;
    default: break;
    }
    if (characters.isEmpty()) return Qt::Key_unknown;
    // The first character, in upper case, is parsed as a key sequence, so "a" gives Qt::Key_A.
    // Only the key is taken from it; the modifiers come from the caller, and the event's text
    // keeps its original case.
    return Qt::Key(QKeySequence(characters.left(1).toUpper())[0].key());
}

}  // namespace

// Sends a press without a release. sendEvent delivers at once, so the key has been handled when
// this returns, and the event can live on the stack.
void LayoutView::sendKeyEventForSelfCheck(uint16_t keyCode, const std::string& characters,
                                                Qt::KeyboardModifiers flags) {
    if (!window()) return;
    // To the window's focus widget, as the window hands a typed key on.
    QWidget* receiver = window()->focusWidget() ? window()->focusWidget() : window();
    const QString text = QString::fromStdString(characters);
    QKeyEvent press(QEvent::KeyPress, keyForCode(keyCode, text), flags, text);
    QApplication::sendEvent(receiver, &press);
}

// Takes a page point and works out the widget and global positions a real event would carry. Types
// 1, 2 and 6 call the overlay's press, release and drag handlers directly; any other type is sent
// as a plain move through Qt's event delivery.
void LayoutView::sendMouseEventForSelfCheck(int type, QPointF page) {
    if (!window() || !editOverlay) return;
    const QPointF at = editOverlay->widgetPoint(page);
    const QPointF global = editOverlay->mapToGlobal(at);
    switch (type) {
    case 1: {
        QMouseEvent e(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        editOverlay->handleMouseDown(&e);
        return;
    }
    case 2: {
        // The held buttons describe the state after the event, so a release names the left button
        // as its cause but lists none as held.
        QMouseEvent e(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        editOverlay->handleMouseUp(&e);
        return;
    }
    case 6: {
        // A move is not caused by a button, hence NoButton first; the left button is listed as
        // held, which is what makes it a drag.
        QMouseEvent e(QEvent::MouseMove, at, global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        editOverlay->handleMouseDragged(&e);
        return;
    }
    default: {
        QMouseEvent e(QEvent::MouseMove, at, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(editOverlay, &e);
        return;
    }
    }
}

// Draws the overlay into an image of its own and reports whether any pixel within the page
// rectangle is clearly blue. False can also mean that the overlay is missing, the page has no size
// or the image could not be made.
bool LayoutView::renderOverlayBitmapForSelfCheck(QRectF rect) {
    if (!editOverlay) return false;
    // Runs the widget's normal paint at once, before the separate drawing below.
    editOverlay->repaint();
    // The overlay's page, one pixel a page unit, drawn without a further transform.
    const int w = int(std::ceil(editOverlay->paperSize.width())), h = int(std::ceil(editOverlay->paperSize.height()));
    if (w <= 0 || h <= 0) return false;
    QImage bitmap(w, h, QImage::Format_ARGB32);
    if (bitmap.isNull()) return false;
    // A new QImage has undefined contents, and leftover values could pass for blue.
    bitmap.fill(Qt::transparent);
    {
        QPainter p(&bitmap);
        if (!p.isActive()) return false;
        p.setRenderHint(QPainter::Antialiasing);
        editOverlay->drawOverlay(p);
    }
    // Rounds outwards and clips to the image: a rectangle from 10.6 to 20.2 covers columns 10 to
    // 20, and a negative start becomes 0. A rectangle wholly outside leaves an empty range, and
    // the answer is false.
    const int x0 = std::max(int(std::trunc(rect.left())), 0), x1 = std::min(int(std::ceil(rect.right())), w);
    const int y0 = std::max(int(std::trunc(rect.top())), 0), y1 = std::min(int(std::ceil(rect.bottom())), h);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const QColor c = QColor::fromRgba(bitmap.pixel(x, y));
            // Three tests together: strong blue, clearly more blue than red, and not too faint. An
            // opaque (47, 111, 237) passes with blue 0.93 and red 0.18; white fails because its
            // blue and red are equal, and an untouched pixel fails on all three.
            if (c.blueF() > 0.55f && c.blueF() - c.redF() > 0.2f && c.alphaF() > 0.3f) return true;
        }
    return false;
}

// Returns the overlay's drawing as the bytes of a PDF, or an empty vector if there is no overlay
// or the area has no size. The blink is stopped for the duration so that the timer does not change
// the caret in between.
std::vector<uint8_t> LayoutView::overlayPDFForSelfCheck(double margin) {
    if (!editOverlay) return {};
    stopCaretBlink();
    editOverlay->repaint();
    // The text editor's frame grown by the margin, else the whole page.
    const QRectF area = annotTextEditor ? annotTextEditor->frame.adjusted(-margin, -margin, margin, margin)
                                        : QRectF(QPointF(0, 0), editOverlay->paperSize);
    std::vector<uint8_t> out;
    // A page without width or height is not handed to the PDF writer; the code after this block
    // still runs, so the blink is restarted on that path too.
    if (area.width() > 0 && area.height() > 0) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&buffer);
            // At 96 dots an inch one painter unit equals one page unit. The page size is given in
            // points, so 400 units become 300 points, which the writer again counts as 400 dots.
            // Resolution, size and margins are set before the painter starts, as they fix its
            // coordinates.
            writer.setResolution(96);
            writer.setPageSize(QPageSize(QSizeF(area.width() * 72 / 96, area.height() * 72 / 96), QPageSize::Point));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            QPainter p(&writer);
            if (p.isActive()) {
                // Moves the area's top left corner to the origin of the PDF page, so that an area
                // around the text editor is not drawn off the sheet.
                p.translate(-area.topLeft());
                editOverlay->drawOverlay(p);
            }
        }
        // Read only after the inner block has closed, since the end of the PDF is written when the
        // painter finishes.
        out.assign(buffer.data().begin(), buffer.data().end());
    }
    // The blink resumes only if a text is being edited; otherwise this call would start a caret
    // timer that nothing needs.
    if (editingAnnotId()) restartCaretBlink();
    return out;
}

void LayoutView::insertTextForSelfCheck(const std::string& text) {
    if (annotTextEditor) annotTextEditor->insertText(QString::fromStdString(text));
}

// "timer" tells whether the timer object exists and "valid" whether it is running, so a stopped
// timer reads "timer=alive valid=false".
std::string LayoutView::caretStateDescription() {
    return std::string("caretOn=") + (editCaretOn ? "true" : "false") + " timer=" + (caretBlinkTimer ? "alive" : "nil") +
           " valid=" + (caretBlinkTimer && caretBlinkTimer->isActive() ? "true" : "false") +
           " editingId=" + editingAnnotId().value_or("nil");
}

std::string LayoutView::caretAnnotDescription() {
    stopCaretBlink();  // the caret shows steadily while it is described
    // caretAnnotation is a callable that may be unset, so it is tested before the call. An unset
    // one and one that returns nothing both print "caretAnnot=nil".
    const std::optional<Annotation> caret = caretAnnotation ? caretAnnotation() : std::nullopt;
    std::string out = "caretAnnot=nil";
    if (caret)
        out = "caretAnnot rect=(" + f1(caret->x.value_or(0)) + "," + f1(caret->y.value_or(0)) + " " +
              kestrilo::NumberText::fixed(caret->w.value_or(0), 2) + "x" + f1(caret->h.value_or(0)) + ") fill=" +
              caret->fillColor.value_or("-") + " rot=" + kestrilo::NumberText::fixed(caret->rotation.value_or(0), 0);
    if (editingAnnotId()) restartCaretBlink();
    return out;
}

// The frame is in the parent's coordinates and the bounds in the overlay's own, so their sizes
// agree while the origins can differ. Without a text editor editFrame reads 0.0,0.0, and the
// flipped entry is fixed text.
std::string LayoutView::overlayFrameDescription() {
    if (!editOverlay) return {};
    const QRect frame = editOverlay->geometry(), bounds = editOverlay->rect();
    return "overlay.frame=(" + f1(frame.x()) + "," + f1(frame.y()) + " " + f1(frame.width()) + "x" + f1(frame.height()) +
           ") bounds=(" + f1(bounds.x()) + "," + f1(bounds.y()) + " " + f1(bounds.width()) + "x" + f1(bounds.height()) +
           ") editFrame=(" + f1(annotTextEditor ? annotTextEditor->frame.x() : 0) + "," +
           f1(annotTextEditor ? annotTextEditor->frame.y() : 0) + ") flipped=Y";
}

namespace {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }
std::string num(double v) { return kestrilo::NumberText::description(v); }
std::string point(QPointF p) { return "(" + num(p.x()) + ", " + num(p.y()) + ")"; }
std::string box(QRectF r) { return "(" + num(r.x()) + ", " + num(r.y()) + ", " + num(r.width()) + ", " + num(r.height()) + ")"; }
// Cuts towards zero, so 3.7 gives 3 and -3.7 gives -3. Infinity and NaN become 0 first, because
// converting them to an integer is undefined.
std::string whole(double v) { return kestrilo::NumberText::integer(int64_t(std::trunc(std::isfinite(v) ? v : 0))); }

}  // namespace

// The target as its case name with the payload in parentheses, strings quoted.
std::string LayoutEditOverlay::targetDescription(const Target& t) {
    using K = Target::Kind;
    // Joins the values with ", " inside parentheses after the name. Strings must arrive already
    // quoted, so a bezierNode target with id a1 and index 2 reads bezierNode("a1", 2).
    const auto with = [](const char* name, std::initializer_list<std::string> values) {
        std::string out = std::string(name) + "(";
        bool first = true;
        for (const std::string& v : values) {
            out += (first ? "" : ", ") + v;
            first = false;
        }
        return out + ")";
    };
    const std::string id = quoted(t.id), name = quoted(t.name), index = kestrilo::NumberText::integer(t.index);
    // Each case prints only the fields that matter for its kind. There is no default label, so a
    // compiler that checks enum switches can point out a kind added later; the return after the
    // switch covers a value that matches no case.
    switch (t.kind) {
    case K::none: return "none";
    case K::marquee: return "marquee";
    case K::rotateGroup: return "rotateGroup";
    case K::pan: return "pan";
    case K::item: return with("item", {id});
    case K::annot: return with("annot", {id});
    case K::draw: return with("draw", {id, name});
    case K::resize: return with("resize", {id, t.isAnnot ? "true" : "false", name, box(t.box)});
    case K::rotate: return with("rotate", {id});
    case K::endpoint: return with("endpoint", {id, name, point(t.p1), point(t.p2), num(t.rotation)});
    case K::polyVertex: return with("polyVertex", {id, index});
    case K::bezierNode: return with("bezierNode", {id, index});
    case K::bezierNodeControl: return with("bezierNodeControl", {id, index, name});
    case K::bezierCmdVertex: return with("bezierCmdVertex", {id, index});
    case K::bezierCmdControl: return with("bezierCmdControl", {id, index, name});
    case K::cropHandle: return with("cropHandle", {name});
    case K::guide: return with("guide", {name});
    case K::textWidth: return with("textWidth", {id, index});
    case K::itemFramePad: return with("itemFramePad", {id, name});
    case K::groupResize: return with("groupResize", {id, num(t.fx), num(t.fy)});
    case K::itemFramePadCorner: return with("itemFramePadCorner", {id, name, box(t.box)});
    case K::plotLabel: return with("plotLabel", {id, name});
    case K::groupFrame: return with("groupFrame", {id});
    case K::blockArrowAdjust: return with("blockArrowAdjust", {id, name});
    }
    return "none";
}

std::string LayoutEditOverlay::gestureDescription() const {
    std::string marquee = "nil";
    if (marqueeRect)
        marquee = "(" + whole(marqueeRect->x()) + "," + whole(marqueeRect->y()) + " " + whole(marqueeRect->width()) + "x" +
                  whole(marqueeRect->height()) + ")";
    return "target=" + targetDescription(target) + " marquee=" + marquee + " startPt=(" + whole(startPt.x()) + "," +
           whole(startPt.y()) + ")";
}

}  // namespace sorvane
