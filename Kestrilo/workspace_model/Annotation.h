#pragma once
// One drawn object on a layout page (shape, line, text box, image). Which fields matter depends on
// `type`; every field is optional and keys the record does not know are kept in `extra`.
#include "workspace_model/DocumentRecord.h"
#include "workspace_model/JSONValue.h"
#include "workspace_model/SharedOptional.h"
#include "workspace_model/SharedText.h"
#include "workspace_model/StyleRecords.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

struct Annotation : FrameNumberViews<Annotation> {
    OptionalText id;       // "a" and a number
    OptionalText type;     // "rect", "ellipse", "line", "arrow", "polygon", "bezier", "text", "image", "pdf"
    std::optional<double> z;             // absent counts as 2
    OptionalText groupId;  // outermost group
    SharedOptional<std::vector<std::string>> groupStack;  // innermost first
    std::optional<double> rotation;      // degrees about the centre
    std::optional<double> opacity;
    OptionalText color;
    std::optional<double> size;          // line width or font size, points
    SharedOptional<Gloss> gloss;
    OptionalText fillColor;
    std::optional<double> fillOpacity;
    std::optional<double> strokeOpacity;
    SharedOptional<Gradient> fillGradient;
    SharedOptional<Gradient> strokeGradient;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> w;
    std::optional<double> h;
    std::optional<double> x2;
    std::optional<double> y2;
    OptionalText arrowHead;   // "start", "both"; anything else: at the end
    OptionalText arrowStyle;  // "classic" or "slim"
    OptionalText arrowSize;   // "small", "medium" or "large"
    OptionalText lineDash;
    SharedOptional<std::vector<std::vector<double>>> points;  // polygon vertices, each [x, y]
    std::optional<bool> closed;
    OptionalText shapeKind;
    SharedOptional<std::vector<BezierCmd2>> commands;
    SharedOptional<std::vector<BezierNode>> nodes;
    OptionalText text;
    SharedOptional<SharedText> html;
    OptionalText textAlign;
    std::optional<bool> bold;
    std::optional<bool> italic;
    OptionalText underline;
    OptionalText script;  // "sup" or "sub"
    std::optional<bool> mono;
    OptionalText fontName;
    OptionalText embeddedFontId;  // key into the workspace's embeddedFonts
    std::optional<bool> autoWidth;
    std::optional<bool> noWrap;
    std::optional<double> lineSpacing;
    OptionalText lineSpacingMode;  // "mult" or "pt"
    std::optional<double> lineSpacingPt;
    SharedOptional<std::vector<ParaSpacing>> paraLineSpacing;
    SharedOptional<std::vector<ParaSpacing>> paraSpaceBefore;
    SharedOptional<std::vector<ParaSpacing>> paraSpaceAfter;
    std::optional<bool> fitWidth;
    std::optional<bool> fitWidthExact;
    std::optional<double> baselineX;
    std::optional<double> baselineY;
    std::optional<double> _pdfW;
    std::optional<double> textSize;
    OptionalText textColor;
    OptionalText vAlign;  // "top", "middle" or "bottom"
    SharedOptional<SharedText> dataUrl;
    SharedOptional<SharedText> originalDataUrl;
    std::optional<double> imgPxW;
    std::optional<double> imgPxH;
    std::optional<double> originalPxW;
    std::optional<double> originalPxH;
    std::optional<bool> dpiLocked;
    std::optional<double> lockedDpiX;
    std::optional<double> lockedDpiY;
    std::optional<bool> flipH;
    std::optional<bool> flipV;
    SharedOptional<RoundRectMeta> _roundRect;
    JSONValue::Object extra;

    Annotation() = default;  // every field absent

    // Rotation as a plain number, like the frame views: absent reads 0; setting makes it present.
    double rotationv() const { return rotation.value_or(0); }
    void setRotationv(double value) { rotation = value; }

    KESTRILO_DOCUMENT_RECORD(Annotation);
};

}  // namespace kestrilo
