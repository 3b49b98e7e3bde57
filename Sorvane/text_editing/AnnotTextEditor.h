#pragma once
// The in-place rich-text editor of a text box or of the text inside a shape. It is an input widget
// of our own, never painted and never under the mouse, over a buffer of styled UTF-16 units whose
// lines are the system's own text layout's: the host draws the text from the runs reported here and
// the caret and selection from the rectangles reported here, so what is drawn and what is edited
// cannot disagree. Rectangles and points are in editor coordinates: page units from the editor
// frame's top left, before the box's rotation. Indices count UTF-16 units. Main thread only.
#include "text/TextLayout.h"
#include "workspace_model/Annotation.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QMenu;

namespace sorvane {

class AnnotTextEditor final : public QWidget {
    Q_OBJECT
public:
    using FlatRun = kestrilo::TextLayout::FlatRun;
    using RunStyle = kestrilo::TextLayout::RunStyle;

    explicit AnnotTextEditor(QWidget* parent = nullptr);
    ~AnnotTextEditor() override;

    // The host's end of an edit: called once, with the final runs, by finish(). The host installs it
    // holding itself weakly; without it the runs are dropped.
    std::function<void(const std::string& annotId, const std::vector<FlatRun>& runs)> endTextEditing;
    std::string annotId;
    std::function<void()> onSelectionChange;
    std::optional<int64_t> selAnchorLoc;
    std::function<void()> onTextChange;
    // The host's line-spacing command for the lines of the selection; its menu row shows only when set.
    std::function<void()> onLineSpacing;
    bool autoWidth = true;
    bool shapeMode = false;
    std::optional<kestrilo::Annotation> baseAnnot;
    double layoutAscent = 0;
    double layoutGlyphH = 0;
    std::vector<double> layoutLineAdvances;
    std::vector<int64_t> layoutLineCharCounts;
    std::vector<int64_t> layoutParaOf;
    double zoom = 1.0;
    bool mono = false;
    bool finished = false;
    std::string editAlign = "left";
    // The editor frame on the page (page units, before the rotation about its origin).
    QRectF frame;
    // Editor coordinates to this widget's coordinates (rotation, page position and zoom), so the
    // input method's candidate window sits at the drawn caret. Identity when unset.
    std::function<QPointF(QPointF)> editorToWidget;
    // Layouts made by syncRunsAndMetrics: one per change of text, composition or style.
    int64_t relayouts = 0;

    // --- Opening ----------------------------------------------------------------------------------
    // The text inside a shape.
    void load(QRectF frameRect, const std::string& id, const std::string& align, bool monoText,
              const std::vector<FlatRun>& runs, const RunStyle& base, const kestrilo::Annotation& annotation);
    // A text annotation (the host's opening): its own auto width and the base underline in the
    // typing style.
    void openText(QRectF frameRect, const std::string& id, const std::string& align, bool monoText, bool autoWidthText,
                  const std::vector<FlatRun>& runs, const RunStyle& base, const kestrilo::Annotation& annotation);
    // Replaces the whole text by the runs (the attributed text of the runs).
    void setRuns(const std::vector<FlatRun>& runs);

    // What a run style is drawn with while editing: the font (pixels), the baseline offset of a
    // script, the colour, and the stored values kept beside them.
    struct StyleAttributes {
        QFont font;
        double fontPx = 0;
        std::optional<double> baselineOffset;
        QColor color;
        std::string faColor;
        double faSizePt = 0;
        std::optional<std::string> faScript;
        std::optional<std::string> underline;
        Qt::Alignment alignment = Qt::AlignLeft;
    };
    StyleAttributes styleAttributes(const RunStyle& style, const std::string& align) const;

    // The committed text as runs, in text order (adjacent equal styles merged).
    std::vector<FlatRun> collectRuns() const;
    // The same with the input method's composition shown in place, underlined.
    std::vector<FlatRun> displayRuns() const;
    void updateSelectionAttributes(bool applyToAll, const std::function<void(RunStyle&)>& mutate);

    // --- Commands (the toolbar's buttons and the host call these) -----------------------------------
    void fmtBold();
    void fmtItalic();
    void fmtSup();
    void fmtSub();
    void toggleBold() { fmtBold(); }
    void toggleItalic() { fmtItalic(); }
    void toggleSuperscript() { fmtSup(); }
    void toggleSubscript() { fmtSub(); }
    void setAlignment(const std::string& align);
    void setUnderline(const std::optional<std::string>& key);
    void setColor(const std::string& color);
    void setSizePt(double pt);
    struct TextStyle {
        bool bold = false, italic = false, superscript = false, subscript = false;
        std::optional<double> sizePt;
        bool operator==(const TextStyle&) const = default;
    };
    TextStyle selectionTextStyle() const;
    // The colour of the selection's first unit, or of what is typed next without a selection.
    std::string selectionColor() const;
    // Whether every selected run (or the typing style) has the property.
    bool selectionHasStyle(const std::function<bool(const RunStyle&)>& has) const;
    void finish();
    // The composition's change handler: lays the text out and tells the host.
    void notifyTextChanged();

