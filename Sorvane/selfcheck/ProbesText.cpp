// The editor interaction group (its text caret members here, the others called at their places) and
// the paste caret probe: text boxes edited through the keys, the text input and the paste command a
// user reaches, with what the editor reports of its caret printed and judged.
#include "selfcheck/Probes.h"
#include "selfcheck/ProbesTextDiagnostics.h"
#include "selfcheck/SelfCheck.h"

#include "foundation/NumberText.h"
#include "layout_document/LayoutDoc.h"
#include "layout_editing/LayoutHandleGeom.h"
#include "text_editing/AnnotTextEditor.h"
#include "layout_editor/LayoutEditOverlay.h"
#include "layout_editor/LayoutView.h"
#include "export_ui/SelectionExport.h"
#include "controls/ZoomableLayoutScrollView.h"
#include "render_records/LayoutRender.h"
#include "text/TextLayout.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <map>

namespace sorvane::selfcheck {

namespace {

using kestrilo::Annotation;
using kestrilo::LayoutDoc;

std::string fixed(double value, int decimals) { return kestrilo::NumberText::fixed(value, decimals); }

// Text starts present but empty, so the probe's own input is all the box holds. Colour, size and
// rotation are fixed; callers vary place, width and alignment alone.
Annotation textFixture(double x, double y, double w, bool autoWidth, const std::string& align) {
    Annotation a;
    a.type = "text";
    a.text = std::string();
    a.autoWidth = autoWidth;
    a.x = x;
    a.y = y;
    a.w = w;
    a.color = "#000000";
    a.size = 12;
    a.textAlign = align;
    a.rotation = 0;
    return a;
}

// Adds the box selected and opens the editor on it, as a new text's first click does; the id, and
// whether an editor is open on it now.
std::pair<std::string, bool> startBox(LayoutView& view, LayoutDoc& doc, Annotation fixture) {
    const std::string id = doc.addAnnot(std::move(fixture), true);
    view.beginTextEditingAt(id, std::nullopt, false);
    // Whether the editor opened is read from the view's pointer, since the call above reports
    // nothing that is checked here.
    return {id, view.annotTextEditor != nullptr};
}

// With no editor open this yields "-", so callers can print the result without testing for an
// editor first.
std::string diagnostics(const LayoutView& view) {
    return view.annotTextEditor ? view.annotTextEditor->caretDiagnostics() : "-";
}

std::string selectionDescription(const LayoutView& view) {
    return view.annotTextEditor ? view.annotTextEditor->selectionDescription() : "editor=nil";
}

// Does nothing when no editor is open, so a probe can end with it even if the editor has closed in
// the meantime.
void finishEditor(LayoutView& view) {
    if (view.annotTextEditor) view.annotTextEditor->finish();
}

// A key as the window hands it to its focus widget. Arrow keys carry no text here (the other
// platform's function-key characters have no meaning to the widgets).
void pressKey(LayoutView& view, uint16_t keyCode, Qt::KeyboardModifiers flags) {
    view.sendKeyEventForSelfCheck(keyCode, "", flags);
}

// These are macOS virtual key codes, not Qt::Key values; sendKeyEventForSelfCheck takes them in
// that numbering.
constexpr uint16_t kKeyLeft = 123, kKeyUp = 126, kKeyReturn = 36;

// Returns a copy of the first match, so the result stays usable after the document changes. An
// annotation without an id never equals the one sought.
std::optional<Annotation> annotationWithId(const kestrilo::CowList<Annotation>& annots, const std::string& id) {
    for (const Annotation& a : annots)
        if (a.id == id) return a;
    return std::nullopt;
}

// Dividing by the magnification keeps the distance at 32 on screen: 16 document units at zoom 2,
// 64 at zoom 0.5. The floor of 0.01 prevents a division by zero and caps the result at 3200.
double handleExtraDistance(const LayoutView& view) {
    const double m = view.scroll ? view.scroll->magnification() : 1.0;
    return 32 / std::max(m, 0.01);
}

// --- shiftarrow -----------------------------------------------------------------------------------------

void shiftArrow(LayoutView& view, LayoutDoc& doc) {
    if (!startBox(view, doc, textFixture(300, 300, 2, true, "left")).second) {
        line("shiftarrow FAILED (editor not started)");
        return;
    }
    // Eleven characters leave the caret at index 11, so five steps to the left should read 10, 9,
    // 8, 7, 6.
    view.insertTextForSelfCheck("Hello World");
    line("shiftarrow 入力直後 " + selectionDescription(view));
    std::vector<int64_t> carets;
    for (int i = 1; i <= 5; ++i) {
        if (view.window()) pressKey(view, kKeyLeft, Qt::ShiftModifier);
        // The pause gives the key time to take effect before the selection is read.
        spin(0.05);
        const std::string description = selectionDescription(view);
        line("shiftarrow Shift+←×" + integer(i) + " " + description);
        // A description without a readable caret index adds nothing, so the list may end up
        // shorter than the five presses.
        if (const std::optional<int64_t> caret = caretIndexFromSelection(description)) carets.push_back(*caret);
    }
    line("shiftarrow caret推移 " + integerList(carets) + " (expect [10,9,8,7,6]) → " +
         (shiftArrowPasses(carets) ? "PASS" : "FAIL"));
    finishEditor(view);
}

// --- rot ------------------------------------------------------------------------------------------------

void rotationHandle(LayoutView& view, LayoutDoc& doc) {
    // The subject is the last annotation of the active layout, which is why caretPass calls this
    // right after finishing its own box. An empty layout or an annotation without an id ends the
    // check with no output.
    const kestrilo::Layout active = doc.active();
    if (active.annotsv().empty() || !active.annotsv().back().id) return;
    const std::string id = *active.annotsv().back().id;
    for (const double g : {0.0, 5.0, 10.0, 45.0}) {
        doc.setRotation(id, g);
        // The box is read again after each rotation, because rotateGeom works on the copy it is
        // given and an earlier copy would still carry the previous angle.
        const std::optional<Annotation> box = doc.annotationForId(id);
        if (!box) continue;
        const std::optional<kestrilo::LayoutHandleGeom::RotateKnob> knob =
            kestrilo::LayoutHandleGeom::rotateGeom(*box, handleExtraDistance(view));
        if (!knob) continue;
        // The distance does not depend on direction, so a knob that turns rigidly with its box
        // prints the same value for all four angles. These lines are for reading; no verdict is
        // computed.
        const double distance = std::hypot(knob->handle.x - knob->center.x, knob->handle.y - knob->center.y);
        line("rot角度" + fixed(g, 0) + "度 中心=(" + fixed(knob->center.x, 1) + "," + fixed(knob->center.y, 1) +
             ") 距離=" + fixed(distance, 1));
    }
    // The gaps measured below run along the x and y axes, so they describe the box's right edge
    // and middle only while it is unrotated.
    doc.setRotation(id, 0);
    // The box arrives from caretPass with two lines and gains one after each of the first two
    // measurements, so k = 0, 1, 2 is labelled 2, 3 and 4 lines.
    for (int k = 0; k <= 2; ++k) {
        const std::optional<Annotation> box = annotationWithId(doc.active().annotsv(), id);
        if (box && doc.annotationForId(id)) {
            if (const std::optional<kestrilo::LayoutHandleGeom::RotateKnob> knob =
                    kestrilo::LayoutHandleGeom::rotateGeom(*box, handleExtraDistance(view)))
                if (const std::optional<kestrilo::TextLayout::Result> laid =
                        kestrilo::TextLayout::layout(kestrilo::LayoutRender::textModel(*box))) {
                    // The knob's center is used as the corner from which the box extends. With
                    // center (100, 100), w = 40 and bh = 30, the right edge is 140 and the middle
                    // 115, so a handle at (172, 115) prints a gap of 32.00 and an offset of
                    // 0.0000.
                    const double w = laid->w, bh = laid->bh;
                    line("rot[" + integer(k + 2) + "行] 箱=" + fixed(w, 1) + "x" + fixed(bh, 1) + " 右端からの隙間=" +
                         fixed(knob->handle.x - (knob->center.x + w), 2) + " 上下中央からのズレ=" +
                         fixed(knob->handle.y - (knob->center.y + bh * 0.5), 4) + " (期待: 隙間一定・ズレ0)");
                }
        }
        // Leaves before another line is added, since nothing would measure it.
        if (k == 2) break;
        // One more line through the editor's own text input.
        view.beginTextEditingAt(id, std::nullopt, false);
        if (AnnotTextEditor* editor = view.annotTextEditor) {
            // The text goes straight into the editor, so the run sync and the change callback are
            // invoked by hand before finish. The callback is tested first because calling an empty
            // std::function throws.
            editor->insertText(QStringLiteral("\n"));
            editor->syncRunsAndMetrics();
            if (editor->onTextChange) editor->onTextChange();
            editor->finish();
        }
    }
}

// --- caret ----------------------------------------------------------------------------------------------

void caretPass(LayoutView& view, LayoutDoc& doc, const std::string& align) {
    const std::string tag = "caret[" + align + "] ";
    if (!startBox(view, doc, textFixture(100, 100, 2, true, align)).second) {
        line("caret[" + align + "] FAILED (editor not started)");
        return;
    }
    view.insertTextForSelfCheck("a");
    // The three diagnostics are captured at their moments (after "a", after Return, after "b") but
    // printed together at the end, where they are easy to compare.
    const std::string d1 = diagnostics(view);
    // An empty result means no image was made; the file and its line are then left out and the
    // probe goes on.
    if (const std::vector<uint8_t> pdf = view.overlayPDFForSelfCheck(40); !pdf.empty()) {
        const std::string name = "caret_before_" + align + ".pdf";
        writeTempFile(name, pdf);
        line(tag + "改行前の画像 " + integer(int64_t(pdf.size())) + "bytes " + tempPath(name).string());
    }
    line(tag + "1行目 Metal注釈 " + view.caretAnnotDescription());

    // Return is sent directly rather than through pressKey, because it must carry its "\r" text
    // and pressKey sends an empty string.
    view.sendKeyEventForSelfCheck(kKeyReturn, "\r", Qt::NoModifier);
    spin(0.15);
    const std::string d2 = diagnostics(view);
    std::string blinks;
    // Eight samples 0.2 s apart cover about 1.6 s. A mix such as 11100111 shows a blinking caret,
    // while 11111111 or 00000000 shows one that did not change at any sample.
    for (int i = 0; i < 8; ++i) {
        spin(0.2);
        blinks += view.caretStateDescription().find("caretOn=true") != std::string::npos ? '1' : '0';
    }
    line(tag + "改行後の点滅 " + blinks + " " + view.caretStateDescription());
    line(tag + "改行後 Metal注釈 " + view.caretAnnotDescription());
    line(tag + "改行後の描画回数 " + (view.editOverlay ? view.editOverlay->drawStateDescription() : std::string()));
    line(tag + "座標系 " + view.overlayFrameDescription());
    // The picture is taken while the editor is still open, before "b" is typed, so it belongs to
    // the state just after the line break.
    if (const std::optional<std::vector<uint8_t>> png = SelectionExport::buildSelectionPNG(view, 96)) {
        const std::string name = "caret_metal_" + align + ".png";
        writeTempFile(name, *png);
        line(tag + "Metal画像 " + integer(int64_t(png->size())) + "bytes " + tempPath(name).string());
    }
    if (const std::vector<uint8_t> pdf = view.overlayPDFForSelfCheck(40); !pdf.empty()) {
        const std::string name = "caret_after_" + align + ".pdf";
        writeTempFile(name, pdf);
        line(tag + "改行後の画像 " + integer(int64_t(pdf.size())) + "bytes " + tempPath(name).string());
    }
    view.insertTextForSelfCheck("b");
    const std::string d3 = diagnostics(view);
    line(tag + "1行目 " + d1);
    line(tag + "改行直後 " + d2);
    line(tag + "2行目 " + d3);
    finishEditor(view);
    // Runs for one alignment, so the rotation lines appear once per group. It follows finishEditor
    // because it reads the box from the document and opens editors of its own.
    if (align == "left") rotationHandle(view, doc);
}

// --- wraplinecaret --------------------------------------------------------------------------------------

void wrapLineCaret(LayoutView& view, LayoutDoc& doc) {
    // A fixed width of 40 with autoWidth off makes the text wrap; an auto-width box, as in the
    // other probes here, would not serve this check.
    if (!startBox(view, doc, textFixture(500, 100, 40, false, "left")).second) {
        line("wraplinecaret FAILED (editor not started)");
        return;
    }
    view.insertTextForSelfCheck("aaaa bbbb cccc dddd eeee ffff gggg");
    const std::string end = diagnostics(view);
    line("wraplinecaret 末尾(折返し後) " + end);
    // With one word per line the text fills seven lines, so six presses would reach the top. The
    // surplus presses leave room for a few more lines.
    for (int i = 0; i < 10; ++i)
        if (view.window()) pressKey(view, kKeyUp, Qt::NoModifier);
    spin(0.05);
    const std::string top = diagnostics(view);
    line("wraplinecaret 1行目(上矢印×10後) " + top);
    // The y values grow downward, so the caret at the end of the text must have the larger one:
    // 130 against 100 meets the printed condition. A caret reported on the first line both times
    // would give equal values and fail.
    const std::optional<double> yEnd = caretYFromDiagnostics(end), yTop = caretYFromDiagnostics(top);
    line("wraplinecaret yEnd=" + (yEnd ? num(*yEnd) : "-") + " yTop=" + (yTop ? num(*yTop) : "-") +
         " (expect yEnd > yTop+5) → " + (wrapLinePasses(yEnd, yTop) ? "PASS" : "FAIL"));
    finishEditor(view);
}

// The view the group found, or a fresh search when another member closed its window.
LayoutView* current(QPointer<LayoutView>& view) {
    // QPointer turns null when the widget is destroyed, which triggers the new search. The
    // parameter is a reference so later calls reuse the view found; the result can still be null,
    // and callers test it.
    if (!view) view = shownThenFoundLayoutView();
    return view;
}

// --- The clipboard --------------------------------------------------------------------------------------

// The clipboard holds one item here: its types with their data.
using ClipboardItem = std::map<QString, QByteArray>;

ClipboardItem pasteboardItemSnapshot(const QMimeData& data) {
    ClipboardItem item;
    for (const QString& format : data.formats()) {
        const QByteArray bytes = data.data(format);
        // Formats whose data comes back null are dropped, while empty but non-null data is kept.
        if (!bytes.isNull()) item[format] = bytes;
    }
    return item;
}

// Yields no item for an empty clipboard and one otherwise. The bytes are copied out because the
// QMimeData belongs to the clipboard and may become invalid once its contents change.
std::vector<ClipboardItem> snapshotPasteboard() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || data->formats().isEmpty()) return {};
    return {pasteboardItemSnapshot(*data)};
}

