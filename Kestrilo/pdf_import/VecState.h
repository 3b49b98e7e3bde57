#pragma once
// The whole state of one content interpretation: the graphics state and its saved copies, the
// page-space path, the resources and colour spaces in force, and the growing result.
#include "pdf_import/ImportedObject.h"
#include "pdf_import/PDFAffine.h"
#include "pdf_import/PDFDocument2.h"
#include "pdf_import/PDFImportRecords.h"
#include "pdf_import/PDFObj.h"
#include "pdf_import/SorPDFColorSpace.h"
#include "pdf_import/SorPDFDecodeAnnots.h"
#include "pdf_import/StateName.h"
#include "text/EmbeddedFontImport.h"
#include "vector_geometry/PathFillRegions.h"
#include "workspace_model/JSONValue.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kestrilo {

class PDFImageBudget;

class VecState {
public:
    struct PathCommand {
        enum class Kind : uint8_t { move, line, curve };
        Kind kind = Kind::move;
        PDFPoint c1, c2;  // curve control points
        PDFPoint p;       // end point
        bool operator==(const PathCommand&) const = default;
    };
    struct Subpath {
        std::vector<PDFPoint> points;
        std::vector<PathCommand> commands;
        bool closed = false;
        bool operator==(const Subpath&) const = default;
    };
    using Clip = std::shared_ptr<const std::vector<Subpath>>;  // shared, so saving a state never copies it

    struct GraphicsState {
        PDFAffine ctm;
        RGBAColor strokeColor{0, 0, 0, 1};
        RGBAColor fillColor{0, 0, 0, 0};
        double lineWidth = 1;
        std::optional<std::vector<double>> dashPattern;
        bool capsReachPast = false;  // round or square caps: each dash reaches half the width past its ends
        StateName strokeColorSpace = "DeviceRGB";
        StateName fillColorSpace = "DeviceRGB";
        // The spaces in force are patterns (by what their names resolve to, whatever the names).
        bool strokePattern = false;
        bool fillPattern = false;
        std::optional<ImportedGradient> fillShading;
        StateName fillTiling;  // the tiling pattern the fill paints with, while fillPattern holds
        std::optional<RGBAColor> fillTilingColor;  // an uncoloured pattern's colour: the fill's operands
        PDFAffine patternSpace;  // where patterns' matrices start: the page's or the form's space
        Clip clip;  // null: no clip set
        double fillAlpha = 1;
        double strokeAlpha = 1;
        std::shared_ptr<const LumMask> softMask;
        StateName blendMode = "Normal";
        std::optional<double> softMaskConstant;
        std::optional<ImportedGradient> softMaskGradient;
        PDFAffine textMatrix;
        PDFAffine textLineMatrix;
        double textFontSize = 12;
        StateName textFontName;
        StateName textFontResource;
        double textHorizontalScale = 1;
        double textCharSpacing = 0;
        double textWordSpacing = 0;
        double textLeading = 0;
        int64_t textRenderMode = 0;
        double textRise = 0;
    };

    // Saved states beyond this are counted, and as many "Q" after them are ignored, so "q q q ..."
    // cannot exhaust memory while balanced content keeps its meaning.
    static constexpr size_t kMaxSavedStates = 1024;
    // Points (a lone move counts as one) the path holds before more segments are dropped: far more
    // than any drawing paints at once, and a few hundred megabytes at most.
    static constexpr size_t kMaxPathPoints = size_t(1) << 22;

    VecState(PDFRect pageBounds, int64_t rotation);

    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void curveToV(double x2, double y2, double x3, double y3);
    void curveToY(double x1, double y1, double x3, double y3);
    void closePath();
    void appendRect(double x, double y, double w, double h);
    // Empties the path; a few small subpaths are kept for the next path's storage.
    void clearPath();

    void save();
    void restore();

