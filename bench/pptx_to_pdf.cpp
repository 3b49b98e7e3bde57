// Not a timing: a PowerPoint file imported as the application places it (one layout per slide, slide
// points scaled to layout pixels, the slide's origin kept) and written with the PDF export, for the
// corpus comparison of bench/pptx_corpus against another program's render of the same deck.
//   bench_pptx_to_pdf deck.pptx out.pdf
// With PPTX_TO_PDF_LIST set, each imported annotation is printed on standard error; what the PDF
// export hands back undrawn is named there too.
#include "foundation/ByteReader.h"
#include "foundation/Json.h"
#include "foundation/NumberText.h"
#include "image/JPEGDecoder.h"
#include "layout_document/ImportPlacement.h"
#include "pdf_export/PDFPackageBuilder.h"
#include "pdf_export/VectorPageRenderer.h"
#include "pdf_import/SorPDFDecodeAnnots.h"
#include "image/RGBADataURL.h"
#include "pptx_import/SorPPTXImport.h"
#include "text/AnnotFontResolver.h"
#include "workspace_model/Annotation.h"
#include "workspace_model/Layout.h"

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

using namespace kestrilo;

namespace {

// A reading position over bytes owned elsewhere. at stays within the size, as readPng checks
// before it advances, so the subtraction there cannot wrap below zero.
struct PngSource {
    std::span<const uint8_t> bytes;
    size_t at = 0;
};

// Cairo calls this repeatedly and expects exactly length bytes or an error. With 10 bytes and at =
// 8, a request for 4 finds 2 left and fails, leaving the position where it was.
cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
    auto* source = static_cast<PngSource*>(closure);
    if (source->bytes.size() - source->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, source->bytes.data() + source->at, length);
    source->at += length;
    return CAIRO_STATUS_SUCCESS;
}

// The importer's picture decoder: it returns straight, not premultiplied, RGBA at 4 bytes a pixel.
// The branch is picked by the extension, compared in lower case; other extensions and undecodable
// data give nullopt.
std::optional<SorPPTXImport::DecodedImage> decodeImage(std::span<const uint8_t> bytes, const std::string& ext) {
    SorPPTXImport::DecodedImage out;
    if (ext == "jpg" || ext == "jpeg") {
        const auto image = JPEGDecoder::decode(ByteView(bytes.data(), bytes.size()));
        // Four-channel pictures are turned away, because the copy below knows one grey channel or
        // three colour channels.
        if (!image || image->channels == 4) return std::nullopt;
        out.width = image->width, out.height = image->height;
        out.rgba.resize(size_t(out.width * out.height) * 4);
        for (int64_t i = 0; i < out.width * out.height; ++i) {
            // A grey picture repeats its single channel in red, green and blue. With three
            // channels, pixel 2's green is read from index 7 and written to index 9.
            for (int c = 0; c < 3; ++c) out.rgba[size_t(i) * 4 + c] = image->pixels[size_t(i) * image->channels + (image->channels == 1 ? 0 : c)];
            out.rgba[size_t(i) * 4 + 3] = 255;
        }
        return out;
    }
    if (ext != "png") return std::nullopt;
    PngSource source{bytes};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readPng, &source);
    // Cairo reports failure through the surface's status and not by a null pointer, and the failed
    // surface still has to be destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    // Cairo requires a flush before the pixel memory is read directly.
    cairo_surface_flush(surface);
    out.width = cairo_image_surface_get_width(surface), out.height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    out.rgba.resize(size_t(out.width * out.height) * 4);
    for (int64_t y = 0; y < out.height; ++y) {
        for (int64_t x = 0; x < out.width; ++x) {
            uint32_t argb;
            // Rows are stepped by stride, which may exceed width * 4. The pixel is copied into a
            // native integer, so alpha is in the top byte whatever the machine's byte order.
            std::memcpy(&argb, pixels + y * stride + x * 4, 4);
            const uint32_t a = argb >> 24;
            uint8_t* px = &out.rgba[size_t(y * out.width + x) * 4];
            for (int c = 0; c < 3; ++c) {
                const uint32_t v = (argb >> (16 - 8 * c)) & 0xFF;  // premultiplied
                // Undoes the premultiplication, rounding to nearest: v = 64 at a = 128 gives
                // (16320 + 64) / 128 = 128. Alpha 0 is handled apart to avoid dividing by zero,
                // and min keeps the result within a byte.
                px[c] = uint8_t(a ? std::min<uint32_t>(255, (v * 255 + a / 2) / a) : 0);
            }
            px[3] = uint8_t(a);
        }
    }
    cairo_surface_destroy(surface);
    return out;
}

}  // namespace