void restorePasteboard(const std::vector<ClipboardItem>& snapshot) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Clearing comes before the empty check, so a clipboard that was empty at the start ends empty
    // instead of keeping the last test text.
    clipboard->clear();
    if (snapshot.empty()) return;
    auto* data = new QMimeData;
    for (const ClipboardItem& item : snapshot)
        for (const auto& [format, bytes] : item) data->setData(format, bytes);
    // The clipboard takes ownership of the data, so it must not be deleted here.
    clipboard->setMimeData(data);
}

// Every exit of probePasteCaret after the snapshot goes through this function, including the
// failures. A new early return there must do the same, or the user's clipboard is lost.
void restorePasteboardAndReport(const std::vector<ClipboardItem>& snapshot) {
    restorePasteboard(snapshot);
    line("pastecaret クリップボードを元の" + integer(int64_t(snapshot.size())) + "アイテムへ復元した");
}

// The pasted rich text: "Ligand: " in red, the rest in black, both in the bold system font of 32 pt,
// written as the platform's rich-text writer writes it.
QString richTextHTML(const QString& rest) {
    QTextDocument document;
    QTextCursor cursor(&document);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setBold(true);
    font.setPointSizeF(32);
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(QColor(255, 0, 0));
    cursor.insertText(QStringLiteral("Ligand: "), format);
    // Only the colour changes between the two insertions, so both runs share font and size. The
    // separator under test is part of rest and therefore lies in the black run.
    format.setForeground(QColor(0, 0, 0));
    cursor.insertText(rest, format);
    return document.toHtml();
}

