#pragma once
// One drawn object on a layout page (shape, line, text box, image). Which fields matter depends on
// `type`; every field is optional and keys the record does not know are kept in `extra`.
#include "workspace_model/DocumentRecord.h"
#include "workspace_model/OptionalNumber.h"
#include "workspace_model/PolygonPoints.h"
#include "workspace_model/SharedOptional.h"
#include "workspace_model/SharedText.h"
#include "workspace_model/StyleRecords.h"
#include "workspace_model/UnknownKeys.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

struct Annotation : FrameNumberViews<Annotation> {
    OptionalText id;       // "a" and a number
    OptionalText type;     // "rect", "ellipse", "line", "arrow", "polygon", "bezier", "text", "image", "pdf"
    OptionalNumber z;             // absent counts as 2
    OptionalText groupId;  // outermost group
    SharedOptional<std::vector<std::string>> groupStack;  // innermost first
    OptionalNumber rotation;      // degrees about the centre
    OptionalNumber opacity;
    OptionalText color;
    OptionalNumber size;          // line width or font size, points
    SharedOptional<Gloss> gloss;
    OptionalText fillColor;
    OptionalNumber fillOpacity;
    OptionalNumber strokeOpacity;
    SharedOptional<Gradient> fillGradient;
    SharedOptional<Gradient> strokeGradient;
    OptionalNumber x;
    OptionalNumber y;
    OptionalNumber w;
    OptionalNumber h;
    OptionalNumber x2;
    OptionalNumber y2;
    OptionalText arrowHead;   // "start", "both"; anything else: at the end
    OptionalText arrowStyle;  // "classic" or "slim"
    OptionalText arrowSize;   // "small", "medium" or "large"
    OptionalText lineDash;
    SharedOptional<PolygonPoints> points;  // polygon vertices, each [x, y]
    OptionalText shapeKind;
    SharedOptional<std::vector<BezierCmd2>> commands;
    SharedOptional<std::vector<BezierNode>> nodes;
    OptionalText text;
    SharedOptional<SharedText> html;
    OptionalText textAlign;
    OptionalText underline;
    OptionalText script;  // "sup" or "sub"
    OptionalText fontName;
    OptionalText embeddedFontId;  // key into the workspace's embeddedFonts
    OptionalNumber lineSpacing;
    OptionalText lineSpacingMode;  // "mult" or "pt"
    OptionalNumber lineSpacingPt;
    SharedOptional<std::vector<ParaSpacing>> paraLineSpacing;
    SharedOptional<std::vector<ParaSpacing>> paraSpaceBefore;
    SharedOptional<std::vector<ParaSpacing>> paraSpaceAfter;
    OptionalNumber baselineX;
    OptionalNumber baselineY;
    OptionalNumber _pdfW;
    OptionalNumber textSize;
    OptionalText textColor;
    OptionalText vAlign;  // "top", "middle" or "bottom"
    SharedOptional<SharedText> dataUrl;
    SharedOptional<SharedText> originalDataUrl;
    OptionalNumber imgPxW;
    OptionalNumber imgPxH;
    OptionalNumber originalPxW;
    OptionalNumber originalPxH;
    OptionalNumber lockedDpiX;
    OptionalNumber lockedDpiY;
    SharedOptional<RoundRectMeta> _roundRect;
    // Flags last, together: two bytes each, where between the eight-byte fields each would take eight.
    std::optional<bool> closed;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> mono;
    std::optional<bool> autoWidth;
    std::optional<bool> noWrap;
    std::optional<bool> fitWidth;
    std::optional<bool> fitWidthExact;
    std::optional<bool> dpiLocked;
    std::optional<bool> flipH;
    std::optional<bool> flipV;
    UnknownKeys extra;

    Annotation() = default;  // every field absent

    // Rotation as a plain number, like the frame views: absent reads 0; setting makes it present.
    double rotationv() const { return rotation.value_or(0); }
    void setRotationv(double value) { rotation = value; }

    KESTRILO_DOCUMENT_RECORD(Annotation);
};

}  // namespace kestrilo
