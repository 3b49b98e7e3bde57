#include "workspace_model/Annotation.h"

#include "workspace_model/RecordCoding.h"

namespace kestrilo {

using RecordCoding::field;

namespace {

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
    field("lineSpacing", &Annotation::lineSpacing),
    field("lineSpacingMode", &Annotation::lineSpacingMode),
    field("lineSpacingPt", &Annotation::lineSpacingPt),
    field("paraLineSpacing", &Annotation::paraLineSpacing),
    field("paraSpaceBefore", &Annotation::paraSpaceBefore),
    field("paraSpaceAfter", &Annotation::paraSpaceAfter),
    field("fitWidth", &Annotation::fitWidth),
    field("fitWidthExact", &Annotation::fitWidthExact),
    field("baselineX", &Annotation::baselineX),
    field("baselineY", &Annotation::baselineY),
    field("_pdfW", &Annotation::_pdfW),
    field("textSize", &Annotation::textSize),
    field("textColor", &Annotation::textColor),
    field("vAlign", &Annotation::vAlign),
    field("dataUrl", &Annotation::dataUrl),
    field("originalDataUrl", &Annotation::originalDataUrl),
    field("imgPxW", &Annotation::imgPxW),
    field("imgPxH", &Annotation::imgPxH),
    field("originalPxW", &Annotation::originalPxW),
    field("originalPxH", &Annotation::originalPxH),
    field("dpiLocked", &Annotation::dpiLocked),
    field("lockedDpiX", &Annotation::lockedDpiX),
    field("lockedDpiY", &Annotation::lockedDpiY),
    field("flipH", &Annotation::flipH),
    field("flipV", &Annotation::flipV),
    field("_roundRect", &Annotation::_roundRect));

}  // namespace

KESTRILO_RECORD_CODING_WITH_EXTRA(Annotation, kAnnotationFields, extra)

}  // namespace kestrilo