    // Painting (the painters' sources): page mapping, alphas, paths, clips, gradients, shadings.
    PDFPoint pagePoint(PDFPoint p) const;
    std::vector<PDFPoint> pagePoints(const std::vector<PDFPoint>& points) const;
    double effectiveFillAlpha() const;
    double effectiveStrokeAlpha() const;  // clamped to 0...1
    // The commands in page space as the flat list the dictionaries carry (PDFPaint.h).
    JSONValue::Array commandDicts(const std::vector<PathCommand>& commands) const;
    void paintPath(bool stroke, bool fill, bool evenOdd);
    void applyPendingClip();
    // Absent: not cut; empty: nothing remains; else the visible pieces (page space).
    // Absent also once the page's clip work is spent (see clipWorkBudget).
    std::optional<std::vector<std::vector<PDFPoint>>> clipPolygon(const std::vector<PDFPoint>& polygon);
    void emitStrokes();
    bool isBlendNoOp(double r, double g, double b) const;
    const LumMask* currentSoftMask() const;
    const ImportedGradient* currentSoftMaskGradient() const;
    std::optional<Annotation> recognizeLineOrArrow() const;
    std::optional<PDFRect> ellipseRect(bool closed, bool hasCurve, const std::vector<PathCommand>& commands) const;
    std::optional<JSONValue::Object> fillGradientDict(double minX, double minY, double maxX, double maxY) const;
    void appendFilledPolygon(const std::vector<PDFPoint>& points, const std::string& color, const std::string& fillColor,
                             std::optional<double> fillOpacity, std::optional<double> strokeOpacity, bool shading,
                             double size);
    void paintShading(const ImportedGradient& gradient);
    void appendFillRegion(const PathFillRegions::Region& region);
    // Text showing: one run of decoded text with its advance, if known.
    void showText(const std::string& text, std::optional<double> advance);
    // The gradient carried under "__gradient" while probing a soft mask (an index into probeGradients).
    std::optional<ImportedGradient> probedGradient(const JSONValue::Object& dict) const;

    PDFRect pageBounds;
    int64_t pageRotation = 0;
    GraphicsState gstate;
    std::vector<GraphicsState> stack;
    size_t ignoredSaves = 0;
    size_t restoreFloor = 0;  // "Q" never pops below this (the depth at which a form began)
    std::vector<std::shared_ptr<const LumMask>> groupSoftMaskStack;
    std::vector<std::string> groupBlendStack;
    bool softMaskProbe = false;
    std::vector<ImportedGradient> groupSoftMaskGradientStack;
    std::vector<double> groupSoftMaskConstantStack;
    PDFObj::Dict patternResources;
    PDFObj::Dict shadingResources;
    PDFObj::Dict colorSpaceResources;
    std::map<std::string, std::optional<RGBAColor>> tilingColorCache;
    // Tiles of tiling patterns the page may still draw, nested patterns' included: past it a
    // pattern fills with its representative colour, so a tiny cell over a page stays bounded.
    static constexpr uint64_t kMaxPatternTiles = 32768;
    uint64_t patternTileBudget = kMaxPatternTiles;
    SorPDFColorSpace::ResolvedPtr fillCS;
    SorPDFColorSpace::ResolvedPtr strokeCS;
    std::vector<Subpath> path;
    size_t maxPathPoints = kMaxPathPoints;
    bool clipPending = false;
    bool clipPendingEvenOdd = false;
    std::vector<ImportedObject> annots;
    // One copy of each colour and type text the page's shapes repeat.
    std::shared_ptr<SorPDFImport::SharedTexts> texts = std::make_shared<SorPDFImport::SharedTexts>();
    std::optional<std::vector<std::vector<PDFPoint>>> lastShadingClipPoints;
    std::vector<int64_t> lastShadingAnnotIndices;
    std::map<std::string, std::map<int64_t, std::string>> fontUnicodeMaps;
    std::set<std::string> fontTwoByteWithoutToUnicode;
    std::map<std::string, PDFPredefinedCMap> fontPredefinedCMap;
    std::set<std::string> fontTwoByte;
    std::map<std::string, std::map<int64_t, double>> fontWidthMaps;
    std::map<std::string, bool> fontIsMono;
    std::map<std::string, std::pair<bool, bool>> fontStyle;
    std::map<std::string, std::string> fontBaseFontName;
    std::vector<std::pair<double, double>> formAlphaStack;
    // Transparency groups painted at one constant opacity come in as groups of that opacity: their
    // members, tagged with the group's id, at full strength.
    std::map<std::string, double> layerOpacity;
    std::map<std::string, EmbeddedFontImport::Extracted> fontEmbeddedFont;
    std::map<std::string, std::map<int64_t, int>> fontCodeVariant;  // codes a font's variant draws
    int textVariant = 0;  // the variant of the font that draws the run being shown
    mutable std::vector<ImportedGradient> probeGradients;  // what "__gradient" indices name
    std::shared_ptr<PDFImageBudget> imageBudget;
    // Polygon edges this page's compound fills may walk to find their holes: one budget for the page,
    // so that a form drawn many times cannot multiply it.
    uint64_t regionEdgeBudget = PathFillRegions::kMaxEdgeTests;
    // Clip work this page's paints may do, counted as points cut times clip points, and the pieces
    // cutting may add (beyond one a path): past either, paths are drawn uncut, so thousands of
    // paths under a clip of thousands of pieces stay within both.
    static constexpr uint64_t kMaxClipWork = uint64_t(1) << 22;
    static constexpr uint64_t kMaxAddedClipPieces = 4096;
    uint64_t clipWorkBudget = kMaxClipWork;
    uint64_t clipPieceBudget = kMaxAddedClipPieces;
    int64_t undecodableRuns = 0;  // shown strings of two-byte fonts without a way to text  // decoded pixels allowed for the whole import

