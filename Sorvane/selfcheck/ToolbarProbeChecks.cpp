/*
 * Draws the toolbar's arrow samples into images and judges them by their pixels, and turns the
 * findings of two other probes into report text with a verdict. An arrow case goes from
 * arrowPreviewCases through renderArrowPreview and measureArrowPicture to arrowPreviewLine; the
 * verdict is reached while measuring and merely printed at the end. The functions work from their
 * arguments and share no changing state.
 */
#include "selfcheck/ToolbarProbeChecks.h"

#include "annotations/AnnotTessellate.h"
#include "foundation/NumberText.h"
#include "controls/ToolbarIcons.h"
#include "render_records/AnnotDrawRecord.h"
#include "selfcheck/SelfCheck.h"
#include "workspace_model/Annotation.h"

#include <QPainter>

#include <algorithm>
#include <cctype>

namespace sorvane::selfcheck {

// Built on the first call and kept for the life of the process, so the reference stays valid. The
// wide rows carry the head at the start and the narrow ones at the end, so both ends and both
// widths are covered.
const std::vector<ArrowPreviewCase>& arrowPreviewCases() {
    static const std::vector<ArrowPreviewCase> rows = {
        {"classic", "small", "end", false},
        {"classic", "large", "start", true},
        {"slim", "medium", "end", false},
        {"slim", "large", "start", true},
    };
    return rows;
}

std::string arrowPreviewLabel(const ArrowPreviewCase& row) {
    return row.style + "/" + row.size + "/" + row.headEnd + "/wide=" + flag(row.wide);
}

// All four fields are part of the name, so two different cases do not overwrite each other's
// picture.
std::string arrowPreviewFileName(const ArrowPreviewCase& row) {
    return "selfcheck_arrow_" + row.style + "_" + row.size + "_" + row.headEnd + "_" + (row.wide ? "wide" : "narrow") + ".png";
}

QImage renderArrowPreview(const ArrowPreviewCase& row) {
    const int w = row.wide ? 66 : 37, h = 20;
    // The shaft runs along y = 10, half the height, from x = 5 to 59 of 66 columns or to 32 of 37.
    // measureArrowPicture looks for ink at fixed offsets from the edges, so these numbers and its
    // windows have to change together.
    const float x2 = row.wide ? 59.0f : 32.0f;
    const kestrilo::AnnotTessellate::ArrowGeom geom = kestrilo::AnnotTessellate::arrowHead(
        5.0f, 10.0f, x2, 10.0f, row.headEnd == "start", row.style, kestrilo::LayoutRender::arrowScale(row.size), 8.0f / 3.0f);
    QImage picture(w, h, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) return picture;
    // A new QImage holds undefined pixels; without the fill the corner test could read leftovers
    // as ink.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    if (!painter.isActive()) return QImage();
    painter.setRenderHint(QPainter::Antialiasing);
    ToolbarIcons::drawArrowPresetIcon(painter, geom.head, QColor(Qt::black), row.style, geom.shaftStart, geom.shaftEnd);
    return picture;
}

namespace toolbar_checks {

// A position outside the picture counts as not inked, so callers may scan past the edges. The
// limit is strict: an alpha of 128 out of 255 (0.502) is ink, 127 (0.498) is not.
bool inked(const QImage& picture, int x, int y) {
    if (x < 0 || y < 0 || x >= picture.width() || y >= picture.height()) return false;
    return picture.pixelColor(x, y).alphaF() > 0.5f;
}

}  // namespace toolbar_checks

ArrowPixels measureArrowPicture(const QImage& picture, bool headAtEnd) {
    ArrowPixels out;
    const int w = picture.width();
    for (int y = 8; y <= 12 && !out.shaftHit; ++y) out.shaftHit = toolbar_checks::inked(picture, w / 2, y);
    // At width 37 with the head at the end the centre is 31 and columns 27 to 35 are counted; with
    // the head at the start they are 2 to 10.
    const int centre = headAtEnd ? w - 6 : 6;
    for (int x = centre - 4; x <= centre + 4; ++x)
        for (int y = 4; y <= 16; ++y) out.headCoverage += toolbar_checks::inked(picture, x, y) ? 1 : 0;
    if (picture.width() > 1 && picture.height() > 1) out.cornerAlpha = picture.pixelColor(1, 1).alphaF();
    // Needs ink in the middle column, at least 8 inked pixels of the 117 about the head, and a
    // nearly transparent corner, which a filled background would fail. A null picture has width 0,
    // finds no ink and so fails.
    out.pass = out.shaftHit && out.headCoverage > 7 && out.cornerAlpha < 0.05;
    return out;
}

std::string arrowPreviewLine(const ArrowPreviewCase& row, const QImage& picture, const ArrowPixels& pixels) {
    const std::string w = integer(picture.width()), h = integer(picture.height());
    return arrowPreviewLabel(row) + " size=" + w + "x" + h + " repPx=" + w + "x" + h + " shaftHit=" + flag(pixels.shaftHit) +
           " headCoverage=" + integer(pixels.headCoverage) + " cornerAlpha=" + kestrilo::NumberText::fixed(pixels.cornerAlpha, 3) +
           " " + (pixels.pass ? "PASS" : "FAIL");
}

namespace toolbar_checks {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts matter too: tolower is undefined for a negative char.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace toolbar_checks

// Gives three lines, or two when nothing was added: the values line is left out and pass keeps its
// initial false. When several annotations arrive the first is still described, but typesRight is
// false and the verdict is FAIL.
DiagArrowVerdict judgeDiagArrow(const std::vector<kestrilo::Annotation>& added) {
    DiagArrowVerdict out;
    std::vector<std::string> types;
    for (const kestrilo::Annotation& a : added) types.push_back(selfcheck::quoted(a.type ? std::string(*a.type) : std::string("nil")));
    out.lines.push_back("diagarrow newAnnots=" + integer(static_cast<int64_t>(added.size())) + " types=" + list(types));
    const bool typesRight = added.size() == 1 && added.front().type == std::optional<std::string>("arrow");
    if (!added.empty()) {
        const kestrilo::Annotation& a = added.front();
        const auto number = [](const kestrilo::OptionalNumber& v) { return num(v.value_or(-1.0)); };
        const auto text = [](const kestrilo::OptionalText& v) { return v ? std::string(*v) : std::string("nil"); };
        out.lines.push_back("diagarrow x=" + number(a.x) + " y=" + number(a.y) + " x2=" + number(a.x2) + " y2=" + number(a.y2) +
                            " color=" + text(a.color) + " arrowHead=" + text(a.arrowHead) + " size=" + number(a.size));
        // A missing coordinate is read as -1. The comparisons are strict, so an arrow without x
        // and x2 gives -1 < -1 and fails.
        const double x = a.x.value_or(-1), y = a.y.value_or(-1), x2 = a.x2.value_or(-1), y2 = a.y2.value_or(-1);
        const std::string color = a.color ? std::string(*a.color) : std::string();
        out.pass = typesRight && x < x2 && y < y2 && toolbar_checks::equalsIgnoringCase(color, "#4472C4") &&
                   a.arrowHead == std::optional<std::string>("end") && a.size.has_value() && *a.size > 0;
    }
    out.lines.push_back(out.pass ? "diagarrow OK" : "diagarrow FAIL");
    return out;
}

ShapeButtonsVerdict judgeShapeButtons(const std::vector<std::string>& darkTools, bool rectLit, bool shapeDarkAtRect,
                                      bool shapeDarkAtSelect) {
    std::vector<std::string> names;
    for (const std::string& tool : darkTools) names.push_back(selfcheck::quoted(tool));
    ShapeButtonsVerdict out;
    out.report = "shapebtn: 図形モードで消灯していたkind=" + list(names) + " (expect []) rect点灯=" + flag(rectLit) +
                 " (expect true) rect時に図形消灯=" + flag(shapeDarkAtRect) + " (expect true) select時に図形消灯=" +
                 flag(shapeDarkAtSelect) + " (expect true)";
    // darkTools lists the shape tools that were found unlit in shape mode, so it has to be empty.
    // The other three findings must be true as well; one wrong state fails the whole check.
    out.pass = darkTools.empty() && rectLit && shapeDarkAtRect && shapeDarkAtSelect;
    return out;
}

}  // namespace sorvane::selfcheck
