#pragma once
// The clean-up of one imported page: joined polylines, dropped backgrounds and glyph outlines under
// text, text assembled, outlined and scanned text recovered through a recognition callback, frame
// rings, fill and stroke twins and duplicates merged, off-page objects dropped.
#include "pdf_import/ImportedObject.h"
#include "pdf_import/PDFDocument2.h"
#include "workspace_model/Annotation.h"
#include "workspace_model/JSONValue.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrilo {

// One recognised line: its text and its box as fractions of the image, from the top-left corner.
struct OCRLine {
    std::string text;
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const OCRLine&) const = default;
};
// What the image is, so the recogniser can choose its page layout analysis.
enum class OCRPurpose { scannedImage, outlinedPage };
// RGBA bytes (4 a pixel, rows without gaps), width and height in pixels. Called synchronously, and
// from several threads at once when pages are imported in parallel.
using OCRCallback = std::function<std::vector<OCRLine>(std::span<const uint8_t> rgba, int64_t width, int64_t height,
                                                        OCRPurpose purpose)>;

struct AnnotRect {
    double x = 0, y = 0, w = 0, h = 0;
    double maxX() const { return x + w; }
    double maxY() const { return y + h; }
    double area() const { return w * h; }
};

std::optional<double> annotNumber(const JSONValue& dict, std::string_view key);
bool isDarkHexColor(const JSONValue* value);
bool isLightHexColor(const JSONValue* value);
bool isNearBlackHexColor(const JSONValue* value);
bool isNearWhiteHexColor(const JSONValue* value);
std::optional<AnnotRect> textAnnotBounds(const JSONValue& dict);
std::optional<AnnotRect> annotBounds(const JSONValue& dict);

// The page's objects cleaned up, shapes kept as their records.
std::vector<ImportedObject> cleanUpImportedObjects(std::vector<ImportedObject> objects, bool cropped,
                                                   const OCRCallback* ocr, const PDFRect& pageBox);
// The same over dictionaries, as the placement dictionary: "dropX", "dropY", "width", "height",
// "unitScale" and "annots".
JSONValue::Object cleanUpImportedAnnots(std::vector<JSONValue> annots, bool cropped, const OCRCallback* ocr,
                                        const PDFRect& pageBox, double dropX, double dropY);

// Where the clean-up keeps each dictionary's place in the page's paint order while it works.
inline constexpr const char* kPaintOrderKey = "__order";
// The shapes and images in their order with the text after them, except that a text goes just
// before the first image painted after it that covers it; the key removed from all.
std::vector<JSONValue> placeTexts(std::vector<JSONValue> others, std::vector<JSONValue> texts);

std::vector<JSONValue> dropPageBackgrounds(std::vector<JSONValue> annots, const PDFRect& pageBox);
std::vector<JSONValue> dropShapesUnderText(std::vector<JSONValue> annots, const std::vector<AnnotRect>& textRects);
std::vector<JSONValue> dropOffPageAnnots(std::vector<JSONValue> annots, const PDFRect& pageBox);
std::vector<JSONValue> mergeChunkedPolylines(std::vector<JSONValue> annots);
std::vector<JSONValue> mergeFrameRings(std::vector<JSONValue> annots);
std::vector<JSONValue> mergeFillStrokeTwins(std::vector<JSONValue> annots);
std::vector<JSONValue> removeDuplicateShapes(std::vector<JSONValue> annots);

std::vector<AnnotRect> outlinedMarkRects(const std::vector<JSONValue>& annots);
struct RecoveredText {
    std::vector<JSONValue> annots;
    std::vector<AnnotRect> rects;
};
RecoveredText recoverOutlinedText(const std::vector<JSONValue>& annots, const std::vector<AnnotRect>& markRects,
                                  const OCRCallback& ocr, const PDFRect& pageBox);
std::vector<JSONValue> recoverScannedTextAnnots(std::vector<JSONValue> annots, const OCRCallback* ocr);
std::vector<ImportedObject> recoverScannedTextObjects(std::vector<ImportedObject> objects, const OCRCallback* ocr);

struct FilledRaster {
    std::vector<uint8_t> rgba;
    int64_t width = 0;
    int64_t height = 0;
};
// White, opaque, with every pixel covered by a filled annotation black.
FilledRaster rasterizeFilledAnnots(const std::vector<Annotation>& annots, double originX, double originY, double width,
                                   double height, double scale);

}  // namespace kestrilo
