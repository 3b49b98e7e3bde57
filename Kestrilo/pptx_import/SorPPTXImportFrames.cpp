// Graphic frames: an embedded PDF object, a chart drawn as shapes, or a table drawn as cells.
#include "pptx_import/SorPPTXImport.h"

#include "foundation/NumberText.h"
#include "pdf_import/PDFWorkBudget.h"
#include "pdf_import/SorPDFDocument.h"
#include "pptx_import/PptxDictAccess.h"
#include "pptx_import/PptxPageAnnotations.h"
#include "pptx_import/PptxTextBody.h"
#include "pptx_import/PptxXml.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {

using namespace PptxXml;

namespace {

// Turns a graphic frame into annotations by trying its contents in a fixed order: embedded PDF
// objects, then a chart, then a table. Objects and charts are found through relationship ids
// looked up in the map the caller passes, and parsed chart parts are kept in charts_ for reuse. A
// table is measured before it is drawn, because rows grow to their text and move the rows below
// them. Shared object and work budgets can end the work early, so a result may be partial or
// empty.
std::optional<std::string_view> relationshipIdAttribute(XmlElement element) {
    for (const XmlDocumentAttribute& attribute : element.attributes()) {
        const size_t colon = attribute.name.find(':');
        // The prefix is cut off because a document may bind the relationships namespace to any
        // name: "r:id" and "rel:id" both match.
        const std::string_view local = colon == std::string_view::npos ? attribute.name : attribute.name.substr(colon + 1);
        if (local == "id") return attribute.value;
    }
    return std::nullopt;
}

}  // namespace

std::vector<AnnotationDict> SorPPTXImport::readGraphicFrame(XmlElement frame, const PlacementTransform& transform,
                                                            const RelationshipMap& rels) const {
    if (workSpent()) return {};
    const XmlElement xfrm = firstChildElement(frame, "xfrm");
    const XmlElement off = firstChildElement(xfrm, "off"), ext = firstChildElement(xfrm, "ext");
    const auto ox = numberAttribute(off, "x"), oy = numberAttribute(off, "y");
    const auto ex = numberAttribute(ext, "cx"), ey = numberAttribute(ext, "cy");
    // Without a complete position and size there is nothing to place the contents in, so the frame
    // yields nothing.
    if (!ox || !oy || !ex || !ey) return {};
    const double x = *ox / 12700.0, y = *oy / 12700.0, w = *ex / 12700.0, h = *ey / 12700.0;

    // An object that lacks an id, a target, readable bytes or a usable page is passed over, and
    // the next one gets its turn.
    for (const XmlElement& object : descendantElements(frame, "oleObj")) {
        const auto id = relationshipIdAttribute(object);
        if (!id) continue;
        const auto target = rels.find(*id);
        if (target == rels.end()) continue;
        const std::optional<std::vector<uint8_t>> bytes = zip.entryData(target->second);
        if (!bytes) continue;
        // The marker is searched for within the first 1024 bytes, as PDF data may have other bytes
        // ahead of its header.
        const std::string_view head = ByteView(*bytes).prefix(1024).asChars();
        if (head.find("%PDF") == std::string_view::npos) continue;
        if (!objectsLeft()) return {};
        std::unique_ptr<SorPDFDocument> document = SorPDFDocument::open(ByteView(*bytes));
        if (!document) continue;
        const std::optional<SorPDFPagePayload> payload = document->payload(0, 0, 0, ocrEnabled && ocr ? &ocr : nullptr,
                                                                              embeddedImageBudget, workBudget);
        // Written as negated comparisons so that NaN is refused along with zero and negative
        // sizes.
        if (!payload || !(payload->width > 0) || !(payload->height > 0) || !std::isfinite(payload->width) ||
            !std::isfinite(payload->height))
            continue;
        const double pw = std::max(payload->width, 1.0), ph = std::max(payload->height, 1.0);
        // One scale for both axes keeps the page's proportions, and the slack is split evenly. A
        // 200 by 100 page in a 400 by 300 frame gets scale min(2, 3) = 2 and is moved down by (300
        // - 200) / 2 = 50.
        const double s = std::min(w / pw, h / ph);
        const PagePlacement placement{x + (w - pw * s) / 2, y + (h - ph * s) / 2, 0, 0, s, s};
        std::vector<AnnotationDict> annots;
        for (const JSONValue& value : payload->annots) {
            const JSONValue::Object* source = value.asObject();
            if (!source) continue;
            AnnotationDict annot = *source;
            PptxPageAnnotations::mapAnnotationGeometry(annot, transform, std::abs(s), placement);
            annots.push_back(std::move(annot));
        }
        // The first usable PDF settles the frame, even if its page gave no annotations; charts and
        // tables are then not looked at.
        return annots;
    }

    if (const XmlElement chart = firstDescendantElement(frame, "chart")) {
        std::optional<std::string_view> id = relationshipIdAttribute(chart);
        if (!id) id = attributeValue(chart, "id");
        if (id) {
            if (const auto target = rels.find(*id); target != rels.end()) {
                // If the chart part cannot be loaded, control falls through to the table search
                // below.
                if (const std::shared_ptr<const XmlDocument> doc = chartPart(target->second)) {
                    return readChart(x, y, w, h, doc->root(), transform);
                }
            }
        }
    }
    if (const XmlElement table = firstDescendantElement(frame, "tbl")) return readTable(x, y, w, h, table, transform);
    return {};
}

