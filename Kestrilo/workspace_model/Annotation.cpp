/*
 * Ties the key names of a stored annotation to the members of Annotation and defines the record's
 * coding from that one table. Most entries lead straight to a member, while the image source and
 * text spacing entries go through the optional block that holds them. The keys therefore stay in
 * one flat list although the values sit in separate blocks in memory. The table is built at
 * compile time and then handed to the coding macro together with the member for unknown keys.
 */
#include "workspace_model/Annotation.h"

#include "workspace_model/RecordCoding.h"

namespace kestrilo {

using RecordCoding::field;
using RecordCoding::groupField;

namespace {

// The text is the key in the record and the pointer is where its value lives, so a member can move
// within the struct without touching its key, whereas changing the text changes the format.
// groupField takes two pointers, first the block and then the field inside it: "lockedDpiX" lives
// in imageSource, while its neighbour "dpiLocked" is a plain flag of Annotation. A field moved
// into or out of a block needs its entry switched between field and groupField.
constexpr auto kAnnotationFields = std::make_tuple(
    field("id", &Annotation::id),
    field("type", &Annotation::type),
    field("z", &Annotation::z),
    field("groupId", &Annotation::groupId),
    field("groupStack", &Annotation::groupStack),
    field("rotation", &Annotation::rotation),
    field("opacity", &Annotation::opacity),
    field("color", &Annotation::color),
    field("size", &Annotation::size),
    field("gloss", &Annotation::gloss),
    field("fillColor", &Annotation::fillColor),
    field("fillOpacity", &Annotation::fillOpacity),
    field("strokeOpacity", &Annotation::strokeOpacity),
    field("fillGradient", &Annotation::fillGradient),
    field("strokeGradient", &Annotation::strokeGradient),
    field("x", &Annotation::x),
    field("y", &Annotation::y),
    field("w", &Annotation::w),
    field("h", &Annotation::h),
    field("x2", &Annotation::x2),
    field("y2", &Annotation::y2),
    field("arrowHead", &Annotation::arrowHead),
    field("arrowStyle", &Annotation::arrowStyle),
    field("arrowSize", &Annotation::arrowSize),
    field("lineDash", &Annotation::lineDash),
    field("points", &Annotation::points),
    field("closed", &Annotation::closed),
    field("shapeKind", &Annotation::shapeKind),
    field("commands", &Annotation::commands),
    field("nodes", &Annotation::nodes),
    field("text", &Annotation::text),
    field("html", &Annotation::html),
    field("textAlign", &Annotation::textAlign),
    field("bold", &Annotation::bold),
    field("italic", &Annotation::italic),
    field("underline", &Annotation::underline),
    field("script", &Annotation::script),
    field("mono", &Annotation::mono),
    field("fontName", &Annotation::fontName),
    field("embeddedFontId", &Annotation::embeddedFontId),
    field("autoWidth", &Annotation::autoWidth),
    field("noWrap", &Annotation::noWrap),
    field("kern", &Annotation::kern),
    field("lineSpacing", &Annotation::lineSpacing),
    field("lineSpacingMode", &Annotation::lineSpacingMode),
    groupField("lineSpacingPt", &Annotation::textSpacing, &AnnotationTextSpacing::lineSpacingPt),
    groupField("paraLineSpacing", &Annotation::textSpacing, &AnnotationTextSpacing::paraLineSpacing),
    groupField("paraSpaceBefore", &Annotation::textSpacing, &AnnotationTextSpacing::paraSpaceBefore),
    groupField("paraSpaceAfter", &Annotation::textSpacing, &AnnotationTextSpacing::paraSpaceAfter),
    field("fitWidth", &Annotation::fitWidth),
    field("fitWidthExact", &Annotation::fitWidthExact),
    groupField("baselineX", &Annotation::textSpacing, &AnnotationTextSpacing::baselineX),
    groupField("baselineY", &Annotation::textSpacing, &AnnotationTextSpacing::baselineY),
    groupField("_pdfW", &Annotation::textSpacing, &AnnotationTextSpacing::_pdfW),
    field("textSize", &Annotation::textSize),
    field("textColor", &Annotation::textColor),
    field("vAlign", &Annotation::vAlign),
    field("dataUrl", &Annotation::dataUrl),
    groupField("originalDataUrl", &Annotation::imageSource, &AnnotationImageSource::originalDataUrl),
    groupField("imgPxW", &Annotation::imageSource, &AnnotationImageSource::imgPxW),
    groupField("imgPxH", &Annotation::imageSource, &AnnotationImageSource::imgPxH),
    groupField("originalPxW", &Annotation::imageSource, &AnnotationImageSource::originalPxW),
    groupField("originalPxH", &Annotation::imageSource, &AnnotationImageSource::originalPxH),
    field("dpiLocked", &Annotation::dpiLocked),
    groupField("lockedDpiX", &Annotation::imageSource, &AnnotationImageSource::lockedDpiX),
    groupField("lockedDpiY", &Annotation::imageSource, &AnnotationImageSource::lockedDpiY),
    field("flipH", &Annotation::flipH),
    field("flipV", &Annotation::flipV),
    field("_roundRect", &Annotation::_roundRect));

}  // namespace

// The member extra is passed by itself and has no entry in the table, because it has no key of its
// own. A new member of Annotation needs an entry above to be tied to a key.
KESTRILO_RECORD_CODING_WITH_EXTRA(Annotation, kAnnotationFields, extra)

}  // namespace kestrilo
