#pragma once
// Where pasted and duplicated content goes, and the text annotations that plain text and recognised
// text lines turn into. Reads and writes no document.
#include "workspace_model/Annotation.h"
#include "workspace_model/PlotItem.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrilo::LayoutPasteGeom {

using Point = std::pair<double, double>;

struct PasteOffset {
    double offX = 0, offY = 0;
    bool consumeClickPos = false;
    int64_t nextPasteN = 0;
    bool operator==(const PasteOffset&) const = default;
};
// One recognised line; its box is normalised to the image (0 to 1 across and down).
struct OcrLine {
    std::string text;
    double x = 0, y = 0, w = 0, h = 0;
};
struct OcrItem {
    std::string text;
    double x = 0, y = 0, sizePt = 0;
    bool operator==(const OcrItem&) const = default;
};

// (x, y) when both are set, else the smallest coordinates of the points, else of the command ends.
Point annotOrigin(const Annotation& annotation);
PasteOffset pasteClipOffset(const std::vector<PlotItem>& items, const std::vector<Annotation>& annots,
                            const std::optional<std::string>& sourceLayoutId,
                            const std::optional<std::string>& activeLayoutId, std::optional<Point> lastClickPos,
                            int64_t pasteN);
// The move made since the last duplicate, when there was one; else the offset in use.
Point smartDuplicateOffset(std::optional<Point> currentPos, std::optional<Point> lastRecordedPos, Point currentOffset);
OcrItem ocrItemFromResult(const OcrLine& line, double ax, double ay, double aw, double ah, bool originTopLeft);
Annotation newTextAnnotDefaults(const std::string& text, double x, double y, std::optional<std::string> color,
                                std::optional<double> size, std::optional<std::string> fillColor,
                                std::optional<bool> bold, std::optional<bool> italic, std::optional<std::string> script);

}  // namespace kestrilo::LayoutPasteGeom
