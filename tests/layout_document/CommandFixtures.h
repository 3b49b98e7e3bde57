/*
 * Builds single annotations and a document to hold them, setting the fields a test needs and
 * leaving the rest at the Annotation defaults. The text, line, polygon and image builders start
 * from shape, which fixes id and type, and then add their own geometry. A test puts the results on
 * a page, runs a command and compares the page's text before and after.
 */
#pragma once
// Shapes, texts and pages for the tests of the document's commands.
#include "LayoutDocFixtures.h"

#include "foundation/Json.h"

#include <memory>
#include <string>
#include <vector>

namespace kestrilo::layout_test {

inline Annotation shape(std::string id, std::string type) {
    Annotation a;
    a.id = std::move(id);
    a.type = std::move(type);
    return a;
}

inline Annotation text(std::string id, std::string content, double size = 12) {
    Annotation a = shape(std::move(id), "text");
    a.text = std::move(content);
    a.size = size;
    a.x = 10, a.y = 10, a.w = 100, a.h = 20;
    return a;
}

inline Annotation line(std::string id, double x, double y, double x2, double y2) {
    Annotation a = shape(std::move(id), "line");
    a.x = x, a.y = y, a.x2 = x2, a.y2 = y2;
    return a;
}

inline Annotation polygon(std::string id, std::vector<std::vector<double>> points, bool closed = true) {
    Annotation a = shape(std::move(id), "polygon");
    a.points = std::move(points);
    a.closed = closed;
    return a;
}

inline Annotation image(std::string id, double pxW, double pxH, double x, double y, double w, double h) {
    Annotation a = shape(std::move(id), "image");
    // Pixel size and page frame are separate arguments, so a test can choose the scale between
    // them freely.
    a.editImage().imgPxW = pxW, a.editImage().imgPxH = pxH;
    a.x = x, a.y = y, a.w = w, a.h = h;
    a.dataUrl = SharedText("data:image/png;base64,AAAA");
    return a;
}

// The page as the workspace file would hold it: equal text means nothing changed.
inline std::string pageJson(const LayoutDoc& doc) { return Json::write(doc.activeRef().encode()); }

inline std::shared_ptr<LayoutDoc> sharedDocOf(Layout l) {
    return std::make_shared<LayoutDoc>(std::vector<Layout>{std::move(l)}, 0, 0);
}

}  // namespace kestrilo::layout_test
