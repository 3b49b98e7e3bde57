// Layout pages with hostile annotation and plot records drawn into a PDF page and written as a file:
// whatever the numbers (NaN, infinities, huge or minute coordinates) and strings (control characters,
// invalid UTF-8) the renderer and writer must end, the content must follow the content grammar, and
// the file must end with its trailer.
//
// Bytes: per record a kind byte, a 32-bit field mask, then the fields the mask names in a fixed
// order: numbers as a marker byte and a 16-bit integer, texts as a length byte and raw bytes.
#include "../pdf_export/ContentGrammar.h"
#include "FuzzCheck.h"
#include "foundation/ByteReader.h"
#include "gating/FlowWorkspace.h"
#include "gating/GateModel.h"
#include "pdf_export/PDFPackageBuilder.h"
#include "pdf_export/PDFPageSink.h"
#include "pdf_export/VectorPageRenderer.h"
#include "plots/PlotLabels.h"
#include "sample_data/FCSChannel.h"
#include "text/AnnotFontResolver.h"
#include "workspace_model/Layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

using namespace kestrilo;

namespace {

// Takes three bytes, a marker and a little-endian 16-bit integer. Remainders 0 to 6 of the marker
// give extreme values; the other 17 give ordinary page-sized ones, so most records still draw
// something. Marker 9 with 1300 gives 1300 % 1200 = 100, divided by 3 because the marker is odd:
// 33.33. Marker 8 would leave it at 100.
double number(ByteReader& in) {
    const uint8_t marker = in.u8();
    const int16_t raw = in.i16le();
    switch (marker % 24) {
        case 0: return std::numeric_limits<double>::quiet_NaN();
        case 1: return std::numeric_limits<double>::infinity();
        case 2: return -std::numeric_limits<double>::infinity();
        case 3: return double(raw) * 1e300;
        case 4: return double(raw) * 1e-300;
        case 5: return double(raw) * 1e12;
        case 6: return -0.0;
        default: return double(raw % 1200) / (marker & 1 ? 3.0 : 1.0);
    }
}

// The length wraps at 48, so a text has at most 47 bytes and a length byte of 48 gives an empty
// one. Bytes are copied by range, which keeps zero bytes inside the string.
std::string text(ByteReader& in) {
    const uint8_t n = in.u8();
    const ByteView bytes = in.bytes(n % 48);
    return std::string(bytes.bytes.begin(), bytes.bytes.end());
}

std::string colour(ByteReader& in) {
    static const char* kColours[] = {"#ff0000", "#0f0", "none", "transparent", "#12345", "", "rgb(1,2,3)"};
    const uint8_t pick = in.u8();
    // Picks 0 to 6 take a listed colour; the other 249 values read raw text, so colour parsing
    // also meets arbitrary bytes.
    return pick < 7 ? kColours[pick] : text(in);
}

Gradient gradient(ByteReader& in) {
    Gradient g;
    g.type = in.u8() & 1 ? "radial" : "linear";
    g.angle = number(in);
    // Zero to four stops, neither sorted nor clamped: positions may fall, repeat or be NaN.
    std::vector<GradientStop> stops(in.u8() % 5);
    // The comma operators fix the order in which the bytes are read: position, colour, opacity,
    // mid.
    for (GradientStop& s : stops) s.pos = number(in), s.color = colour(in), s.opacity = number(in), s.mid = number(in);
    g.stops = stops;
    return g;
}

Annotation annotation(ByteReader& in, int index) {
    static const char* kTypes[] = {"rect", "ellipse", "line", "arrow", "polygon", "bezier", "text", "image", "pdf"};
    Annotation a;
    a.id = "a" + std::to_string(index);
    const uint8_t kind = in.u8();
    // A remainder of 9 leaves the type as constructed: kind 12 gives "line", kind 19 sets nothing.
    if (kind % 10 < 9) a.type = kTypes[kind % 10];
    // A clear bit reads no bytes and leaves its field as constructed. With mask 5, bits 0 and 2
    // are set, so the next six bytes are x and then w. Bits 28 to 31 are ignored. Reordering these
    // tests changes what every saved input means.
    const uint32_t mask = in.u32le();
    const auto has = [&](int bit) { return (mask >> bit) & 1; };
    if (has(0)) a.x = number(in);
    if (has(1)) a.y = number(in);
    if (has(2)) a.w = number(in);
    if (has(3)) a.h = number(in);
    if (has(4)) a.x2 = number(in), a.y2 = number(in);
    if (has(5)) a.rotation = number(in);
    if (has(6)) a.size = number(in);
    if (has(7)) a.opacity = number(in);
    if (has(8)) a.color = colour(in);
    if (has(9)) a.fillColor = colour(in);
    if (has(10)) a.fillOpacity = number(in), a.strokeOpacity = number(in);
    if (has(11)) a.fillGradient = gradient(in);
    if (has(12)) a.strokeGradient = gradient(in);
    if (has(13)) {
        Gloss g;
        if (in.u8() & 1) g.sizePt = number(in);
        if (in.u8() & 1) g.opacity = number(in);
        g.color = colour(in);
        a.gloss = g;
    }
    if (has(14)) a.lineDash = text(in);
    if (has(15)) a.arrowHead = text(in), a.arrowStyle = text(in), a.arrowSize = text(in);
    if (has(16)) {
        std::vector<std::vector<double>> points(in.u8() % 24);
        // A point gets zero to three coordinates, so the renderer also meets points that lack a y
        // or have one number too many.
        for (auto& p : points) p.resize(in.u8() % 4), std::generate(p.begin(), p.end(), [&] { return number(in); });
        a.points = points;
    }
    if (has(17)) a.closed = in.u8() & 1;
    if (has(18)) {
        std::vector<BezierCmd2> cmds(in.u8() % 16);
        for (BezierCmd2& c : cmds) {
            c.cmd = text(in);
            const uint8_t present = in.u8();
            // The low six bits of the presence byte choose the coordinates, and the conditional
            // chain yields the member itself, to be assigned. A byte of 5 sets x and x1 and leaves
            // the other four as they were.
            for (int i = 0; i < 6; ++i)
                if ((present >> i) & 1) (i == 0 ? c.x : i == 1 ? c.y : i == 2 ? c.x1 : i == 3 ? c.y1 : i == 4 ? c.x2 : c.y2) = number(in);
        }
        a.commands = cmds;
    }
    if (has(19)) a.text = text(in);
    if (has(20)) a.bold = true, a.italic = true;
    if (has(21)) a.mono = true;
    // The payload is raw text of at most 47 bytes, not encoded as base64, so it need not match the
    // prefix.
    if (has(22)) a.dataUrl = std::string(in.u8() & 1 ? "data:image/jpeg;base64," : "data:image/png;base64,") + text(in);
    if (has(23)) a.flipH = true, a.flipV = in.u8() & 1;
    if (has(24)) a.z = number(in);
    if (has(25)) a.underline = text(in);
    if (has(26)) a.noWrap = true, a.fitWidth = true;
    if (has(27)) a.fitWidthExact = true;
    return a;
}

// Outside text strings, no number has more than 12 digits before its point (readers hold 64-bit
// integers and doubles; an integer of 300 digits is refused). A hexadecimal string ("<0242...>",
// the glyph codes of a two-byte font) is a string too, not a "<<" dictionary.
bool numbersReadersHold(const std::string& content) {
    // Length of the current run of digits. A decimal point ends a run like any other character, so
    // 123456.789012 counts as two runs of six.
    size_t digits = 0;
    int depth = 0;
    for (size_t i = 0; i < content.size(); ++i) {
        const char c = content[i];
        // Inside a string an escaped parenthesis must not change the depth, so the character after
        // a backslash is skipped.
        if (c == '\\' && depth > 0) { ++i; continue; }
        if (c == '(') ++depth;
        if (c == ')' && depth > 0) --depth;
        if (depth > 0) { digits = 0; continue; }
        // Must come before the test for a single "<": taken as a hexadecimal string, a dictionary
        // would have its numbers skipped up to the next ">".
        if (c == '<' && i + 1 < content.size() && content[i + 1] == '<') { ++i; digits = 0; continue; }
        if (c == '<') {
            // Without a closing ">" find gives npos, which the loop's increment would wrap to 0
            // and scan for ever; the clamp to the size ends the loop instead.
            i = std::min(content.find('>', i), content.size());
            digits = 0;
            continue;
        }
        if (c >= '0' && c <= '9') {
            // Twelve digits pass; the thirteenth fails and prints up to 80 bytes around it.
            if (++digits > 12) {
                const size_t from = i > 40 ? i - 40 : 0;
                std::fprintf(stderr, "long number at %zu of %zu near: ", i, content.size());
                std::fwrite(content.data() + from, 1, std::min<size_t>(80, content.size() - from), stderr);
                std::fprintf(stderr, "\n");
                return false;
            }
        } else {
            digits = 0;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in(ByteView(data, size));
    Layout layout;
    layout.paper = in.u8() & 1 ? "794x1123" : text(in);
    if (in.u8() & 1) layout.printScale = number(in);
    std::vector<Annotation> annots;
    // At most twelve annotations, fewer when the input runs out first.
    for (int i = 0; i < 12 && !in.atEnd(); ++i) annots.push_back(annotation(in, i));
    layout.annots = CowList<Annotation>(annots);
    PlotItem item;
    item.id = "L1", item.x = number(in), item.y = number(in), item.w = number(in), item.h = number(in);
    // x is -1 to 1 and y is 0 to 2, while the channel list has indices 0 and 1, so both can point
    // outside it.
    item.xChan = int64_t(in.u8() % 3) - 1, item.yChan = int64_t(in.u8() % 3);
    item.graphType = in.u8() & 1 ? "hist" : "dot";
    item.frameLineWidth = number(in);
    layout.items = CowList<PlotItem>({item});
    // The last number is folded below 40: -95 gives 15, while NaN and the infinities give NaN.
    const std::vector<PlotLabels::Label> labels{PlotLabels::Label("xlab", text(in), number(in), number(in), number(in),
                                                                  std::abs(std::fmod(number(in), 40)), colour(in), true, in.u8() & 1)};
    const std::vector<PDFVectorExport::HistSeriesInput> series{{{float(number(in)), float(number(in)), 1, 2}, colour(in),
                                                                number(in), colour(in), number(in)}};

    // Built once and shared by all runs, hence const; the gate and its file below are made anew
    // for each input.
    static const std::vector<FCSChannel> chans{FCSChannel(0, "FSC-A", "", 32, 262144), FCSChannel(1, "CD4", "", 32, 262144)};
    static const FlowWorkspace ws;
    FileWs fileWs;
    GateObj gate;
    gate.id = "g1", gate.type = in.u8() & 1 ? "range" : "rect", gate.xChan = 0, gate.yChan = 1, gate.color = colour(in);
    // The bounds are not ordered, so x0 may exceed x1.
    gate.geom.x0 = number(in), gate.geom.x1 = number(in), gate.geom.y0 = number(in), gate.geom.y1 = number(in);
    fileWs.gates["g1"] = gate;
    fileWs.gateOrder = {"g1"};

    PDFPackageBuilder::Host host;
    host.isCancelled = [] { return false; };
    host.drawContent = [&](VectorDrawSink& sink, const Layout& page, const PDFPageGeometry& g) {
        const double pageH = g.bounds.H();
        VectorPageRenderer::drawLayoutContent(
            sink, pageH, page, g.bounds,
            [&](const PlotItem& it) {
                VectorPageRenderer::drawPlotItem(sink, pageH, it, 0, 0, ws, fileWs, chans, labels, false, series,
                                                 [](const PlotItem&, const VectorPageRenderer::Area&) {
                                                     // Sixteen bytes are 2 × 2 pixels of four bytes each.
                                                     return std::optional(VectorPageRenderer::Pixels{std::vector<uint8_t>(16, 9), 2, 2});
                                                 },
                                                 {});
            },
            [&](const Annotation& a) {
                // Ignores the annotation's data and gives one fixed pixel, so drawing goes on
                // whatever the payload holds.
                const auto decode = [](const Annotation&) {
                    return std::optional(VectorPageRenderer::Pixels{std::vector<uint8_t>(4, 200), 1, 1});
                };
                (void)VectorPageRenderer::drawAnnotation(sink, AnnotFontResolver::shared(), pageH, a, 0, 0, decode);
            },
            [] { return false; });
        // The cast is unchecked and relies on the builder passing a PDFPageSink. The content is
        // read here, after the page's last drawing call.
        const std::string& content = static_cast<PDFPageSink&>(sink).content().text();
        fuzz::require(!testing::contentGrammarViolation(content), "page content follows the content grammar");
        fuzz::require(numbersReadersHold(content), "every number of the content fits a reader's number");
    };
    const auto bytes = PDFPackageBuilder::build({layout}, host);
    // The size test also guards the step back of six bytes below.
    fuzz::require(bytes && bytes->size() > 6, "one page gives a file");
    const std::string tail(bytes->end() - 6, bytes->end());
    // The marker is five bytes, so the six read here allow one other byte before or after it.
    fuzz::require(tail == "%%EOF\n" || tail.find("%%EOF") != std::string::npos, "the file ends with its trailer");
    return 0;
}
