#pragma once
// One drawn object on a layout page (shape, line, text box, image). Which fields matter depends on
// `type`; every field is optional and keys the record does not know are kept in `extra`.
#include "workspace_model/DocumentRecord.h"
#include "workspace_model/JSONValue.h"
#include "workspace_model/SharedText.h"
#include "workspace_model/StyleRecords.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

struct Annotation : FrameNumberViews<Annotation> {
    std::optional<std::string> id;       // "a" and a number
    std::optional<std::string> type;     // "rect", "ellipse", "line", "arrow", "polygon", "bezier", "text", "image", "pdf"
    std::optional<double> z;             // absent counts as 2
    std::optional<std::string> groupId;  // outermost group
    std::optional<std::vector<std::string>> groupStack;  // innermost first
    std::optional<double> rotation;      // degrees about the centre
    std::optional<double> opacity;
    std::optional<std::string> color;
    std::optional<double> size;          // line width or font size, points
    std::optional<Gloss> gloss;
    std::optional<std::string> fillColor;
    std::optional<double> fillOpacity;
    std::optional<double> strokeOpacity;
    std::optional<Gradient> fillGradient;
    std::optional<Gradient> strokeGradient;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> w;
    std::optional<double> h;
    std::optional<double> x2;
    std::optional<double> y2;
    std::optional<std::string> arrowHead;   // "start", "both"; anything else: at the end
    std::optional<std::string> arrowStyle;  // "classic" or "slim"
    std::optional<std::string> arrowSize;   // "small", "medium" or "large"
    std::optional<std::string> lineDash;
    std::optional<std::vector<std::vector<double>>> points;  // polygon vertices, each [x, y]
    std::optional<bool> closed;
    std::optional<std::string> shapeKind;
    std::optional<std::vector<BezierCmd2>> commands;
    std::optional<std::vector<BezierNode>> nodes;
    std::optional<std::string> text;
    std::optional<SharedText> html;
    std::optional<std::string> textAlign;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<std::string> underline;
    std::optional<std::string> script;  // "sup" or "sub"
    std::optional<bool> mono;
    std::optional<std::string> fontName;
    std::optional<std::string> embeddedFontId;  // key into the workspace's embeddedFonts
    std::optional<bool> autoWidth;
    std::optional<bool> noWrap;
    std::optional<double> lineSpacing;
    std::optional<std::string> lineSpacingMode;  // "mult" or "pt"
    std::optional<double> lineSpacingPt;
    std::optional<std::vector<ParaSpacing>> paraLineSpacing;
    std::optional<std::vector<ParaSpacing>> paraSpaceBefore;
    std::optional<std::vector<ParaSpacing>> paraSpaceAfter;
    std::optional<bool> fitWidth;
    std::optional<bool> fitWidthExact;
    std::optional<double> baselineX;
    std::optional<double> baselineY;
    std::optional<double> _pdfW;
    std::optional<double> textSize;
    std::optional<std::string> textColor;
    std::optional<std::string> vAlign;  // "top", "middle" or "bottom"
    std::optional<SharedText> dataUrl;
    std::optional<SharedText> originalDataUrl;
    std::optional<double> imgPxW;
    std::optional<double> imgPxH;
    std::optional<double> originalPxW;
    std::optional<double> originalPxH;
    std::optional<bool> dpiLocked;
    std::optional<double> lockedDpiX;
    std::optional<double> lockedDpiY;
    std::optional<bool> flipH;
    std::optional<bool> flipV;
    std::optional<RoundRectMeta> _roundRect;
    JSONValue::Object extra;

    Annotation() = default;  // every field absent

    // Rotation as a plain number, like the frame views: absent reads 0; setting makes it present.
    double rotationv() const { return rotation.value_or(0); }
    void setRotationv(double value) { rotation = value; }

    KESTRILO_DOCUMENT_RECORD(Annotation);
};

}  // namespace kestrilo