    // --- Text, selection and clipboard -------------------------------------------------------------
    const QString& text() const { return text_; }
    const QString& preeditText() const { return preedit_; }
    int64_t selectionLocation() const { return selLoc_; }
    int64_t selectionLength() const { return selLen_; }
    RunStyle typingStyle;
    void insertText(const QString& inserted);
    void copySelection() const;
    void cutSelection();
    void pasteClipboard();
    // The edit commands the window's menu hands on while the text is edited.
    void selectAll();
    void undoEdit() { undoOrRedo(false); }
    void redoEdit() { undoOrRedo(true); }
    // Inserts html (through the markup reader) or else plain text at the selection.
    void pasteContent(const QString& html, const QString& plain);

    // --- Line metrics, caret and selection geometry -------------------------------------------------
    void syncRunsAndMetrics();
    // Each line's advance from the layout's line tops and the box height h1; the last line takes
    // what is left of h1 (at least 2), which is also the glyph height.
    struct LineAdvances {
        std::vector<double> advances;
        double glyphH = 0;
        bool operator==(const LineAdvances&) const = default;
    };
    static LineAdvances lineAdvances(const std::vector<double>& lineTops, double h1);
    std::optional<QRectF> caretRect() const;
    std::vector<QRectF> selectionRects() const;
    void setSelection(int64_t from, int64_t to);
    void selectWordAtPoint(double x, double y);
    void placeCaretAtPoint(QPointF local);
    int64_t characterIndexForInsertion(QPointF local) const;
    std::pair<int64_t, int64_t> caretLineInfo() const;
    // The caret's index: the moving end of the selection.
    int64_t caretIndex() const;
    std::string caretDiagnostics() const;
    std::string selectionDescription() const;

    // --- Underline menu -----------------------------------------------------------------------------
    std::optional<std::string> selectionUnderline() const;
    void buildUnderlineMenu(QMenu& menu);
    void ctxUnderlinePick(const QString& key);
    // The editor's context menu: cut, copy, paste, the text styles and the underline submenu.
    void buildContextMenu(QMenu& menu);
    void showContextMenu(QPoint globalPos);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override {}

private:
    struct Snapshot {
        QString text;
        std::vector<RunStyle> styles;
        int64_t loc = 0, len = 0;
    };
    std::optional<RunStyle> styleAt(int64_t index) const;
    std::vector<FlatRun> runsOf(const QString& text, const std::vector<RunStyle>& styles) const;
    void setSelectionRange(int64_t loc, int64_t len, bool fromUser);
    void replaceRange(int64_t loc, int64_t len, const QString& with, const std::vector<RunStyle>& styles);
    void textChanged();
    void selectionChanged();
    void pushUndoSnapshot();
    void undoOrRedo(bool redo);
    void moveCaret(int64_t to, bool extend);
    int64_t anchorEnd() const;
    void deleteBackward(bool word);
    void deleteForward(bool word);
    int64_t lineStartIndex(int64_t index) const;
    int64_t lineEndIndex(int64_t index) const;
    int64_t verticalMove(int64_t from, int delta) const;
    void checkFocusAfterLeaving();

    // Geometry of the last layout: the display text's grapheme starts and each line's runs.
    int64_t graphemeOf(int64_t index) const;
    int64_t indexOfGrapheme(int64_t grapheme) const;
    int64_t lineStartGrapheme(size_t line) const;
    size_t lineOfIndex(int64_t index) const;
    double lineTop(size_t line) const;
    std::optional<double> xAtLineOffset(size_t line, int64_t graphemes) const;
    double lineStartX(size_t line) const;
    int64_t displayCaretIndex() const;

    QString text_;
    std::vector<RunStyle> styles_;  // one per UTF-16 unit of text_
    int64_t selLoc_ = 0, selLen_ = 0;
    QString preedit_;
    int64_t preeditCursor_ = 0;
    std::vector<Snapshot> undo_, redo_;
    bool typingCoalesces_ = false;

    QString laidText_;                      // the display text the metrics belong to
    std::vector<int64_t> graphemeStarts_;   // UTF-16 start of each grapheme of laidText_, then its length
    std::optional<kestrilo::TextLayout::Result> laid_;
    kestrilo::TextLayout::Model laidModel_;
    std::vector<std::pair<size_t, size_t>> lineRuns_;  // each line's [first, end) of laid_->runsLocal
};

}  // namespace sorvane
