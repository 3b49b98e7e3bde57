// Not a benchmark: writes the PowerPoint decks behind the diagnostic mode's "realppt_*" fixtures
// through the PowerPoint export (slide writer and package), one slide each: a JPEG picture, a
// diagonal arrow, a shape with a three-stop gradient and one with a two-stop linear gradient.
// scripts/make-selfcheck-fixtures turns them into PDF with bench_pptx_to_pdf.
//
// The arrow's PDF is written here, through the PDF page writer: presentation programs write an arrow
// as one filled outline (shaft and head), which the PDF import turns back into an arrow, while our
// own export (and LibreOffice's) strokes the shaft and fills the head apart, which imports as two
// polygons.
//   selfcheck_decks DECKS OUT [picture.jpg]
#include "annotations/AnnotTessellate.h"
#include "foundation/Base64.h"
#include "pdf_export/PDFPackageBuilder.h"
#include "pdf_export/VectorDrawSink.h"
#include "pptx_svg/PPTXExport.h"
#include "pptx_svg/PptxPackage.h"
#include "pptx_svg/PptxSlideBuilder.h"
#include "workspace_model/Annotation.h"
#include "workspace_model/Layout.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace kestrilo;

namespace {

constexpr double kSlideW = 960, kSlideH = 540;  // layout pixels of a 16:9 slide

GradientStop stop(double pos, const char* color) {
    GradientStop s;
    s.pos = pos;
    s.color = std::string(color);
    s.opacity = 1.0;
    return s;
}

Annotation shapeWith(Gradient gradient) {
    Annotation a;
    a.id = "a1";
    a.type = "rect";
    a.x = 160.0, a.y = 120.0, a.w = 640.0, a.h = 300.0;
    a.fillColor = "#4472C4";
    a.size = 0.0;
    a.fillGradient = std::move(gradient);
    return a;
}

bool writeDeck(const std::filesystem::path& file, const Annotation& annotation) {
    PptxSlideBuilder slide(kSlideW, kSlideH, 1);
    PptxPackage::Media media;
    int64_t counter = 0;
    PPTXExport::Callbacks callbacks;
    callbacks.addImageBytes = [&](const std::vector<uint8_t>& bytes, std::string_view extension) {
        const std::string name = "image" + std::to_string(++counter) + "." + std::string(extension);
        media[name] = bytes;
        return name;
    };
    PPTXExport::drawAnnotOrFallback(slide, annotation, 0, 0, callbacks);
    const std::optional<std::vector<uint8_t>> deck = PptxPackage::build({&slide}, media);
    if (!deck) return false;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(deck->data()), std::streamsize(deck->size()));
    return bool(out);
}

// The arrow as one fill of two subpaths: the shaft as a rectangle of the stroke's width up to the
// head's base, and the head's triangle.
bool writeArrowPDF(const std::filesystem::path& file, const Annotation& arrow) {
    Layout layout;
    layout.paper = "960x540";
    PDFPackageBuilder::Host host;
    host.isCancelled = [] { return false; };
    host.drawContent = [&arrow](VectorDrawSink& sink, const Layout&, const PDFPageGeometry& geometry) {
        const double pageH = geometry.bounds.H();
        const float strokePx = float(arrow.size.value_or(1) * 4 / 3);
        const AnnotTessellate::ArrowGeometry g = AnnotTessellate::arrowGeometry(
            float(*arrow.x), float(*arrow.y), float(*arrow.x2), float(*arrow.y2), false, true, "classic", 1, strokePx);
        const double dx = g.shaftEnd.x - g.shaftStart.x, dy = g.shaftEnd.y - g.shaftStart.y;
        const double length = std::hypot(dx, dy);
        const double nx = -dy / length * strokePx / 2, ny = dx / length * strokePx / 2;
        const auto to = [&](double x, double y, bool first) {
            if (first) sink.moveTo(x, pageH - y);
            else sink.lineTo(x, pageH - y);
        };
        to(g.shaftStart.x + nx, g.shaftStart.y + ny, true);
        to(g.shaftEnd.x + nx, g.shaftEnd.y + ny, false);
        to(g.shaftEnd.x - nx, g.shaftEnd.y - ny, false);
        to(g.shaftStart.x - nx, g.shaftStart.y - ny, false);
        sink.closeSubpath();
        for (const std::vector<AnnotTessellate::Point>& head : g.heads) {
            for (size_t i = 0; i < head.size(); ++i) to(head[i].x, head[i].y, i == 0);
            sink.closeSubpath();
        }
        sink.fillPath(0x44 / 255.0, 0x72 / 255.0, 0xC4 / 255.0, 1, false);
    };
    return PDFPackageBuilder::writeFile(file, {layout}, host);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: selfcheck_decks DECKS OUT [picture.jpg]\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    bool ok = true;

    if (argc == 4) {
        std::ifstream in(argv[3], std::ios::binary);
        const std::vector<uint8_t> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Annotation picture;
        picture.id = "a1";
        picture.type = "image";
        picture.x = 240.0, picture.y = 120.0, picture.w = 480.0, picture.h = 300.0;
        picture.dataUrl = SharedText("data:image/jpeg;base64," + Base64::encode(jpeg));
        ok = !jpeg.empty() && writeDeck(folder / "realppt_jpeg_image.pptx", picture) && ok;
    }

    // Down and to the right, in the first accent colour of the default theme, a head at its end.
    Annotation arrow;
    arrow.id = "a1";
    arrow.type = "arrow";
    arrow.x = 200.0, arrow.y = 120.0, arrow.x2 = 700.0, arrow.y2 = 420.0;
    arrow.color = "#4472C4";
    arrow.size = 3.0;
    arrow.arrowHead = "end";
    arrow.arrowStyle = "classic";
    arrow.arrowSize = "medium";
    ok = writeDeck(folder / "realppt_diagonal_arrow.pptx", arrow) && ok;
    ok = writeArrowPDF(std::filesystem::path(argv[2]) / "realppt_diagonal_arrow.pdf", arrow) && ok;

    Gradient three;
    three.type = "linear";
    three.angle = 0.0;
    three.stops = std::vector<GradientStop>{stop(0, "#E0E5F7"), stop(0.5, "#BFCBF0"), stop(1, "#95ABEA")};
    ok = writeDeck(folder / "realppt_gradient.pptx", shapeWith(three)) && ok;

    Gradient two;
    two.type = "linear";
    two.angle = 90.0;
    two.stops = std::vector<GradientStop>{stop(0, "#FFFFFF"), stop(1, "#1565C0")};
    ok = writeDeck(folder / "realppt_linear_gradient.pptx", shapeWith(two)) && ok;

    return ok ? 0 : 1;
}
