/*
 * Tests how gates in workspace XML become JSON gate objects, and how a walk over nested
 * populations numbers, groups and links them. Small builders put Gate elements together as text,
 * and convert parses one and passes it to convertWspGate with a fixed channel list, so tests can
 * read type, channel indexes and geom from the result. One ellipse test also sends its geom on
 * through GateDesc and MetalGating to check which points count as inside. The last test converts a
 * shared workspace file and compares the gates with values read by a second XML parser.
 */
#include "flowjo_import/WspGates.h"
#include "flowjo_import/WXNode.h"
#include "gating/GateDesc.h"
#include "gating/MetalGating.h"

#include "foundation/ByteReader.h"
#include "foundation/NumberText.h"
#include "foundation/XmlDocument.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace kestrilo::WspConvert {
namespace {

// The order matters: gates refer to channels by position in this list, so CD3 is 2 and CD4 is 3 in
// the expectations below. APC is left out, which makes it the unknown channel of the tests.
const std::vector<std::string> kChannels{"FSC-A", "SSC-A", "CD3", "CD4"};

// An empty y leaves the second dimension out altogether, which is how the tests get
// one-dimensional gates. The first dimension becomes the x channel and the second the y channel.
std::string dims(const std::string& x, const std::string& y = "") {
    std::string out = "<gating:dimension><data-type:fcs-dimension data-type:name=\"" + x + "\"/></gating:dimension>";
    if (!y.empty()) out += "<gating:dimension><data-type:fcs-dimension data-type:name=\"" + y + "\"/></gating:dimension>";
    return out;
}

// An empty y gives a vertex with a single coordinate, which the polygon test uses as malformed
// input. Values are text, so that something like "inf" can be passed too.
std::string vertex(const std::string& x, const std::string& y) {
    std::string out = "<gating:vertex><gating:coordinate data-type:value=\"" + x + "\"/>";
    if (!y.empty()) out += "<gating:coordinate data-type:value=\"" + y + "\"/>";
    return out + "</gating:vertex>";
}

// Three vertices are the fewest that make a polygon gate here. PopulationWalk reuses this gate
// wherever a population has to convert successfully, so a change that makes it invalid would shift
// the ids expected there.
const std::string kPolygon = "<Gate><gating:PolygonGate gateResolution=\"256\" annoOffsetX=\"3\">" + dims("FSC-A", "SSC-A") +
                             vertex("1", "2") + vertex("3", "4") + vertex("5", "0") + "</gating:PolygonGate></Gate>";

// Parses one Gate element and converts it with parent id "p", name "n" and id "id". Malformed XML
// is recorded as a test failure before nullopt is returned, so a test that expects no gate cannot
// pass merely because its XML was broken.
std::optional<JSONValue::Object> convert(const std::string& gateXml, const ChannelScaleMap& scales = {}) {
    const auto gate = parseWspTree(gateXml);
    EXPECT_TRUE(gate) << gateXml;
    if (!gate) return std::nullopt;
    return convertWspGate(*gate, kChannels, scales, std::string("p"), "n", "id");
}

// Returns a copy, so the result stays valid after the gate is gone. The key must exist, since at
// throws when it does not.
JSONValue geom(const JSONValue::Object& gate) { return gate.at("geom"); }

TEST(WspGates, Rectangles) {
    // The first dimension has its bounds swapped, min 50 and max 10, and must come out ordered as
    // x0 10 and x1 50. The second has no min, so y0 becomes the open bound of minus 1e12.
    const auto rect = convert("<Gate><gating:RectangleGate>"
                              "<gating:dimension gating:min=\"50\" gating:max=\"10\"><data-type:fcs-dimension data-type:name=\"CD3\"/></gating:dimension>"
                              "<gating:dimension gating:max=\"7\"><data-type:fcs-dimension data-type:name=\"Comp-CD4\"/></gating:dimension>"
                              "</gating:RectangleGate></Gate>");
    ASSERT_TRUE(rect);
    EXPECT_EQ(*rect->at("type").asString(), "rect");
    EXPECT_EQ(rect->at("xChan"), JSONValue(2));
    EXPECT_EQ(rect->at("yChan"), JSONValue(3));  // Comp- name found without its prefix
    EXPECT_EQ(geom(*rect), JSONValue::parse(R"({"x0":10,"x1":50,"y0":-1000000000000,"y1":7})"));
    EXPECT_EQ(rect->at("parentId"), JSONValue("p"));
    EXPECT_EQ(rect->at("color"), JSONValue("#e6194b"));

    // A single dimension turns the same element into a range: yChan is null and geom has no y keys
    // at all. The missing max becomes 1e12.
    const auto range = convert("<Gate><gating:RectangleGate><gating:dimension gating:min=\"1\">"
                               "<data-type:fcs-dimension data-type:name=\"FSC-A\"/></gating:dimension>"
                               "</gating:RectangleGate></Gate>");
    ASSERT_TRUE(range);
    EXPECT_EQ(*range->at("type").asString(), "range");
    EXPECT_TRUE(range->at("yChan").isNull());
    EXPECT_EQ(geom(*range), JSONValue::parse(R"({"x0":1,"x1":1000000000000})"));

    // A dimension whose channel is not in kChannels gives no gate, and neither does an element of
    // unknown gate type.
    EXPECT_FALSE(convert("<Gate><gating:RectangleGate>" + dims("APC") + "</gating:RectangleGate></Gate>"));
    EXPECT_FALSE(convert("<Gate><gating:Unknown/></Gate>"));
}

TEST(WspGates, Polygons) {
    // Only FSC-A gets a scale of its own, so the two axes show both cases: gateChX carries the
    // given maxRange of 262144, while gateChY for SSC-A falls back to a default.
    const ChannelScaleMap scales{{"FSC-A", {{"kind", "linear"}, {"maxRange", 262144}, {"minRange", 0}}}};
    const auto poly = convert(kPolygon, scales);
    ASSERT_TRUE(poly);
    EXPECT_EQ(*poly->at("type").asString(), "poly");
    const JSONValue g = geom(*poly);
    // The vertices stay in the coordinates of the file; the scales travel beside them in gateChX
    // and gateChY instead of being applied to the points.
    EXPECT_EQ(*g["poly"], JSONValue::parse("[[1,2],[3,4],[5,0]]"));
    EXPECT_EQ(*g["gateRes"], JSONValue(256));
    EXPECT_EQ(*(*g["gateChX"])["maxRange"], JSONValue(262144));
    EXPECT_EQ(*(*g["gateChY"])["maxRange"], JSONValue(1048576));  // default scale
    // Annotation offsets are multiplied by 4/3, so the 3 in kPolygon becomes 4. An offset that the
    // file does not give is left out and not written as 0.
    EXPECT_DOUBLE_EQ(*poly->at("annoOffsetX").asDouble(), 4);
    EXPECT_FALSE(poly->contains("annoOffsetY"));

    const std::string head = "<Gate><gating:PolygonGate>" + dims("FSC-A", "SSC-A");
    const std::string tail = "</gating:PolygonGate></Gate>";
    EXPECT_FALSE(convert(head + vertex("1", "2") + vertex("3", "4") + tail));                     // two vertices
    EXPECT_FALSE(convert(head + vertex("1", "2") + vertex("3", "4") + vertex("5", "") + tail));   // one coordinate
    EXPECT_FALSE(convert(head + vertex("1", "2") + vertex("3", "4") + vertex("inf", "1") + tail));  // not finite
    EXPECT_FALSE(convert("<Gate><gating:PolygonGate>" + dims("FSC-A") + vertex("1", "2") + vertex("3", "4") +
                         vertex("5", "6") + tail));  // one dimension
    // The same three-vertex shape without gateResolution still converts, but geom then has no
    // gateRes key.
    const auto noRes = convert(head + vertex("1", "2") + vertex("3", "4") + vertex("5", "6") + tail);
    ASSERT_TRUE(noRes);
    EXPECT_FALSE(geom(*noRes)["gateRes"]);
}

// Builds a quadrant gate with dividers at CD3 = 100 and CD4 = 200. The two ways of writing a
// divider value are both covered: dx has it as element text with whitespace around it, dy as an
// attribute. The locations say on which side of each divider the quadrant lies.
std::string quadrant(const std::string& xLocation, const std::string& yLocation) {
    return "<Gate><gating:QuadrantGate>" + dims("CD3", "CD4") +
           "<gating:divider gating:id=\"dx\"><data-type:fcs-dimension data-type:name=\"CD3\"/>"
           "<gating:value>\n 100 \n</gating:value></gating:divider>"
           "<gating:divider gating:id=\"dy\"><data-type:fcs-dimension data-type:name=\"CD4\"/>"
           "<gating:value data-type:value=\"200\"/></gating:divider>"
           "<gating:Quadrant><gating:position gating:divider_ref=\"dx\" gating:location=\"" + xLocation + "\"/>"
           "<gating:position gating:divider_ref=\"dy\" gating:location=\"" + yLocation + "\"/></gating:Quadrant>"
           "</gating:QuadrantGate></Gate>";
}

TEST(WspGates, Quadrants) {
    // Location 150 is above the divider at 100, so x runs from 100 to the open bound; 50 is below
    // 200, so y runs from the open bound up to 200.
    const auto upperLower = convert(quadrant("150", "50"));
    ASSERT_TRUE(upperLower);
    EXPECT_EQ(*upperLower->at("type").asString(), "quad");
    EXPECT_EQ(geom(*upperLower), JSONValue::parse(R"({"x0":100,"x1":1000000000000,"y0":-1000000000000,"y1":200})"));
    // The quadId is made of the parent id and the two channel indexes, here p, 2 and 3. It holds
    // nothing about the side, so it does not tell the quadrants of one cross apart.
    EXPECT_EQ(upperLower->at("quadId"), JSONValue("wq:p:2:3"));
    EXPECT_FALSE(convert(quadrant("", "50")));   // undetermined side
    EXPECT_FALSE(convert(quadrant("x", "50")));
}

// The foci are fixed at (-64, 128) and (64, 128), and only the edge points vary. An empty list
// gives an edge element without vertices.
std::string ellipse(const std::vector<std::pair<std::string, std::string>>& edge) {
    std::string out = "<Gate><gating:EllipsoidGate>" + dims("FSC-A", "SSC-A") + "<gating:foci>" + vertex("-64", "128") +
                      vertex("64", "128") + "</gating:foci><gating:edge>";
    for (const auto& [x, y] : edge) out += vertex(x, y);
    return out + "</gating:edge></gating:EllipsoidGate></Gate>";
}

TEST(WspGates, Ellipses) {
    // Log scales map gate coordinates c to c / 256, so display values are easy to check.
    const ChannelScale log{{"kind", "log"}, {"maxRange", 10000}, {"offset", 1}};
    const ChannelScaleMap scales{{"FSC-A", log}, {"SSC-A", log}};
    // With a single edge point the ellipse comes from the foci in display values: they lie at
    // (-0.25, 0.5) and (0.25, 0.5), the edge point at (0.5, 0.5). Its distances are 0.75 and 0.25,
    // so their mean gives rx 0.5, and half the focal distance is 0.25.
    const auto foci = convert(ellipse({{"128", "128"}}), scales);
    ASSERT_TRUE(foci);
    const JSONValue g = geom(*foci);
    EXPECT_NEAR(*g["cx"]->asDouble(), 0, 1e-12);
    EXPECT_NEAR(*g["cy"]->asDouble(), 0.5, 1e-12);
    EXPECT_NEAR(*g["rx"]->asDouble(), 0.5, 1e-12);                         // a: mean distance to the foci
    EXPECT_NEAR(*g["ry"]->asDouble(), std::sqrt(0.25 - 0.0625), 1e-12);    // b from a and half the focal distance
    EXPECT_EQ(*g["space"], JSONValue("disp"));
    // This form is stored in display space only, so it has neither the ch keys for the gate grid
    // nor a gate resolution.
    EXPECT_FALSE(g["chCx"]);
    EXPECT_FALSE(g["gateRes"]);

    // Four edge points are two opposite pairs. The first pair is 56 apart and the second 128,
    // giving semi-axes of 28 and 64; the longer one becomes chRx although it is listed second. The
    // foci are also 64 from the centre, so a minor axis worked out from them would be 0 and not
    // 28.
    const auto four = convert(ellipse({{"0", "100"}, {"0", "156"}, {"-64", "128"}, {"64", "128"}}), scales);
    ASSERT_TRUE(four);
    const JSONValue h = geom(*four);
    EXPECT_NEAR(*h["chCx"]->asDouble(), 0, 1e-12);
    EXPECT_NEAR(*h["chCy"]->asDouble(), 128, 1e-12);
    EXPECT_NEAR(*h["chRx"]->asDouble(), 64, 1e-9);
    EXPECT_NEAR(*h["chRy"]->asDouble(), 28, 1e-9);
    EXPECT_NEAR(*h["chAngle"]->asDouble(), 0, 1e-12);
    // The display radius is the grid radius put through the log scale: 64 / 256 = 0.25.
    EXPECT_NEAR(*h["rx"]->asDouble(), 0.25, 1e-12);
    EXPECT_EQ(*h["gateRes"], JSONValue(256));
    EXPECT_TRUE(h["gateChX"]);

    // Foci alone do not fix the size of the ellipse, so without an edge point there is no gate.
    EXPECT_FALSE(convert(ellipse({}), scales));
}

// Writes a computed coordinate as attribute text. The checks against 1e-9 below need nearly all
// digits to survive this step.
std::string num(double v) { return NumberText::shortest(v); }

// FlowJo's edge pairs need not be perpendicular in pixel space. With foci the ellipse is FlowJo's: centred
// between the foci, its major axis along them, each semi-axis half the distance of its edge pair; the
// conjugate-diameter reading of the four points would make it narrower and more rotated.
TEST(WspGates, EllipseWithFociTakesItsAxesFromThem) {
    const double cx = 100, cy = 120, a = 40, b = 15, angle = M_PI / 6;
    // Distance from the centre to each focus, about 37.08 for semi-axes 40 and 15.
    const double c = std::sqrt(a * a - b * b);
    // Unit vector along the major axis; (-uy, ux) is the perpendicular direction, which the
    // membership points use below.
    const double ux = std::cos(angle), uy = std::sin(angle);
    const double skew = angle + M_PI / 2 + 0.35;  // the minor pair 20 degrees off perpendicular
    const double vx = std::cos(skew), vy = std::sin(skew);
    const auto point = [](double x, double y) { return vertex(num(x), num(y)); };
    // The edge lists the major pair first, the other way round from the Ellipses test. Only the
    // minor pair follows the skewed direction, so chRy equal to b shows that its length counts and
    // its direction does not.
    const std::string xml = "<Gate><gating:EllipsoidGate>" + dims("FSC-A", "SSC-A") + "<gating:foci>" +
                            point(cx - c * ux, cy - c * uy) + point(cx + c * ux, cy + c * uy) +
                            "</gating:foci><gating:edge>" + point(cx - a * ux, cy - a * uy) +
                            point(cx + a * ux, cy + a * uy) + point(cx - b * vx, cy - b * vy) +
                            point(cx + b * vx, cy + b * vy) + "</gating:edge></gating:EllipsoidGate></Gate>";
    // Gate coordinates are channel pixels on a 256 grid: a linear scale of top 256 maps data values onto them.
    const ChannelScale pixels{{"kind", "linear"}, {"maxRange", 256}, {"minRange", 0}};
    const auto gate = convert(xml, {{"FSC-A", pixels}, {"SSC-A", pixels}});
    ASSERT_TRUE(gate);
    const JSONValue g = geom(*gate);
    // The centre and angle come from the foci, the two radii from half the lengths of the edge
    // pairs.
    EXPECT_NEAR(*g["chCx"]->asDouble(), cx, 1e-9);
    EXPECT_NEAR(*g["chCy"]->asDouble(), cy, 1e-9);
    EXPECT_NEAR(*g["chRx"]->asDouble(), a, 1e-9);
    EXPECT_NEAR(*g["chRy"]->asDouble(), b, 1e-9);
    EXPECT_NEAR(*g["chAngle"]->asDouble(), angle, 1e-12);
    EXPECT_NEAR(*g["angle"]->asDouble(), angle, 1e-12);  // both axes scale alike here

    // Membership on the gate grid: points just inside the ends of both axes are in, points just
    // beyond them out, as FlowJo counts them.
    PlotValue::Dict dict{{"type", PlotValue(std::string("ellipse"))}, {"xChan", PlotValue(int64_t(0))},
                         {"yChan", PlotValue(int64_t(1))}, {"geom", PlotValue::fromJSON(g)}};
    const GateDesc desc = GateDesc::parse(dict);
    // The gate must be parsed into its raster form; without this check the membership result below
    // could come from another path.
    ASSERT_TRUE(desc.ellRaster);
    std::vector<float> xs, ys;
    // Adds a point given by its distances along the major axis and across it. Both vectors grow
    // together, so a position in xs and ys always means the same point. Data values equal grid
    // coordinates here because the linear scale tops out at 256.
    const auto at = [&](double along, double across) {
        xs.push_back(float(cx + along * ux - across * uy));
        ys.push_back(float(cy + along * uy + across * ux));
    };
    // The comma operator runs these calls from left to right, so the order written is the index
    // order that the expected result relies on. The margin of 2 or 3 pixels keeps the points clear
    // of the stepped raster edge.
    at(0, 0), at(a - 2, 0), at(-(a - 2), 0), at(0, b - 2), at(0, -(b - 2));      // inside: 0 to 4
    // The last point is within the reach of each axis taken alone but outside the ellipse:
    // (30/40)² + (12/15)² is about 1.2.
    at(a + 3, 0), at(-(a + 3), 0), at(0, b + 3), at(0, -(b + 3)), at(30, 12);     // outside: 5 to 9
    // Every point is a candidate, named by its index; applyGate returns the indexes of those
    // inside.
    std::vector<int32_t> all(xs.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = int32_t(i);
    EXPECT_EQ(MetalGating::applyGate(desc, all, xs, &ys, false), (std::vector<int32_t>{0, 1, 2, 3, 4}));

    // Without foci the four edge points are read as two conjugate semi-diameters.
    const std::string noFoci = "<Gate><gating:EllipsoidGate>" + dims("FSC-A", "SSC-A") + "<gating:edge>" +
                               vertex("0", "100") + vertex("0", "156") + vertex("-64", "128") +
                               vertex("64", "128") + "</gating:edge></gating:EllipsoidGate></Gate>";
    // The two diameters are perpendicular in this input, so they are already the axes and the
    // radii are simply 64 and 28.
    const auto conjugate = convert(noFoci, {{"FSC-A", pixels}, {"SSC-A", pixels}});
    ASSERT_TRUE(conjugate);
    EXPECT_NEAR(*geom(*conjugate)["chRx"]->asDouble(), 64, 1e-9);
    EXPECT_NEAR(*geom(*conjugate)["chRy"]->asDouble(), 28, 1e-9);
    // Neither foci nor four edge points: no gate.
    EXPECT_FALSE(convert("<Gate><gating:EllipsoidGate>" + dims("FSC-A", "SSC-A") + "<gating:edge>" +
                         vertex("0", "100") + "</gating:edge></gating:EllipsoidGate></Gate>"));
}

// Covers a gate that fails to convert (B), a population without any gate (E), groups that are
// inherited, named or looked up by path, and an element that is no population.
TEST(WspGates, PopulationWalk) {
    const auto root = parseWspTree(
        "<Subpopulations>"
        " <Population name=\"A\" owningGroup=\"G1\">" + kPolygon +
        "  <Subpopulations>"
        "   <Population name=\"B\"><Gate><gating:RectangleGate>" + dims("APC") + "</gating:RectangleGate></Gate>"
        "    <Subpopulations><Population name=\"C\">" + kPolygon + "</Population></Subpopulations>"
        "   </Population>"
        "   <Population name=\"D\" owningGroup=\"G2\">" + kPolygon + "</Population>"
        "  </Subpopulations>"
        " </Population>"
        " <Population name=\"E\"><Subpopulations><Population name=\"F\">" + kPolygon + "</Population></Subpopulations></Population>"
        " <Other/>"
        "</Subpopulations>");
    ASSERT_TRUE(root);
    const std::unordered_map<std::string, int64_t> groups{{"G1", 1}, {"G2", 2}}, paths{{"E/F", 5}};
    const ChannelScaleMap scales;
    // The 2 is the sample's number and appears as the "s2" at the start of each gate id.
    const PopulationContext context{groups, paths, 2, kChannels, scales};
    SampleGates out;
    // The walk starts at the top: no parent gate, an empty path and no inherited group.
    convertPopulations(*root, std::nullopt, "", std::nullopt, context, out);

    // A to D take 0 to 3 and F takes 4. B uses up number 1 although it gives no gate, while E,
    // having no Gate element, uses none.
    EXPECT_EQ(out.counter, 5);
    EXPECT_EQ(out.gateOrder, (std::vector<std::string>{"s2g0", "s2g2", "s2g3", "s2g4"}));
    const auto gate = [&](const std::string& id) { return *out.gates.at(id).asObject(); };
    EXPECT_TRUE(gate("s2g0").at("parentId").isNull());
    EXPECT_EQ(gate("s2g2").at("parentId"), JSONValue("s2g0"));  // B produced no gate
    // The link id keeps the full population path, including B, even though the parent id skips it
    // and points to A.
    EXPECT_EQ(gate("s2g2").at("linkId"), JSONValue("lk:A/B/C"));
    EXPECT_EQ(gate("s2g2").at("groupId"), JSONValue(1));         // inherited from A
    EXPECT_EQ(gate("s2g3").at("groupId"), JSONValue(2));         // D names its own group
    EXPECT_EQ(gate("s2g4").at("groupId"), JSONValue(5));         // from the path table
    EXPECT_TRUE(gate("s2g4").at("parentId").isNull());
    EXPECT_FALSE(out.gates.contains("s2g1"));

    // Collected from the XML and not from the converted gates, so APC is listed even though the
    // gate that uses it was dropped.
    EXPECT_EQ(gateChannelsUsed(*root), (std::set<std::string>{"APC", "FSC-A", "SSC-A"}));
}

// Opens in binary mode so that the bytes reach both parsers unchanged. A file that cannot be
// opened gives empty text.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(WspGates, SimplePolygonAndRectangleWorkspace) {
    const auto path = testing::sharedDataFile("flowjo/simple_poly_and_rect.wsp");
    if (!path) GTEST_SKIP() << "shared data file flowjo/simple_poly_and_rect.wsp not present";
    const std::string text = readText(*path);
    const auto root = parseWspTree(text);
    ASSERT_TRUE(root);
    // The same text is parsed a second time with XmlDocument, so that the expected values do not
    // depend on the tree the converter works on.
    const auto document = XmlDocument::parse(ByteView::of(text));
    ASSERT_TRUE(document);

    // The file's own polygon vertices and rectangle bounds, read independently.
    std::vector<std::pair<double, double>> vertices;
    std::vector<std::pair<double, double>> bounds;
    std::vector<std::string> populations;
    // Only the first SampleNode is kept, matching findFirst further down. Taking in later samples
    // would add their vertices and bounds to the lists.
    std::optional<XmlElement> sampleDom;
    for (const auto& element : document->root().descendants())
        if (!sampleDom && element.name() == "SampleNode") sampleDom = element;
    ASSERT_TRUE(sampleDom);
    for (const auto& element : sampleDom->descendants()) {
        if (element.name() == "Population") populations.emplace_back(*element.attribute("name"));
        if (element.name() == "gating:vertex") {
            const auto c = element.children();
            vertices.emplace_back(*NumberText::parseDouble(*c.at(0).attribute("data-type:value")),
                                  *NumberText::parseDouble(*c.at(1).attribute("data-type:value")));
        }
        // Only the rectangle's dimensions have a min, so the polygon's are passed over. Document
        // order puts the x bounds first and the y bounds second; max is expected wherever min is
        // present.
        if (element.name() == "gating:dimension" && element.attribute("gating:min"))
            bounds.emplace_back(*NumberText::parseDouble(*element.attribute("gating:min")),
                                *NumberText::parseDouble(*element.attribute("gating:max")));
    }
    // These counts are asserted first because the checks below index bounds directly and take the
    // vertices in order.
    ASSERT_EQ(populations, (std::vector<std::string>{"poly1", "rect1"}));
    ASSERT_EQ(vertices.size(), 4u);
    ASSERT_EQ(bounds.size(), 2u);

    const WXNode* sampleNode = root->findFirst("SampleNode");
    ASSERT_TRUE(sampleNode);
    const WXNode* subpopulations = sampleNode->child("Subpopulations");
    ASSERT_TRUE(subpopulations);
    const std::vector<std::string> channels{"channel_A", "channel_B"};
    const auto scales = collectChannelScales(*root);
    const std::unordered_map<std::string, int64_t> groups{{"my_group", 0}}, paths;
    const PopulationContext context{groups, paths, 0, channels, scales};
    SampleGates out;
    convertPopulations(*subpopulations, std::nullopt, "", std::nullopt, context, out);
    ASSERT_EQ(out.gateOrder, (std::vector<std::string>{"s0g0", "s0g1"}));
    EXPECT_EQ(gateChannelsUsed(*subpopulations), (std::set<std::string>{"channel_A", "channel_B"}));

    const auto& poly = *out.gates.at("s0g0").asObject();
    EXPECT_EQ(poly.at("type"), JSONValue("poly"));
    EXPECT_EQ(poly.at("name"), JSONValue("poly1"));
    EXPECT_EQ(poly.at("groupId"), JSONValue(0));
    EXPECT_EQ(poly.at("xChan"), JSONValue(0));
    EXPECT_EQ(poly.at("yChan"), JSONValue(1));
    const auto& points = *poly.at("geom")["poly"]->asArray();
    ASSERT_EQ(points.size(), vertices.size());
    // Exact comparison is right here: the vertices are passed on without arithmetic, so both
    // parsers must arrive at the same double.
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ((*points[i].asArray())[0].asDouble(), vertices[i].first) << i;
        EXPECT_EQ((*points[i].asArray())[1].asDouble(), vertices[i].second) << i;
    }
    EXPECT_EQ(*poly.at("geom")["gateRes"], JSONValue(256));
    EXPECT_DOUBLE_EQ(*poly.at("annoOffsetX").asDouble(), 190 * 4.0 / 3.0);

    const auto& rect = *out.gates.at("s0g1").asObject();
    EXPECT_EQ(rect.at("type"), JSONValue("rect"));
    // At the top level the path is just the population's name. rect1 is a sibling of poly1, so it
    // has no parent gate.
    EXPECT_EQ(rect.at("linkId"), JSONValue("lk:rect1"));
    EXPECT_TRUE(rect.at("parentId").isNull());
    const JSONValue g = rect.at("geom");
    EXPECT_EQ(g["x0"]->asDouble(), bounds[0].first);
    EXPECT_EQ(g["x1"]->asDouble(), bounds[0].second);
    EXPECT_EQ(g["y0"]->asDouble(), bounds[1].first);
    EXPECT_EQ(g["y1"]->asDouble(), bounds[1].second);
}

}  // namespace
}  // namespace kestrilo::WspConvert
