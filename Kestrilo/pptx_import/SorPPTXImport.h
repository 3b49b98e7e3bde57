#pragma once
// The PowerPoint import: one importer per file. It opens the package, reads the slide size and a
// first theme, and turns each slide into a page of annotation dictionaries in slide points (origin
// top left, y down). While a slide is walked it is the state every shape reader consults: the
// slide's theme, the inherited placeholder text defaults and the fills of enclosing groups. One
// thread at a time; no locks.
#include "foundation/XmlDocument.h"
#include "pdf_import/PDFCleanUp.h"
#include "pptx_import/PPTXMiniZip.h"
#include "pptx_import/PptxGeometryTypes.h"
#include "workspace_model/JSONValue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

using AnnotationDict = JSONValue::Object;
// Relationship id to the resolved part path.
using RelationshipMap = std::map<std::string, std::string, std::less<>>;

struct PlaceholderTextDefaults {
    std::optional<std::string> align;  // the DrawingML "algn" value as written
    std::optional<double> sizePt;
    std::optional<std::string> font;
    std::optional<double> kernPt;  // kerning from this size up ("kern" in hundredths of a point)
    bool operator==(const PlaceholderTextDefaults&) const = default;
};
using PlaceholderDefaultsTable = std::map<std::string, PlaceholderTextDefaults, std::less<>>;

struct ResolvedColor {
    std::optional<std::string> hex;  // six upper-case digits, no "#"
    double alpha = 1.0;
    bool operator==(const ResolvedColor&) const = default;
};
struct ColorAndAlpha {
    std::optional<std::string> color;  // "#" and six digits
    double alpha = 1.0;
    bool operator==(const ColorAndAlpha&) const = default;
};
struct FillProps {
    std::optional<std::string> color;
    double alpha = 1.0;
    bool noFill = false;  // only when the element says "noFill"
    bool operator==(const FillProps&) const = default;
};
struct LineProps {
    std::string color = "transparent";
    double width = 0;
    double alpha = 1.0;
    std::optional<std::string> dash;
    bool operator==(const LineProps&) const = default;
};
struct StyleLine {
    std::string color;
    double width = 1.0;
    double alpha = 1.0;
    bool operator==(const StyleLine&) const = default;
};
struct SourceCrop {
    double l = 0, t = 0, r = 0, b = 0;
    bool noCrop = true;
};

class PDFImageBudget;
class PDFWorkBudget;

class SorPPTXImport {
public:
    // Decoded picture bytes of one import, kept or not (the time a file may cost); beyond them a
    // picture is left out, with one repair line.
    static constexpr uint64_t kMaxPictureBytes = uint64_t(1) << 30;
    // Groups walked at most this deep; deeper ones are left out with a repair line.
    static constexpr int kMaxGroupNesting = 64;

    struct DecodedImage {
        std::vector<uint8_t> rgba;
        int64_t width = 0;
        int64_t height = 0;
    };
    // (media bytes, lower-case extension) → RGBA pixels.
    using ImageDecode = std::function<std::optional<DecodedImage>(std::span<const uint8_t> bytes, const std::string& ext)>;

    // None when the bytes are not a package with at least one readable directory entry.
    static std::shared_ptr<SorPPTXImport> create(std::vector<uint8_t> data, ImageDecode imageDecode = nullptr,
                                                 OCRCallback ocr = nullptr);

    // One page dictionary per readable slide, in presentation order.
    std::vector<AnnotationDict> extractPages(double dropX, double dropY, bool useOCR);

    // Package and relationships.
    bool readPresentationSize();
    std::vector<std::string> slidePaths() const;
    RelationshipMap relationshipsOfPart(std::string_view partPath) const;
    RelationshipMap readRelationships(std::string_view relsPath, std::string_view base) const;
    std::optional<std::string> relatedPartPath(std::string_view partPath, std::string_view word) const;
    static std::string resolvePartPath(std::string_view base, std::string_view target);
    static int64_t slideNumberKey(std::string_view name);
    void readTheme(std::optional<std::string> themePath);
    std::optional<XmlDocument> parsePart(std::string_view path, bool preserveWhitespace = false) const;

    // Placeholders and inherited text styles.
    void readPlaceholderDefaults(std::string_view partPath, PlaceholderDefaultsTable& table) const;
    void readMasterTextStyles(std::string_view masterPath, PlaceholderDefaultsTable& table) const;
    PlaceholderTextDefaults readTextDefaults(XmlElement paragraphProperties) const;
    static void mergeTextDefaults(const std::vector<std::string>& keys, const PlaceholderTextDefaults& value,
                                  PlaceholderDefaultsTable& table);
    std::optional<std::string> resolveTypeface(XmlElement runProperties) const;

    // Colours.
    ResolvedColor resolveDrawingColor(XmlElement element) const;
    ColorAndAlpha firstChildColor(XmlElement parent) const;
    static std::string applyColorTransforms(const std::string& hex, XmlElement element);
    static std::string schemeColorSlot(std::string_view value);

    // Fills, gradients, lines and frames.
    static std::optional<ShapeFrame> readShapeFrame(XmlElement properties);
    FillProps resolveFillColor(XmlElement properties) const;
    // The box's sides (any unit) shape a radial gradient's reach; none counts as a square.
    std::optional<AnnotationDict> readGradientFill(XmlElement properties, double boxWidth = 0, double boxHeight = 0) const;
    static double fractionAttribute(std::string_view name, XmlElement element);
    LineProps readLineProperties(XmlElement properties) const;
    std::optional<StyleLine> styleLineReference(XmlElement shape) const;

    // Picture effects on RGBA pixels; none when no effect applies or the buffer is too short.
    std::optional<std::vector<uint8_t>> applyBlipEffects(std::span<const uint8_t> rgba, int64_t width, int64_t height,
                                                         XmlElement blip) const;

