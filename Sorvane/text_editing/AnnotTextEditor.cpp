/*
 * Edits the rich text of an annotation or shape in memory and keeps a fresh layout of it for
 * caret, selection and hit testing. The text is held as UTF-16 next to one style per code unit,
 * while the layout counts in graphemes, so the geometry methods convert between the two. Keys,
 * input method events, menu commands and paste change the text through replaceRange or the styles
 * in place, then lay it out again with syncRunsAndMetrics and call the host's callbacks. An undo
 * snapshot must be taken before a change, and the layout rebuilt before a position is measured. An
 * open composition is kept apart from the stored text and merged in for layout. An edit starts
 * with load or openText and ends once through finish, which hands the runs to the host.
 */
#include "text_editing/AnnotTextEditor.h"

#include "annotations/AnnotTextEdit.h"
#include "foundation/NumberText.h"
#include "foundation/Unicode.h"
#include "controls/WidgetText.h"
#include "render_records/LayoutRender.h"
#include "render_records/ShapeText.h"
#include "text/AnnotFontResolver.h"
#include "text/RichTextCodec.h"
#include "text/UnderlineStyle.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sorvane {

namespace {

using kestrilo::TextLayout::FlatRun;
using kestrilo::TextLayout::RunStyle;

// Bounds the undo stack, whose entries are full copies of text and styles. Undo and redo move
// entries between the two stacks, and a new change empties the redo stack, so the limit holds for
// both together.
constexpr size_t kUndoLimit = 200;

// Drops the text of a run and keeps its style; the result is what styles_ stores for each code
// unit of that run.
RunStyle styleOf(const FlatRun& run) {
    return RunStyle{run.color, run.bold, run.italic, run.underline, run.sizePt, run.script};
}

std::string fmt1(double v) { return kestrilo::NumberText::fixed(v, 1); }

// The text part of markup that another program put on the clipboard: the fragment its writer marked
// as copied, else the document's body, without comments, style sheets and scripts. Whole documents
// (a head with a style sheet, as Qt and office programs write them) would otherwise paste their
// style rules as text.
QString pastedMarkup(const QString& html) {
    // Narrowing to the copied part comes first, so that the tag pass below does not see what
    // surrounds it. A start marker without a later end marker counts as no marker, and the body
    // element is tried instead.
    QString body = html;
    const QString fragmentStart = QStringLiteral("<!--StartFragment-->"), fragmentEnd = QStringLiteral("<!--EndFragment-->");
    const qsizetype start = body.indexOf(fragmentStart, 0, Qt::CaseInsensitive);
    const qsizetype end = start < 0 ? -1 : body.indexOf(fragmentEnd, start, Qt::CaseInsensitive);
    if (start >= 0 && end > start) {
        body = body.mid(start + fragmentStart.size(), end - start - fragmentStart.size());
    } else if (const qsizetype open = body.indexOf(QStringLiteral("<body"), 0, Qt::CaseInsensitive);
               open >= 0 && (open + 5 >= body.size() || !body[open + 5].isLetterOrNumber())) {
        // The content runs from after the '>' of the opening tag to the closing tag. For
        // "<body>ab</body>" the '>' is at 5 and the closing tag at 8, so mid(6, 2) gives "ab".
        // Without a closing tag the length -1 takes the rest, and an opening tag that never ends
        // leaves nothing.
        const qsizetype contentStart = body.indexOf('>', open);
        const qsizetype close = body.indexOf(QStringLiteral("</body"), open, Qt::CaseInsensitive);
        body = contentStart < 0 ? QString() : body.mid(contentStart + 1, close < 0 ? -1 : close - contentStart - 1);
    }
    // One pass: what is no text is skipped to its end (an unclosed one to the end of the markup).
    QString out;
    out.reserve(body.size());
    // Tests for an opening tag of exactly this name at the '<'. The character after the name must
    // not continue it, so "<header" is not taken for "head" nor "<pre" for "p"; a name that ends
    // the markup still counts.
    const auto opensElement = [&](qsizetype at, QLatin1StringView name) {
        const qsizetype after = at + 1 + name.size();
        return body.mid(at + 1, name.size()).compare(name, Qt::CaseInsensitive) == 0 &&
               (after >= body.size() || !(body[after].isLetterOrNumber() || body[after] == '-'));
    };
    static constexpr QLatin1StringView kSkipped[] = {QLatin1StringView("style"), QLatin1StringView("script"),
                                                     QLatin1StringView("head"), QLatin1StringView("title")};
    // Line breaks between tags only lay the source out. An empty last paragraph, written
    // "<p><br></p>", is the one empty line its block starts: its break starts no other. (A break
    // after text is a line of its own, as is one at the end of markup without blocks.)
    bool blockEmpty = false;
    // Adds text found between tags. White space that holds a line break is dropped, but plain
    // spaces are kept, since they may separate two words in neighbouring tags. Kept text of any
    // kind means the open block is no longer empty.
    const auto keepText = [&](QStringView text) {
        if (text.trimmed().isEmpty() && (text.contains('\n') || text.contains('\r'))) return;
        out += text;
        if (!text.isEmpty()) blockEmpty = false;
    };
    // Tells whether nothing but white space and closing tags follows the tag at `at`, with at
    // least one of them closing a p, div or li. In "<p><br></p>", asked at the br, the scan meets
    // "</p>" and then the end, so the answer is true; any text or opening tag on the way makes it
    // false.
    const auto endsLastBlock = [&](qsizetype at) {
        qsizetype next = body.indexOf('>', at);
        bool block = false;
        while (next >= 0 && ++next < body.size()) {
            const QStringView rest = QStringView(body).mid(next);
            if (body[next].isSpace()) continue;
            if (!rest.startsWith(QLatin1StringView("</"))) return false;
            for (const QLatin1StringView name : {QLatin1StringView("</p"), QLatin1StringView("</div"), QLatin1StringView("</li")})
                if (rest.startsWith(name, Qt::CaseInsensitive) && rest.size() > name.size() &&
                    (rest[name.size()] == '>' || rest[name.size()].isSpace()))
                    block = true;
            // Leaves `next` on the '>' and the loop condition steps past it. A closing tag without
            // '>' gives -1, which ends the loop.
            next = body.indexOf('>', next);
        }
        return block;
    };
    qsizetype i = 0;
    while (i < body.size()) {
        const qsizetype lt = body.indexOf('<', i);
        // The text after the last tag is added once the loop is over.
        if (lt < 0) break;
        keepText(QStringView(body).mid(i, lt - i));
        if (QStringView(body).mid(lt).startsWith(QLatin1StringView("<!--"))) {
            // The search starts after the four characters of "<!--", so the dashes that open the
            // comment cannot also close it.
            const qsizetype close = body.indexOf(QLatin1StringView("-->"), lt + 4);
            i = close < 0 ? body.size() : close + 3;
            continue;
        }
        bool skipped = false;
        for (const QLatin1StringView name : kSkipped) {
            if (!opensElement(lt, name)) continue;
            // These elements go with their content, up to the '>' of the first closing tag of the
            // same name. Leaving only the tags out would let style rules through as text.
            const qsizetype close = body.indexOf(QStringLiteral("</") + name, lt, Qt::CaseInsensitive);
            const qsizetype closeEnd = close < 0 ? -1 : body.indexOf('>', close);
            i = closeEnd < 0 ? body.size() : closeEnd + 1;
            skipped = true;
            break;
        }
        if (skipped) continue;
        if (opensElement(lt, QLatin1StringView("br"))) {
            if (blockEmpty && endsLastBlock(lt)) {
                // endsLastBlock returned true, so this tag has a '>' and the index moves forward.
                i = body.indexOf('>', lt) + 1;
                continue;
            }
            blockEmpty = false;
        } else if (opensElement(lt, QLatin1StringView("p")) || opensElement(lt, QLatin1StringView("div")) ||
                   opensElement(lt, QLatin1StringView("li"))) {
            // Inline tags leave this flag alone, so a break wrapped in a span inside an otherwise
            // empty paragraph is still recognised.
            blockEmpty = true;
        }
        // The tag as it stands.
        const qsizetype close = body.indexOf('>', lt);
        i = close < 0 ? body.size() : close + 1;
        out += QStringView(body).mid(lt, i - lt);
    }
    if (i < body.size()) keepText(QStringView(body).mid(i));
    return out;
}

// Grapheme starts of a text, then its length: the units a caret may stand between.
std::vector<int64_t> graphemeStarts(const QString& text) {
    // An "e" with a combining accent followed by "x" is three code units and gives {0, 2, 3}.
    // Empty text gives {0}, so a result is never empty and its last entry is the end of the text.
    std::vector<int64_t> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = 0; at >= 0 && at < text.size(); at = finder.toNextBoundary()) {
        finder.setPosition(at);
        out.push_back(at);
    }
    out.push_back(text.size());
    return out;
}