// The label goes into the output; the separator is UTF-8 and is converted with fromUtf8 when the
// clipboard text is built.
struct PasteCase {
    const char* label;
    const char* separator;
};

// Terminators at the end of the pasted text, then separators in its middle.
constexpr PasteCase kTrailing[] = {
    {"終端なし", ""},
    {"末尾LF(\\n)", "\n"},
    {"末尾CR(\\r)", "\r"},
    {"末尾CRLF(\\r\\n)", "\r\n"},
    {"末尾VT(U+000B・PowerPoint行区切り)", "\x0B"},
    {"末尾FF(U+000C)", "\x0C"},
    {"末尾NEL(U+0085)", "\u0085"},
    {"末尾LS(U+2028)", "\u2028"},
    {"末尾PS(U+2029)", "\u2029"},
};
// Each entry stands between two pieces of text and is expected to split them into exactly two
// lines, so there is no entry with an empty separator.
constexpr PasteCase kMiddle[] = {
    {"LF", "\n"},          {"CR", "\r"},           {"VT_U000B", "\x0B"},  {"FF_U000C", "\x0C"},
    {"NEL_U0085", "\u0085"}, {"LS_U2028", "\u2028"}, {"PS_U2029", "\u2029"},
};

bool putCase(const QString& rest) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The old contents are gone from here on, even when false is returned, so the caller has to
    // restore the snapshot on failure too.
    clipboard->clear();
    const QString html = richTextHTML(rest);
    if (html.isEmpty()) return false;
    auto* data = new QMimeData;
    // The same content is offered as HTML and as plain text, as a rich-text source would offer it,
    // and the paste command chooses between them.
    data->setHtml(html);
    data->setText(QStringLiteral("Ligand: ") + rest);
    clipboard->setMimeData(data);
    return true;
}

