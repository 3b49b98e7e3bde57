// Not a benchmark: the import half of scripts/measure-svg-import. Reads one SVG file through the
// import the application uses, places the annotations on a page of the given size and writes that
// page with the PDF export, for comparison with another program's render of the same file.
//   bench_svg_corpus IN.svg OUT.pdf WIDTHxHEIGHT [SCALE]
// SCALE (default 1) multiplies every coordinate and width of the result, as the placement of a
// fitted import does.
#include "image/ImageDataUrlBytes.h"
#include "image/JPEGDecoder.h"
#include "image/RGBADataURL.h"
#include "pdf_import/Inflate.h"
#include "pptx_svg/SVGExport.h"
#include "pptx_svg/SvgCtx.h"
#include "layout_document/ImportPlacement.h"
#include "pdf_export/PDFPackageBuilder.h"
#include "pdf_export/VectorPageRenderer.h"
#include "pptx_svg/SVGImport.h"
#include "text/AnnotFontResolver.h"
#include "workspace_model/Layout.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

using namespace kestrilo;

namespace {

// The application decodes pictures with the platform's codecs; here, for the corpus's PNG files
// (8-bit, not interlaced), a small reader over the project's inflater stands in.
std::optional<VectorPageRenderer::Pixels> decodePNG(const std::vector<uint8_t>& f) {
    auto be32 = [&](size_t at) { return uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3]; };
    if (f.size() < 33) return std::nullopt;
    const uint32_t w = be32(16), h = be32(20);
    const int depth = f[24], colour = f[25], interlace = f[28];
    if (depth != 8 || interlace != 0 || w == 0 || h == 0 || w > 20000 || h > 20000) return std::nullopt;
    std::vector<uint8_t> idat, palette;
    for (size_t at = 8; at + 12 <= f.size();) {
        const uint32_t n = be32(at);
        if (at + 12 + n > f.size()) return std::nullopt;
        const std::string type(f.begin() + long(at + 4), f.begin() + long(at + 8));
        if (type == "IDAT") idat.insert(idat.end(), f.begin() + long(at + 8), f.begin() + long(at + 8 + n));
        if (type == "PLTE") palette.assign(f.begin() + long(at + 8), f.begin() + long(at + 8 + n));
        at += 12 + n;
    }
    const int channels = colour == 0 ? 1 : colour == 2 ? 3 : colour == 3 ? 1 : colour == 4 ? 2 : colour == 6 ? 4 : 0;
    if (!channels) return std::nullopt;
    auto raw = inflateAllowingZlibHeader(ByteView{idat});
    const size_t stride = size_t(w) * channels;
    if (!raw || raw->size() < (stride + 1) * h) return std::nullopt;
    std::vector<uint8_t> rows(stride * h), prev(stride);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t filter = (*raw)[y * (stride + 1)];
        uint8_t* row = rows.data() + y * stride;
        const uint8_t* in = raw->data() + y * (stride + 1) + 1;
        for (size_t i = 0; i < stride; ++i) {
            const int a = i >= size_t(channels) ? row[i - channels] : 0, b = prev[i], c = i >= size_t(channels) ? prev[i - channels] : 0;
            int p = 0;
            if (filter == 1) p = a;
            else if (filter == 2) p = b;
            else if (filter == 3) p = (a + b) / 2;
            else if (filter == 4) {
                const int e = a + b - c, pa = std::abs(e - a), pb = std::abs(e - b), pc = std::abs(e - c);
                p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            row[i] = uint8_t(in[i] + p);
        }
        std::copy(row, row + stride, prev.begin());
    }
    VectorPageRenderer::Pixels px;
    px.width = w;
    px.height = h;
    px.rgba.resize(size_t(w) * h * 4);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        const uint8_t* s = rows.data() + i * channels;
        uint8_t* d = px.rgba.data() + i * 4;
        if (colour == 3) {
            if (size_t(s[0]) * 3 + 2 >= palette.size()) return std::nullopt;
            d[0] = palette[s[0] * 3], d[1] = palette[s[0] * 3 + 1], d[2] = palette[s[0] * 3 + 2], d[3] = 255;
        } else if (channels <= 2) {
            d[0] = d[1] = d[2] = s[0], d[3] = channels == 2 ? s[1] : 255;
        } else {
            d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = channels == 4 ? s[3] : 255;
        }
    }
    return px;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--export-picture") {
        // A picture of four raw pixels (red, green, blue, white) as the SVG copy of a selection
        // writes it, for another reader to show.
        const std::vector<uint8_t> rgba{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
        Annotation picture;
        picture.type = "image";
        picture.x = 0, picture.y = 0, picture.w = 100, picture.h = 100;
        picture.dataUrl = SorPDFImport::imageDataURL(rgba, 2, 2);
        auto ctx = std::make_shared<SvgCtx>(100, 100);
        SVGExport::drawAnnot(*ctx, picture, 0, 0);
        std::ofstream(argv[2]) << ctx->toSVGString();
        return 0;
    }
    if (argc < 4) {
        std::cerr << "usage: bench_svg_corpus IN.svg OUT.pdf WIDTHxHEIGHT [SCALE]\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string bytes = buffer.str();
    std::map<std::string, double> groupOpacity;
    std::vector<Annotation> annots = SVGImport::parseAnnotations(bytes, nullptr, &groupOpacity);
    const double scale = argc > 4 ? std::stod(argv[4]) : 1.0;
    // Placed as the application places an import, the document's origin kept.
    for (Annotation& a : annots) a = ImportPlacement::transformAnnot(std::move(a), 0, 0, scale, 0, 0, scale);
    std::cerr << annots.size() << " annotations\n";
    if (std::getenv("SVG_CORPUS_LIST"))  // one line a record, for looking into a file's import
        for (const Annotation& a : annots)
            std::cerr << a.type.value_or("?") << " x=" << a.x.value_or(NAN) << " y=" << a.y.value_or(NAN)
                      << " w=" << a.w.value_or(NAN) << " h=" << a.h.value_or(NAN) << " size=" << a.size.value_or(NAN)
                      << " color=" << a.color.value_or("-") << " fill=" << a.fillColor.value_or("-")
                      << " text=" << a.text.value_or("") << " html=" << (a.html ? a.html->str() : "")
                      << " pts=" << (a.points ? a.points->size() : 0) << " cmds=" << (a.commands ? a.commands->size() : 0)
                      << "\n";

    Layout layout;
    layout.paper = std::string(argv[3]);
    // Ids and paint order as the document's ingest gives them; the page walk draws by both.
    for (size_t k = 0; k < annots.size(); ++k) {
        annots[k].id = "svg" + std::to_string(k);
        annots[k].z = double(k);
    }
    layout.annots = CowList<Annotation>(annots);
    if (!groupOpacity.empty()) layout.groupOpacity = groupOpacity;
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
            if (auto file = ImageDataUrlBytes::decode(*a.dataUrl); file && file->ext == "png") return decodePNG(file->bytes);
            return std::nullopt;
        };
        VectorPageRenderer::drawLayoutContent(
            sink, pageH, l, g.bounds, {},
            [&](const Annotation& a) {
                handedBack += VectorPageRenderer::drawAnnotation(sink, AnnotFontResolver::shared(), pageH, a, 0, 0, decode).size();
            },
            [] { return false; });
    };
    const auto pdf = PDFPackageBuilder::build({layout}, host);
    if (!pdf) return 1;
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(pdf->data()), std::streamsize(pdf->size()));
    if (handedBack) std::cerr << handedBack << " annotations not drawn as vectors\n";
    return 0;
}
