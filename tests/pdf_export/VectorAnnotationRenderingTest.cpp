/*
 * Draws annotations, images and a whole page's layout into a sink that records each call as text,
 * then compares the calls. An annotation's y runs down the page while the sink's runs up, so
 * expected values are the page height minus y. drawAnnotation returns what it did not draw: an
 * empty list means the annotation was dealt with, and one entry means it was handed back with
 * nothing sent to the sink. The page test replaces the object drawing with callbacks, which leaves
 * order, lookup by id and cancelling to be checked.
 */
#include "pdf_export/VectorPageRenderer.h"

#include "RecordingSink.h"
#include "text/AnnotFontResolver.h"
#include "workspace_model/Annotation.h"
#include "workspace_model/Layout.h"

#include <gtest/gtest.h>

namespace kestrilo {
namespace {

using testing::RecordingSink;
using Calls = std::vector<std::string>;

// The returned list holds the annotation if it was handed back undrawn, so tests look at whether
// it is empty. Without a decoder argument `decode` is an empty function, and an image that needs
// pixels is then handed back.
std::vector<Annotation> draw(RecordingSink& sink, const Annotation& a, double pageH = 500, double ox = 0, double oy = 0,
                             VectorPageRenderer::DecodeImagePixels decode = {}) {
    return VectorPageRenderer::drawAnnotation(sink, AnnotFontResolver::shared(), pageH, a, ox, oy, decode);
}

Annotation rect(double x, double y, double w, double h) {
    Annotation a;
    a.type = "rect", a.x = x, a.y = y, a.w = w, a.h = h;
    return a;
}

Gradient twoStops() {
    Gradient g;
    GradientStop s0, s1;
    s0.pos = 0, s0.color = "#ff0000", s1.pos = 1, s1.color = "#0000ff";
    g.stops = std::vector<GradientStop>{s0, s1};
    return g;
}

TEST(VectorAnnotations, UnknownKindsAndUndrawableGradientsComeBackUntouched) {
    Annotation noType;
    noType.x = 5;
    Annotation other = rect(1, 2, 3, 4);
    other.type = "pdf";
    Annotation glossyGradient = rect(10, 20, 30, 40);
    glossyGradient.fillGradient = twoStops();
    glossyGradient.gloss = Gloss();
    Annotation strokedLine;
    strokedLine.type = "line", strokedLine.x = 0, strokedLine.y = 0, strokedLine.x2 = 10, strokedLine.y2 = 0;
    // A gradient on a line is handed back even though this case's sink supports gradients; the
    // glossy rect comes back with a sink that has them switched off.
    strokedLine.strokeGradient = twoStops();
    struct Case {
        const char* name;
        Annotation a;
        bool gradients;
    };
    for (const Case& c : {Case{"no type", noType, true}, Case{"unknown type", other, true},
                          Case{"gradient without support", glossyGradient, false},
                          Case{"gradient on a line", strokedLine, true}}) {
        SCOPED_TRACE(c.name);
        RecordingSink sink;
        sink.gradients = c.gradients;
        const auto back = draw(sink, c.a, 500, 100, 50);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_TRUE(sink.calls.empty());
        // The offset is taken off even though nothing was drawn: "no type" has x = 5 and returns 5
        // - 100 = -95, and its unset y counts as 0 and returns -50.
        EXPECT_EQ(back[0].x, c.a.x.value_or(0) - 100);  // the moved copy
        EXPECT_EQ(back[0].y, c.a.y.value_or(0) - 50);
    }
}

TEST(VectorAnnotations, RectsFillThenStrokeInPageSpace) {
    Annotation a = rect(10, 20, 100, 50);
    a.fillColor = "#ff0000", a.color = "#000", a.opacity = 0.5, a.strokeOpacity = 0.5;
    RecordingSink unrotated, zero;
    EXPECT_TRUE(draw(unrotated, a).empty());
    // An explicit rotation of 0 has to give exactly the calls of an unset one.
    a.rotation = 0;
    draw(zero, a);
    // With y = 20 and height 50 on a page of 500, the top edge is at 480 and the bottom at 430.
    // The path is sent once for the fill and again for the stroke, since painting a PDF path uses
    // it up.
    const Calls path{"m 10 430", "l 110 430", "l 110 480", "l 10 480", "h"};  // bottom-left first
    Calls expected = path;
    expected.push_back("fill 1 0 0 a0.5");
    expected.insert(expected.end(), path.begin(), path.end());
    // The stroke multiplies both opacities, 0.5 × 0.5 = 0.25, while the fill above takes the
    // annotation's 0.5 alone.
    expected.push_back("stroke 0 0 0 a0.25 w1.3333");
    EXPECT_EQ(unrotated.calls, expected);
    EXPECT_EQ(zero.calls, expected);

    Annotation outlineOnly = rect(0, 0, 10, 10);
    outlineOnly.fillColor = "transparent", outlineOnly.color = "#000";
    RecordingSink s1;
    draw(s1, outlineOnly);
    EXPECT_TRUE(s1.only("fill").empty());
    EXPECT_EQ(s1.only("stroke").size(), 1u);

    Annotation gradientStroke = rect(0, 0, 10, 10);
    // The stroke gradient paints although the plain colour is "none".
    gradientStroke.color = "none", gradientStroke.strokeGradient = twoStops();
    RecordingSink s2;
    draw(s2, gradientStroke);
    EXPECT_EQ(s2.calls.back(), "strokeGradient w1.3333");
}

TEST(VectorAnnotations, StrokeWidthsAndOpacityOfEachKind) {
    Annotation polygon;
    // {5} has no y, so the path goes from (10, 0) straight to (10, 10). With no size set, a
    // polygon strokes at 2.6667, and the line and arrow below at 1.3333.
    polygon.type = "polygon", polygon.points = {{0, 0}, {10, 0}, {5}, {10, 10}}, polygon.color = "#000";
    Annotation line;
    line.type = "line", line.x = 0, line.y = 0, line.x2 = 10, line.y2 = 0, line.strokeOpacity = 0.5, line.opacity = 0.5;
    Annotation arrow;
    arrow.type = "arrow", arrow.x = 0, arrow.y = 0, arrow.x2 = 100, arrow.y2 = 0, arrow.opacity = 0.5;
    RecordingSink sp, sl, sa;
    draw(sp, polygon);
    draw(sl, line);
    draw(sa, arrow);
    // A polygon's short point is left out; without `closed` the path stays open.
    EXPECT_EQ(sp.calls, (Calls{"m 0 500", "l 10 500", "l 10 490", "stroke 0 0 0 a1 w2.6667"}));
    // Lines and arrows are drawn at the annotation's opacity, like every other kind.
    EXPECT_EQ(sl.calls.back(), "stroke 0 0 0 a0.25 w1.3333");
    ASSERT_EQ(sa.only("fill").size(), 1u);
    EXPECT_EQ(sa.only("fill")[0], "fill 0 0 0 a0.5");
    EXPECT_EQ(sa.only("stroke")[0], "stroke 0 0 0 a0.5 w1.3333");
}

TEST(VectorAnnotations, DashesFallBackAsEachKindSays) {
    Annotation dashedRect = rect(0, 0, 100, 100);
    dashedRect.color = "#000", dashedRect.lineDash = "dot";
    RecordingSink s;
    draw(s, dashedRect);
    // A solid rect outline starts one subpath, so more than four starts show that the dashes are
    // cut into the path itself. The single stroke then paints them all at once.
    EXPECT_GT(s.only("m ").size(), 4u);  // one subpath per dash
    EXPECT_EQ(s.only("stroke").size(), 1u);

    // A zero-length line yields no dash: it draws nothing; a rect of no size keeps its solid outline.
    Annotation dashedDot;
    dashedDot.type = "line", dashedDot.x = 5, dashedDot.y = 5, dashedDot.x2 = 5, dashedDot.y2 = 5, dashedDot.lineDash = "dot";
    RecordingSink sd;
    EXPECT_TRUE(draw(sd, dashedDot).empty());
    EXPECT_TRUE(sd.calls.empty());
    Annotation point = rect(5, 5, 0, 0);
    point.color = "#000", point.lineDash = "dot";
    RecordingSink sr;
    draw(sr, point);
    EXPECT_EQ(sr.only("m ").size(), 1u);
    EXPECT_EQ(sr.only("stroke").size(), 1u);
}

TEST(VectorAnnotations, BezierCommandsInEitherCaseAndIncompleteOnesSkipped) {
    Annotation b;
    b.type = "bezier", b.color = "#000", b.closed = true;
    BezierCmd2 m, c, badC, l;
    m.cmd = "m", m.x = 0, m.y = 0;
    c.cmd = "c", c.x1 = 1, c.y1 = 2, c.x2 = 3, c.y2 = 4, c.x = 5, c.y = 6;
    // badC has no x1 and the line command has no y. Each is dropped whole instead of being filled
    // up with zeros, and the closing "h" still follows the commands that remain.
    badC.cmd = "C", badC.y1 = 2, badC.x2 = 3, badC.y2 = 4, badC.x = 5, badC.y = 6;
    l.cmd = "L", l.x = 10;
    b.commands = std::vector<BezierCmd2>{m, c, badC, l};
    RecordingSink s;
    EXPECT_TRUE(draw(s, b, 100).empty());
    EXPECT_EQ(s.calls, (Calls{"m 0 100", "c 1 98 3 96 5 94", "h", "stroke 0 0 0 a1 w2.6667"}));
    Annotation empty;
    // An empty command list counts as dealt with, so it is not handed back.
    empty.type = "bezier", empty.commands = std::vector<BezierCmd2>{};
    EXPECT_TRUE(draw(s, empty).empty());
}

// Four quarter arcs from the end of the x axis, their handles at 0.5523 of the radii: smooth at any
// enlargement, and an ellipse to readers.
TEST(VectorAnnotations, EllipsesAreFourQuarterArcs) {
    // The centre is (10, 5) and the radii are 10 and 5. The path starts at the right end, (20, 5),
    // recorded as 20 95, and turns down the page first. The handles lie near y = 5 + 5 × 0.5523 =
    // 7.76, recorded as 92.2386, and x = 10 + 10 × 0.5523 = 15.52. The arc ends at (10, 10),
    // recorded as 10 90, and the fourth has to come back to the start.
    Annotation e;
    e.type = "ellipse", e.x = 0, e.y = 0, e.w = 20, e.h = 10, e.fillColor = "#fff";
    RecordingSink s;
    draw(s, e, 100);
    EXPECT_TRUE(s.only("l ").empty());
    const Calls curves = s.only("c ");
    ASSERT_EQ(curves.size(), 4u);
    EXPECT_EQ(s.calls.front(), "m 20 95");
    EXPECT_EQ(curves.front(), "c 20 92.2386 15.5228 90 10 90");
    EXPECT_TRUE(curves.back().ends_with(" 20 95")) << curves.back();
}

TEST(VectorAnnotations, GlossRingsWidestFirstWithTheirFade) {
    Annotation a = rect(0, 0, 10, 10);
    // Size 3 makes a rect stroke of 4, and a gloss of 3 adds 4 on either side, so the widest ring
    // is 4 + 2 × 4 = 12. Six rings step down by 8 / 6 = 1.3333 to 5.3333. The wide ones go first,
    // because a later wide ring would cover the narrower ones.
    a.size = 3;
    Gloss g;
    g.sizePt = 3;
    a.gloss = g;
    RecordingSink s;
    VectorPageRenderer::drawGlossHalo(s, 100, a);
    EXPECT_EQ(s.only("stroke"), (Calls{"stroke 1 1 1 a1 w12", "stroke 1 1 1 a1 w10.6667", "stroke 1 1 1 a1 w9.3333",
                                       "stroke 1 1 1 a1 w8", "stroke 1 1 1 a1 w6.6667", "stroke 1 1 1 a1 w5.3333"}));
    // At opacity 100 the rings fade outwards: counted from 0 at the widest, ring i has alpha (i +
    // 0.5) / 6, from 0.0833 up to 0.9167. The unset sizePt still adds 8 in all, but the polygon's
    // size counts as 3 here, so the widest is 3 + 8 = 11.
    g.opacity = 100, g.sizePt.reset();
    a.gloss = g;
    a.type = "polygon", a.points = {{0, 0}, {5, 5}};
    RecordingSink f;
    VectorPageRenderer::drawGlossHalo(f, 100, a);
    EXPECT_EQ(f.only("stroke"), (Calls{"stroke 1 1 1 a0.0833 w11", "stroke 1 1 1 a0.25 w9.6667", "stroke 1 1 1 a0.4167 w8.3333",
                                       "stroke 1 1 1 a0.5833 w7", "stroke 1 1 1 a0.75 w5.6667", "stroke 1 1 1 a0.9167 w4.3333"}));
    // The copies keep the gloss and the points, so the kind alone decides that there is no halo.
    for (const char* kind : {"arrow", "image"}) {
        Annotation none = a;
        none.type = kind;
        RecordingSink n;
        VectorPageRenderer::drawGlossHalo(n, 100, none);
        EXPECT_TRUE(n.calls.empty()) << kind;
    }
    // Zero is a set value and gives no rings, unlike the unset sizePt above, which falls back to a
    // default.
    g.sizePt = 0;
    a.gloss = g;
    RecordingSink z;
    VectorPageRenderer::drawGlossHalo(z, 100, a);
    EXPECT_TRUE(z.calls.empty());
}

TEST(VectorImages, CornersAndMatrixFollowFlipsAndRotation) {
    struct Case {
        bool flipH, flipV;
        double rotation;
        std::array<double, 6> m;
    };
    // The matrix takes the unit square to the page: a and b are the image's bottom edge, c and d
    // its left edge, e and f its bottom-left corner. Unflipped, that corner is (10, 70), recorded
    // as 10 430. A flip negates one edge and moves the corner to the opposite side. A turn of 90
    // degrees about (60, 45) takes (10, 70) to (35, -5), hence 35 505.
    const Case cases[] = {{false, false, 0, {100, 0, 0, 50, 10, 430}},
                          {true, false, 0, {-100, 0, 0, 50, 110, 430}},
                          {false, true, 0, {100, 0, 0, -50, 10, 480}},
                          {false, false, 90, {0, -100, 50, 0, 35, 505}}};
    for (const Case& c : cases) {
        const auto corners = VectorPageRenderer::imageCorners(c.flipH, c.flipV, 10, 20, 100, 50, c.rotation, 60, 45);
        const VectorPageRenderer::Matrix m = VectorPageRenderer::imageMatrix(corners, 500);
        EXPECT_NEAR(m.a, c.m[0], 1e-9);
        EXPECT_NEAR(m.b, c.m[1], 1e-9);
        EXPECT_NEAR(m.c, c.m[2], 1e-9);
        EXPECT_NEAR(m.d, c.m[3], 1e-9);
        EXPECT_NEAR(m.e, c.m[4], 1e-9);
        EXPECT_NEAR(m.f, c.m[5], 1e-9);
    }
}

// A baseline JPEG of 3 components, 16 x 8, as a base64 data URL (SOI, SOF0, EOI: what the header parse needs).
std::string jpegDataUrl(uint8_t sof, uint8_t components) {
    // The segment length counts its own two bytes, six fixed ones and three per component: 8 + 3 ×
    // 3 = 17 for three components. Precision, height and width follow, the last two as two bytes
    // each with the high byte first.
    std::vector<uint8_t> b{0xFF, 0xD8, 0xFF, sof, 0x00, uint8_t(8 + 3 * components), 8, 0, 8, 0, 16, components};
    for (uint8_t i = 0; i < components; ++i) b.insert(b.end(), {uint8_t(i + 1), 0x11, 0});
    b.insert(b.end(), {0xFF, 0xD9});
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = "data:image/jpeg;base64,";
    // Three bytes become four characters. The array holds 14 + 3 × components bytes, two more than
    // a multiple of three, so the last group ends in one '='.
    for (size_t i = 0; i < b.size(); i += 3) {
        const uint32_t v = uint32_t(b[i]) << 16 | (i + 1 < b.size() ? uint32_t(b[i + 1]) << 8 : 0) | (i + 2 < b.size() ? b[i + 2] : 0);
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += i + 1 < b.size() ? kAlphabet[v >> 6 & 63] : '=';
        out += i + 2 < b.size() ? kAlphabet[v & 63] : '=';
    }
    return out;
}

TEST(VectorImages, JpegPassesThroughElsePixelsElseHandedBack) {
    Annotation image;
    image.type = "image", image.x = 10, image.y = 20, image.w = 100, image.h = 50;
    int decodes = 0;
    const VectorPageRenderer::DecodeImagePixels decode = [&](const Annotation&) {
        ++decodes;
        return std::optional(VectorPageRenderer::Pixels{{0, 0, 0, 200, 0, 0, 0, 200}, 2, 1});
    };
    struct Case {
        const char* name;
        std::string url;
        bool acceptJpeg, transforms, withDecoder;
        double opacity;
        const char* first;  // the drawing call, or "" when handed back
        int decodes;
    };
    // A JPEG passes through undecoded when it is baseline, of three components and opaque, and the
    // sink takes it. The other forms go to the decoder. Without transforms the image is handed
    // back before anything is decoded, hence the 0 in the last row.
    const Case cases[] = {
        {"baseline colour", jpegDataUrl(0xC0, 3), true, true, true, 1, "jpeg 16x8x3 100 0 0 50 10 430", 0},
        {"four components", jpegDataUrl(0xC0, 4), true, true, true, 1, "imageAffine 2x1", 1},
        {"lossless", jpegDataUrl(0xC3, 3), true, true, true, 1, "imageAffine 2x1", 1},
        {"raw form", "data:image/x-qv-rgba;w=2;h=1,AAAA", true, true, true, 1, "imageAffine 2x1", 1},
        {"sink refuses the jpeg", jpegDataUrl(0xC0, 3), false, true, true, 1, "imageAffine 2x1", 1},
        {"translucent jpeg goes as pixels", jpegDataUrl(0xC0, 1), true, true, true, 0.5, "imageAffine 2x1", 1},
        {"no decoder", "data:image/png;base64,iVBORw0KGgo=", true, true, false, 1, "", 0},
        {"no transforms", jpegDataUrl(0xC0, 3), true, false, true, 1, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Annotation a = image;
        a.dataUrl = c.url;
        a.opacity = c.opacity;
        RecordingSink sink;
        sink.acceptJpeg = c.acceptJpeg, sink.transforms = c.transforms;
        // The decoder counts into this variable by reference, so without the reset a case would
        // also see the calls of the cases before it.
        decodes = 0;
        const auto back = draw(sink, a, 500, 0, 0, c.withDecoder ? decode : VectorPageRenderer::DecodeImagePixels{});
        EXPECT_EQ(decodes, c.decodes);
        if (std::string(c.first).empty()) {
            EXPECT_EQ(back.size(), 1u);
            EXPECT_TRUE(sink.calls.empty());
            continue;
        }
        EXPECT_TRUE(back.empty());
        ASSERT_EQ(sink.calls.size(), 1u);
        // Only the start is compared, because the expected text for decoded images leaves out the
        // rest of the call.
        EXPECT_EQ(sink.calls[0].substr(0, std::string(c.first).size()), c.first);
    }
    // The annotation's opacity is folded into the pixels' own alpha.
    Annotation half = image;
    half.opacity = 0.5;
    RecordingSink sink;
    // No dataUrl is set here, and the decoder is still asked. Index 3 is the first pixel's alpha:
    // 200 × 0.5 = 100.
    draw(sink, half, 500, 0, 0, decode);
    EXPECT_EQ(sink.lastRgba[3], 100);
}

TEST(VectorPage, BackgroundThenObjectsInPaintOrderFirstOfAnIdWins) {
    Layout layout;
    PlotItem item, twin, noId;
    // Both entries named L1 are painted, but each finds its object by id and gets the first one.
    // So "L1@1" appears twice and the twin's "L1@2" does not appear.
    item.id = "L1", twin.id = "L1", item.x = 1, twin.x = 2;
    Annotation low, high, noIdAnnot;
    low.id = "a1", low.z = 0.5;
    // With z = 0.5 this one goes beneath the items, while the other annotation sets no z and still
    // lands above them.
    high.id = "a2";
    layout.items = CowList<PlotItem>({item, twin, noId});
    layout.annots = CowList<Annotation>({high, low, noIdAnnot});
    std::vector<std::string> order;
    RecordingSink sink;
    int polls = 0;
    // The bounds are left, top, right and bottom edges. The background is 105.2 - 5 = 100.2 wide,
    // rounded up to 101, and 0.5 high, rounded up to 1.
    VectorPageRenderer::drawLayoutContent(
        sink, 300, layout, {5, 5, 105.2, 5.5},
        [&](const PlotItem& p) { order.push_back(*p.id + "@" + std::to_string(int(*p.x))); },
        [&](const Annotation& a) { order.push_back(*a.id); }, [&] { ++polls; return false; });
    EXPECT_EQ(order, (std::vector<std::string>{"a1", "L1@1", "L1@1", "a2"}));
    // One poll for each object painted. Objects without an id cost no poll and do not reach the
    // callbacks, which dereference the id.
    EXPECT_EQ(polls, 4);
    EXPECT_EQ(sink.calls, (Calls{"m 0 299", "l 101 299", "l 101 300", "l 0 300", "h", "fill 1 1 1 a1"}));

    RecordingSink cancelled;
    order.clear();
    VectorPageRenderer::drawLayoutContent(
        cancelled, 300, layout, {0, 0, 10, 10}, [&](const PlotItem&) { order.push_back("item"); },
        [&](const Annotation&) { order.push_back("annot"); }, [] { return true; });
    EXPECT_TRUE(order.empty());
    // Cancelling is polled before the first object but after the background, so its five path
    // calls and one fill remain.
    EXPECT_EQ(cancelled.calls.size(), 6u);
}

}  // namespace
}  // namespace kestrilo
