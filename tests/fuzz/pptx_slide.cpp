// The slide builder and the SVG writer fed annotations made from the bytes: numbers of any size
// (NaN and infinities included) and texts of any bytes in colours, words and text. Whatever they
// hold, the slide document, its relationships and the one-annotation SVG stay well-formed XML.
#include "foundation/XmlEventParser.h"
#include "pptx_svg/PPTXExport.h"
#include "pptx_svg/PptxSlideBuilder.h"
#include "pptx_svg/SVGExport.h"
#include "workspace_model/Annotation.h"

#include "FuzzCheck.h"
#include "FuzzInput.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using Input = kestrilo::fuzz::FieldInput;

class WellFormed final : public kestrilo::XmlEventHandler {};

void requireXml(const std::string& xml, const char* what) {
    WellFormed handler;
    kestrilo::fuzz::require(!kestrilo::XmlEventParser::parse(kestrilo::ByteView::of(xml), handler), what);
}

}  // namespace

// Text boxes lay their text out through the font resolver, and fontconfig keeps a few blocks of its
// configuration for the life of the process (as the tests' suppression file says).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrilo;
    Input in(data, size);
    static const char* kTypes[] = {"rect", "ellipse", "line", "arrow", "polygon", "bezier", "text", "image"};
    PptxSlideBuilder slide(960, 540, in.byte() % 4 == 0 ? in.number() : 1);
    std::vector<Annotation> annots;
    for (int n = 0; n < 4 && in.byte() != 0xFF; ++n) {
        Annotation a;
        a.type = in.byte() % 9 == 8 ? in.text() : kTypes[in.byte() % 8];
        a.x = in.maybe(), a.y = in.maybe(), a.w = in.maybe(), a.h = in.maybe(), a.x2 = in.maybe(), a.y2 = in.maybe();
        a.rotation = in.maybe(), a.size = in.maybe(), a.opacity = in.maybe(), a.fillOpacity = in.maybe();
        a.color = in.maybeText(), a.fillColor = in.maybeText(), a.lineDash = in.maybeText();
        a.arrowHead = in.maybeText(), a.arrowStyle = in.maybeText(), a.arrowSize = in.maybeText();
        a.text = in.maybeText(), a.underline = in.maybeText(), a.textAlign = in.maybeText();
        if (in.byte() & 1) a.gloss = Gloss(in.maybeText(), in.maybe(), in.maybe());
        if (in.byte() & 1) {
            std::vector<std::vector<double>> pts;
            for (int i = in.byte() % 5; i > 0; --i) pts.push_back(i % 3 ? std::vector<double>{in.number(), in.number()}
                                                                        : std::vector<double>{in.number()});
            a.points = pts;
        }
        if (in.byte() & 1) {
            std::vector<BezierCmd2> cmds;
            for (int i = in.byte() % 4; i > 0; --i)
                cmds.push_back({in.maybeText(), in.maybe(), in.maybe(), in.maybe(), in.maybe(), in.maybe(), in.maybe()});
            a.commands = cmds;
        }
        if (in.byte() & 1) {
            Gradient g;
            g.type = in.maybeText();
            g.angle = in.maybe();
            g.stops = std::vector<GradientStop>{{in.maybe(), in.maybeText(), in.maybe(), in.maybe()},
                                                {in.maybe(), in.maybeText(), in.maybe(), in.maybe()}};
            a.fillGradient = g;
            a.strokeGradient = g;
        }
        annots.push_back(std::move(a));
    }
    const double ox = in.number(), oy = in.number();
    for (const Annotation& a : annots) {
        PPTXExport::drawAnnot(slide, a, ox, oy);
        if (auto m = SVGExport::singleAnnotMarkup(a)) requireXml(m->svg, "single-annotation SVG is well-formed");
    }
    slide.addImage(in.number(), in.number(), in.number(), in.number(), in.number(), in.text(), true, false, in.maybe());
    requireXml(slide.slideXml(), "slide document is well-formed");
    requireXml(slide.slideRelsXml(), "slide relationships are well-formed");
    return 0;
}