// The first `count` graphemes of a UTF-8 text.
std::string graphemePrefix(const std::string& text, int64_t count) {
    // Cutting at a grapheme boundary keeps a base character and its combining marks together, so
    // the measured prefix ends where a caret may stand. A count beyond the text returns all of it.
    if (count <= 0) return {};
    const QString q = QString::fromStdString(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, q);
    qsizetype at = 0;
    for (int64_t i = 0; i < count && at >= 0 && at < q.size(); ++i) at = finder.toNextBoundary();
    if (at < 0) at = q.size();
    return q.left(at).toStdString();
}

bool isLineFeed(QChar c) { return c == QChar('\n'); }

}  // namespace

// Sets the widget up as a one pixel, see-through receiver for keyboard and input method. Mouse
// events pass through it, so the caret is placed from outside with calls such as
// placeCaretAtPoint, in the editor's own coordinates.
AnnotTextEditor::AnnotTextEditor(QWidget* parent) : QWidget(parent) {
    setObjectName("annotTextEditor");
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(0, 0, 1, 1);
}

AnnotTextEditor::~AnnotTextEditor() = default;

// --- Opening --------------------------------------------------------------------------------------

void AnnotTextEditor::load(QRectF frameRect, const std::string& id, const std::string& align, bool monoText,
                           const std::vector<FlatRun>& runs, const RunStyle& base, const kestrilo::Annotation& annotation) {
    shapeMode = true;
    annotId = id;
    zoom = 1.0;
    mono = monoText;
    autoWidth = false;
    // Arms finish() again, which does its work only while this is false.
    finished = false;
    editAlign = align;
    baseAnnot = annotation;
    // The lower bounds keep an empty or very small box from collapsing. syncRunsAndMetrics
    // replaces this frame once a layout succeeds.
    frame = QRectF(frameRect.x(), frameRect.y(), std::max(frameRect.width(), 6.0), std::max(frameRect.height(), 8.0));
    setRuns(runs);
    typingStyle = base;
    // Unlike openText, which takes the underline from the annotation, typing in shape mode starts
    // without one.
    typingStyle.underline.reset();
    // The edit opens with the caret after the last character. It has to be set before the layout
    // call, because that call inserts a composition at selLoc_.
    selLoc_ = text_.size();
    selLen_ = 0;
    selAnchorLoc = selLoc_;
    syncRunsAndMetrics();
}

void AnnotTextEditor::openText(QRectF frameRect, const std::string& id, const std::string& align, bool monoText,
                               bool autoWidthText, const std::vector<FlatRun>& runs, const RunStyle& base,
                               const kestrilo::Annotation& annotation) {
    shapeMode = false;
    annotId = id;
    zoom = 1.0;
    mono = monoText;
    autoWidth = autoWidthText;
    finished = false;
    editAlign = align;
    baseAnnot = annotation;
    frame = QRectF(frameRect.x(), frameRect.y(), std::max(frameRect.width(), 6.0), std::max(frameRect.height(), 8.0));
    setRuns(runs);
    typingStyle = base;
    // The underline of the annotation is brought to a known key, and an annotation without one
    // passes nullopt. The typing style then agrees with the annotation even when there are no runs
    // to take a style from.
    typingStyle.underline = kestrilo::UnderlineStyle::normalized(
        annotation.underline ? std::optional<std::string_view>(*annotation.underline) : std::nullopt);
    selLoc_ = text_.size();
    selLen_ = 0;
    selAnchorLoc = selLoc_;
    syncRunsAndMetrics();
}

void AnnotTextEditor::setRuns(const std::vector<FlatRun>& runs) {
    text_.clear();
    styles_.clear();
    for (const FlatRun& run : runs) {
        const QString piece = QString::fromStdString(run.text);
        text_ += piece;
        // Keeps the central rule of the class: styles_ has one entry for each UTF-16 unit of
        // text_, so an index into one is valid in the other. The UTF-8 length of run.text would be
        // wrong here; "é" is two bytes but one unit.
        styles_.insert(styles_.end(), size_t(piece.size()), styleOf(run));
    }
    // The new text may be shorter than the old one, so the caret is pulled back inside it.
    selLoc_ = std::min<int64_t>(selLoc_, text_.size());
    selLen_ = 0;
}

AnnotTextEditor::StyleAttributes AnnotTextEditor::styleAttributes(const RunStyle& style, const std::string& align) const {
    StyleAttributes out;
    // Sizes are stored in points and drawn in pixels. For a base of 16 px at zoom 1, superscript
    // gives 12.48 px, set as a 12 px font, with a baseline offset of 5.44; any other script value
    // gets the same size and an offset of -2.88.
    const double basePx = style.sizePt * kestrilo::TextLayout::PT_TO_PX;
    out.fontPx = std::max(basePx * (style.script ? 0.78 : 1.0) * zoom, 1.0);
    out.font = QFont(mono ? QStringLiteral("Liberation Mono") : QStringLiteral("Liberation Sans"));
    // QFont takes whole pixel sizes above zero, hence the rounding and the lower bound; fontPx
    // keeps the exact value.
    out.font.setPixelSize(std::max(1, int(std::lround(out.fontPx))));
    out.font.setBold(style.bold);
    out.font.setItalic(style.italic);
    const kestrilo::TextLayout::RGBA c = kestrilo::TextLayout::cssColor(style.color, 1.0);
    out.color = QColor::fromRgbF(c.r, c.g, c.b, c.a);
    out.faColor = style.color;
    out.faSizePt = style.sizePt;
    if (style.script) {
        out.faScript = style.script;
        out.baselineOffset = basePx * (*style.script == "sup" ? 0.34 : -0.18) * zoom;
    }
    out.underline = style.underline;
    // Any alignment other than "center" and "right" counts as left.
    out.alignment = align == "center" ? Qt::AlignHCenter : align == "right" ? Qt::AlignRight : Qt::AlignLeft;
    return out;
}

// --- Runs -------------------------------------------------------------------------------------------

std::vector<FlatRun> AnnotTextEditor::runsOf(const QString& text, const std::vector<RunStyle>& styles) const {
    // Joins neighbouring code units of equal style into runs, the reverse of setRuns. `styles`
    // must hold at least as many entries as `text` has units. Units AAABB become two runs, of
    // lengths 3 and 2.
    std::vector<FlatRun> out;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start + 1;
        while (end < text.size() && styles[size_t(end)] == styles[size_t(start)]) ++end;
        // A surrogate pair is never split between runs.
        if (end < text.size() && text[end].isLowSurrogate()) {
            // The low half joins the run of the high half even if its own style differs, because
            // half a pair cannot be written as UTF-8 by toStdString below.
            ++end;
            while (end < text.size() && styles[size_t(end)] == styles[size_t(start)]) ++end;
        }
        const RunStyle& s = styles[size_t(start)];
        out.push_back(FlatRun{text.mid(start, end - start).toStdString(), s.color, s.bold, s.italic, s.underline, s.sizePt,
                              s.script});
        start = end;
    }
    return out;
}

// Returns the stored text alone, without an open composition; this is what finish() hands to the
// host.
std::vector<FlatRun> AnnotTextEditor::collectRuns() const { return runsOf(text_, styles_); }

// Builds what is to be laid out: the stored runs with the open composition inserted at the caret.
// It works on copies, so text_ and the undo snapshots do not contain a composition before it is
// committed.
std::vector<FlatRun> AnnotTextEditor::displayRuns() const {
    if (preedit_.isEmpty()) return collectRuns();
    QString text = text_;
    std::vector<RunStyle> styles = styles_;
    RunStyle composing = typingStyle;
    // A composition is shown underlined even when the typing style is not, so it can be told from
    // committed text.
    if (!composing.underline) composing.underline = kestrilo::UnderlineStyle::single;
    text.insert(selLoc_, preedit_);
    styles.insert(styles.begin() + selLoc_, size_t(preedit_.size()), composing);
    return runsOf(text, styles);
}

// An index outside the text gives nullopt, which callers take as a reason to keep the typing style
// they have.
std::optional<RunStyle> AnnotTextEditor::styleAt(int64_t index) const {
    if (index < 0 || index >= int64_t(styles_.size())) return std::nullopt;
    return styles_[size_t(index)];
}

