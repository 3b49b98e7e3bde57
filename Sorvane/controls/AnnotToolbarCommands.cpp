// The command layer of the annotation toolbar: tool modes, the shape, arrow, dash and size menus,
// text style and alignment, the image resolution field and the geometry field commits.
#include "controls/AnnotToolbar.h"

#include "annotations/ParametricShape.h"
#include "foundation/NumberText.h"
#include "layout_document/LayoutDoc.h"
#include "layout_editing/LayoutToolbarPresets.h"
#include "controls/DrawingTools.h"
#include "controls/ToolbarButtons.h"
#include "controls/ToolbarPalette.h"
#include "controls/ValueDropdownField.h"
#include "controls/WidgetText.h"
#include "render_records/LineDashStyle.h"
#include "session/SorvaneApp.h"
#include "vector_geometry/NumberFormat.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>

#include <cmath>

namespace sorvane {
namespace {

// Gives one digit after the point, the form the size and width fields start with: 12 becomes
// "12.0" and 2 becomes "2.0".
QString oneDecimal(double value) { return QString::fromStdString(kestrilo::NumberText::fixed(value, 1)); }

// Adds a checkable entry that carries its key in the action's data. The handlers read the key back
// from there, so a translated or changed title does not affect what is chosen.
QAction* menuItem(QMenu& menu, const QString& title, const ToolbarIcon& image, bool on, const QString& represented) {
    QAction* action = menu.addAction(QIcon(QPixmap::fromImage(image.image(menu.devicePixelRatioF()))), title);
    action->setCheckable(true);
    action->setChecked(on);
    action->setData(represented);
    return action;
}

}  // namespace

// --- Tool modes -------------------------------------------------------------------------------------------

void AnnotToolbar::selectToolMode(const std::string& key, const std::optional<std::string>& variant) {
    // A variant is joined to the key with a colon: "arrow" and "end" give "arrow:end", the same
    // key under which addModeButton registers the arrow button. The host gets the two parts
    // separately.
    selectedModeKey = variant ? key + ":" + *variant : key;
    if (delegate()) delegate()->barSetToolMode(key, variant);
    syncModeButtons();
}

void AnnotToolbar::selectLineTool() { selectToolMode("line"); }

// The shape tool has no key of its own. The current kind serves as the key, which works because
// modeButtons maps each kind to the one shape button.
void AnnotToolbar::selectShapeTool() {
    selectedModeKey = curShapeKind;
    if (delegate()) delegate()->barSetToolMode(curShapeKind, std::nullopt);
    syncModeButtons();
}

void AnnotToolbar::buildShapeMenu(QMenu& menu) {
    for (const std::string& kind : kestrilo::ParametricShape::all()) {
        QAction* item = menuItem(menu, QString::fromStdString(kestrilo::ParametricShape::label(kind)),
                                 ToolbarIcons::shapeIcon(kind, ToolbarPalette::menuInk()), kind == curShapeKind,
                                 QString::fromStdString(kind));
        // The signal also fires when the kind already ticked is picked again, so the menu can be
        // used to return to the shape tool without changing the kind.
        connect(item, &QAction::triggered, this, [this, item] { shapeChosen(item->data().toString().toStdString()); });
    }
}

// Picking a kind also switches to the shape tool. The kind has to be stored before selectShapeTool
// runs, since that reads curShapeKind; the button may still be missing, and then only its icons
// and tooltip are skipped.
void AnnotToolbar::shapeChosen(const std::string& kind) {
    if (kind.empty()) return;
    curShapeKind = kind;
    if (shapeModeBtn) {
        shapeModeBtn->imgNormal = ToolbarIcons::shapeIcon(kind, ToolbarPalette::ink());
        shapeModeBtn->imgActive = ToolbarIcons::shapeIcon(kind, Qt::white);
        shapeModeBtn->update();
        shapeModeBtn->setToolTip(QString::fromStdString(kestrilo::ParametricShape::tip(kind)));
    }
    selectShapeTool();
}

void AnnotToolbar::buildArrowMenu(QMenu& menu, bool headAtStart) {
    for (const kestrilo::LayoutToolbarPresets::ArrowPreset& preset : kestrilo::LayoutToolbarPresets::arrowPresets()) {
        const bool on = preset.style == curArrowStyle && preset.size == curArrowSize;
        QAction* item = menuItem(menu, QString::fromStdString(preset.label),
                                 ToolbarIcons::arrowPreset(ToolbarPalette::menuInk(), preset.style, preset.size, headAtStart, true),
                                 on, QString::fromStdString(preset.style + "|" + preset.size));
        connect(item, &QAction::triggered, this, [this, item] { arrowPresetChosen(item->data().toString().toStdString()); });
    }
}

// Splits the data written by buildArrowMenu back into style and size. Empty pieces are dropped and
// exactly two must remain: "classic|small" gives "classic" and "small", while "classic|" leaves
// one piece and changes nothing.
void AnnotToolbar::arrowPresetChosen(const std::string& represented) {
    std::vector<std::string> pieces;
    size_t start = 0;
    // The bound includes the size itself because a bar at the very end puts start there; substr
    // then yields an empty piece and the next find ends the loop.
    while (start <= represented.size()) {
        const size_t bar = represented.find('|', start);
        const std::string piece = represented.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (!piece.empty()) pieces.push_back(piece);
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    if (pieces.size() != 2) return;
    setArrowPreset(pieces[0], pieces[1]);
    if (delegate()) delegate()->barSetArrowPreset(pieces[0], pieces[1]);
}

// Stores the preset and redraws both arrow buttons without telling the host, so it can also set up
// the first icons in buildModeColumns. A choice from the menu reaches the host through
// arrowPresetChosen.
void AnnotToolbar::setArrowPreset(const std::string& style, const std::string& size) {
    curArrowStyle = style;
    curArrowSize = size;
    // The flag says on which end the head is drawn, so one preset gives two mirrored icons.
    // Buttons that are not built yet are skipped, but the preset is kept.
    for (auto [button, atStart] : {std::pair{arrowEndBtn, false}, std::pair{arrowStartBtn, true}}) {
        if (!button) continue;
        button->imgNormal = ToolbarIcons::arrowPreset(ToolbarPalette::ink(), style, size, atStart, false);
        button->imgActive = ToolbarIcons::arrowPreset(Qt::white, style, size, atStart, false);
        button->update();
    }
}

void AnnotToolbar::buildDashMenu(QMenu& menu) {
    QAction* solid = menuItem(menu, locText("実線"), ToolbarIcons::dashIcon(std::nullopt, true, ToolbarPalette::menuInk()),
                              !curLineDash, QString());
    // A solid line has no key. The empty string passed here becomes nullopt in lineDashChosen, and
    // that is what ticks this entry the next time the menu is built.
    connect(solid, &QAction::triggered, this, [this] { lineDashChosen(""); });
    for (const kestrilo::LineDashStyle::Name& name : kestrilo::LineDashStyle::names()) {
        // An empty curLineDash equals no key, so with a solid line none of these entries is
        // ticked.
        QAction* item = menuItem(menu, QString::fromStdString(name.label),
                                 ToolbarIcons::dashIcon(name.key, true, ToolbarPalette::menuInk()), curLineDash == name.key,
                                 QString::fromStdString(name.key));
        connect(item, &QAction::triggered, this, [this, item] { lineDashChosen(item->data().toString().toStdString()); });
    }
}

void AnnotToolbar::lineDashChosen(const std::string& represented) {
    const std::optional<std::string> dash = represented.empty() ? std::nullopt : std::optional<std::string>(represented);
    setLineDash(dash);
    if (delegate()) delegate()->barSetLineDash(dash);
}

// Keeps the dash even while the line button does not exist; buildModeColumns passes the stored
// value in again to draw the first icons.
void AnnotToolbar::setLineDash(const std::optional<std::string>& dash) {
    curLineDash = dash;
    if (!lineBtn) return;
    lineBtn->imgNormal = ToolbarIcons::dashIcon(dash, false, ToolbarPalette::ink());
    lineBtn->imgActive = ToolbarIcons::dashIcon(dash, false, Qt::white);
    lineBtn->update();
}

// --- Font size and line width --------------------------------------------------------------------------

void AnnotToolbar::buildFontSizeMenu(QMenu& menu) {
    // The field's whole text (leading blanks aside) read as a number, else 12.
    const QString text = fontSizeField->field->text();
    qsizetype first = 0;
    while (first < text.size() && text[first].isSpace()) ++first;
    const std::optional<double> typed = parseStrictDecimal(text.mid(first));
    // Both sides are rounded before they are compared, so a typed 11.6 counts as 12 and ticks a 12
    // pt row if the presets have one.
    const double current = std::round(typed.value_or(12));
    for (double size : kestrilo::LayoutToolbarPresets::fontSizes()) {
        auto* row = new FontSizeMenuRowView();
        row->text = QString::fromStdString(kestrilo::NumberText::integer(int64_t(std::round(size)))) + " pt";
        row->checked = std::round(size) == current;
        // The preset's own value is passed on, not the rounded number the row shows.
        row->onClick = [this, size] { fontSizeChosen(size); };
        addMenuRow(menu, row);
    }
}

// These rows get no current mark, unlike the font sizes: each one carries the width as a number
// and as text.
void AnnotToolbar::buildLineWidthMenu(QMenu& menu) {
    for (double width : kestrilo::LayoutToolbarPresets::lineWidths()) {
        auto* row = new LineWidthMenuRowView();
        row->value = width;
        row->text = QString::fromStdString(kestrilo::NumberFormat::compact(width));
        row->onClick = [this, width] { lineWidthChosen(width); };
        addMenuRow(menu, row);
    }
}

// Setting the text from code is not typing, so the size is sent to the host here, with the same
// call the field's own commit makes. The widths are refitted because the new text may be longer or
// shorter.
void AnnotToolbar::fontSizeChosen(double size) {
    fontSizeField->field->setText(oneDecimal(size));
    updateNumericFieldWidths();
    if (delegate()) delegate()->barSetTextSize(size);
}

// The field shows one decimal while the commit uses the exact width: a preset of 1.28 would read
// "1.3" and still be applied as 1.28.
void AnnotToolbar::lineWidthChosen(double width) {
    lineWidthField->field->setText(oneDecimal(width));
    commitLineWidth(width);
    updateNumericFieldWidths();
}

// The common path for a typed width and one picked from the menu. The preview follows even without
// a host; with one, the width goes to the drawing tools, the selected annotations and the frames
// of the selected plots.
void AnnotToolbar::commitLineWidth(double width) {
    lineWidthPreview->value = width;
    lineWidthPreview->update();
    if (!delegate()) return;
    delegate()->barTools().setLineWidth(width);
    kestrilo::LayoutDoc& doc = delegate()->barDocument();
    // The annotations are redrawn only when the document reports a change, and below only the
    // plots it names are invalidated, so a width that touches nothing costs no repaint.
    if (doc.setSelectedLineWidth(width)) delegate()->barRedrawAnnotations();
    const std::vector<std::string> plots = doc.setSelectedPlotFrameLineWidth(width);
    if (!plots.empty()) delegate()->barInvalidatePlots(plots);
}

// --- Text style and alignment -----------------------------------------------------------------------------

void AnnotToolbar::setTextStyleState(bool bold, bool italic, bool sup, bool sub, const std::optional<std::string>& align) {
    // Sets the lit state directly and never runs onClick, so mirroring the selection's style does
    // not toggle it. The names here must match the keys that buildTextGroups stores; a key without
    // a button is skipped.
    for (auto [key, on] : {std::pair{"bold", bold}, std::pair{"italic", italic}, std::pair{"sup", sup}, std::pair{"sub", sub}})
        if (auto found = textStyleBtns.find(key); found != textStyleBtns.end()) {
            found->second->isOn = on;
            found->second->update();
        }
    // Without an alignment the comparison fails for each key, so all the buttons go dark.
    for (auto& [key, button] : textAlignBtns) {
        button->isOn = align == key;
        button->update();
    }
}

void AnnotToolbar::applyTextAlign(const std::string& key) {
    if (!delegate()) return;
    // The document is changed before the editor is asked, so it holds the new alignment whichever
    // way the call ends.
    delegate()->barDocument().setTextAlign(key);
    // An open editor takes the alignment into its own text; otherwise the page shows the document's.
    if (delegate()->barAlignEditedText(key)) return;
    refreshHost();
}

void AnnotToolbar::refreshHost() {
    if (delegate()) delegate()->barRefreshPage();
}

// --- Selection summary and batch groups -------------------------------------------------------------------

void AnnotToolbar::updateSelectionInfo() {
    // Without a host the main line stays visible but empty, and the other two are hidden. The
    // three labels must exist by now, so this may run only after buildToolRow.
    if (!delegate()) {
        selInfoMain->clear();
        selInfoStroke->clear();
        selInfoFill->clear();
        selInfoStroke->hide();
        selInfoFill->hide();
        return;
    }
    const kestrilo::LayoutDoc::SelectionInfoLines lines = delegate()->barDocument().selectionInfoLines();
    selInfoMain->setText(QString::fromStdString(lines.main));
    // The text is emptied as well as hidden when there is no stroke line, so the label does not
    // keep the words of an earlier selection. The fill line is treated the same way.
    selInfoStroke->setText(QString::fromStdString(lines.stroke.value_or("")));
    selInfoStroke->setVisible(lines.stroke.has_value());
    selInfoFill->setText(QString::fromStdString(lines.fill.value_or("")));
    selInfoFill->setVisible(lines.fill.has_value());
}

void AnnotToolbar::setBatchGroupNames(std::vector<std::string> names) {
    // An empty list is replaced by the one group of all samples, so the box always has an entry to
    // choose.
    if (names.empty()) names = {std::string(kestrilo::SorvaneApp::kAllSamplesGroupName)};
    // The same names leave the box untouched, and with it the user's choice.
    if (names == batchGroupNames) return;
    batchGroupNames = names;
    // The choice is remembered by its text because positions can shift: with "B" chosen from A, B,
    // a new list C, A, B finds it again at index 2. If the name is gone, the first entry stays
    // current.
    const QString remembered = batchGroup->currentText();
    // Clearing and refilling would otherwise announce several index changes nobody made. The
    // blocker lasts to the end of the function, so restoring the choice is silent too.
    const QSignalBlocker quiet(batchGroup);
    batchGroup->clear();
    for (const std::string& name : names) batchGroup->addItem(QString::fromStdString(name));
    const int found = batchGroup->findText(remembered);
    if (found >= 0) batchGroup->setCurrentIndex(found);
}

// --- Paper and resolution ----------------------------------------------------------------------------------

void AnnotToolbar::dpiLockChanged() {
    if (delegate()) delegate()->barSetImageDpiLock(dpiLockBtn->isChecked());
}

void AnnotToolbar::dpiTextChanged() {
    // Every keystroke restarts the wait; the timer previews the typed resolution.
    dpiLiveTimer.start();
}

// --- The text-field delegate ---------------------------------------------------------------------------------

bool AnnotToolbar::eventFilter(QObject* watched, QEvent* event) {
    // Entering the field closes the document's resolution edit session, so new typing does not
    // carry on an earlier one. The event is still passed on to the base class.
    if (watched == dpiField && event->type() == QEvent::FocusIn && delegate()) delegate()->barDocument().endImageDpiEditSession();
    return LayoutViewBar::eventFilter(watched, event);
}

// Runs on textEdited, which Qt sends for typing but not for setText, so values written by the
// program do not count as edits. Tags 105 and 106 are the percentages; the others share the size
// flag.
void AnnotToolbar::editingBegan(QLineEdit* field) {
    const int tag = field->property("geometryTag").toInt();
    if (tag == 105 || tag == 106) scaleEditActive = true;
    else if ((tag >= 101 && tag <= 104) || tag == 107) sizeEditActive = true;
    field->setProperty("edited", true);
}

void AnnotToolbar::editingEnded(QLineEdit* field) {
    if (field == dpiField) {
        // The timer is stopped first, so a preview still waiting cannot arrive after the final
        // value.
        dpiLiveTimer.stop();
        const std::optional<double> dpi = parseStrictDecimal(dpiField->text());
        if (!dpi || *dpi <= 0 || !delegate()) return;
        // The target is looked up at commit time. With no image selected, or several, nothing is
        // sent.
        if (const std::optional<std::string> id = delegate()->barDocument().singleSelectedImageAnnotId())
            emit imageDpiRequested(QString::fromStdString(*id), *dpi, true);
        return;
    }
    // Leaving a field that was never typed into commits nothing.
    if (!field->property("edited").toBool()) return;
    // Qt reports the end of editing both on Return and on loss of focus. Clearing the mark before
    // the commit keeps the second report from applying the same value again.
    field->setProperty("edited", false);
    const int tag = field->property("geometryTag").toInt();
    if (tag >= 101 && tag <= 107) commitGeometryField(tag);
}

// Removes spaces and tabs at both ends only: " 2.5" followed by a tab is parsed as "2.5", while a
// blank inside the number is left for the parser to judge.
std::optional<double> AnnotToolbar::parseFieldNumber(const QLineEdit& field) {
    QString text = field.text();
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == ' ' || text[start] == '\t')) ++start;
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return parseStrictDecimal(text.mid(start, end - start));
}