// The id outlives the editor: it lets the caller find the committed box in the document after
// editing has ended.
struct Pasted {
    std::string id;
    std::string diagnostics;
    double height = -1;
};

// A new box at (x, y), the clipboard pasted into it by the editor's paste command.
std::optional<Pasted> pasteIntoNewBox(LayoutView& view, LayoutDoc& doc, double x, double y) {
    const auto [id, started] = startBox(view, doc, textFixture(x, y, 2, true, "left"));
    if (!started) return std::nullopt;
    AnnotTextEditor* editor = view.annotTextEditor;
    editor->pasteClipboard();
    editor->syncRunsAndMetrics();
    if (editor->onTextChange) editor->onTextChange();
    spin(0.3);
    // Diagnostics are read after the sync, the callback and the pause, while the editor is still
    // open. It stays open on return, so the caller must finish it before starting the next box.
    Pasted out{id, diagnostics(view), -1};
    out.height = caretHeightFromDiagnostics(out.diagnostics);
    return out;
}

}  // namespace

void probeTextCaret() {
    // Held as a QPointer because the other probes run between the caret checks and may close the
    // window; each caret check therefore fetches its view through current.
    QPointer<LayoutView> view = shownThenFoundLayoutView();
    if (!view) {
        line("caret SKIPPED (no layout view)");
        return;
    }
    LayoutDoc& doc = layoutDoc();
    probeZoomClamp();
    probeAnnotMSAA();
    if (LayoutView* v = current(view)) shiftArrow(*v, doc);
    probeMarquee();
    for (const char* align : {"left", "center", "right"})
        if (LayoutView* v = current(view)) caretPass(*v, doc, align);
    if (LayoutView* v = current(view)) wrapLineCaret(*v, doc);
    probeColorPickerGradient();
    probeStatsCompLayout();
}

