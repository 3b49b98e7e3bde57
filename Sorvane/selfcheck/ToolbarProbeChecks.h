#pragma once
// The pure halves of the toolbar and arrow probes: the toolbar's arrow samples drawn off screen and
// judged by their pixels, the verdict on an imported diagonal arrow, and the shape buttons' report.
// No window and no application object is needed.
#include <QImage>

#include <string>
#include <vector>

namespace kestrilo {
struct Annotation;
}

namespace sorvane::selfcheck {

struct ArrowPreviewCase {
    std::string style, size, headEnd;  // headEnd: "end" or "start"
    bool wide = false;                 // 66 x 20 (the menu's sample), else 37 x 20 (the button's)
};

// The four rows, in the order they run.
const std::vector<ArrowPreviewCase>& arrowPreviewCases();
// "classic/small/end/wide=false".
std::string arrowPreviewLabel(const ArrowPreviewCase& row);
// "selfcheck_arrow_classic_small_end_narrow.png".
std::string arrowPreviewFileName(const ArrowPreviewCase& row);
// The row's sample drawn in black on transparent, top row first, through the toolbar's own arrow
// geometry and drawing; a null image when none can be made.
QImage renderArrowPreview(const ArrowPreviewCase& row);

struct ArrowPixels {
    bool shaftHit = false;
    int headCoverage = 0;
    double cornerAlpha = 0;
    bool pass = false;
};
// The shaft in the middle column (rows 8 to 12), the inked pixels of the 9 x 13 window about the head
// (6 columns in from the end that carries it) and the alpha at (1, 1); inked means alpha above 0.5.
ArrowPixels measureArrowPicture(const QImage& picture, bool headAtEnd);
// The row's line after "arrowPreview ": label, sizes, findings and PASS or FAIL.
std::string arrowPreviewLine(const ArrowPreviewCase& row, const QImage& picture, const ArrowPixels& pixels);

// What the diagnostic run prints about the annotations an import added, and whether they are the
// one arrow of the fixture: drawn from upper left to lower right, "#4472C4", head at the end, a size.
struct DiagArrowVerdict {
    std::vector<std::string> lines;  // each after "SELFCHECK "
    bool pass = false;
};
DiagArrowVerdict judgeDiagArrow(const std::vector<kestrilo::Annotation>& added);

// The shape buttons' report line (after "SELFCHECK ") and its verdict.
struct ShapeButtonsVerdict {
    std::string report;
    bool pass = false;
};
ShapeButtonsVerdict judgeShapeButtons(const std::vector<std::string>& darkTools, bool rectLit, bool shapeDarkAtRect,
                                      bool shapeDarkAtSelect);

}  // namespace sorvane::selfcheck