// Shared path of the style commands. With a selection only the selected units change. Without one
// the typing style changes, and with applyToAll the whole text as well, so picking a colour or
// size with a bare caret restyles everything while bold affects only what is typed next.
void AnnotTextEditor::updateSelectionAttributes(bool applyToAll, const std::function<void(RunStyle&)>& mutate) {
    // The snapshot must come before the first mutate call, or undo would restore the styles just
    // set.
    pushUndoSnapshot();
    const auto restyle = [&](int64_t from, int64_t to) {
        for (int64_t i = from; i < to; ++i) mutate(styles_[size_t(i)]);
    };
    if (selLen_ > 0) {
        restyle(selLoc_, selLoc_ + selLen_);
    } else {
        if (applyToAll && !text_.isEmpty()) restyle(0, text_.size());
        mutate(typingStyle);
    }
    textChanged();
}

std::string AnnotTextEditor::selectionColor() const {
    // Both branches name stored strings, so the reference outlives this statement. A selection of
    // several colours reports that of its first character.
    const std::string& color =
        selLen_ > 0 && selLoc_ >= 0 && size_t(selLoc_) < styles_.size() ? styles_[size_t(selLoc_)].color : typingStyle.color;
    // A run without a colour of its own falls back to the annotation's colour, then to black.
    if (!color.empty()) return color;
    return baseAnnot ? baseAnnot->color.value_or("#000000") : std::string("#000000");
}

// True when each unit of the selection passes the test; without a selection the typing style is
// asked. The fmt methods use this to decide between setting and clearing.
bool AnnotTextEditor::selectionHasStyle(const std::function<bool(const RunStyle&)>& has) const {
    if (selLen_ <= 0) return has(typingStyle);
    for (int64_t i = selLoc_; i < selLoc_ + selLen_; ++i)
        if (!has(styles_[size_t(i)])) return false;
    return true;
}

void AnnotTextEditor::fmtBold() {
    // Worked out before any style changes and captured by value, since asking during the change
    // would see units already altered. If only "a" of a selected "ab" is bold, `all` is false and
    // both become bold; a second call then clears both.
    const bool all = selectionHasStyle([](const RunStyle& s) { return s.bold; });
    updateSelectionAttributes(false, [all](RunStyle& s) { s.bold = !all; });
}

void AnnotTextEditor::fmtItalic() {
    const bool all = selectionHasStyle([](const RunStyle& s) { return s.italic; });
    updateSelectionAttributes(false, [all](RunStyle& s) { s.italic = !all; });
}

// Superscript and subscript share one field, so setting one replaces the other. Subscript text is
// not "all superscript" and turns into superscript here; only a selection wholly in superscript is
// reset to normal.
void AnnotTextEditor::fmtSup() {
    const bool all = selectionHasStyle([](const RunStyle& s) { return s.script == "sup"; });
    updateSelectionAttributes(false, [all](RunStyle& s) {
        if (all) s.script.reset();
        else s.script = "sup";
    });
}

void AnnotTextEditor::fmtSub() {
    const bool all = selectionHasStyle([](const RunStyle& s) { return s.script == "sub"; });
    updateSelectionAttributes(false, [all](RunStyle& s) {
        if (all) s.script.reset();
        else s.script = "sub";
    });
}

// Alignment applies to the text as a whole. It is not part of the undo snapshots, which hold text,
// styles and selection.
void AnnotTextEditor::setAlignment(const std::string& align) {
    editAlign = align;
    textChanged();
}

// A key of nullopt takes the underline away.
void AnnotTextEditor::setUnderline(const std::optional<std::string>& key) {
    updateSelectionAttributes(false, [key](RunStyle& s) { s.underline = key; });
}

void AnnotTextEditor::setColor(const std::string& color) {
    updateSelectionAttributes(true, [color](RunStyle& s) { s.color = color; });
}

void AnnotTextEditor::setSizePt(double pt) {
    updateSelectionAttributes(true, [pt](RunStyle& s) { s.sizePt = pt; });
}

// Describes the selection for menus and style buttons: a flag is set only if all selected units
// have it, and the size is left unset when they differ. Units of 12, 12 and 14 pt return no size.
AnnotTextEditor::TextStyle AnnotTextEditor::selectionTextStyle() const {
    TextStyle out;
    if (selLen_ <= 0) {
        out.bold = typingStyle.bold;
        out.italic = typingStyle.italic;
        out.superscript = typingStyle.script == "sup";
        out.subscript = typingStyle.script == "sub";
        out.sizePt = typingStyle.sizePt;
        return out;
    }
    // The flags start true because the loop below can only clear them.
    out.bold = out.italic = out.superscript = out.subscript = true;
    std::optional<double> size;
    bool mixed = false;
    for (int64_t i = selLoc_; i < selLoc_ + selLen_; ++i) {
        const RunStyle& s = styles_[size_t(i)];
        out.bold = out.bold && s.bold;
        out.italic = out.italic && s.italic;
        out.superscript = out.superscript && s.script == "sup";
        out.subscript = out.subscript && s.script == "sub";
        if (!size) size = s.sizePt;
        else if (*size != s.sizePt) mixed = true;
    }
    if (!mixed) out.sizePt = size;
    return out;
}

void AnnotTextEditor::finish() {
    if (finished) return;
    // Set before hide(), because hiding a focused widget raises a focus-out event, and the check
    // that follows it must find the edit already finished rather than report it twice.
    finished = true;
    // A composition still open is dropped, as the input method's reset drops it.
    preedit_.clear();
    const std::vector<FlatRun> runs = collectRuns();
    hide();
    // Comes last, with the runs already collected, so the editor's state is not read after the
    // host has taken over.
    if (endTextEditing) endTextEditing(annotId, runs);
}

void AnnotTextEditor::notifyTextChanged() {
    // The layout comes before the callback, so a host that asks for the caret or frame from inside
    // it gets the new values.
    syncRunsAndMetrics();
    if (onTextChange) onTextChange();
}

// --- Editing ------------------------------------------------------------------------------------------

void AnnotTextEditor::pushUndoSnapshot() {
    undo_.push_back(Snapshot{text_, styles_, selLoc_, selLen_});
    if (undo_.size() > kUndoLimit) undo_.erase(undo_.begin());
    redo_.clear();
    typingCoalesces_ = false;
}

void AnnotTextEditor::selectAll() {
    // With the anchor at the start the caret stands at the end of the text, so extending the
    // selection next moves its end.
    selAnchorLoc = 0;
    setSelectionRange(0, text_.size(), true);
}

// One routine for both directions: the current state goes onto one stack and the newest entry of
// the other replaces it. It pushes directly, since pushUndoSnapshot would clear the redo stack it
// is working with.
void AnnotTextEditor::undoOrRedo(bool redo) {
    std::vector<Snapshot>& from = redo ? redo_ : undo_;
    std::vector<Snapshot>& to = redo ? undo_ : redo_;
    if (from.empty()) return;
    to.push_back(Snapshot{text_, styles_, selLoc_, selLen_});
    Snapshot s = std::move(from.back());
    from.pop_back();
    text_ = std::move(s.text);
    styles_ = std::move(s.styles);
    typingCoalesces_ = false;
    // Lay out the restored text first; setSelectionRange then places the selection and reports it.
    // The arguments limit the start to the text, and the length to what remains after that start.
    textChanged();
    setSelectionRange(std::min<int64_t>(s.loc, text_.size()), std::min<int64_t>(s.len, text_.size() - std::min<int64_t>(s.loc, text_.size())), true);
}

// The place where insertions and deletions touch the text. Text and styles change together, so
// `styles` must have exactly with.size() entries and [loc, loc + len) must lie inside the text.
// Snapshot, selection and layout are left to the caller.
void AnnotTextEditor::replaceRange(int64_t loc, int64_t len, const QString& with, const std::vector<RunStyle>& styles) {
    text_.replace(loc, len, with);
    styles_.erase(styles_.begin() + loc, styles_.begin() + loc + len);
    styles_.insert(styles_.begin() + loc, styles.begin(), styles.end());
}

