#pragma once
// The DrawingML body of one PowerPoint slide, built by appending text in paint order: preset and
// free-form shapes, connectors, text boxes, pictures and groups, and the slide and relationship
// documents made from it. Lengths are layout pixels (9525 EMU each, times pxScale), widths points.
// Every number is checked before it is written: a shape whose values are not finite or do not fit a
// 64-bit integer is left out whole. Colours and the DrawingML words are whitelisted, text is
// escaped, so no document string can add markup. One thread at a time.
#include "workspace_model/StyleRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrilo {

namespace PptxUnits {
inline constexpr int64_t emuPerPx = 9525;
inline constexpr int64_t emuPerPt = 12700;
inline constexpr std::string_view eaTypeface = "Meiryo";
// Rounded halves away from zero; none when not finite or beyond ±2^62.
std::optional<int64_t> emu(double px);
std::optional<int64_t> emuPt(double pt);
// Degrees to 60000ths, reduced into 0 ... 21599999.
std::optional<int64_t> rot60000(double degrees);
}  // namespace PptxUnits

class PptxSlideBuilder {
public:
    struct PathCmd {
        enum class Op { moveTo, lineTo, cubicTo };
        Op op = Op::moveTo;
        double x = 0, y = 0;          // end point
        double c1x = 0, c1y = 0, c2x = 0, c2y = 0;  // cubicTo only
        static PathCmd moveTo(double x, double y) { return {Op::moveTo, x, y}; }
        static PathCmd lineTo(double x, double y) { return {Op::lineTo, x, y}; }
        static PathCmd cubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y) {
            return {Op::cubicTo, x, y, c1x, c1y, c2x, c2y};
        }
        bool operator==(const PathCmd&) const = default;
    };
    struct TextRun {
        std::string text;
        std::optional<std::string> color;
        bool bold = false;
        bool italic = false;
        std::optional<std::string> underline;
        double sizePt = 0;
        std::optional<std::string> script;  // "sup" or "sub"
        std::string family;                 // the run's own installed family; empty: the box's
    };
    struct Box {
        double l = 0, t = 0, r = 0, b = 0;
    };

    PptxSlideBuilder(double widthPx, double heightPx, double pxScale)
        : widthPx(widthPx), heightPx(heightPx), pxScale(pxScale) {}

    double widthPx;
    double heightPx;
    double pxScale;
    std::string bodyXml;
    std::vector<std::pair<std::string, std::string>> imageRelTargets;  // (rId, target)
    int64_t nextShapeId = 2;
    int64_t nextRelNum = 1;

    void addRectOrEllipse(std::string_view prst, double x, double y, double w, double h, double rotationDeg,
                          const std::optional<std::string>& fillColor, double fillOpacityFraction,
                          const std::optional<std::string>& strokeColor, std::optional<double> strokeWidthPt,
                          double strokeOpacityFraction, const std::optional<Gradient>& fillGradient,
                          const std::optional<Gradient>& strokeGradient, const std::optional<Gloss>& gloss);
    void addCustGeom(double x, double y, double w, double h, double rotationDeg, bool closed,
                     const std::vector<PathCmd>& path, const std::optional<std::string>& fillColor,
                     std::optional<double> fillOpacityFraction, const std::optional<std::string>& strokeColor,
                     std::optional<double> strokeWidthPt, double strokeOpacityFraction,
                     const std::optional<Gradient>& fillGradient, const std::optional<Gradient>& strokeGradient,
                     const std::optional<Gloss>& gloss);
    void addLineOrArrow(double x1, double y1, double x2, double y2, const std::optional<std::string>& strokeColor,
                        std::optional<double> strokeWidthPt, double strokeOpacityFraction, bool beginArrow,
                        bool endArrow, std::string_view arrowType, std::string_view arrowSize,
                        const std::optional<std::string>& dash, const std::optional<Gradient>& strokeGradient,
                        const std::optional<Gloss>& gloss);
    void addTextBox(double x, double y, double w, double h, double rotationDeg, std::string_view align, bool mono,
                    const std::optional<std::string>& defaultColor, const std::vector<std::vector<TextRun>>& lines,
                    const std::vector<std::optional<ParaSpacing>>& lineSpacings, const std::optional<Gloss>& gloss,
                    bool serif = false, const std::string& family = {}, bool kern = false);

    std::string addImageRelationship(std::string_view mediaFileName);
    void addImage(double x, double y, double w, double h, double rotationDeg, std::string_view mediaFileName,
                  bool flipH, bool flipV, std::optional<double> opacityFraction);
    void addSvgImage(double x, double y, double w, double h, double rotationDeg, std::string_view pngMediaFileName,
                     std::string_view svgMediaFileName);

    std::string beginGroup();
    void endGroup(std::string resuming, Box bboxPx);
    void cancelGroup(std::string resuming);

    std::string slideXml() const;
    std::string slideRelsXml() const;

    // Fragments shared by the writers of slide content.
    static std::string hexColor(const std::optional<std::string>& color);
    static std::string solidFillXml(const std::optional<std::string>& color, std::optional<double> opacity);
    static std::string gradFillXml(const Gradient& gradient);
    static std::string gradientStopXml(double position, const std::string& color, double opacity);
    static std::string glowXml(const std::optional<Gloss>& gloss);
    std::string lineSpacingXml(const std::optional<ParaSpacing>& spacing) const;

private:
    std::string outlineXml(const std::optional<std::string>& strokeColor, std::optional<double> strokeWidthPt,
                           double strokeOpacityFraction, const std::optional<Gradient>& strokeGradient, bool& ok) const;
    std::string fillXml(const std::optional<std::string>& fillColor, std::optional<double> fillOpacityFraction,
                        const std::optional<Gradient>& fillGradient) const;
    std::string xfrmXml(double x, double y, double w, double h, double rotationDeg, bool& ok) const;
    std::string pictureFrameXml(double x, double y, double w, double h, double rotationDeg, bool& ok) const;
};

// The namespaces and fixed texts of the package parts.
namespace PptxXml {
inline constexpr std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
inline constexpr std::string_view nsA = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view nsR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view nsP = "http://schemas.openxmlformats.org/presentationml/2006/main";
inline constexpr std::string_view nsRels = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view relType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
inline constexpr std::string_view emptyGroupHeader =
    "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm>"
    "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/>"
    "</a:xfrm></p:grpSpPr>";
// a, r and p declared in that order, as an attribute list with a leading blank.
std::string threeNamespaces();
}  // namespace PptxXml

}  // namespace kestrilo
