// Custom paths: path space, command reading and skipping, polygon or bezier, per-path fill and
// stroke, arcs, and hostile numbers in coordinates and sweeps.
#include "pptx_import/PptxGeometryCustom.h"
#include "pptx_import/PptxGeometryPreset.h"

#include "PptxGeometryFixture.h"
#include "foundation/NumberText.h"

#include <cmath>
#include <numbers>

using namespace kestrilo;
using namespace pptx_geometry_fixture;

namespace pptx_geometry_custom_test {

const ShapeFrame kFrame{10, 20, 100, 50, 0, false, false};
const PlacementTransform kIdentity{};

std::optional<std::vector<Dict>> custom(std::string_view body, const ShapeFrame& frame = kFrame,
                                        const PlacementTransform& t = kIdentity) {
    const std::string xml = "<a:custGeom xmlns:a=\"urn:a\"><a:avLst/><a:rect l=\"0\" t=\"0\" r=\"r\" b=\"b\"/>"
                            "<a:pathLst>" + std::string(body) + "</a:pathLst></a:custGeom>";
    const XmlDocument doc = parseXml(xml);
    return customGeometryOutline(doc.root(), frame, t, "#123456", "#ABCDEF", 2);
}

// One path of 100 × 50 units, which on kFrame is one unit per point.
Dict onePath(std::string_view commandsXml, std::string_view attributes = "") {
    const std::string body = "<a:path w=\"100\" h=\"50\" " + std::string(attributes) + ">" +
                             std::string(commandsXml) + "</a:path>";
    const std::optional<std::vector<Dict>> out = custom(body);
    if (!out) return {};
    EXPECT_EQ(out->size(), 1u);
    return out->front();
}

std::string pt(const char* x, const char* y) { return std::string("<a:pt x=\"") + x + "\" y=\"" + y + "\"/>"; }
std::string moveTo(const char* x, const char* y) { return "<a:moveTo>" + pt(x, y) + "</a:moveTo>"; }
std::string lnTo(const char* x, const char* y) { return "<a:lnTo>" + pt(x, y) + "</a:lnTo>"; }


TEST(PptxCustomPathSpace, PathUnitsScaleOntoTheFrame) {
    // Without w and h the units are EMU of the frame: half its size lands on its centre.
    const std::optional<std::vector<Dict>> emu =
        custom("<a:path>" + moveTo("0", "0") + lnTo("635000", "317500") + "</a:path>");
    ASSERT_TRUE(emu);
    const std::vector<GeoPoint> p = points(emu->front());
    ASSERT_EQ(p.size(), 2u);
    expectNear(p[0], {10, 20});
    expectNear(p[1], {60, 45});

    // A zero width puts every point on the left edge; a width that is a guide name counts as absent.
    const std::optional<std::vector<Dict>> flat =
        custom("<a:path w=\"0\" h=\"50\">" + moveTo("30", "10") + lnTo("90", "40") + "</a:path>");
    ASSERT_TRUE(flat);
    EXPECT_EQ(points(flat->front()), (std::vector<GeoPoint>{{10, 30}, {10, 60}}));
    const std::optional<std::vector<Dict>> named =
        custom("<a:path w=\"wd2\" h=\"nan\">" + moveTo("1270000", "0") + lnTo("0", "635000") + "</a:path>");
    ASSERT_TRUE(named);
    EXPECT_EQ(points(named->front()), (std::vector<GeoPoint>{{110, 20}, {10, 70}}));

    // Points pass the frame's flip and rotation and the group transform.
    const ShapeFrame turned{0, 0, 100, 50, 90, false, true};
    const std::optional<std::vector<Dict>> t =
        custom("<a:path w=\"100\" h=\"50\">" + moveTo("100", "0") + lnTo("50", "25") + "</a:path>", turned,
               PlacementTransform{1, 0, 0, 1, 5, 5});
    ASSERT_TRUE(t);
    const std::vector<GeoPoint> tp = points(t->front());
    expectNear(tp[0], {50 - 25 + 5, 25 + 50 + 5});
    expectNear(tp[1], {55, 30});
}

TEST(PptxCustomCommands, UnreadableAndEarlyCommandsAreSkipped) {
    // Drawing before the first readable moveTo, a guide name in a point, a short cubic: all skipped.
    const Dict d = onePath(lnTo("5", "5") +
                           "<a:cubicBezTo>" + pt("1", "1") + pt("2", "2") + pt("3", "3") + "</a:cubicBezTo>" +
                           "<a:arcTo wR=\"10\" hR=\"10\" stAng=\"0\" swAng=\"5400000\"/>" + moveTo("wd2", "0") +
                           moveTo("10", "10") + lnTo("wd2", "5") + lnTo("20", "hd4") +
                           "<a:cubicBezTo>" + pt("1", "1") + pt("2", "2") + "</a:cubicBezTo>" +
                           "<a:quadBezTo>" + pt("1", "1") + "</a:quadBezTo>" +
                           "<a:arcTo wR=\"10\" hR=\"10\" stAng=\"0\" swAng=\"adj\"/>" +
                           "<a:arcTo wR=\"10\" hR=\"10\" stAng=\"0\"/>" + "<a:unknownTo/>" + lnTo("30", "40"));
    EXPECT_EQ(text(d, "type"), "polygon");
    EXPECT_EQ(points(d), (std::vector<GeoPoint>{{20, 30}, {40, 60}}));
    EXPECT_FALSE(flag(d, "closed"));
    EXPECT_EQ(text(d, "color"), "#123456");
    EXPECT_EQ(num(d, "size"), 2);
    EXPECT_EQ(text(d, "fillColor"), "#ABCDEF");
}

TEST(PptxCustomCommands, PolygonOrBezierByTheCommandsKept) {
    struct Case {
        std::string body;
        std::string type;  // "" for no dictionary
        std::string letters;
        size_t pointCount;
        bool closed;
    };
    const std::string cubic = "<a:cubicBezTo>" + pt("10", "0") + pt("20", "10") + pt("20", "20") + "</a:cubicBezTo>";
    const Case cases[] = {
        {moveTo("0", "0") + lnTo("10", "10"), "polygon", "", 2, false},
        {moveTo("0", "0"), "", "", 0, false},
        {moveTo("0", "0") + "<a:close/>", "", "", 0, false},
        {moveTo("0", "0") + "<a:close/>" + lnTo("5", "5") + lnTo("6", "6"), "polygon", "", 3, true},
        {moveTo("0", "0") + lnTo("1", "1") + lnTo("2", "2") + moveTo("3", "3") + lnTo("4", "4"), "polygon", "", 5,
         false},
        {moveTo("0", "0") + lnTo("10", "0") + cubic + lnTo("0", "20") + "<a:close/>", "bezier", "MLCL", 0, true},
        {moveTo("0", "0") + "<a:quadBezTo>" + pt("5", "0") + pt("10", "10") + "</a:quadBezTo>", "bezier", "MQ", 0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const std::optional<std::vector<Dict>> out = custom("<a:path w=\"100\" h=\"50\">" + c.body + "</a:path>");
        if (c.type.empty()) {
            EXPECT_FALSE(out);
            continue;
        }
        ASSERT_TRUE(out);
        const Dict& d = out->front();
        EXPECT_EQ(text(d, "type"), c.type);
        EXPECT_EQ(flag(d, "closed"), c.closed);
        if (c.type == "polygon") EXPECT_EQ(points(d).size(), c.pointCount);
        else EXPECT_EQ(commandLetters(d), c.letters);
    }
    const Dict q = onePath(moveTo("0", "0") + "<a:quadBezTo>" + pt("5", "0") + pt("10", "10") + "</a:quadBezTo>");
    const std::vector<Dict> qc = commands(q);
    ASSERT_EQ(qc.size(), 2u);
    expectNear({num(qc[1], "x1"), num(qc[1], "y1")}, {15, 20});
    expectNear(endOf(qc[1]), {20, 30});
    EXPECT_EQ(qc[1].count("x2"), 0u);
}

TEST(PptxCustomArcs, ArcsStartAtTheCurrentPoint) {
    struct Case {
        const char* sweep;
        std::string letters;
        GeoPoint end;  // in frame points
    };
    // From (60, 20) on a circle of radius 10 starting at angle 0: centre (50, 20) in path units.
    const Case cases[] = {
        {"5400000", "MC", {50, 30}},       // a quarter turn clockwise: down
        {"-5400000", "MC", {50, 10}},      // counter-clockwise: up
        {"10800000", "MCC", {40, 20}},
        {"7200000", "MCC", {50 - 10 * 0.5, 20 + 10 * std::sqrt(3.0) / 2}},
        {"0", "MC", {60, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sweep);
        const Dict d = onePath(moveTo("60", "20") + "<a:arcTo wR=\"10\" hR=\"10\" stAng=\"0\" swAng=\"" +
                               c.sweep + "\"/>");
        EXPECT_EQ(text(d, "type"), "bezier");
        EXPECT_EQ(commandLetters(d), c.letters);
        expectNear(endOf(commands(d).back()), {10 + c.end.x, 20 + c.end.y});
    }
    // The current point moves to the arc's end; a later lnTo is drawn from there.
    const Dict after = onePath(moveTo("60", "20") +
                               "<a:arcTo wR=\"10\" hR=\"5\" stAng=\"5400000\" swAng=\"5400000\"/>" +
                               "<a:arcTo wR=\"10\" hR=\"5\" stAng=\"10800000\" swAng=\"5400000\"/>" + lnTo("0", "0"));
    ASSERT_EQ(commandLetters(after), "MCCL");
    // Start at the bottom of an ellipse centred at (60, 15): a quarter on reaches its left end.
    expectNear(endOf(commands(after)[1]), {10 + 50, 20 + 15});
    expectNear(endOf(commands(after)[2]), {10 + 60, 20 + 10});

    // On an ellipse the angles are those of rays from its centre, as the format's cloud needs to close:
    // 45 degrees on from the right end of a 20 × 10 ellipse centred at (40, 20) is where x and y are
    // equally far from the centre; 360 and 405 degrees go round once and end where 0 and 45 do.
    const double diagonal = 1 / std::sqrt(1.0 / 400 + 1.0 / 100);
    struct Ray { const char* st; const char* sw; GeoPoint end; };
    for (const Ray& r : {Ray{"0", "2700000", {40 + diagonal, 20 + diagonal}}, Ray{"0", "-2700000", {40 + diagonal, 20 - diagonal}},
                         Ray{"2700000", "2700000", {40, 30}}, Ray{"0", "21600000", {60, 20}},
                         Ray{"0", "24300000", {40 + diagonal, 20 + diagonal}}}) {
        SCOPED_TRACE(std::string(r.st) + " " + r.sw);
        const GeoPoint start = r.st == std::string("0") ? GeoPoint{60, 20} : GeoPoint{40 + diagonal, 20 + diagonal};
        const Dict d = onePath(moveTo(NumberText::shortest(start.x).c_str(), NumberText::shortest(start.y).c_str()) +
                               "<a:arcTo wR=\"20\" hR=\"10\" stAng=\"" + r.st + "\" swAng=\"" + r.sw + "\"/>");
        expectNear(endOf(commands(d).back()), {10 + r.end.x, 20 + r.end.y}, 1e-6);
    }
}

TEST(PptxCustomPaths, FillAndStrokePerPathInDocumentOrder) {
    const std::string line = moveTo("0", "0") + lnTo("10", "10");
    struct Case {
        const char* attributes;
        const char* color;
        double size;
        const char* fill;
    };
    const Case cases[] = {
        {"", "#123456", 2, "#ABCDEF"},
        {"stroke=\"0\"", "transparent", 0, "#ABCDEF"},
        {"stroke=\"false\"", "transparent", 0, "#ABCDEF"},
        {"stroke=\"true\"", "#123456", 2, "#ABCDEF"},
        {"stroke=\"off\"", "#123456", 2, "#ABCDEF"},
        {"stroke=\"1\" fill=\"none\"", "#123456", 2, "transparent"},
        {"fill=\"norm\"", "#123456", 2, "#ABCDEF"},
        {"fill=\"darken\"", "#123456", 2, "#ABCDEF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        const Dict d = onePath(line, c.attributes);
        EXPECT_EQ(text(d, "color"), c.color);
        EXPECT_EQ(num(d, "size"), c.size);
        EXPECT_EQ(text(d, "fillColor"), c.fill);
    }
    const std::optional<std::vector<Dict>> two =
        custom("<a:path w=\"100\" h=\"50\">" + line + "</a:path><a:path w=\"100\" h=\"50\">" + moveTo("1", "1") +
               "</a:path><a:path w=\"100\" h=\"50\" fill=\"none\">" + moveTo("5", "5") + lnTo("6", "6") + "</a:path>");
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ(text((*two)[0], "fillColor"), "#ABCDEF");
    EXPECT_EQ(text((*two)[1], "fillColor"), "transparent");
    expectNear(points((*two)[1])[0], {15, 25});

    EXPECT_FALSE(custom(""));
    const XmlDocument bare = parseXml("<custGeom><rect/></custGeom>");
    EXPECT_FALSE(customGeometryOutline(bare.root(), kFrame, kIdentity, "#000000", "#000000", 1));
    EXPECT_FALSE(customGeometryOutline(XmlElement{}, kFrame, kIdentity, "#000000", "#000000", 1));
}

TEST(PptxCustomHostile, HostileNumbersAreSkippedOrBounded) {
    // A sweep of 1e300 in 1/60000 degree draws a bounded number of segments.
    const Dict big = onePath(moveTo("60", "20") + "<a:arcTo wR=\"10\" hR=\"10\" stAng=\"0\" swAng=\"1e300\"/>");
    EXPECT_LE(commandCount(big), 65u);
    EXPECT_GE(commandCount(big), 2u);
    EXPECT_TRUE(allNumbersFinite(JSONValue(big)));

    // Non-finite or overflowing numbers are unreadable: their commands are skipped.
    const Dict d = onePath(moveTo("inf", "0") + moveTo("0", "0") + lnTo("nan", "1") +
                           "<a:arcTo wR=\"inf\" hR=\"1\" stAng=\"0\" swAng=\"5400000\"/>" +
                           "<a:arcTo wR=\"1\" hR=\"1\" stAng=\"-inf\" swAng=\"5400000\"/>" + lnTo("0x10", "2"));
    EXPECT_EQ(text(d, "type"), "polygon");
    const std::vector<GeoPoint> p = points(d);
    ASSERT_EQ(p.size(), 2u);
    expectNear(p[0], {10, 20});
    expectNear(p[1], {26, 22});
    // Scaled past the largest double: skipped too.
    const std::optional<std::vector<Dict>> over =
        custom("<a:path w=\"1\" h=\"1\">" + moveTo("0", "0") + lnTo("1e307", "0") + lnTo("1", "1") + "</a:path>");
    ASSERT_TRUE(over);
    EXPECT_EQ(points(over->front()), (std::vector<GeoPoint>{{10, 20}, {110, 70}}));

    // However many commands a file holds, one custom geometry keeps at most 100000 of them.
    std::string many = "<a:path w=\"100\" h=\"50\">" + moveTo("0", "0");
    for (int i = 0; i < 2000; ++i) many += "<a:arcTo wR=\"5\" hR=\"5\" stAng=\"0\" swAng=\"1e300\"/>";
    many += "</a:path><a:path w=\"100\" h=\"50\">" + moveTo("0", "0") + lnTo("1", "1") + "</a:path>";
    const std::optional<std::vector<Dict>> capped = custom(many);
    ASSERT_TRUE(capped);
    size_t kept = 0;
    for (const Dict& d : *capped) kept += commandCount(d) + points(d).size();
    EXPECT_LE(kept, 100000u);
    EXPECT_GT(commandCount(capped->front()), 100000u - 64);

    // A frame that is not finite gives no path at all.
    const ShapeFrame broken{std::nan(""), 0, 100, 50, 0, false, false};
    EXPECT_FALSE(custom("<a:path w=\"100\" h=\"50\">" + moveTo("0", "0") + lnTo("1", "1") + "</a:path>", broken));
}

TEST(PptxAdjustValues, OnlyValGuidesAreKept) {
    const XmlDocument doc = parseXml(
        "<a:prstGeom xmlns:a=\"urn:a\" prst=\"star5\"><a:avLst>"
        "<a:gd name=\"adj\" fmla=\"val  50000\"/>"
        "<a:gd name=\"adj1\" fmla=\"val\"/>"
        "<a:gd name=\"adj2\" fmla=\"val abc\"/>"
        "<a:gd name=\"adj3\" fmla=\"*/ 1 2 3\"/>"
        "<a:gd name=\"adj4\" fmla=\"val 7 extra pieces\"/>"
        "<a:gd name=\"adj5\" fmla=\"val nan\"/>"
        "<a:gd name=\"x\" fmla=\" val -12.5 \"/>"
        "<a:gd name=\"twice\" fmla=\"val 1\"/><a:gd name=\"twice\" fmla=\"val 2\"/>"
        "<a:gd fmla=\"val 3\"/><a:gd name=\"noFormula\"/>"
        "</a:avLst><a:avLst><a:gd name=\"second\" fmla=\"val 9\"/></a:avLst></a:prstGeom>");
    const AdjustValues values = readAdjustValues(doc.root());
    EXPECT_EQ(values, (AdjustValues{{"adj", 50000}, {"adj4", 7}, {"x", -12.5}, {"twice", 2}}));
    EXPECT_TRUE(readAdjustValues(XmlElement{}).empty());
    const XmlDocument none = parseXml("<prstGeom prst=\"rect\"/>");
    EXPECT_TRUE(readAdjustValues(none.root()).empty());

    // Read values reach the outline: a star inner ratio of 50000 is 0.99 after clamping.
    const std::vector<Dict> star = presetGeometryOutline("star5", {0, 0, 100, 100}, {}, "#000000", "#000000",
                                                         values, 1);
    const std::vector<GeoPoint> v = points(star[0]);
    // Measured against the star's own centre and radii: the five-point star is stretched to its box.
    const double rx = 50 * 1.05146, ry = 50 * 1.10557;
    EXPECT_NEAR(std::hypot((v[1].x - 50) / rx, (v[1].y - ry) / ry), 0.99, 1e-9);
}

}  // namespace pptx_geometry_custom_test