void AnnotTextEditor::insertText(const QString& inserted) {
    // Consecutive typing forms one undo step, which a line break or a replaced selection starts
    // anew. Typing "ab", Enter, "cd" takes snapshots before "a" and before the break, so the first
    // undo removes the break together with "cd".
    if (!typingCoalesces_ || selLen_ > 0 || inserted.contains('\n')) {
        pushUndoSnapshot();
        // pushUndoSnapshot has just cleared this flag, so it has to be set after that call.
        typingCoalesces_ = true;
    }
    // Typing over a selection takes the style of what it replaces.
    if (selLen_ > 0)
        if (const std::optional<RunStyle> first = styleAt(selLoc_)) typingStyle = *first;
    replaceRange(selLoc_, selLen_, inserted, std::vector<RunStyle>(size_t(inserted.size()), typingStyle));
    const int64_t caret = selLoc_ + inserted.size();
    // The caret moves before textChanged, so the layout and the host's callback already see it
    // behind the new text.
    selLoc_ = caret;
    selLen_ = 0;
    textChanged();
    // fromUser is false, which leaves typing joined and the typing style as it is; the call still
    // resets the anchor and reports the selection.
    setSelectionRange(caret, 0, false);
}

void AnnotTextEditor::textChanged() {
    syncRunsAndMetrics();
    if (onTextChange) onTextChange();
}

// Stores a selection after limiting it to the text. fromUser marks a deliberate move, which ends
// joined typing and takes over the style at the caret; setting the same selection again does
// neither, so a style just chosen for typing survives.
void AnnotTextEditor::setSelectionRange(int64_t loc, int64_t len, bool fromUser) {
    const int64_t n = text_.size();
    loc = std::clamp<int64_t>(loc, 0, n);
    len = std::clamp<int64_t>(len, 0, n - loc);
    const bool moved = loc != selLoc_ || len != selLen_;
    selLoc_ = loc;
    selLen_ = len;
    if (fromUser && moved) {
        typingCoalesces_ = false;
        // The typing style follows the caret: the style of the character before it.
        const int64_t from = len > 0 ? loc : loc - 1;
        // A caret at 4 takes the style of unit 3, and a selection takes that of its first unit. At
        // the very start there is nothing before the caret, so the first unit is used; in empty
        // text the typing style stays.
        if (const std::optional<RunStyle> s = styleAt(from >= 0 ? from : 0)) typingStyle = *s;
    }
    selectionChanged();
}

void AnnotTextEditor::selectionChanged() {
    // A collapsed selection has one end, so the anchor follows it; otherwise a later Shift move
    // would extend from an old position.
    if (selLen_ == 0 || !selAnchorLoc) selAnchorLoc = selLoc_;
    if (onSelectionChange) onSelectionChange();
    // The input method is told where the caret went, so its candidate window can follow. Without
    // focus it is serving another widget.
    if (hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImCursorPosition |
                                                           Qt::ImAnchorPosition | Qt::ImSurroundingText);
}

// The end of the selection that stays put, opposite caretIndex(). A selection of 2 to 5 with the
// caret at 2 gives 5.
int64_t AnnotTextEditor::anchorEnd() const {
    if (selLen_ == 0) return selLoc_;
    return caretIndex() == selLoc_ ? selLoc_ + selLen_ : selLoc_;
}

void AnnotTextEditor::moveCaret(int64_t to, bool extend) {
    to = std::clamp<int64_t>(to, 0, text_.size());
    if (!extend) {
        selAnchorLoc = to;
        setSelectionRange(to, 0, true);
        return;
    }
    // Read before anything changes, since it depends on the current selection. With the anchor at
    // 5, moving to 2 stores location 2 and length 3, and caretIndex() then finds the caret at 2
    // because the anchor equals the end.
    const int64_t anchor = anchorEnd();
    selAnchorLoc = anchor;
    setSelectionRange(std::min(anchor, to), std::abs(to - anchor), true);
}

// Removes the selection if there is one, whatever `word` says; otherwise the grapheme or the
// stretch back to the previous word boundary. At the start of the text it returns before the
// snapshot, so no empty undo step appears.
void AnnotTextEditor::deleteBackward(bool word) {
    if (selLen_ > 0) {
        pushUndoSnapshot();
        replaceRange(selLoc_, selLen_, {}, {});
        selLen_ = 0;
        textChanged();
        setSelectionRange(selLoc_, 0, true);
        return;
    }
    if (selLoc_ == 0) return;
    // A grapheme may span several code units. Stepping by boundaries removes an accented letter or
    // emoji whole instead of leaving part of it.
    QTextBoundaryFinder finder(word ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Grapheme, text_);
    finder.setPosition(selLoc_);
    qsizetype from = finder.toPreviousBoundary();
    if (from < 0) from = 0;
    pushUndoSnapshot();
    replaceRange(from, selLoc_ - from, {}, {});
    // The caret has to be inside the shortened text before textChanged lays it out.
    selLoc_ = from;
    textChanged();
    setSelectionRange(from, 0, true);
}

void AnnotTextEditor::deleteForward(bool word) {
    if (selLen_ > 0) {
        // With a selection both delete keys do the same.
        deleteBackward(false);
        return;
    }
    if (selLoc_ >= text_.size()) return;
    QTextBoundaryFinder finder(word ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Grapheme, text_);
    finder.setPosition(selLoc_);
    qsizetype to = finder.toNextBoundary();
    if (to < 0) to = text_.size();
    pushUndoSnapshot();
    replaceRange(selLoc_, to - selLoc_, {}, {});
    textChanged();
    // The caret index does not change, because the removed text lay after it.
    setSelectionRange(selLoc_, 0, true);
}

// Start of the visual line, so a wrapped paragraph has several. Without a layout the preceding
// line feed decides instead.
int64_t AnnotTextEditor::lineStartIndex(int64_t index) const {
    const size_t line = lineOfIndex(index);
    if (laid_ && line < layoutLineCharCounts.size()) return indexOfGrapheme(lineStartGrapheme(line));
    const qsizetype lf = text_.lastIndexOf('\n', index - 1);
    return lf < 0 ? 0 : lf + 1;
}

int64_t AnnotTextEditor::lineEndIndex(int64_t index) const {
    const size_t line = lineOfIndex(index);
    // The laid text may contain an open composition and be longer than text_, hence the limit. The
    // line's character count leaves out the break, so End stops before it.
    if (laid_ && line < layoutLineCharCounts.size())
        return std::min<int64_t>(indexOfGrapheme(lineStartGrapheme(line) + layoutLineCharCounts[line]), text_.size());
    const qsizetype lf = text_.indexOf('\n', index);
    return lf < 0 ? text_.size() : lf;
}

// Moves by visual lines and keeps the horizontal position of the caret. Going above the first line
// gives the start of the text, below the last line its end.
int64_t AnnotTextEditor::verticalMove(int64_t from, int delta) const {
    const std::optional<QRectF> caret = caretRect();
    const size_t line = lineOfIndex(from);
    const int64_t target = int64_t(line) + delta;
    if (target < 0) return 0;
    if (target >= int64_t(layoutLineCharCounts.size())) return text_.size();
    // One unit below the top edge, so the hit test falls inside the target line and not on its
    // border with the one above.
    const double y = lineTop(size_t(target)) + 1;
    return characterIndexForInsertion(QPointF(caret ? caret->x() : 0, y));
}

void AnnotTextEditor::copySelection() const {
    if (selLen_ <= 0) return;
    // Text and styles are cut with the same bounds, as runsOf needs them to match.
    const std::vector<FlatRun> runs = runsOf(text_.mid(selLoc_, selLen_),
                                             std::vector<RunStyle>(styles_.begin() + selLoc_, styles_.begin() + selLoc_ + selLen_));
    auto* data = new QMimeData;
    data->setHtml(QString::fromStdString(kestrilo::RichTextCodec::runsToHtml(runs)));
    data->setText(text_.mid(selLoc_, selLen_));
    // The clipboard takes ownership of the object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

void AnnotTextEditor::cutSelection() {
    if (selLen_ <= 0) return;
    copySelection();
    // Takes the undo snapshot itself, so a cut is undone in one step.
    deleteBackward(false);
}

void AnnotTextEditor::pasteClipboard() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data) return;
    pasteContent(data->hasHtml() ? data->html() : QString(), data->hasText() ? data->text() : QString());
}