    // A shared copy of a colour or type text.
    const OptionalText& text(const std::string& value) const { return (*texts)(value); }
    // A made shape into the list: as its record, or as its dictionary when a number is not finite.
    void emitShape(std::unique_ptr<Annotation> shape);
    void emitShape(Annotation&& shape);
    // A polygon's points in page space, as the record holds them.
    static PolygonPoints polygonPoints(const std::vector<PDFPoint>& points);
    // The commands in page space, as the record holds them.
    std::vector<BezierCmd2> commandRecords(const std::vector<PathCommand>& commands) const;

private:
    void emitSubpath(const Subpath& sub, bool stroke, bool fill);
    void markGradient(JSONValue::Object& dict) const;
    bool softMaskRaster(const std::vector<Subpath>& subpaths, std::vector<size_t>& hidden);
    PDFPoint toPage(double x, double y) const { return gstate.ctm.apply({x, y}); }
    // Counts `points` more into the path, or false when they would pass maxPathPoints.
    bool pathTakes(size_t points);
    Subpath& openSubpath();
    // Charges cutting `points` by the current clip to clipWorkBudget: false once it is spent.
    bool takeClipWork(size_t points);
    // A piece of the current clip as cutting reads it, worked out once a clip, not once a paint.
    struct ClipPiece {
        std::vector<GeoPoint> points;  // curves flattened, at least 3
        GeoRect bounds;
        bool axisRect = false;  // fills `bounds`, which is neither null nor flat
        bool convex = false;
    };
    const std::vector<ClipPiece>& clipPieces();
    // Whether the curve lies inside a rectangular piece of the clip, so that clipPolygon would leave
    // its flattened points uncut; charged as clipPolygon charges them when true, nothing when false.
    bool curveInsideClipRect(const Subpath& sub);
    std::weak_ptr<const std::vector<Subpath>> clipPiecesOf_;  // weak: a clip restored away is freed
    const void* clipPiecesAt_ = nullptr;                      // where it lies, while it lives
    std::vector<ClipPiece> clipPieces_;
    Clip clipCounted_;          // the clip clipPoints_ counts
    uint64_t clipPoints_ = 0;  // its points, curves counted as flattened
    size_t pathPoints_ = 0;  // an upper bound: the path is only ever cleared whole
    std::vector<Subpath> retiredSubpaths_;  // painted, kept for their storage
    mutable OptionalText commandLetters_[3];  // "M", "L" and "C", once the page draws a curve
};

}  // namespace kestrilo
