// Keeping the toolbar in line with the selection and the tool mode, and filling and sizing its
// geometry fields.
#include "controls/AnnotToolbar.h"

#include "foundation/NumberText.h"
#include "image/ImageAdjust.h"
#include "layout_document/LayoutDoc.h"
#include "controls/DrawingTools.h"
#include "controls/ToolbarButtons.h"
#include "controls/ValueDropdownField.h"
#include "controls/WidgetText.h"
#include "render_records/ShapeText.h"
#include "vector_geometry/NumberFormat.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

#include <cmath>

namespace sorvane {
namespace {

// Turns a number into field text with one decimal, so a size of 2 reads "2.0".
QString oneDecimalText(double value) { return QString::fromStdString(kestrilo::NumberText::fixed(value, 1)); }

// Converts document pixels to centimetres and keeps three significant figures, the longest form
// the samples in updateNumericFieldWidths allow for.
QString cm(double px) { return QString::fromStdString(kestrilo::NumberFormat::significantFigures(px / AnnotToolbar::kPxPerCm, 3)); }

}  // namespace

// Pushes the selection's state into the toolbar: which groups show, then the values of the primary
// annotation, then geometry and widths. Fields without a matching value keep their earlier text,
// because each is written only when its own condition holds. With no primary, the image and edit
// parts are hidden and the colour buttons stay as they were.
void AnnotToolbar::syncFromSelection(const std::optional<kestrilo::Annotation>& primary, bool allText, bool canGroup,
                                     bool canUngroup) {
    if (groupBtn) groupBtn->setEnabled(canGroup);
    if (ungroupBtn) ungroupBtn->setEnabled(canUngroup);

    // Text held inside a shape shares the alignment and style groups with plain text, but vertical
    // alignment shows for shapes only.
    const bool shapeText = primary && kestrilo::ShapeText::supports(primary->type);
    textAlignGroup->setVisible(allText || shapeText);
    textStyleGroup->setVisible(allText || shapeText);
    textVAlignGroup->setVisible(shapeText);
    if (shapeText) {
        const std::string v = kestrilo::ShapeText::vAlign(*primary), h = kestrilo::ShapeText::hAlign(*primary);
        for (auto& [key, button] : textVAlignBtns) button->isOn = key == v, button->update();
        for (auto& [key, button] : textAlignBtns) button->isOn = key == h, button->update();
    }
    if (allText && primary && primary->size) fontSizeField->field->setText(oneDecimalText(*primary->size));
    if (primary) {
        const std::string type = primary->type.value_or("");
        if (type == "arrow") setArrowPreset(primary->arrowStyle.value_or("classic"), primary->arrowSize.value_or("medium"));
        if (type == "line") setLineDash(primary->lineDash);
        static const char* const kStroked[] = {"line", "arrow", "rect", "ellipse", "polygon", "bezier"};
        // Only these types treat size as a stroke width. For a selection that is all text the same
        // member goes to the font size field above, so the list keeps a font size out of the line
        // width field and its preview.
        if (primary->size && std::find(std::begin(kStroked), std::end(kStroked), type) != std::end(kStroked)) {
            lineWidthField->field->setText(oneDecimalText(*primary->size));
            lineWidthPreview->value = *primary->size;
            lineWidthPreview->update();
        }
        // An annotation without colours shows a black stroke and a transparent fill.
        strokeColorBtn->barColor = primary->color.value_or("#000000");
        fillColorBtn->barColor = primary->fillColor.value_or("transparent");
        strokeColorBtn->update();
        fillColorBtn->update();
    }

    // Comparing with an optional makes a missing type simply unequal, so an untyped annotation
    // counts as no image.
    const bool image = primary && primary->type == std::optional<std::string>("image");
    if (lwCell) lwCell->setVisible(!image);
    if (fontCell) fontCell->setVisible(!image);
    dpiRow->setVisible(image);
    if (image && primary->id) {
        editingImageId = primary->id;
        // The two axes are shown as one whole number, their rounded mean: 300 and 301 give 300.5,
        // shown as 301.
        if (const std::optional<kestrilo::ImageAdjust::DpiPair> pair = kestrilo::imageLockedDpiPair(*primary))
            dpiField->setText(QString::fromStdString(kestrilo::NumberFormat::compact(std::round((pair->x + pair->y) / 2))));
        dpiLockBtn->setChecked(primary->dpiLocked.value_or(false));
        dpiLockBtn->update();
    } else {
        // Also reached for an image without an id, so editingImageId never keeps the id of an
        // earlier selection.
        editingImageId.reset();
    }

    const bool pdf = primary && primary->type == std::optional<std::string>("pdf");
    annotEditGroup->setVisible(primary && !pdf);
    // While the angle field has the focus its text is left alone, or a sync would overwrite what
    // the user is typing.
    if (primary && !pdf && !angleField->hasFocus())
        angleField->setText(QString::fromStdString(kestrilo::NumberFormat::compact(primary->rotation.value_or(0))));

    updateGeometryFields();
    updateSelectionInfo();
    // Needed although updateGeometryFields ends with the same call, since that method can return
    // early during a size edit.
    updateNumericFieldWidths();
}

// Lights the one button that matches the current mode. A key may carry a variant after a colon:
// with mode "line", a key starting "line:" is kept and its variant stays lit, while with mode
// "rect" it is replaced by plain "rect". A key without a button leaves them all off.
void AnnotToolbar::syncModeButtons() {
    const std::string mode = delegate() ? delegate()->barTools().mode() : "select";
    const std::string base = selectedModeKey.substr(0, selectedModeKey.find(':'));
    if (base != mode) selectedModeKey = mode;
    for (auto& [key, button] : modeButtons) {
        button->isOn = false;
        button->update();
    }
    if (auto found = modeButtons.find(selectedModeKey); found != modeButtons.end()) {
        found->second->isOn = true;
        found->second->update();
    }
}

void AnnotToolbar::updateGeometryFields() {
    // Returns while the fields are being filled, so a nested call can't start over, and while a
    // size edit is active, so the typed text survives.
    if (sizeEditUpdating || sizeEditActive) return;
    // The document moves the selection live while it is dragged, so its box is the moving one.
    std::optional<kestrilo::LayoutDoc::Rect> box;
    if (delegate()) box = delegate()->barDocument().selectionGeomBox();
    const std::string mode = delegate() ? delegate()->barTools().mode() : "select";
    const bool toolActive = mode == "line" || mode == "rect" || mode == "ellipse";
    // With no selection box the fields still show for the three drawing tools, enabled but empty.
    objectSizeTools->setVisible(box || toolActive);
    objectPosTools->setVisible(box || toolActive);

    sizeEditUpdating = true;
    QLineEdit* const six[] = {objHeightCm, objWidthCm, objXCm, objYCm, scaleWPct, scaleHPct};
    if (box) {
        for (QLineEdit* field : six) field->setEnabled(true);
        objHeightCm->setText(cm(box->h));
        objWidthCm->setText(cm(box->w));
        objXCm->setText(cm(box->x));
        objYCm->setText(cm(box->y));
        // Scale is relative to the present box, so it returns to 100 on each refresh unless a
        // scale edit is under way.
        if (!scaleEditActive) {
            scaleWPct->setText(QStringLiteral("100.00"));
            scaleHPct->setText(QStringLiteral("100.00"));
        }
        sizeEditUpdating = false;
        // Width over height, so 200 by 100 gives 2. A box of zero height has no ratio, which
        // avoids the division.
        aspectRatio = box->h > 0 ? std::optional<double>(box->w / box->h) : std::nullopt;
    } else {
        for (QLineEdit* field : six) {
            field->setEnabled(toolActive);
            field->clear();
        }
        sizeEditUpdating = false;
        aspectRatio.reset();
    }
    updateNumericFieldWidths();
}

// Returns the width for the widest sample plus 2 spare pixels. With a 24 pixel text, no text
// margins and a frame of 1, that is 24 + 4 + 2 = 30, then 32.
int AnnotToolbar::fittingWidth(QLineEdit* field, const std::vector<QString>& samples) const {
    // The width the field's text box needs for each sample: the text, Qt's inner margins of a line
    // edit (2 a side) and its frame.
    QStyleOptionFrame option;
    option.initFrom(field);
    option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
    const QMargins margins = field->textMargins();
    const QFontMetrics metrics(field->font());
    int widest = 0;
    for (const QString& sample : samples)
        widest = std::max(widest, metrics.horizontalAdvance(sample) + 4 + margins.left() + margins.right() + 2 * option.lineWidth);
    return widest + 2;
}

// Fixes the width of each numeric field from sample texts. Measured widths are reused for as long
// as the height of objHeightCm stays the same; 22 stands in for a height of zero.
void AnnotToolbar::updateNumericFieldWidths() {
    const int height = objHeightCm->height() > 0 ? objHeightCm->height() : 22;
    NumericWidths widths;
    if (cachedNumericWidths && cachedNumericWidthsHeight == height) {
        widths = *cachedNumericWidths;
    } else {
        const std::vector<QString> sizeSamples = {"0.88", "8.88", "88.8", "888"};
        widths.size = fittingWidth(objHeightCm, sizeSamples);
        widths.scale = fittingWidth(scaleWPct, {"999.99"});
        widths.position = fittingWidth(objXCm, sizeSamples);
        widths.angle = fittingWidth(angleField, {"-180", "180"});
        const int numberWidth = QFontMetrics(pixelFont(11)).horizontalAdvance(QStringLiteral("999.9"));
        widths.font = numberWidth + 10;
        widths.lineWidth = numberWidth + 10;
        const int all[] = {widths.size, widths.scale, widths.position, widths.angle, widths.font, widths.lineWidth};
        const bool sane = std::all_of(std::begin(all), std::end(all), [](int w) { return w > 0 && w < 500; });
        // Widths measured while the toolbar is hidden, or outside 1 to 499, are applied this once
        // but not cached, so the next call measures again.
        if (isVisible() && sane) {
            cachedNumericWidths = widths;
            cachedNumericWidthsHeight = height;
        }
    }
    objHeightCm->setFixedWidth(widths.size);
    objWidthCm->setFixedWidth(widths.size);
    scaleWPct->setFixedWidth(widths.scale);
    scaleHPct->setFixedWidth(widths.scale);
    objXCm->setFixedWidth(widths.position);
    objYCm->setFixedWidth(widths.position);
    angleField->setFixedWidth(widths.angle);
    // The extra pixels here come on top of the number's own room: a 30 pixel number gives 40, so
    // this field gets 74 and the line width field 75.
    fontSizeField->setFixedWidth(widths.font + 34);
    lineWidthField->setFixedWidth(widths.lineWidth + 35);
}

std::string AnnotToolbar::layoutDebugDump() {
    const auto n = [](double v) { return kestrilo::NumberText::shortest(v); };
    // Equal minimum and maximum widths mean the width was fixed; -1 marks a view still free to
    // resize.
    const auto w = [&](QWidget* view) { return n(view->minimumWidth() == view->maximumWidth() ? view->width() : -1); };
    std::string applied = "objHeightCm=" + w(objHeightCm) + " objWidthCm=" + w(objWidthCm) + " scaleWPct=" + w(scaleWPct) +
                          " objXCm=" + w(objXCm) + " objYCm=" + w(objYCm) + " angleField=" + w(angleField) +
                          " fontSizeField=" + w(fontSizeField) + " lineWidthField=" + w(lineWidthField);
    const std::vector<QString> sizeSamples = {"0.88", "8.88", "88.8", "888"};
    // The "fresh" numbers are measured now, past the cache, so a difference from the "applied"
    // ones shows that the applied widths are out of date.
    return "applied[" + applied + "] fresh[cmW=" + n(fittingWidth(objHeightCm, sizeSamples)) +
           " pctW=" + n(fittingWidth(scaleWPct, {"999.99"})) + " angW=" + n(fittingWidth(angleField, {"-180", "180"})) +
           "] cachedHeight=" + n(cachedNumericWidthsHeight) + " fieldFrameHeight=" + n(objHeightCm->height()) +
           " fieldFont=" + objHeightCm->font().toString().toStdString() + " cellFont=" + objHeightCm->font().toString().toStdString();
}

}  // namespace sorvane