// Replaces the selection with clipboard content. Markup is tried first; if it yields no runs, the
// plain text is used, and if that is empty too, nothing changes and no undo step is made.
void AnnotTextEditor::pasteContent(const QString& html, const QString& plain) {
    std::vector<FlatRun> runs;
    if (!html.isEmpty()) {
        // Outside markup carries none of our stored values: what it does not say comes from the
        // typing style.
        kestrilo::TextLayout::Model model;
        model.color = typingStyle.color;
        model.sizePt = typingStyle.sizePt;
        if (std::optional<kestrilo::TextLayout::StyledLines> lines =
                kestrilo::TextLayout::parseOutsideMarkup(model, pastedMarkup(html).toStdString())) {
            // A break between the pasted lines is in the pasted text's style (the run before it, else
            // the first one after it), as the copied text's own break was: a new line after the
            // paste stands as high as the pasted text, and typing goes on in its style.
            const auto breakStyle = [&](size_t line) {
                // Lines of "A" at 20 pt, an empty one and "B" at 12 pt give A, break, break, B
                // with both breaks at 20 pt. If the first line is empty, no run exists yet and the
                // loop below takes the style from the first one ahead.
                const FlatRun* from = runs.empty() ? nullptr : &runs.back();
                for (size_t k = line; !from && k < lines->lines.size(); ++k)
                    if (!lines->lines[k].empty()) from = &lines->lines[k].front();
                if (!from) return FlatRun{"\n", typingStyle.color, typingStyle.bold, typingStyle.italic, std::nullopt,
                                          typingStyle.sizePt, std::nullopt};
                // The break takes colour, weight, slant and size, but neither underline nor
                // script.
                return FlatRun{"\n", from->color, from->bold, from->italic, std::nullopt, from->sizePt, std::nullopt};
            };
            for (size_t i = 0; i < lines->lines.size(); ++i) {
                if (i > 0) runs.push_back(breakStyle(i));
                for (const FlatRun& run : lines->lines[i]) runs.push_back(run);
            }
        }
    }
    if (runs.empty()) {
        if (plain.isEmpty()) return;
        // Lines are recognised here by '\n' alone, so other line endings are converted before the
        // text is stored.
        const QString normal = QString::fromStdString(kestrilo::TextLayout::normalizeLineBreaks(plain.toStdString()));
        runs.push_back(FlatRun{normal.toStdString(), typingStyle.color, typingStyle.bold, typingStyle.italic,
                               typingStyle.underline, typingStyle.sizePt, typingStyle.script});
    }
    QString inserted;
    std::vector<RunStyle> styles;
    for (const FlatRun& run : runs) {
        const QString piece = QString::fromStdString(run.text);
        inserted += piece;
        styles.insert(styles.end(), size_t(piece.size()), styleOf(run));
    }
    // Taken after the content is ready, so a paste that yields nothing leaves undo and redo
    // untouched.
    pushUndoSnapshot();
    replaceRange(selLoc_, selLen_, inserted, styles);
    const int64_t caret = selLoc_ + inserted.size();
    selLoc_ = caret;
    selLen_ = 0;
    // Typing goes on in the style of what was pasted last, as after any move of the caret.
    if (!styles.empty()) typingStyle = styles.back();
    textChanged();
    setSelectionRange(caret, 0, true);
}

// --- Keys, composition and focus ------------------------------------------------------------------------

bool AnnotTextEditor::event(QEvent* e) {
    // The window's own shortcuts (undo, copy, bold...) yield to the text while it has the keys.
    if (e->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(e);
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        static constexpr int kEditingKeys[] = {Qt::Key_Z, Qt::Key_Y, Qt::Key_C, Qt::Key_X, Qt::Key_V, Qt::Key_A,
                                               Qt::Key_B, Qt::Key_I, Qt::Key_U, Qt::Key_Left, Qt::Key_Right,
                                               Qt::Key_Home, Qt::Key_End, Qt::Key_Backspace, Qt::Key_Delete};
        const bool editingKey = std::find(std::begin(kEditingKeys), std::end(kEditingKeys), key->key()) != std::end(kEditingKeys);
        // Accepting the override makes Qt send the key here as an ordinary key press instead of
        // triggering a shortcut. With Ctrl only the listed keys are claimed, so Ctrl+S still
        // reaches the window; without Ctrl, keys that produce text, the listed keys and Escape are
        // claimed.
        if ((ctrl && editingKey) || (!ctrl && (!key->text().isEmpty() || editingKey || key->key() == Qt::Key_Escape))) {
            e->accept();
            return true;
        }
    }
    return QWidget::event(e);
}

// Refuses focus movement by Tab, so the key arrives in keyPressEvent and is inserted as a tab
// character.
bool AnnotTextEditor::focusNextPrevChild(bool) { return false; }

void AnnotTextEditor::keyPressEvent(QKeyEvent* e) {
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    if (e->key() == Qt::Key_Escape) {
        finish();
        return;
    }
    if (e->matches(QKeySequence::Undo)) return undoOrRedo(false);
    // Ctrl+Y is accepted in addition to the platform's own redo sequence.
    if (e->matches(QKeySequence::Redo) || (ctrl && e->key() == Qt::Key_Y)) return undoOrRedo(true);
    if (e->matches(QKeySequence::Copy)) return copySelection();
    if (e->matches(QKeySequence::Cut)) return cutSelection();
    if (e->matches(QKeySequence::Paste)) return pasteClipboard();
    if (e->matches(QKeySequence::SelectAll)) return selectAll();
    // The style keys restyle, then tell the host so its style buttons follow.
    if (ctrl && !shift && (e->key() == Qt::Key_B || e->key() == Qt::Key_I || e->key() == Qt::Key_U)) {
        if (e->key() == Qt::Key_B) fmtBold();
        else if (e->key() == Qt::Key_I) fmtItalic();
        else setUnderline(selectionUnderline() ? std::nullopt : std::optional<std::string>("single"));
        if (onSelectionChange) onSelectionChange();
        return;
    }
    const int64_t caret = caretIndex();
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text_);
    QTextBoundaryFinder chars(QTextBoundaryFinder::Grapheme, text_);
    // Finds the boundary next to the caret. The finder reports -1 when there is none in that
    // direction, which becomes the end or the start of the text.
    const auto step = [&](QTextBoundaryFinder& f, bool forward) -> int64_t {
        f.setPosition(caret);
        const qsizetype at = forward ? f.toNextBoundary() : f.toPreviousBoundary();
        return at < 0 ? (forward ? text_.size() : 0) : at;
    };
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return insertText(QStringLiteral("\n"));
    case Qt::Key_Backspace:
        return deleteBackward(ctrl);
    case Qt::Key_Delete:
        return deleteForward(ctrl);
    case Qt::Key_Left:
        // A plain arrow with a selection collapses it to the edge on that side and does not step
        // further.
        if (!shift && selLen_ > 0) return moveCaret(selLoc_, false);
        return moveCaret(step(ctrl ? words : chars, false), shift);
    case Qt::Key_Right:
        if (!shift && selLen_ > 0) return moveCaret(selLoc_ + selLen_, false);
        return moveCaret(step(ctrl ? words : chars, true), shift);
    case Qt::Key_Up:
        return moveCaret(verticalMove(caret, -1), shift);
    case Qt::Key_Down:
        return moveCaret(verticalMove(caret, 1), shift);
    case Qt::Key_Home:
        return moveCaret(ctrl ? 0 : lineStartIndex(caret), shift);
    case Qt::Key_End:
        return moveCaret(ctrl ? text_.size() : lineEndIndex(caret), shift);
    case Qt::Key_Tab:
        return insertText(QStringLiteral("\t"));
    default:
        break;
    }
    const QString typed = e->text();
    // Control characters and Ctrl combinations are not typed as text; they go to the base class
    // like other unhandled keys.
    if (!typed.isEmpty() && !ctrl && typed[0].isPrint()) return insertText(typed);
    QWidget::keyPressEvent(e);
}

// Handles both parts of an input method event: text to commit, which enters text_, and the new
// composition, which replaces preedit_. An event with both strings empty ends the composition.
void AnnotTextEditor::inputMethodEvent(QInputMethodEvent* e) {
    // One change, one layout: the commit replaces the composition (and the selection) at once.
    const QString commit = e->commitString();
    if (!commit.isEmpty() || e->replacementLength() > 0) {
        pushUndoSnapshot();
        int64_t loc = selLoc_, len = selLen_;
        if (e->replacementLength() > 0 && len == 0) {
            // The replacement range is relative to the caret. With the caret at 5, a start of -2
            // and a length of 2 replace units 3 and 4. A selection takes precedence and the range
            // is then ignored.
            loc = std::clamp<int64_t>(selLoc_ + e->replacementStart(), 0, text_.size());
            len = std::clamp<int64_t>(e->replacementLength(), 0, text_.size() - loc);
        }
        RunStyle style = typingStyle;
        if (len > 0)
            if (const std::optional<RunStyle> first = styleAt(loc)) style = *first;
        replaceRange(loc, len, commit, std::vector<RunStyle>(size_t(commit.size()), style));
        selLoc_ = loc + commit.size();
        selLen_ = 0;
    } else if (!e->preeditString().isEmpty() && selLen_ > 0) {
        // A composition over a selection replaces it.
        pushUndoSnapshot();
        replaceRange(selLoc_, selLen_, {}, {});
        selLen_ = 0;
    }
    // Stored even when empty, which is how a commit or a cancelled composition removes the old
    // one. The cursor goes to its end unless an attribute places it elsewhere.
    preedit_ = e->preeditString();
    preeditCursor_ = preedit_.size();
    for (const QInputMethodEvent::Attribute& a : e->attributes())
        if (a.type == QInputMethodEvent::Cursor) preeditCursor_ = std::clamp<int64_t>(a.start, 0, preedit_.size());
    notifyTextChanged();
    selectionChanged();
    e->accept();
}