void probePasteCaret() {
    LayoutView* view = shownThenFoundLayoutView();
    if (!view) {
        line("pastecaret SKIPPED (no layout view)");
        return;
    }
    // Taken before the first putCase, which clears the clipboard. The skip above needs no restore
    // because nothing has been touched by then.
    const std::vector<ClipboardItem> snapshot = snapshotPasteboard();
    LayoutDoc& doc = layoutDoc();
    bool allPass = true;

    for (size_t i = 0; i < std::size(kTrailing); ++i) {
        const PasteCase& c = kTrailing[i];
        if (!putCase(QStringLiteral("Immunoglobulin M (IgM)") + QString::fromUtf8(c.separator))) {
            line("pastecaret FAILED (rtf生成失敗)");
            return restorePasteboardAndReport(snapshot);
        }
        // Each case gets its own place, 120 apart: y runs from 900 for the first to 1860 for the
        // ninth.
        const std::optional<Pasted> pasted = pasteIntoNewBox(*view, doc, 900, 900 + 120.0 * double(i));
        if (!pasted) {
            line("pastecaret FAILED (editor not started)");
            return restorePasteboardAndReport(snapshot);
        }
        // A terminator at the end of the paste must not change the caret's height, so all nine
        // cases are held to the same value of about 48.
        const bool pass = pastedCaretHeightPasses(pasted->height);
        // A failed height check is remembered but does not stop the loop, so the output shows
        // every separator that fails. Failing to build the clipboard data or open the editor does
        // end the probe.
        allPass = allPass && pass;
        line(std::string("pastecaret [") + c.label + "] caret高さ=" + num(pasted->height) + " (expect≈48.0) → " +
             (pass ? "PASS" : "FAIL"));
        line(std::string("pastecaret [") + c.label + "] " + pasted->diagnostics);
        finishEditor(*view);
    }

    for (size_t i = 0; i < std::size(kMiddle); ++i) {
        const PasteCase& c = kMiddle[i];
        if (!putCase(QStringLiteral("1行目") + QString::fromUtf8(c.separator) + QStringLiteral("2行目です"))) {
            line("pastecaret FAILED (rtf生成失敗)");
            return restorePasteboardAndReport(snapshot);
        }
        const std::optional<Pasted> pasted = pasteIntoNewBox(*view, doc, 1400, 900 + 160.0 * double(i));
        if (!pasted) {
            line("pastecaret FAILED (editor not started)");
            return restorePasteboardAndReport(snapshot);
        }
        // The count comes from the diagnostics captured during editing; the committed count below
        // needs the editor finished first, so that the document holds the final text.
        const int64_t editingLines = lineCountFromDiagnostics(pasted->diagnostics);
        finishEditor(*view);
        std::string committedText;
        // Stays at -1 if the box is no longer found or its text cannot be laid out, and the
        // comparison with 2 then fails the case.
        int64_t committedLines = -1;
        if (const std::optional<Annotation> box = annotationWithId(doc.active().annotsv(), pasted->id)) {
            committedText = box->text.value_or("");
            if (const std::optional<kestrilo::TextLayout::Result> laid =
                    kestrilo::TextLayout::layout(kestrilo::LayoutRender::textModel(*box)))
                committedLines = int64_t(laid->lineTops.size());
        }
        // All three must hold: a caret one line tall, two lines while editing, and two lines when
        // the committed text is laid out again. A separator that the editor shows as a break but
        // the layout does not would give 2 and 1, and fail.
        const bool pass = pastedCaretHeightPasses(pasted->height) && editingLines == 2 && committedLines == 2;
        allPass = allPass && pass;
        line(std::string("pastecaret [文中") + c.label + "] caret高さ=" + num(pasted->height) +
             "(expect≈48.0・1行ぶん) 編集中の行数=" + integer(editingLines) + "(expect 2) 確定後の行数=" +
             integer(committedLines) + "(expect 2) 確定後text=" + debugQuoted(committedText) + " → " +
             (pass ? "PASS" : "FAIL"));
    }

    line(allPass ? "pastecaret OK" : "pastecaret FAIL");
    restorePasteboardAndReport(snapshot);
}

}  // namespace sorvane::selfcheck