    // The shape tree.
    void walkShapeTree(XmlElement container, const PlacementTransform& transform, const RelationshipMap& rels,
                       std::vector<AnnotationDict>& annots);
    static PlacementTransform groupChildTransform(XmlElement group, const PlacementTransform& parent);
    std::optional<std::vector<AnnotationDict>> shapeToAnnotations(XmlElement shape, const PlacementTransform& transform,
                                                                  const RelationshipMap& rels);
    std::optional<std::vector<AnnotationDict>> connectorToAnnotation(XmlElement connector,
                                                                     const PlacementTransform& transform);

    // A table cell's own insets and anchor ("tcPr"), which stand in for its body's.
    struct CellTextBox {
        std::optional<double> left, right, top, bottom;  // points
        std::optional<std::string> anchor;
    };
    // Text: the annotation of a text body, with its marker annotations under "_bullets".
    std::optional<AnnotationDict> textBodyToHTML(XmlElement shape, const std::optional<ShapeFrame>& frame,
                                                 const PlacementTransform& transform,
                                                 const CellTextBox* cell = nullptr) const;

    // Pictures and embedded pages.
    std::vector<AnnotationDict> readPicture(XmlElement picture, const PlacementTransform& transform,
                                            const RelationshipMap& rels) const;
    // The picture of a "blipFill" stretched over a frame: a picture's own, or a slide background's.
    std::vector<AnnotationDict> readBlipFill(XmlElement blipFill, const std::optional<ShapeFrame>& frame,
                                             const PlacementTransform& transform, const RelationshipMap& rels) const;
    // The slide's background ("bg" of the slide, else of its layout, else of its master) as the
    // page's first annotation: a filled rectangle, a gradient or a picture over the whole slide.
    std::vector<AnnotationDict> readBackground(XmlElement slideRoot, std::string_view slidePath,
                                               const RelationshipMap& slideRels) const;
    std::optional<std::vector<AnnotationDict>> readPDFMedia(double x, double y, double w, double h,
                                                            std::span<const uint8_t> pdf,
                                                            const PlacementTransform& transform,
                                                            const SourceCrop& crop, bool stretch) const;
    struct CroppedRaster {
        std::vector<uint8_t> rgba;
        int64_t width = 0;
        int64_t height = 0;
    };
    static std::optional<CroppedRaster> cropRasterRGBA(std::span<const uint8_t> rgba, int64_t width, int64_t height,
                                                       double l, double t, double r, double b);

    // Graphic frames: an embedded PDF, a chart or a table.
    std::vector<AnnotationDict> readGraphicFrame(XmlElement frame, const PlacementTransform& transform,
                                                 const RelationshipMap& rels) const;
    std::vector<AnnotationDict> readChart(double x, double y, double w, double h, XmlElement chartSpace,
                                          const PlacementTransform& transform) const;
    std::vector<AnnotationDict> readTable(double x, double y, double w, double h, XmlElement table,
                                          const PlacementTransform& transform) const;
    // The parsed chart part, read once per import.
    std::shared_ptr<const XmlDocument> chartPart(const std::string& path) const;

    static void markTextOverImages(std::vector<AnnotationDict>& annots);

    // State, public for the readers and their tests.
    PPTXMiniZip zip;
    double slideWidthPt = 720;
    double slideHeightPt = 540;
    std::map<std::string, std::string, std::less<>> themeColors;
    std::vector<double> themeLineWidths;
    std::vector<std::string> groupFillStack;
    std::optional<std::string> themeMajorFont;
    std::optional<std::string> themeMinorFont;
    PlaceholderDefaultsTable phDefaults;
    // The presentation's default text style: the size (points) from which text is kerned.
    std::optional<double> defaultKernPt;
    bool ocrEnabled = false;
    ImageDecode imageDecode;
    OCRCallback ocr;
    // The decoded images of every embedded page of the import share one budget.
    std::shared_ptr<PDFImageBudget> embeddedImageBudget;
    // One work budget for the whole import, however the file nests or repeats its parts: the
    // objects of every slide, chart, table and embedded page, and the text layout of table cells.
    // Past it the rest is left out, with one repair line.
    std::shared_ptr<PDFWorkBudget> workBudget;
    // n objects made: false, and the import's drawing over, when they do not fit.
    bool takeObjects(uint64_t n) const;
    bool takePathPoints(uint64_t n) const;
    // Whether an object would still fit: an embedded page charges the budget on its own, and one
    // begun with none left would still make the object of its first operator.
    bool objectsLeft() const;
    bool workSpent() const { return workSpent_; }
    uint64_t pictureByteBudget = kMaxPictureBytes;

    static const std::map<std::string, std::string, std::less<>>& defaultThemeColors();

    explicit SorPPTXImport(PPTXMiniZip package);

private:
    void restoreThemeDefaults();
    const std::optional<std::string>& firstThemePart();
    // The package's first theme part, looked up once: every slide without a master's theme asks.
    std::optional<std::optional<std::string>> firstThemePart_;
    int walkDepth_ = 0;  // nesting of groups being walked
    int64_t groupsTooDeep_ = 0;  // groups past the nesting limit, left out
    mutable uint64_t pictureBytesDecoded_ = 0;
    mutable int64_t picturesLeftOut_ = 0;
    mutable bool workSpent_ = false;
    mutable uint64_t objectsTaken_ = 0;
    int64_t slidesLeftOut_ = 0;
    // Chart parts parsed, by path: frames that draw one chart read it once.
    mutable std::map<std::string, std::shared_ptr<const XmlDocument>, std::less<>> charts_;
};

}  // namespace kestrilo