// Answers the input method from the editor's state. Positions are UTF-16 indices into text_, which
// the surrounding text returns without the composition, so the two agree.
QVariant AnnotTextEditor::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle: {
        const std::optional<QRectF> caret = caretRect();
        if (!caret) return QRectF();
        const auto map = [&](QPointF p) { return editorToWidget ? editorToWidget(p) : p; };
        // The mapping may rotate the caret, so all four corners are mapped and the upright box
        // around them is returned. Mapping two corners would not be enough to enclose a turned
        // caret.
        const std::array<QPointF, 4> corners = {map(caret->topLeft()), map(caret->topRight()),
                                                map(caret->bottomRight()), map(caret->bottomLeft())};
        double x0 = corners[0].x(), x1 = x0, y0 = corners[0].y(), y1 = y0;
        for (const QPointF& c : corners) {
            x0 = std::min(x0, c.x()), x1 = std::max(x1, c.x());
            y0 = std::min(y0, c.y()), y1 = std::max(y1, c.y());
        }
        return QRectF(x0, y0, x1 - x0, y1 - y0);
    }
    case Qt::ImFont:
        return styleAttributes(typingStyle, editAlign).font;
    case Qt::ImCursorPosition:
        return qlonglong(caretIndex());
    case Qt::ImAnchorPosition:
        return qlonglong(anchorEnd());
    case Qt::ImSurroundingText:
        return text_;
    case Qt::ImCurrentSelection:
        return text_.mid(selLoc_, selLen_);
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    default:
        return QWidget::inputMethodQuery(query);
    }
}

void AnnotTextEditor::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    // The window losing the keys to another window or a menu is no end of the edit.
    if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
    // Decided a turn later: a click inside the edited box gives the keys back at once, and picking a
    // colour in the colour dialog keeps the edit open.
    QPointer<AnnotTextEditor> self(this);
    // The zero timer runs after the events being handled now, when the new focus widget is known.
    // The guarded pointer covers an editor deleted in the meantime.
    QTimer::singleShot(0, this, [self] {
        if (self) self->checkFocusAfterLeaving();
    });
}

// Ends the edit unless focus came back to the editor or one of its children, a visible colour
// dialog is active, or a popup is open.
void AnnotTextEditor::checkFocusAfterLeaving() {
    if (finished) return;
    const QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == this || isAncestorOf(focus))) return;
    if (const QWidget* active = QApplication::activeWindow(); active && qobject_cast<const QColorDialog*>(active) &&
                                                              active->isVisible())
        return;
    if (const QWidget* popup = QApplication::activePopupWidget(); popup) return;
    finish();
}

void AnnotTextEditor::contextMenuEvent(QContextMenuEvent* e) {
    const std::optional<QRectF> caret = caretRect();
    QPoint at = e->globalPos();
    // A menu opened from the keyboard has no useful mouse position, so it appears at the lower
    // left corner of the caret.
    if (e->reason() == QContextMenuEvent::Keyboard && caret)
        at = mapToGlobal((editorToWidget ? editorToWidget(caret->bottomLeft()) : caret->bottomLeft()).toPoint());
    showContextMenu(at);
}

// --- Menus ------------------------------------------------------------------------------------------------

std::optional<std::string> AnnotTextEditor::selectionUnderline() const {
    for (const std::string& key : kestrilo::UnderlineStyle::all())
        if (selectionHasStyle([&](const RunStyle& s) { return s.underline && *s.underline == key; })) return key;
    return std::nullopt;
}

void AnnotTextEditor::buildUnderlineMenu(QMenu& menu) {
    menu.addSeparator();
    QMenu* sub = menu.addMenu(locText("下線"));
    const std::optional<std::string> current = selectionUnderline();
    QPointer<AnnotTextEditor> self(this);
    const auto add = [&](const QString& title, const QString& key, bool on) {
        QAction* item = sub->addAction(title);
        item->setCheckable(true);
        item->setChecked(on);
        item->setData(key);
        QObject::connect(item, &QAction::triggered, this, [self, key] {
            if (self) self->ctxUnderlinePick(key);
        });
    };
    // The empty key stands for no underline; ctxUnderlinePick turns it into nullopt.
    add(locText("なし"), QString(), !current);
    sub->addSeparator();
    for (const std::string& key : kestrilo::UnderlineStyle::all())
        add(QString::fromStdString(kestrilo::UnderlineStyle::label(key)), QString::fromStdString(key), current == key);
}

void AnnotTextEditor::ctxUnderlinePick(const QString& key) {
    std::optional<std::string> style;
    if (!key.isEmpty()) style = kestrilo::UnderlineStyle::normalized(key.toStdString());
    setUnderline(style);
}

void AnnotTextEditor::buildContextMenu(QMenu& menu) {
    QPointer<AnnotTextEditor> self(this);
    // Adds one command. `on` is nullopt for plain commands and a value for those shown with a
    // check mark.
    const auto add = [&](const char* title, void (AnnotTextEditor::*command)(), bool enabled, std::optional<bool> on) {
        QAction* item = menu.addAction(locText(title));
        item->setEnabled(enabled);
        if (on) {
            item->setCheckable(true);
            item->setChecked(*on);
        }
        QObject::connect(item, &QAction::triggered, this, [self, command] {
            if (self) (self.data()->*command)();
        });
    };
    const TextStyle style = selectionTextStyle();
    add("カット", &AnnotTextEditor::cutSelection, selLen_ > 0, std::nullopt);
    // Added by hand because copySelection is const, and its address does not fit the non-const
    // member pointer that `add` takes.
    QAction* copyItem = menu.addAction(locText("コピー"));
    copyItem->setEnabled(selLen_ > 0);
    QObject::connect(copyItem, &QAction::triggered, this, [self] {
        if (self) self->copySelection();
    });
    add("ペースト", &AnnotTextEditor::pasteClipboard, true, std::nullopt);
    menu.addSeparator();
    add("太字", &AnnotTextEditor::fmtBold, true, style.bold);
    add("斜体", &AnnotTextEditor::fmtItalic, true, style.italic);
    add("上付き", &AnnotTextEditor::fmtSup, true, style.superscript);
    add("下付き", &AnnotTextEditor::fmtSub, true, style.subscript);
    buildUnderlineMenu(menu);
    // The entry exists only if the host handles line spacing; the callback is tested again when
    // the item is chosen.
    if (onLineSpacing) {
        menu.addSeparator();
        QAction* spacing = menu.addAction(locText("行間…"));
        spacing->setObjectName("editorLineSpacing");
        QObject::connect(spacing, &QAction::triggered, this, [self] {
            if (self && self->onLineSpacing) self->onLineSpacing();
        });
    }
}

void AnnotTextEditor::showContextMenu(QPoint globalPos) {
    QMenu menu(this);
    menu.setObjectName("annotTextEditorMenu");
    buildContextMenu(menu);
    // Runs until the menu closes, with the chosen command carried out meanwhile. That command or
    // the host may have finished the edit, so focus is taken back only if it is still open.
    menu.exec(globalPos);
    if (!finished) setFocus(Qt::OtherFocusReason);
}

// --- Line metrics -------------------------------------------------------------------------------------------

