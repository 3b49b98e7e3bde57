#pragma once
// What a file, a drop or the clipboard brings into a layout, read and made ready off the GUI thread:
// the pages of a PDF, Illustrator or PowerPoint document, the shapes of an SVG drawing or a picture
// as a PNG data URL. The editor places the result on the GUI thread (LayoutImportView.cpp). Also
// the checked readers of the drag payloads the editor accepts. Pure, any thread, except where said.
#include "foundation/ByteReader.h"
#include "pdf_import/PDFCleanUp.h"
#include "plot_window/GraphWinDragConfig.h"
#include "pptx_import/SorPPTXImport.h"
#include "workspace_model/Annotation.h"
#include "workspace_model/JSONValue.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QImage;
class QMimeData;

namespace kestrilo {
struct FCSChannel;
}

namespace sorvane::LayoutImport {

// One page of a document, its annotations in page units.
struct Page {
    std::vector<kestrilo::Annotation> annots;
    std::optional<std::pair<double, double>> size;  // layout pixels; none: the page has no size
    double unitScale = 1;                           // layout pixels per page unit
    double dropX = 0, dropY = 0;
    std::map<std::string, std::vector<uint8_t>> embeddedFonts;
    size_t backgrounds = 0;  // the first annotations that are the page's background (a slide's fill)
    std::map<std::string, double> groupOpacity;  // the file's layers, by the group id their members carry
    bool joinsAtPoint = false;  // positioned: the first page going onto a page that holds something
};

struct Picture {
    int64_t pxW = 0, pxH = 0;
    std::optional<std::pair<double, double>> dpi;
    std::string dataUrl;  // "data:image/png;base64,…"
};

// What a reader left out of what it read, for the user: where (a page or slide, in words; empty for
// the file as a whole) and why, in the reader's words. Anything a reader writes to the repair log
// (foundation/RepairLog.h) while it reads becomes one of these; lines logged while a page or slide is
// read name it.
struct LeftOut {
    std::string where;
    std::string text;
    bool operator==(const LeftOut&) const = default;
};

// A file or clipboard content read and converted; `failure` holds why nothing can be placed, in the
// user's language.
struct Prepared {
    enum class Kind { failure, pdf, pptx, svg, image };
    Kind kind = Kind::failure;
    std::string failure;
    std::vector<Page> pages;                // pdf, pptx
    std::vector<kestrilo::Annotation> svg;  // svg
    std::map<std::string, double> svgGroupOpacity;  // svg: its translucent groups, by their members' group id
    Picture picture;                        // image
    std::vector<LeftOut> leftOut;
    bool positioned = false;  // the objects are where the layout takes them (positionForLayout)
};

// The objects of a read file moved to where the layout takes them, so that the GUI thread only takes
// them in: a drawing to the point (fitted within 420 px; centred: its middle there); a document's pages
// by their unit scale, each where its page had it, except the first when it joins a page that holds
// something: then it goes to the point (centred: its middle), without the page's background. A picture
// is left as it is. Pure, any thread; once only.
void positionForLayout(Prepared& prepared, double x, double y, bool centred, bool firstPageJoins);
// The content moved so that its box's top-left corner (or, centred, its middle) is at the point.
std::vector<kestrilo::Annotation> moveTo(std::vector<kestrilo::Annotation> annots, double x, double y, bool centred);

// The file read whole and dispatched on what its bytes are (a picture, a PDF), else on its lower-case
// extension. Never throws: whatever a reader throws becomes the failure, in words.
Prepared prepareFile(const std::filesystem::path& path, bool ocr);
Prepared preparePDF(kestrilo::ByteView bytes, bool ocr);
Prepared preparePowerPoint(std::vector<uint8_t> bytes, bool ocr);
Prepared prepareSVG(kestrilo::ByteView bytes);
// Any image format the application reads; "対応していないファイル形式です" when it reads none.
Prepared prepareImage(kestrilo::ByteView bytes, const std::string& unsupportedText = "対応していないファイル形式です");
// `read` run with its repair lines kept as the result's notes and its exceptions turned into failures.
Prepared guardedPrepare(const std::function<Prepared()>& read);

// The page size of a page dictionary in layout pixels: "width" and "height" numbers above 0, times
// max("unitScale", 0.01) when that is a number.
std::optional<std::pair<double, double>> importedPageSize(const kestrilo::JSONValue::Object& dict);
// A page dictionary's annotations decoded, with its size, unit scale, drop point and fonts.
Page pageFromDictionary(kestrilo::JSONValue::Object dict);

// The document importers' callbacks: image bytes to straight RGBA (nothing above the pixel limit),
// and text recognition through the application's engine.
std::optional<kestrilo::SorPPTXImport::DecodedImage> decodeImageToRGBA(std::span<const uint8_t> bytes,
                                                                     const std::string& extension);
std::vector<kestrilo::OCRLine> recognizeTextInRGBA(std::span<const uint8_t> rgba, int64_t width, int64_t height);
// The resolution an image file records, when both sides are above 1 dpi.
std::optional<std::pair<double, double>> rasterDpi(kestrilo::ByteView bytes);
// The image re-encoded as PNG (libpng, no ancillary chunks) in a data URL.
std::optional<std::string> imagePNGDataURL(kestrilo::ByteView bytes);

// The image as a PNG file (the exports' libpng writer, no resolution recorded).
std::optional<std::vector<uint8_t>> encodePNG(const QImage& image);
// The picture of an image annotation's data URL (file or raw RGBA form) as a PNG file.
std::optional<std::vector<uint8_t>> pngOfDataURL(std::string_view dataUrl);

// --- Drag payloads -------------------------------------------------------------------------------------
// The plot payload's JSON: every required key present with its type, else nothing.
std::optional<GraphWinDragConfig> decodeGraphWinConfig(std::string_view text);
// A payload from any client is used only when its channels exist in the sample, its graph type is
// one of the catalog's and its numbers are finite; resolution and dpi are brought to the nearest
// values the plot menus offer.
std::optional<GraphWinDragConfig> checkedGraphWinConfig(GraphWinDragConfig config,
                                                        const std::vector<kestrilo::FCSChannel>& chans);
// (file id, gate id or none) of a gate-row or file-row payload.
std::optional<std::pair<std::string, std::optional<std::string>>> draggedRowPayload(const QMimeData& mime);
// Local file paths of the URLs, or nothing when one of them is not a local file.
std::optional<std::vector<std::filesystem::path>> castToURLArray(const QMimeData& mime);

}  // namespace sorvane::LayoutImport
