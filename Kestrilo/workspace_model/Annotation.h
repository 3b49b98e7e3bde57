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

// What an image annotation keeps of the picture it was made from and the resolution it is locked at,
// in one block of its own: most annotations never hold an image, and these fields would otherwise
// take seven eight-byte slots in each of them.
struct AnnotationImageSource {
    SharedOptional<SharedText> originalDataUrl;
    OptionalNumber imgPxW;
    OptionalNumber imgPxH;
    OptionalNumber originalPxW;
    OptionalNumber originalPxH;
    OptionalNumber lockedDpiX;
    OptionalNumber lockedDpiY;
    bool operator==(const AnnotationImageSource&) const = default;
};

// A text's spacing set in points or per paragraph, and where an imported text's baseline began and
// how wide it was: a block of its own for the same reason.
struct AnnotationTextSpacing {
    OptionalNumber lineSpacingPt;
    SharedOptional<std::vector<ParaSpacing>> paraLineSpacing;
    SharedOptional<std::vector<ParaSpacing>> paraSpaceBefore;
    SharedOptional<std::vector<ParaSpacing>> paraSpaceAfter;
    OptionalNumber baselineX;
    OptionalNumber baselineY;
    OptionalNumber _pdfW;
    bool operator==(const AnnotationTextSpacing&) const = default;
};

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
    SharedOptional<AnnotationTextSpacing> textSpacing;  // absent in every annotation that never held text
    OptionalNumber textSize;
    OptionalText textColor;
    OptionalText vAlign;  // "top", "middle" or "bottom"
    SharedOptional<SharedText> dataUrl;
    SharedOptional<AnnotationImageSource> imageSource;  // absent in every annotation that never held an image
    SharedOptional<RoundRectMeta> _roundRect;
    // Flags last, together: two bytes each, where between the eight-byte fields each would take eight.
    std::optional<bool> closed;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> mono;
    std::optional<bool> autoWidth;
    std::optional<bool> noWrap;
    std::optional<bool> kern;  // pairs kerned as the face kerns them (text from slide decks)
    std::optional<bool> fitWidth;
    std::optional<bool> fitWidthExact;
    std::optional<bool> dpiLocked;
    std::optional<bool> flipH;
    std::optional<bool> flipV;
    UnknownKeys extra;

    Annotation() = default;  // every field absent

    // The fields of a block to read (all absent while there is no block) and to write (the block made
    // present, and unshared from any copy, first). Write only what is there to write: a block made for
    // nothing costs what the block saves.
    const AnnotationImageSource& image() const {
        static const AnnotationImageSource none{};
        return imageSource ? *imageSource : none;
    }
    AnnotationImageSource& editImage() {
        if (!imageSource) imageSource.emplace();
        return *imageSource;
    }

    const AnnotationTextSpacing& spacing() const {
        static const AnnotationTextSpacing none{};
        return textSpacing ? *textSpacing : none;
    }
    AnnotationTextSpacing& editSpacing() {
        if (!textSpacing) textSpacing.emplace();
        return *textSpacing;
    }

    // Rotation as a plain number, like the frame views: absent reads 0; setting makes it present.
    double rotationv() const { return rotation.value_or(0); }
    void setRotationv(double value) { rotation = value; }

    KESTRILO_DOCUMENT_RECORD(Annotation);
};

}  // namespace kestrilo