void AnnotTextEditor::syncRunsAndMetrics() {
    ++relayouts;
    const std::vector<FlatRun> runs = displayRuns();
    // The geometry works on this text, with the composition in place, and must match the runs
    // being laid out. Results are limited to text_ where they become caret positions.
    laidText_ = text_;
    if (!preedit_.isEmpty()) laidText_.insert(selLoc_, preedit_);
    graphemeStarts_ = graphemeStarts(laidText_);
    laid_.reset();
    lineRuns_.clear();

    // Copies the line data out of laid_, so it may be called only after a layout succeeded.
    const auto storeLines = [&](const std::vector<double>& tops, double h1) {
        LineAdvances lines = lineAdvances(tops, h1);
        layoutGlyphH = lines.glyphH;
        layoutLineAdvances = std::move(lines.advances);
        layoutLineCharCounts = laid_->lineCharCounts;
        layoutParaOf = laid_->paraOf;
        // Each line's runs: the runs are in line order and a line's runs hold its characters.
        size_t r = 0;
        for (int64_t count : layoutLineCharCounts) {
            // Walks runs and lines in parallel. Counts {3, 2} with runs "ab", "c", "de" give the
            // ranges {0, 2} and {2, 3}. A line without characters gets an empty range, which
            // xAtLineOffset reports as nullopt.
            const size_t first = r;
            int64_t held = 0;
            while (held < count && r < laid_->runsLocal.size())
                held += kestrilo::Unicode::characterCount(laid_->runsLocal[r++].text);
            lineRuns_.push_back({first, r});
        }
    };

    if (shapeMode && baseAnnot) {
        // The edit is applied to a copy, so baseAnnot stays as it was opened and each layout
        // starts from it.
        kestrilo::Annotation copy = *baseAnnot;
        if (kestrilo::AnnotTextEdit::isEmpty(runs)) {
            copy.text.reset();
            copy.html.reset();
        } else {
            kestrilo::ShapeText::apply(copy, runs);
        }
        laidModel_ = kestrilo::ShapeText::editingModel(copy);
        laid_ = kestrilo::TextLayout::layout(laidModel_);
        if (laid_) {
            const kestrilo::ShapeText::Rect r = kestrilo::ShapeText::editorRect(copy, *laid_);
            const kestrilo::ShapeText::Point o = kestrilo::ShapeText::editorOriginRotated(copy, *laid_);
            const double h1 = std::max(r.h, 2.0), w1 = std::max(r.w, 2.0);
            // Size and origin both come from the layout, so the frame follows the shape's text as
            // it grows.
            frame = QRectF(o.x, o.y, w1, h1);
            layoutAscent = laid_->ascent;
            storeLines(laid_->lineTops, h1);
            return;
        }
    }
    if (baseAnnot) {
        kestrilo::Annotation copy = *baseAnnot;
        copy.textAlign = editAlign;
        kestrilo::AnnotTextEdit::apply(copy, runs);
        laidModel_ = kestrilo::LayoutRender::textModel(copy);
        laid_ = kestrilo::TextLayout::layout(laidModel_);
        if (laid_) {
            // An auto width box is as wide as its text; a fixed one keeps the width it was opened
            // with.
            const double w = autoWidth ? std::max(laid_->w * zoom, 6.0) : frame.width();
            const double h1 = std::max((laid_->bh - laid_->topInset) * zoom, 2.0);
            // The top inset is moved from the height into the origin. With a height of 40 and an
            // inset of 4 at zoom 1, the frame starts 4 lower and is 36 high.
            frame = QRectF(copy.x.value_or(0), copy.y.value_or(0) + laid_->topInset, w, h1);
            layoutAscent = laid_->ascent * zoom;
            std::vector<double> tops = laid_->lineTops;
            for (double& t : tops) t *= zoom;
            storeLines(tops, h1);
            return;
        }
    }
    // No layout to follow: one default line of the typing style.
    layoutLineAdvances.clear();
    layoutLineCharCounts.clear();
    layoutParaOf.clear();
    // A line height of 1.25 times the font size keeps the box tall enough for a caret when nothing
    // could be laid out.
    const double lineH = typingStyle.sizePt * kestrilo::TextLayout::PT_TO_PX * 1.25 * zoom;
    frame.setSize(QSizeF(std::max(frame.width(), 6.0), std::max(frame.height(), lineH)));
}

// Turns line tops into heights. Tops 0, 18, 36 with a total height of 52 give advances 18, 18, 16
// and a glyph height of 16. The last line has no successor, so it takes what remains, at least 2;
// no tops at all give one line of the full height.
AnnotTextEditor::LineAdvances AnnotTextEditor::lineAdvances(const std::vector<double>& tops, double h1) {
    LineAdvances out;
    const size_t n = tops.size();
    out.glyphH = n > 0 ? std::max(h1 - tops.back(), 2.0) : h1;
    for (size_t i = 0; i + 1 < n; ++i) out.advances.push_back(tops[i + 1] - tops[i]);
    out.advances.push_back(out.glyphH);
    return out;
}

// --- Caret and selection geometry -------------------------------------------------------------------------

int64_t AnnotTextEditor::graphemeOf(int64_t index) const {
    // The last start not beyond the index. With starts {0, 2, 3}, index 1 lies inside the first
    // grapheme and gives 0, index 2 gives 1, and the text end 3 gives 2.
    const auto it = std::upper_bound(graphemeStarts_.begin(), graphemeStarts_.end(), index);
    return std::max<int64_t>(int64_t(it - graphemeStarts_.begin()) - 1, 0);
}

int64_t AnnotTextEditor::indexOfGrapheme(int64_t grapheme) const {
    if (graphemeStarts_.empty()) return 0;
    return graphemeStarts_[size_t(std::clamp<int64_t>(grapheme, 0, int64_t(graphemeStarts_.size()) - 1))];
}

// Adds up the earlier lines and the separators between them. "hello world" wrapped at its space
// and followed by a second paragraph "ab" has counts {5, 5, 2} and paragraphs {0, 0, 1}, so the
// lines start at 0, 6 and 12: the space at a wrap counts one, just as a line feed does.
int64_t AnnotTextEditor::lineStartGrapheme(size_t line) const {
    int64_t sum = 0;
    for (size_t i = 0; i < line && i < layoutLineCharCounts.size(); ++i) {
        int64_t separators = 1;
        // Several paragraph steps between two lines mean several line feeds; within a paragraph
        // the difference is 0 and is raised to 1.
        if (i + 1 < layoutParaOf.size()) separators = std::max<int64_t>(layoutParaOf[i + 1] - layoutParaOf[i], 1);
        sum += layoutLineCharCounts[i] + separators;
    }
    return sum;
}

size_t AnnotTextEditor::lineOfIndex(int64_t index) const {
    if (index < 1 || layoutLineCharCounts.empty()) return 0;
    return size_t(kestrilo::TextLayout::visualLineIndex(graphemeOf(index), layoutLineCharCounts, layoutParaOf));
}

double AnnotTextEditor::lineTop(size_t line) const {
    double y = 0;
    // A line beyond the last is treated as the last, so the sum does not run past its top.
    const size_t n = layoutLineAdvances.empty() ? 0 : std::min(layoutLineAdvances.size() - 1, line);
    for (size_t i = 0; i < n; ++i) y += layoutLineAdvances[i];
    return y;
}

// Horizontal position after the given number of graphemes of a line. It finds the run holding that
// offset and adds the measured width of the prefix to the run's start. With runs "ab" and "cde",
// offset 3 becomes the start of "cde" plus the width of "c". No layout or a line without runs
// gives nullopt.
std::optional<double> AnnotTextEditor::xAtLineOffset(size_t line, int64_t graphemes) const {
    if (!laid_ || line >= lineRuns_.size()) return std::nullopt;
    const auto [first, end] = lineRuns_[line];
    if (first >= end) return std::nullopt;
    kestrilo::AnnotFontResolver& fonts = kestrilo::AnnotFontResolver::shared();
    int64_t left = std::max<int64_t>(graphemes, 0);
    for (size_t r = first; r < end; ++r) {
        const kestrilo::TextLayout::Run& run = laid_->runsLocal[r];
        const int64_t count = kestrilo::Unicode::characterCount(run.text);
        // An offset on the border of two runs belongs to the earlier one, and the last run takes
        // whatever is left over.
        if (left <= count || r + 1 == end) {
            const std::string prefix = graphemePrefix(run.text, std::min(left, count));
            return (run.lx + kestrilo::TextLayout::measureText(laidModel_, prefix, run.px, run.bold, run.italic, fonts)) * zoom;
        }
        left -= count;
    }
    return std::nullopt;
}

// An empty line has no run to measure, so its start follows from the alignment and the frame
// width.
double AnnotTextEditor::lineStartX(size_t line) const {
    if (std::optional<double> x = xAtLineOffset(line, 0)) return *x;
    if (editAlign == "center") return frame.width() / 2;
    if (editAlign == "right") return frame.width();
    return 0;
}

int64_t AnnotTextEditor::caretIndex() const {
    if (selLen_ < 1) return selLoc_;
    // The caret is at the start only if the anchor sits exactly at the other end; a missing
    // anchor, or one elsewhere, puts it at the end.
    if (selAnchorLoc && *selAnchorLoc != selLoc_ && *selAnchorLoc == selLoc_ + selLen_) return selLoc_;
    return selLoc_ + selLen_;
}

