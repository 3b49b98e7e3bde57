// Not a benchmark: the import half of scripts/measure-svg-import. Reads one SVG file through the
// import the application uses, places the annotations on a page of the given size and writes that
// page with the PDF export, for comparison with another program's render of the same file.
//   bench_svg_corpus IN.svg OUT.pdf WIDTHxHEIGHT [SCALE]
// SCALE (default 1) multiplies every coordinate and width of the result, as a caller fitting the
// import to a size would.
#include "image/RGBADataURL.h"
#include "pdf_export/PDFPackageBuilder.h"
#include "pdf_export/VectorPageRenderer.h"
#include "pptx_svg/SVGImport.h"
#include "text/AnnotFontResolver.h"
#include "workspace_model/Layout.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

using namespace kestrilo;

namespace {

void scaleAnnotation(Annotation& a, double s) {
    for (OptionalNumber* v : {&a.x, &a.y, &a.w, &a.h, &a.x2, &a.y2, &a.size})
        if (*v) **v = **v * s;
    if (a.points) {
        std::vector<double> coords(a.points->coords().begin(), a.points->coords().end());
        for (double& v : coords) v *= s;
        a.points = PolygonPoints::pairs(std::move(coords));
    }
    if (a.commands) {
        std::vector<BezierCmd2> cmds = *a.commands;
        for (BezierCmd2& c : cmds)
            for (std::optional<double>* v : {&c.x, &c.y, &c.x1, &c.y1, &c.x2, &c.y2})
                if (*v) **v = **v * s;
        a.commands = std::move(cmds);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: bench_svg_corpus IN.svg OUT.pdf WIDTHxHEIGHT [SCALE]\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string bytes = buffer.str();
    std::vector<Annotation> annots = SVGImport::parseAnnotations(bytes);
    const double scale = argc > 4 ? std::stod(argv[4]) : 1.0;
    if (scale != 1)
        for (Annotation& a : annots) scaleAnnotation(a, scale);
    std::cerr << annots.size() << " annotations\n";

    Layout layout;
    layout.paper = std::string(argv[3]);
    layout.annots = CowList<Annotation>(annots);
    PDFPackageBuilder::Host host;
    host.isCancelled = [] { return false; };
    size_t handedBack = 0;
    host.drawContent = [&](VectorDrawSink& sink, const Layout& l, const PDFPageGeometry& g) {
        const double pageH = g.bounds.H();
        const auto decode = [](const Annotation& a) -> std::optional<VectorPageRenderer::Pixels> {
            if (!a.dataUrl) return std::nullopt;
            VectorPageRenderer::Pixels p;
            if (auto raw = SorPDFImport::decodeRGBADataURL(*a.dataUrl)) {
                p.width = raw->width;
                p.height = raw->height;
                p.rgba = raw->bytes;
                return p;
            }
            return std::nullopt;
        };
        for (const Annotation& a : l.annots)
            handedBack += VectorPageRenderer::drawAnnotation(sink, AnnotFontResolver::shared(), pageH, a, 0, 0, decode).size();
    };
    const auto pdf = PDFPackageBuilder::build({layout}, host);
    if (!pdf) return 1;
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(pdf->data()), std::streamsize(pdf->size()));
    if (handedBack) std::cerr << handedBack << " annotations not drawn as vectors\n";
    return 0;
}