// Exit codes: 2 for a wrong argument count, 1 when the package cannot be opened, has no slides or
// cannot be written, and 0 on success.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: bench_pptx_to_pdf deck.pptx out.pdf\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto importer = SorPPTXImport::create(std::move(bytes), decodeImage);
    if (!importer) {
        std::cerr << "not a PowerPoint package\n";
        return 1;
    }
    std::vector<Layout> layouts;
    for (AnnotationDict& page : importer->extractPages(0, 0, false)) {
        // The fallback of 4/3 takes 72 points to 96 pixels an inch, so a page without sizes, 720
        // by 540, becomes a 960 by 720 layout. The annotations use the same scale, which keeps
        // them in step with the paper.
        const double scale = page["unitScale"].asDouble().value_or(4.0 / 3.0);
        const double w = page["width"].asDouble().value_or(720), h = page["height"].asDouble().value_or(540);
        std::vector<JSONValue> dicts = std::move(*page["annots"].asArray());
        // Listed ahead of the decoding, because decodeAnnots is given the dictionaries by move.
        // Each line is cut at 300 characters to keep long values such as embedded pictures from
        // flooding the output.
        if (std::getenv("PPTX_TO_PDF_LIST")) {
            for (const JSONValue& dict : dicts) {
                std::string line = Json::write(dict.toJson());
                std::cerr << line.substr(0, 300) << "\n";
            }
        }
        std::vector<Annotation> annots;
        // Placed annotations carry ids, as the page walk of the export draws by id.
        for (Annotation& a : SorPDFImport::decodeAnnots(std::move(dicts))) {
            // Numbered before the push, hence the + 1: a1, a2 and so on. annots is new for each
            // page, so ids are unique within a layout but repeat between layouts.
            a.id = "a" + NumberText::integer(int64_t(annots.size() + 1));
            annots.push_back(ImportPlacement::transformAnnot(std::move(a), 0, 0, scale, 0, 0, 1));
        }
        Layout layout;
        layout.paper = NumberText::integer(int64_t(std::lround(w * scale))) + "x" +
                       NumberText::integer(int64_t(std::lround(h * scale)));
        layout.setAnnotsv(std::move(annots));
        layouts.push_back(std::move(layout));
    }
    if (layouts.empty()) {
        std::cerr << "no slides\n";
        return 1;
    }
    PDFPackageBuilder::Host host;
    host.drawContent = [](VectorDrawSink& sink, const Layout& layout, const PDFPageGeometry& geometry) {
        const double pageH = geometry.bounds.H();
        // The plot callback is empty because these layouts are given annotations and no plots.
        VectorPageRenderer::drawLayoutContent(
            sink, pageH, layout, geometry.bounds, [](const PlotItem&) {},
            [&](const Annotation& annotation) {
                const std::vector<Annotation> leftOut = VectorPageRenderer::drawAnnotation(
                    sink, AnnotFontResolver::shared(), pageH, annotation, geometry.bounds.L, geometry.bounds.T,
                    [](const Annotation& a) -> std::optional<VectorPageRenderer::Pixels> {
                        // Supplies pixels for an annotation that carries a data URL. Without one,
                        // or if it does not decode, nullopt tells the renderer that there is no
                        // picture.
                        if (!a.dataUrl) return std::nullopt;
                        auto raw = SorPDFImport::decodeRGBADataURL(a.dataUrl->str());
                        if (!raw) return std::nullopt;
                        return VectorPageRenderer::Pixels{std::move(raw->bytes), raw->width, raw->height};
                    });
                if (!leftOut.empty()) std::cerr << "left out: " << annotation.type.value_or("?") << "\n";
            },
            [] { return false; });
    };
    // There is nobody to cancel a command-line run, so this and the callback above answer false
    // throughout.
    host.isCancelled = [] { return false; };
    if (!PDFPackageBuilder::writeFile(argv[2], layouts, host)) return 1;
    return 0;
}