int64_t AnnotTextEditor::displayCaretIndex() const {
    // While composing, the caret stands inside the composition, so this index refers to the laid
    // text and not to text_.
    if (!preedit_.isEmpty()) return selLoc_ + preeditCursor_;
    return caretIndex();
}

std::optional<QRectF> AnnotTextEditor::caretRect() const {
    const int64_t c = std::clamp<int64_t>(displayCaretIndex(), 0, laidText_.size());
    const size_t line = lineOfIndex(c);
    const double y = lineTop(line);
    const double h = std::max(layoutGlyphH > 0 ? layoutGlyphH : 2.0, 2.0);
    double x = 0;
    // After a line feed or at the very start there is nothing on the line before the caret, so the
    // line's own start is used instead of a measured prefix.
    if (c >= 1 && !isLineFeed(laidText_[c - 1])) {
        const std::optional<double> at = xAtLineOffset(line, graphemeOf(c) - lineStartGrapheme(line));
        x = at ? *at : lineStartX(line);
    } else {
        x = lineStartX(line);
    }
    return QRectF(x, y, 1, h);
}

// One rectangle for each line the selection touches, in the same coordinates as caretRect and with
// each line's full advance as height.
std::vector<QRectF> AnnotTextEditor::selectionRects() const {
    std::vector<QRectF> out;
    if (selLen_ <= 0 || !laid_) return out;
    const int64_t g0 = graphemeOf(selLoc_), g1 = graphemeOf(selLoc_ + selLen_);
    for (size_t line = 0; line < layoutLineCharCounts.size(); ++line) {
        const int64_t start = lineStartGrapheme(line), end = start + layoutLineCharCounts[line];
        const int64_t a = std::max(g0, start), b = std::min(g1, end);
        // True if the selection goes on past the end of this line. With all of "a", an empty line
        // and "b" selected, the middle line has a == b yet passes the next test through this flag
        // and gets a band 4 units wide.
        const bool coversBreak = g0 <= end && g1 > end && line + 1 < layoutLineCharCounts.size();
        if (a > b || (a == b && !coversBreak)) continue;
        const double x0 = xAtLineOffset(line, a - start).value_or(lineStartX(line));
        double x1 = xAtLineOffset(line, b - start).value_or(x0);
        // The line break itself shows as a narrow band, so a selected empty line is visible.
        if (coversBreak) x1 += 4 * zoom;
        const double advance = line < layoutLineAdvances.size() ? layoutLineAdvances[line] : layoutGlyphH;
        out.push_back(QRectF(std::min(x0, x1), lineTop(line), std::abs(x1 - x0), advance));
    }
    return out;
}

// `from` is the fixed end and `to` the caret, in either order. From 7 to 3 selects location 3,
// length 4, with the caret at 3.
void AnnotTextEditor::setSelection(int64_t from, int64_t to) {
    const int64_t n = text_.size();
    const int64_t lo = std::clamp<int64_t>(std::min(from, to), 0, n), hi = std::clamp<int64_t>(std::max(from, to), 0, n);
    selAnchorLoc = std::clamp<int64_t>(from, 0, n);
    setSelectionRange(lo, hi - lo, true);
}

int64_t AnnotTextEditor::characterIndexForInsertion(QPointF local) const {
    if (laidText_.isEmpty() || layoutLineCharCounts.empty()) return std::clamp<int64_t>(0, 0, text_.size());
    // Starting with the last line makes a point below the text land there; a point above it
    // matches the first line.
    size_t line = layoutLineCharCounts.size() - 1;
    double top = 0;
    for (size_t i = 0; i < layoutLineCharCounts.size(); ++i) {
        const double advance = i < layoutLineAdvances.size() ? layoutLineAdvances[i] : layoutGlyphH;
        if (local.y() < top + advance) {
            line = i;
            break;
        }
        top += advance;
    }
    // The prefix widths grow with the prefix: a binary search finds the boundary nearest the point.
    const int64_t count = layoutLineCharCounts[line];
    int64_t lo = 0, hi = count;
    while (lo < hi) {
        const int64_t mid = (lo + hi) / 2;
        // Compares the point with the middle of one grapheme. For boundaries at 0, 10, 20 and 30
        // and x = 14, the middle 15 sends the search left and the middle 5 sends it right, ending
        // at boundary 1.
        const double a = xAtLineOffset(line, mid).value_or(0), b = xAtLineOffset(line, mid + 1).value_or(0);
        if (local.x() > (a + b) / 2)
            lo = mid + 1;
        else
            hi = mid;
    }
    const int64_t index = indexOfGrapheme(lineStartGrapheme(line) + lo);
    return std::clamp<int64_t>(index, 0, text_.size());
}

void AnnotTextEditor::placeCaretAtPoint(QPointF local) {
    const int64_t k = characterIndexForInsertion(local);
    selAnchorLoc = k;
    // Counts as a user move, so typing afterwards starts a new undo step if the caret really
    // changed place.
    setSelectionRange(k, 0, true);
}

void AnnotTextEditor::selectWordAtPoint(double x, double y) {
    if (text_.isEmpty()) return;
    // The hit test may return the end of the text, where there is no character to select, so the
    // last unit is used.
    const int64_t i = std::clamp<int64_t>(characterIndexForInsertion(QPointF(x, y)), 0, text_.size() - 1);
    QTextBoundaryFinder chars(QTextBoundaryFinder::Grapheme, text_);
    chars.setPosition(i);
    const qsizetype charStart = chars.isAtBoundary() ? i : chars.toPreviousBoundary();
    chars.setPosition(charStart);
    const qsizetype charEnd = chars.toNextBoundary();
    // The grapheme at the point is the fallback when no word contains it. In "ab cd" with index 2,
    // neither word covers the space, so the space alone is selected.
    int64_t from = charStart, to = charEnd < 0 ? text_.size() : charEnd;
    // Words are the stretches between word boundaries that start a word; a space is no word.
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text_);
    for (qsizetype start = 0; start >= 0 && start < text_.size();) {
        words.setPosition(start);
        const bool startsWord = words.boundaryReasons() & QTextBoundaryFinder::StartOfItem;
        qsizetype end = words.toNextBoundary();
        if (end < 0) end = text_.size();
        if (startsWord && (start <= i && i < end)) {
            from = start, to = end;
            break;
        }
        // Later words start further on still and cannot contain the index.
        if (start > i) break;
        start = end;
    }
    selAnchorLoc = from;
    setSelectionRange(from, to - from, true);
}

// Line numbers of both selection ends, counted in line feeds and starting at 0, so wrapped lines
// do not count.
std::pair<int64_t, int64_t> AnnotTextEditor::caretLineInfo() const {
    if (text_.isEmpty()) return {0, 0};
    const auto feeds = [&](int64_t upTo) {
        return int64_t(text_.left(std::min<int64_t>(upTo, text_.size())).count('\n'));
    };
    const int64_t e = selLen_ >= 1 ? std::max(selLoc_ + selLen_ - 1, selLoc_) : selLoc_;
    return {feeds(selLoc_), feeds(e)};
}

// Puts caret and line metrics into one line of text with one decimal place. The extraUsed.h field
// is a constant, and tlLines and nsFrags both print the number of advances.
std::string AnnotTextEditor::caretDiagnostics() const {
    const QRectF c = caretRect().value_or(QRectF());
    std::string advances;
    for (size_t i = 0; i < layoutLineAdvances.size(); ++i) advances += (i ? "," : "") + fmt1(layoutLineAdvances[i]);
    return "caret=(x:" + fmt1(c.x()) + " y:" + fmt1(c.y()) + " h:" + fmt1(c.height()) + ") sel=" +
           std::to_string(selLoc_) + "/" + std::to_string(text_.size()) + " extraUsed.h=0.0 tvH=" + fmt1(frame.height()) +
           " align=" + editAlign + " glyphH=" + fmt1(layoutGlyphH) + " ascent=" + fmt1(layoutAscent) + " advances=[" +
           advances + "] tlLines=" + std::to_string(layoutLineAdvances.size()) +
           " nsFrags=" + std::to_string(layoutLineAdvances.size());
}

std::string AnnotTextEditor::selectionDescription() const {
    // An unset anchor is printed as "-", which keeps it apart from an anchor at 0.
    return "sel=(" + std::to_string(selLoc_) + "," + std::to_string(selLen_) + ") anchor=" +
           (selAnchorLoc ? std::to_string(*selAnchorLoc) : std::string("-")) + " caret=" + std::to_string(caretIndex());
}

}  // namespace sorvane