// Applies one field, chosen by its tag, to the selection. A value that is out of range goes to
// reject, which writes the fields anew; otherwise finish ends the editing state and recomputes the
// fields and the summary, even when the document reports no change.
void AnnotToolbar::commitGeometryField(int tag) {
    auto found = geometryFields_.find(tag);
    if (found == geometryFields_.end()) return;
    const std::optional<double> value = parseFieldNumber(*found->second);
    // The flags are cleared before the fields are updated, so the update already sees the editing
    // as over.
    const auto finish = [this] {
        sizeEditActive = false;
        scaleEditActive = false;
        updateGeometryFields();
        updateSelectionInfo();
    };
    const auto reject = [this] { updateGeometryFields(); };
    const auto refresh = [this] {
        refreshHost();
        if (delegate()) delegate()->barSyncOverlaySelection();
    };
    if (tag == 101 || tag == 102) {
        if (!value || *value <= 0) return reject();
        if (!delegate()) return finish();
        const double px = *value * kPxPerCm;
        std::optional<double> w, h;
        // The ratio is width over height. With the lock on and a ratio of 2, a width of 5 cm gives
        // about 189 px and a height of about 94.5 px; a height of 5 cm gives a width of about 378
        // px. Without a usable ratio only the typed side is set.
        if (aspectLock->isOn && aspectRatio && *aspectRatio > 0) {
            if (tag == 101) w = px, h = px / *aspectRatio;
            else h = px, w = px * *aspectRatio;
        } else if (tag == 101) {
            w = px;
        } else {
            h = px;
        }
        if (delegate()->barDocument().resizeSelectionTo(w, h)) refresh();
        return finish();
    }
    if (tag == 103 || tag == 104) {
        // Zero and negative positions are accepted, unlike sizes; only text that is not a number
        // is turned away.
        if (!value) return reject();
        if (!delegate()) return finish();
        const double px = *value * kPxPerCm;
        const bool moved = tag == 103 ? delegate()->barDocument().moveSelectionTo(px, std::nullopt)
                                      : delegate()->barDocument().moveSelectionTo(std::nullopt, px);
        if (moved) refresh();
        return finish();
    }
    if (tag == 105 || tag == 106) {
        // Percentages below 1 are rejected, so a typing slip cannot shrink the selection to
        // nothing.
        if (!value || *value < 1) return reject();
        if (!delegate()) return finish();
        std::optional<double> wPct, hPct;
        // The lock gives both directions the same percentage and needs no stored ratio, unlike the
        // sizes in centimetres.
        if (aspectLock->isOn) wPct = hPct = *value;
        else if (tag == 105) wPct = *value;
        else hPct = *value;
        delegate()->barResizeSelectionByPercent(wPct, hPct);
        return finish();
    }
    // Tag 107, the angle, is what is left. Text that does not parse counts as 0 degrees here
    // instead of being rejected.
    if (!delegate()) return finish();
    delegate()->barDocument().setRotationForSelection(value.value_or(0));
    refreshHost();
    finish();
}

}  // namespace sorvane
