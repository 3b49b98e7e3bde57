// The text annotation of a shape or table cell: insets, anchor, autofit, wrapping, origin and width,
// with the paragraph markers under "_bullets".
#include "pptx_import/SorPPTXImport.h"

#include "pptx_import/PptxTextBody.h"
#include "pptx_import/PptxXml.h"
#include "vector_common/PPTXVectorMath.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {

using namespace PptxXml;

// Works in frame units, before the transform: it estimates lines and height, settles wrapping and
// width, then asks the layout for the real height and places the origin. Text with several margins
// or sizes goes through a second path that stacks one annotation per paragraph. Gives none when
// the shape has no readable text body. Without a frame the position and size count as 0 and the
// text gets automatic width.
std::optional<AnnotationDict> SorPPTXImport::textBodyToHTML(XmlElement shape, const std::optional<ShapeFrame>& frame,
                                                            const PlacementTransform& transform,
                                                            const CellTextBox* cell) const {
    std::optional<TextBodyContent> content = PptxTextBody::readTextBody(shape, *this);
    if (!content) return std::nullopt;
    PptxTextBody::assignBulletMarkers(content->paragraphs);

    const double x = frame ? frame->x : 0, y = frame ? frame->y : 0;
    const double w = frame ? frame->width : 0, h = frame ? frame->height : 0;
    const double rot = frame ? frame->rotation : 0;
    // Lengths of the transform's two axis vectors, so a rotation does not disturb the scale: a =
    // 0, b = 2 gives 2.
    const double s = std::hypot(transform.a, transform.b);
    const double v = std::hypot(transform.c, transform.d);

    const XmlElement bodyPr = firstChildElement(firstChildElement(shape, "txBody"), "bodyPr");
    // A table cell's own inset wins, then the body's attribute in EMU, then the fallback in
    // points. 91440 / 12700 is 7.2, the same as the left and right fallback.
    auto inset = [&](const char* name, double fallback, const std::optional<double>& own) {
        if (own) return *own;
        const auto value = numberAttribute(bodyPr, name);
        return value ? *value / 12700.0 : fallback;
    };
    const std::optional<double> none;
    const double L = w > 0 ? inset("lIns", 7.2, cell ? cell->left : none) : 0;
    const double R = inset("rIns", 7.2, cell ? cell->right : none), T = inset("tIns", 3.6, cell ? cell->top : none);
    const double B = inset("bIns", 3.6, cell ? cell->bottom : none);
    const std::string anchor = cell && cell->anchor ? *cell->anchor : std::string(attributeValue(bodyPr, "anchor").value_or("t"));
    const bool noWrap = attributeValue(bodyPr, "wrap") == "none";
    const bool shapeAutofit = bool(firstChildElement(bodyPr, "spAutoFit"));
    const XmlElement normAutofit = firstChildElement(bodyPr, "normAutofit");
    const double fontScale = numberAttribute(normAutofit, "fontScale").value_or(100000) / 100000.0;
    const double reduction = numberAttribute(normAutofit, "lnSpcReduction").value_or(0) / 100000.0;

    const double S = content->dominantSize, F = content->dominantLineSpacingFactor;
    // The font scale is held between 0.05 and 1, so it can shrink text but not enlarge it: a
    // fontScale of 62500 turns a size of 20 into 12.5 at scale 1.
    const double size = S * (shapeAutofit ? 1 : s) * std::max(0.05, std::min(1.0, fontScale));

    // The width between the insets can come out zero or negative in a narrow frame, which is why
    // its later uses put a floor under it or test its sign.
    const double U = w - L - R;
    // A guess at how many ems fit on a line, less 15 percent for the space lost at word breaks.
    // With U = 200 and S = 20 it is 8.5.
    const double perLine = std::max(1.0, std::max(1.0, U) / std::max(1.0, S) * 0.85);
    std::optional<double> capacity;
    if (shapeAutofit && h > 0) {
        // How many lines the shape's height has room for. With h = 60, insets of 3.6, size 18 and
        // factors of 1, 52.8 / 21.6 is 2.44, so 2 lines.
        capacity = std::max(1.0, std::round((v > 0 ? v : 1) * std::max(h - T - B, 0.0) / std::max(size * 1.2 * F, 1.0)));
    }
    const double nonEmpty = double(std::max<size_t>(1, content->nonEmptyParagraphs.size()));
    // A shape grown to its text, a line per paragraph, keeps each paragraph on its line: our faces'
    // widths may differ a little from the producer's. A paragraph far wider than the shape was not
    // set on one line there, and wraps inside the insets.
    double widestEm = 0;
    for (size_t i : content->nonEmptyParagraphs) {
        std::string joined;
        for (const TextRun& run : content->paragraphs[i].runs)
            if (run.text != "\n") joined += run.text;
        widestEm = std::max(widestEm, PPTXVectorMath::estimatedEmWidth(joined));
    }
    // The estimate may exceed the width by 30 percent before the paragraph is taken to wrap: at S
    // = 20 and U = 200 the limit is 13 ems. With no usable width the test passes.
    const bool fitsItsLine = !(U > 0) || widestEm * S <= 1.3 * U;
    // A shape that grew to its text and holds at least as many paragraphs as lines had each one on
    // a single line: two paragraphs in a height of two lines, for instance. noWrap settles it
    // without that test.
    const bool singleLine = noWrap || (shapeAutofit && capacity && nonEmpty >= *capacity && fitsItsLine);

    double height = 0;
    if (!content->nonEmptyParagraphs.empty()) {
        // Runs from the first to the last counted paragraph by index, so blank ones in between add
        // their line to the height.
        for (size_t i = content->first; i <= content->last; ++i) {
            const TextParagraph& paragraph = content->paragraphs[i];
            std::string joined;
            double largest = 0;
            bool anyRun = false;
            for (const TextRun& run : paragraph.runs) {
                if (run.text == "\n") continue;
                joined += run.text;
                largest = std::max(largest, run.size > 0 ? run.size : S);
                anyRun = true;
            }
            // A paragraph with no run but line breaks has no size of its own and takes the
            // dominant one.
            const double m = anyRun ? largest : S;
            // Line counts round up: 20 ems at 8.5 to the line is 2.35, so 3 lines, and at size 20
            // with F = 1 they add 72 to the height.
            const double lines =
                singleLine ? 1 : std::max(1.0, std::ceil(PPTXVectorMath::estimatedEmWidth(joined) / perLine));
            height += F * m * lines * 1.2;
        }
    }
    height = std::max(height, S * 1.2 * F);

    // Centred and bottom-anchored text is placed by the height its lines are laid out to once its
    // width is known; the estimate above stands in where the layout gives none.
    const auto anchoredTop = [&](double laidHeight) {
        // The top inset is the upper limit, so text taller than its shape overflows downwards.
        // With h = 100 and T = 3.6, a height of 40 starts at 30 when centred, while 120 would
        // start at −10 and is held at 3.6.
        if (frame && anchor == "ctr") return std::max(T, (h - laidHeight) / 2);
        if (frame && anchor == "b") return std::max(T, h - B - laidHeight);
        return T;
    };

    double indent = 0;
    bool anyMarker = false;
    for (const TextParagraph& paragraph : content->paragraphs) {
        if (!paragraph.bullet) continue;
        // The first bulleted paragraph sets the indent outright and later ones can raise it, so a
        // negative first margin is not lost to the initial 0.
        indent = anyMarker ? std::max(indent, paragraph.marginLeft) : paragraph.marginLeft;
        anyMarker = true;
    }
    const bool wraps = !singleLine;

    // A text origin in the frame, turned about the frame's centre and placed on the slide.
    auto placeOrigin = [&](double px, double py, AnnotationDict& text) {
        // The turn is done in frame units, about the frame's centre, and the transform comes after
        // it. Swapping the two would turn the text about the wrong point when a group is scaled or
        // moved.
        if (frame) {
            const double cx = x + w / 2, cy = y + h / 2;
            const double theta = rot * M_PI / 180.0;
            const double dx = px - cx, dy = py - cy;
            px = cx + std::cos(theta) * dx - std::sin(theta) * dy;
            py = cy + std::sin(theta) * dx + std::cos(theta) * dy;
        }
        text["x"] = transform.mapX(px, py);
        text["y"] = transform.mapY(px, py);
    };
    const double rotation = rot + std::atan2(transform.b, transform.a) * 180.0 / M_PI;
    // The marker placement is given in frame units together with the whole transform. Its leftX is
    // the inset edge without the paragraph's margin.
    auto markerPlacement = [&](double topY) {
        PptxTextBody::MarkerPlacement placement;
        placement.leftX = x + L;
        placement.topY = topY;
        placement.scale = s;
        placement.a = transform.a, placement.b = transform.b, placement.c = transform.c, placement.d = transform.d;
        placement.tx = transform.tx, placement.ty = transform.ty;
        placement.rotation = rotation;
        return placement;
    };

    // Table cells keep their text's first line at their top inset, as the rows grown to their text
    // assume.
    auto dropOf = [&](const AnnotationDict& text) {
        // The drop is measured on the scaled annotation, so it is divided by s: placeOrigin scales
        // it again through the transform. A zero scale gives no drop, which avoids the division.
        return cell || !(s > 0) ? 0.0 : PptxTextBody::firstLineDrop(text).value_or(0) / s;
    };

    // The layout calls below measure this dictionary, so size, style, spacing and width must be in
    // it before dropOf and laidOutAdvance run.
    AnnotationDict annot;
    annot["type"] = "text";
    annot["size"] = size;
    annot["fillColor"] = "transparent";
    annot["rotation"] = rotation;
    PptxTextBody::textStyleKeys(*content, annot);
    PptxTextBody::paragraphSpacingKeys(*content, reduction, annot);

    const std::string align = content->align;
    if (!frame) {
        annot["autoWidth"] = true;
    } else if (singleLine) {
        // Centred or right-aligned text needs a box to align in, so it keeps the inner width and
        // is told not to wrap. Left-aligned text can do with automatic width.
        if ((align == "center" || align == "right") && w > 14) {
            annot["w"] = std::max(8.0, U * s);
            annot["autoWidth"] = false;
            annot["noWrap"] = true;
        } else {
            annot["autoWidth"] = true;
        }
    } else if (w <= 14) {
        annot["autoWidth"] = true;
    } else {
        // The indent is taken off the width because the origin moves right by the same amount. A
        // shape grown to its text gets half a percent of slack: U = 200, an indent of 20 and s = 1
        // give 180.9.
        annot["w"] = std::max(8.0, (shapeAutofit ? 1.005 : 1.0) * s * (U - indent));
        annot["autoWidth"] = false;
    }
    const double drop = dropOf(annot);
    double top = T;
    if (frame && (anchor == "ctr" || anchor == "b")) {
        // The laid-out height is in scaled units and goes back to frame units before it is
        // compared with h and the insets.
        const std::optional<double> laid = s > 0 ? PptxTextBody::laidOutAdvance(annot) : std::nullopt;
        top = anchoredTop(laid ? *laid / s : height);
    }
    placeOrigin(x + L + (wraps ? indent : 0), y + top + drop, annot);

    // Paragraphs at different margins (the levels of a list) become one annotation each at its own
    // margin, stacked as the layout sets them: one annotation has a single left edge. So do paragraphs
    // of different sizes outside tables: one annotation pitches all its lines by its largest run.
    double lowMargin = 0, highMargin = 0, lowSize = 0, highSize = 0;
    for (size_t n = 0; n < content->nonEmptyParagraphs.size(); ++n) {
        const TextParagraph& paragraph = content->paragraphs[content->nonEmptyParagraphs[n]];
        const double margin = paragraph.marginLeft;
        // The first paragraph sets both ends of the range; starting from the initial 0 would
        // report a spread where the paragraphs agree.
        lowMargin = n ? std::min(lowMargin, margin) : margin;
        highMargin = n ? std::max(highMargin, margin) : margin;
        double largest = 0;
        for (const TextRun& run : paragraph.runs) {
            if (run.text != "\n") largest = std::max(largest, run.size > 0 ? run.size : S);
        }
        lowSize = n ? std::min(lowSize, largest) : largest;
        highSize = n ? std::max(highSize, largest) : largest;
    }
    // Small differences are ignored: margins have to differ by more than 0.5, sizes by more than
    // 0.01. Margins count only when some paragraph has a bullet, and sizes do not split table
    // cells.
    const bool levels = anyMarker && highMargin - lowMargin > 0.5;
    const bool sizes = !cell && highSize - lowSize > 0.01;
    // With a and b both zero the x axis has no length or direction, so neither stacked paragraphs
    // nor markers can be placed.
    const bool degenerate = (transform.a * transform.a + transform.b * transform.b) == 0;
    if (frame && wraps && !degenerate && s > 0 && (levels || sizes)) {
        struct Piece {
            AnnotationDict annot;
            TextBodyContent content;
            double margin = 0, height = 0, before = 0, after = 0, drop = 0;
        };
        std::vector<Piece> pieces;
        double total = 0;
        for (size_t i = content->first; i <= content->last; ++i) {
            const TextParagraph& paragraph = content->paragraphs[i];
            std::optional<TextBodyContent> own = PptxTextBody::paragraphContent(*content, i);
            if (!own) {
                total += S * 1.2 * F;  // an empty paragraph keeps its line
                continue;
            }
            Piece piece;
            // Leaves at least 8 units of width beside the margin: with U = 200 a margin of 250
            // becomes 192. The inner max keeps the upper bound from falling below the lower one,
            // which std::clamp requires.
            piece.margin = std::clamp(paragraph.marginLeft, 0.0, std::max(U - 8, 0.0));
            // The first paragraph drops its space before, so the stack begins exactly at the
            // anchored top.
            piece.before = pieces.empty() ? 0 : paragraph.spaceBefore;
            piece.after = paragraph.spaceAfter;
            AnnotationDict& text = piece.annot;
            text["type"] = "text";
            text["size"] = own->dominantSize * (shapeAutofit ? 1 : s) * std::max(0.05, std::min(1.0, fontScale));
            text["fillColor"] = "transparent";
            text["rotation"] = rotation;
            PptxTextBody::textStyleKeys(*own, text);
            PptxTextBody::paragraphSpacingKeys(*own, reduction, text);
            text["w"] = std::max(8.0, s * (U - piece.margin));
            text["autoWidth"] = false;
            // The next paragraph starts a line pitch below this one's last line, not at its box's foot.
            piece.height = PptxTextBody::laidOutAdvance(text).value_or(own->dominantSize * 1.2 * s) / s;
            piece.drop = dropOf(text);
            total += piece.before + piece.height;
            piece.content = std::move(*own);
            pieces.push_back(std::move(piece));
        }
        // With no paragraph to stack, control falls through to the single annotation prepared
        // above.
        if (!pieces.empty()) {
            // The stack is anchored as one block by its total height, not paragraph by paragraph.
            const double pieceTop = anchoredTop(total);
            JSONValue::Array following;
            double cursor = pieceTop;
            for (size_t n = 0; n < pieces.size(); ++n) {
                Piece& piece = pieces[n];
                cursor += piece.before;
                placeOrigin(x + L + piece.margin, y + cursor + piece.drop, piece.annot);
                // Markers are made from the placed annotation, so this has to follow placeOrigin.
                std::vector<AnnotationDict> markers =
                    PptxTextBody::bulletAnnotations(piece.content, piece.annot, markerPlacement(y + cursor + piece.drop));
                // The first paragraph becomes the returned annotation, and the later ones travel
                // in its "_bullets" list, each ahead of its own markers. They are copied, not
                // moved, and appendTextAndMarkers later lays them out flat.
                if (n > 0) following.emplace_back(piece.annot);
                for (AnnotationDict& marker : markers) following.emplace_back(std::move(marker));
                cursor += piece.height;
            }
            AnnotationDict first = std::move(pieces.front().annot);
            if (!following.empty()) first["_bullets"] = std::move(following);
            return first;
        }
    }

    // Unwrapped text gets no markers; text without a frame can still have them.
    if (anyMarker && !noWrap && !degenerate) {
        std::vector<AnnotationDict> markers = PptxTextBody::bulletAnnotations(*content, annot, markerPlacement(y + top + drop));
        if (!markers.empty()) {
            JSONValue::Array list;
            for (AnnotationDict& marker : markers) list.emplace_back(std::move(marker));
            annot["_bullets"] = std::move(list);
        }
    }
    return annot;
}

}  // namespace kestrilo