// Failures are remembered too, as a null pointer, so a missing or unreadable chart part is tried
// only once per path. Callers must test the result.
std::shared_ptr<const XmlDocument> SorPPTXImport::chartPart(const std::string& path) const {
    if (const auto known = charts_.find(path); known != charts_.end()) return known->second;
    std::shared_ptr<const XmlDocument> doc;
    if (std::optional<XmlDocument> parsed = parsePart(path)) doc = std::make_shared<const XmlDocument>(std::move(*parsed));
    charts_.emplace(path, doc);
    return doc;
}

// The grid lines X and Y are relative to the table's top left corner; x and y are added only when
// a point is mapped or a text frame is set. The first pass over the rows settles their heights,
// the second emits fill, borders and text cell by cell.
std::vector<AnnotationDict> SorPPTXImport::readTable(double x, double y, double w, double h, XmlElement table,
                                                     const PlacementTransform& transform) const {
    std::vector<double> widths, heights;
    // A column without a width counts as 0 instead of being skipped, so that cell k still belongs
    // to column k.
    for (const XmlElement& column : childElements(firstChildElement(table, "tblGrid"), "gridCol"))
        widths.push_back(numberAttribute(column, "w").value_or(0) / 12700.0);
    for (const XmlElement& row : childElements(table, "tr")) heights.push_back(numberAttribute(row, "h").value_or(0) / 12700.0);
    if (widths.empty() || heights.empty()) return {};

    double sumW = 0, sumH = 0;
    for (double value : widths) sumW += value;
    for (double value : heights) sumH += value;
    // The grid is stretched to the frame's width. Columns of 100 and 300 in a frame 200 wide give
    // a scale of 0.5 and grid lines at 0, 50 and 200. A sum of zero leaves the scale at 1 and
    // avoids the division.
    const double sx = sumW > 0 && std::isfinite(sumW) ? w / sumW : 1;
    const double sy = sumH > 0 && std::isfinite(sumH) ? h / sumH : 1;
    std::vector<double> X{0};
    // X ends up with one entry more than there are columns, so the right edge of the last column
    // is X[columns].
    for (double value : widths) X.push_back(X.back() + sx * value);
    const size_t columns = widths.size(), rowCount = heights.size();

    auto span = [](XmlElement cell, const char* name) -> size_t {
        const auto value = NumberText::parseInt64(attributeValue(cell, name).value_or(""));
        // Spans below one would reach before the cell's own grid line.
        return value && *value > 1 ? size_t(std::min<int64_t>(*value, 1 << 20)) : 1;
    };
    // A cell's margins, with the defaults the file format gives them, and its anchor. The insets of the
    // cell's body do not place its text: writers leave them at 0 while the cell keeps its margins.
    auto cellBox = [](XmlElement tcPr) {
        CellTextBox box;
        // A missing or negative margin takes the fallback; 7.2 pt is 91440 EMU and 3.6 pt is
        // 45720.
        auto margin = [&](const char* name, double fallback) {
            if (auto value = numberAttribute(tcPr, name); value && *value >= 0) return *value / 12700.0;
            return fallback;
        };
        box.left = margin("marL", 7.2), box.right = margin("marR", 7.2);
        box.top = margin("marT", 3.6), box.bottom = margin("marB", 3.6);
        if (auto anchor = attributeValue(tcPr, "anchor")) box.anchor = std::string(*anchor);
        return box;
    };

    // A row's height in the file is its least: rows grow to their text, as PowerPoint lays tables
    // out (a writer may give every row a height of 0). Laying out a cell's text is work of the
    // import's budget, a few hundred content operators' worth; past it the remaining rows keep the
    // heights the file gives them.
    constexpr uint64_t kCellLayoutWork = 256;
    bool measuring = true;
    const std::vector<XmlElement> rows = childElements(table, "tr");
    for (size_t i = 0; i < rowCount; ++i) {
        // Scaled before any text is measured, so that the file's height and the text's height are
        // compared in the same units. This also runs for rows reached after measuring has stopped.
        heights[i] *= sy;
        if (!measuring) continue;
        const std::vector<XmlElement> cells = childElements(rows[i], "tc");
        for (size_t k = 0; k < cells.size() && k < columns; ++k) {
            // A partial grant does not pay for a layout, so it is handed back and measuring ends
            // for the rest of the table.
            if (const uint64_t granted = workBudget->take(PDFWorkBudget::Kind::operators, kCellLayoutWork);
                granted < kCellLayoutWork) {
                workBudget->giveBack(PDFWorkBudget::Kind::operators, granted);
                measuring = false;
                break;
            }
            const XmlElement cell = cells[k];
            // Merged continuations show no text of their own, and the text of a cell spanning
            // several rows cannot be charged to one of them.
            if (isTrue(attributeValue(cell, "hMerge")) || isTrue(attributeValue(cell, "vMerge")) || span(cell, "rowSpan") > 1)
                continue;
            ShapeFrame frame;
            // A span running past the grid ends at its last line: in a table of 4 columns, cell 2
            // with a span of 3 ends at X[4].
            frame.width = X[std::min(k + span(cell, "gridSpan"), columns)] - X[k];
            const CellTextBox box = cellBox(firstChildElement(cell, "tcPr"));
            // The identity transform is used because only the height matters here, and it must be
            // in the table's own points.
            const std::optional<AnnotationDict> text = textBodyToHTML(cell, frame, PlacementTransform::identity(), &box);
            if (!text) continue;
            const std::optional<double> textHeight = PptxTextBody::laidOutHeight(*text);
            if (!textHeight || !std::isfinite(*textHeight)) continue;
            const double T = box.top.value_or(3.6), B = box.bottom.value_or(3.6);
            // Rows only grow. A row of 20 pt holding 30 pt of text with default margins becomes 30
            // + 3.6 + 3.6 = 37.2.
            heights[i] = std::max(heights[i], *textHeight + T + B);
        }
    }
    // Summed only after measuring, since a taller row shifts all the lines below it. The table may
    // therefore end lower than the frame's own height.
    std::vector<double> Y{0};
    for (double value : heights) Y.push_back(Y.back() + value);
    auto point = [&](double px, double py) {
        return std::pair{transform.mapX(x + px, y + py), transform.mapY(x + px, y + py)};
    };

    std::vector<AnnotationDict> out;
    // Each annotation is charged to the object budget as it is added; one that is refused is
    // dropped.
    const auto emit = [&](AnnotationDict annot) {
        if (takeObjects(1)) out.push_back(std::move(annot));
    };
    for (size_t i = 0; i < rows.size() && !workSpent(); ++i) {
        const std::vector<XmlElement> cells = childElements(rows[i], "tc");
        for (size_t k = 0; k < cells.size() && k < columns && !workSpent(); ++k) {
            const XmlElement cell = cells[k];
            // The area of a merged continuation is covered by the cell that starts the span.
            if (isTrue(attributeValue(cell, "hMerge")) || isTrue(attributeValue(cell, "vMerge"))) continue;
            const double x0 = X[k], x1 = X[std::min(k + span(cell, "gridSpan"), columns)];
            const double y0 = Y[i], y1 = Y[std::min(i + span(cell, "rowSpan"), rowCount)];
            const XmlElement tcPr = firstChildElement(cell, "tcPr");

            const FillProps fill = resolveFillColor(tcPr);
            // The background goes out ahead of borders and text, so that it lies beneath them in
            // the list.
            if (fill.color && !fill.noFill) {
                AnnotationDict background = PptxDict::rectBetween(point(x0, y0), point(x1, y1));
                background["fillColor"] = *fill.color;
                background["color"] = "transparent";
                background["size"] = 0.0;
                if (fill.alpha < 0.999) background["fillOpacity"] = fill.alpha;
                emit(std::move(background));
            }

            // Neighbouring cells each emit their own line for a shared edge, so the cell visited
            // later has its line further on in the list.
            const struct { const char* name; double ax, ay, bx, by; } borders[] = {
                {"lnL", x0, y0, x0, y1}, {"lnT", x0, y0, x1, y0}, {"lnR", x1, y0, x1, y1}, {"lnB", x0, y1, x1, y1}};
            for (const auto& border : borders) {
                const XmlElement element = firstChildElement(tcPr, border.name);
                std::string color = "#808080";
                double width = 0.75, alpha = 1.0;
                // A border the file does not mention is drawn as a grey hairline of 0.75 pt; only
                // an explicit noFill suppresses it.
                if (element) {
                    if (firstChildElement(element, "noFill")) continue;
                    const FillProps line = resolveFillColor(element);
                    color = line.color.value_or("#808080");
                    alpha = line.alpha;
                    width = std::max(numberAttribute(element, "w").value_or(0.75 * 12700.0) / 12700.0, 0.25);
                }
                AnnotationDict line = PptxDict::lineBetween(point(border.ax, border.ay), point(border.bx, border.by), color, width);
                if (alpha < 0.999) line["strokeOpacity"] = alpha;
                emit(std::move(line));
            }

            ShapeFrame cellFrame;
            // The frame is in slide points before the transform, which textBodyToHTML receives
            // separately, so the table's origin is added here.
            cellFrame.x = x + x0;
            cellFrame.y = y + y0;
            cellFrame.width = x1 - x0;
            cellFrame.height = y1 - y0;
            // The same margins as in the measuring pass, so the text is laid out in the width its
            // row height was computed for.
            const CellTextBox box = cellBox(tcPr);
            if (std::optional<AnnotationDict> text = textBodyToHTML(cell, cellFrame, transform, &box)) {
                // The bullet list is moved out and its key erased before the text is emitted, so
                // it does not travel with the text annotation. The markers follow as annotations
                // of their own, and bullets must outlive the loop that points into it.
                JSONValue bullets;
                if (auto found = text->find("_bullets"); found != text->end()) {
                    bullets = std::move(found->second);
                    text->erase(found);
                }
                emit(std::move(*text));
                if (const JSONValue::Array* list = bullets.asArray()) {
                    for (const JSONValue& marker : *list) {
                        if (const JSONValue::Object* object = marker.asObject()) emit(*object);
                    }
                }
            }
        }
    }
    return out;
}

}  // namespace kestrilo
