/*
 * Checks how the transform and spillover elements of a FlowJo workspace become channel scales,
 * axis settings and a compensation matrix. Small XML texts are parsed into a WXNode tree and
 * handed to the function under test; the last case takes a real workspace and compares the result
 * with a second, direct walk over the same XML. The transform elements have two readers,
 * collectChannelScales and workspaceAxisSettings, which differ in the sections they scan and in
 * their defaults, so the expectations for one don't carry over to the other. The lookup helpers
 * turn a missing key into a test failure and still return a value, so the remaining checks run.
 */
#include "flowjo_import/WspTransforms.h"
#include "flowjo_import/WXNode.h"
#include "gating/FjChanDef.h"

#include "foundation/ByteReader.h"
#include "foundation/NumberText.h"
#include "foundation/RepairLog.h"
#include "foundation/XmlDocument.h"
#include "plot_axes/FjBiexTable.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace kestrilo::WspConvert {
namespace wsp_transforms_test {

// Adds the XML to the failure message, because the caller's line alone wouldn't show which text
// failed to parse. EXPECT is used since ASSERT can't appear in a function that returns a value.
std::shared_ptr<const WXNode> tree(const std::string& xml) {
    auto root = parseWspTree(xml);
    EXPECT_TRUE(root) << xml;
    return root;
}

// NAN stands for both a missing key and a value that isn't a number. It compares unequal to
// everything, itself included, so a caller's EXPECT_EQ fails as well instead of matching by
// chance.
double number(const JSONValue::Object& object, const std::string& key) {
    const auto it = object.find(key);
    EXPECT_NE(it, object.end()) << key;
    return it == object.end() ? NAN : it->second.asDouble().value_or(NAN);
}

// Hands out a reference into the given object, so that object has to outlive the result. The
// fallback is static for the same reason: a local would be gone on return. After a failure here,
// number() on the empty object reports the missing key too, and the test doesn't dereference null.
const JSONValue::Object& member(const JSONValue::Object& object, const std::string& key) {
    static const JSONValue::Object empty;
    const auto it = object.find(key);
    if (it == object.end() || !it->second.asObject()) {
        ADD_FAILURE() << "no object under " << key;
        return empty;
    }
    return *it->second.asObject();
}

// One fixture for the two transform readers. L stands in both sections with different kinds, X
// twice in one section, and Late just in the second section. Zeros, absent attributes and the text
// "abc" exercise the defaults. Changing an entry affects the expectations of two tests.
const char* kTransforms = R"(<W>
<Transformations>
  <transforms:linear transforms:maxRange="-5" transforms:minRange="abc"><data-type:parameter data-type:name="L"/></transforms:linear>
  <transforms:log transforms:offset="0"><data-type:parameter data-type:name="G"/></transforms:log>
  <transforms:biex transforms:pos="4.4" transforms:width="-10" transforms:neg="0"><data-type:parameter data-type:name="B"/></transforms:biex>
  <transforms:biex transforms:maxRange="0"><data-type:parameter data-type:name="B0"/></transforms:biex>
  <transforms:linear transforms:maxRange="1000" transforms:minRange="-10"><data-type:parameter data-type:name="X"/></transforms:linear>
  <transforms:biex transforms:maxRange="5000" transforms:length="4096"><data-type:parameter data-type:name="X"/></transforms:biex>
  <transforms:linear><data-type:parameter data-type:name=""/></transforms:linear>
</Transformations>
<Transforms>
  <transforms:log transforms:maxRange="99"><data-type:parameter data-type:name="L"/></transforms:log>
  <transforms:linear transforms:maxRange="77"><data-type:parameter data-type:name="Late"/></transforms:linear>
</Transforms>
</W>)";

// Precedence has two levels: the Transformations section wins over Transforms, and within a
// section biex wins over linear. A channel found just in the later section, such as Late, is still
// added.
TEST(WspTransforms, ChannelScalesByPrecedence) {
    const auto root = tree(kTransforms);
    const auto scales = collectChannelScales(*root);
    EXPECT_EQ(scales.size(), 6u);  // L, G, B, B0, X, Late; the nameless one is skipped
    EXPECT_EQ(*scales.at("L").at("kind").asString(), "linear");  // Transformations beats Transforms
    EXPECT_EQ(number(scales.at("L"), "maxRange"), -5);  // only 0 takes the default
    EXPECT_EQ(*scales.at("X").at("kind").asString(), "biex");     // biex beats linear in one scan
    EXPECT_EQ(number(scales.at("X"), "length"), 4096);
    // B has neither maxRange nor length, so both values here are defaults. The axis reader below
    // expects a different maximum for this same element.
    EXPECT_EQ(number(scales.at("B"), "maxRange"), 1048576);
    EXPECT_EQ(number(scales.at("B"), "length"), 256);
    EXPECT_EQ(number(scales.at("B"), "pos"), 4.4);
    // The element says offset="0", which is replaced by 1, as a logarithmic scale can't start at
    // zero.
    EXPECT_EQ(number(scales.at("G"), "offset"), 1);
    EXPECT_EQ(number(scales.at("G"), "decades"), 6);
    EXPECT_EQ(number(scales.at("Late"), "maxRange"), 77);

    // Comparing addresses shows that the lookup returns the map's own entry and not a copy, so the
    // map must outlive the reference. "Comp-B" has no entry of its own and is found under "B".
    EXPECT_EQ(&channelScale("Comp-B", scales), &scales.at("B"));
    EXPECT_EQ(&channelScale("B", scales), &scales.at("B"));
    EXPECT_EQ(channelScale("Nowhere", scales), defaultChannelScale());
    EXPECT_EQ(*defaultChannelScale().at("kind").asString(), "linear");
}

// Results are keyed by display label where the map gives one, so B's parameters appear under CD3.
// Channels without a label, such as B0 and X, keep their own names.
TEST(WspTransforms, AxisSettingsOfTheFirstTransformNode) {
    const auto root = tree(kTransforms);
    const auto settings = workspaceAxisSettings(*root, {{"B", "CD3"}});
    EXPECT_EQ(*settings.axisTrans.at("L").asString(), "linear");
    EXPECT_FALSE(settings.linParams.contains("L"));  // max -5 and an unreadable min add nothing
    EXPECT_FALSE(settings.axisTrans.contains("Late"));  // only one node is scanned
    const auto& log = member(settings.logParams, "G");
    // G's axis runs from the defaulted offset 1 up to 1000000, which is 1 times ten to the power
    // of its 6 decades.
    EXPECT_EQ(number(log, "min"), 1);
    EXPECT_EQ(number(log, "max"), 1000000);
    // An absent and a zero maxRange differ here: B has no attribute and gets 262144, while B0 says
    // 0 and gets 1048576. Folding the two cases into one default would break one of these lines.
    EXPECT_EQ(number(member(settings.biexParams, "CD3"), "fjMax"), 262144);
    EXPECT_EQ(number(member(settings.biexParams, "CD3"), "fjPos"), 4.4);
    EXPECT_EQ(number(member(settings.biexParams, "CD3"), "fjLength"), 256);
    EXPECT_EQ(number(member(settings.biexParams, "B0"), "fjMax"), 1048576);
    EXPECT_EQ(*settings.axisTrans.at("X").asString(), "biex");  // biex runs last and overwrites
    // The linear pass has already stored X's limits when the biex pass changes its kind, and they
    // stay. An entry in linParams therefore doesn't prove that the axis is linear; axisTrans
    // decides that.
    EXPECT_EQ(number(member(settings.linParams, "X"), "max"), 1000);
    EXPECT_EQ(number(member(settings.linParams, "X"), "min"), -10);
}

// FlowJo's logicle element (T, W, M, A) is the biexponential scale under other names.
TEST(WspTransforms, LogicleIsReadAsBiexponential) {
    // CD4 spells out its attributes, while CD8 omits T and length and competes with a linear
    // element of the same name that comes after it in the text.
    const auto root = tree(R"(<W><Transformations>
  <transforms:logicle transforms:length="256" transforms:T="262144" transforms:W="0.5" transforms:M="4.5" transforms:A="0">
    <data-type:parameter data-type:name="CD4"/></transforms:logicle>
  <transforms:logicle transforms:W="1" transforms:M="4.418539922" transforms:A="0.5">
    <data-type:parameter data-type:name="CD8"/></transforms:logicle>
  <transforms:linear transforms:maxRange="5000"><data-type:parameter data-type:name="CD8"/></transforms:linear>
</Transformations></W>)");
    const auto scales = collectChannelScales(*root);
    const ChannelScale& cd4 = scales.at("CD4");
    EXPECT_EQ(*cd4.at("kind").asString(), "biex");
    EXPECT_EQ(number(cd4, "maxRange"), 262144);
    EXPECT_EQ(number(cd4, "minRange"), 0);
    // M arrives as pos and A as neg, both unchanged.
    EXPECT_EQ(number(cd4, "pos"), 4.5);
    EXPECT_EQ(number(cd4, "neg"), 0);
    // W is converted, not copied: 0.5 gives -10 here and 1 gives -100 for CD8 below, which fits
    // width = -(10^(2W)). The comparison allows for rounding because the value is computed.
    EXPECT_DOUBLE_EQ(number(cd4, "width"), -10);
    EXPECT_EQ(number(cd4, "length"), 256);
    const ChannelScale& cd8 = scales.at("CD8");  // beats the linear element; T missing: 262144
    EXPECT_EQ(*cd8.at("kind").asString(), "biex");
    EXPECT_EQ(number(cd8, "maxRange"), 262144);
    EXPECT_DOUBLE_EQ(number(cd8, "width"), -100);
    EXPECT_EQ(number(cd8, "neg"), 0.5);
    EXPECT_EQ(number(cd8, "length"), 256);

    // The axis reader has to make the same translation from logicle names by itself, so its values
    // are checked separately from those of collectChannelScales.
    const auto settings = workspaceAxisSettings(*root, {{"CD4", "CD4 label"}});
    EXPECT_EQ(*settings.axisTrans.at("CD4 label").asString(), "biex");
    EXPECT_EQ(*settings.axisTrans.at("CD8").asString(), "biex");  // runs after linear
    const auto& axis = member(settings.biexParams, "CD4 label");
    EXPECT_EQ(number(axis, "fjMax"), 262144);
    EXPECT_EQ(number(axis, "fjPos"), 4.5);
    EXPECT_EQ(number(axis, "fjNeg"), 0);
    EXPECT_DOUBLE_EQ(number(axis, "fjWidth"), -10);
    EXPECT_EQ(number(axis, "fjLength"), 256);

    // A polygon around a dim population keeps its shape on the gate grid: on the default linear
    // scale its corners would all fall on the first pixels.
    const auto toChannel = FjChanDef(cd4).toChannel(256);
    const auto table = FjBiexTable::get(4096, 262144, 4.5, 0, -10);  // 16 table channels to each
    const std::vector<double> corners = {0, 200, 1000, 5000};
    std::vector<double> pixels;
    for (const double v : corners) {
        // Rounding puts the corners on whole pixels of the 256-wide grid, where their spacing is
        // judged. The comparison with the table uses the unrounded value, since rounding would
        // hide small errors.
        pixels.push_back(std::round(toChannel(v)));
        EXPECT_NEAR(toChannel(v), table.interp(v) / 16, 1e-9) << v;
    }
    // Neighbouring corners must stay at least 10 pixels apart, which puts the first and last at
    // least 30 apart. On the default linear scale below, the same two corners may differ by at
    // most 1.
    for (size_t i = 1; i < pixels.size(); ++i) EXPECT_GE(pixels[i] - pixels[i - 1], 10) << corners[i];
    const auto linear = FjChanDef(defaultChannelScale()).toChannel(256);
    EXPECT_LE(std::round(linear(corners[3])) - std::round(linear(corners[0])), 1);
}

// The position in the channel list is the result. The name without the Comp- prefix is tried first
// and the prefixed form second, whichever of the two the caller passed.
TEST(WspTransforms, ChannelIndexRules) {
    const std::vector<std::string> channels{"FSC-A", "Comp-FITC-A", "PE-A", "Comp-PE-A"};
    EXPECT_EQ(channelIndex("FITC-A", channels), 1);       // only the Comp- form is there
    // The exact text "Comp-PE-A" is present at position 3, yet the answer is 2, because "PE-A" is
    // looked for first.
    EXPECT_EQ(channelIndex("Comp-PE-A", channels), 2);    // the name without Comp- comes first
    EXPECT_EQ(channelIndex("Comp-FSC-A", channels), 0);
    EXPECT_EQ(channelIndex("APC-A", channels), std::nullopt);
}

// channelToDisplay returns two mappings onto the same 0 to 1 display range: fromData takes a
// measured value and fromGate a coordinate on the gate grid. Gates and events line up only while
// the two agree for a given scale.
TEST(WspTransforms, DisplayMappings) {
    // A null scale is accepted and gives a linear axis. Its left edge lies 2 percent of the
    // maximum below zero, so small negative values remain visible and a data value of 0 isn't at
    // position 0.
    const auto linear = channelToDisplay(nullptr);
    EXPECT_NEAR(linear.fromData(-0.02 * 1048576), 0, 1e-12);
    EXPECT_NEAR(linear.fromData(1048576), 1, 1e-12);
    EXPECT_NEAR(linear.fromGate(256), 1, 1e-12);

    // From 10 to 10000 is three decades. The value 1000 lies two decades above the offset and so
    // lands at 2/3.
    const ChannelScale log{{"kind", "log"}, {"maxRange", 10000}, {"offset", 10}};
    const auto logMap = channelToDisplay(&log);
    EXPECT_NEAR(logMap.fromData(1000), 2.0 / 3.0, 1e-12);
    // The logarithm of 1/10 is negative; the result is held at 0 instead of falling off the left
    // edge.
    EXPECT_NEAR(logMap.fromData(1), 0, 1e-12);  // below the offset
    EXPECT_NEAR(logMap.fromGate(128), 0.5, 1e-12);

    const ChannelScale biex{{"kind", "biex"}, {"maxRange", 262144}, {"length", 256},
                            {"pos", 4.42}, {"neg", 0}, {"width", -10}};
    const auto biexMap = channelToDisplay(&biex);
    // Built with the same parameters as the scale above, so the expected values come from the
    // table itself and don't have to be written out.
    const auto table = FjBiexTable::get(256, 262144, 4.42, 0, -10);
    EXPECT_NEAR(biexMap.fromData(1000), table.interp(1000) / table.cr, 1e-12);
    // On a biex scale a gate coordinate is divided by table.cr, the same divisor that fromData
    // uses, and not by the 256 seen in the linear and log cases.
    EXPECT_NEAR(biexMap.fromGate(64), 64 / table.cr, 1e-12);
}

TEST(WspTransforms, SpilloverMatrixRules) {
    // Builds a workspace with the given number of names and rows. The first row's length can be
    // chosen; later rows always hold 4 coefficients. A value is 10 times its row plus its column,
    // so a number in the result tells which cell it came from.
    const auto matrix = [](int names, int rows, int firstRowValues) {
        std::string xml = "<W><transforms:spilloverMatrix><data-type:parameters>";
        // Two labels end in -A and two don't, which gives the filter something to keep and
        // something to drop.
        const char* labels[] = {"A-A", "B-H", "C-A", "D-W"};
        for (int i = 0; i < names; ++i)
            xml += std::string("<data-type:parameter data-type:name=\"") + labels[i] + "\"/>";
        xml += "</data-type:parameters>";
        for (int r = 0; r < rows; ++r) {
            xml += "<transforms:spillover>";
            const int count = r == 0 ? firstRowValues : 4;
            for (int c = 0; c < count; ++c)
                xml += "<transforms:coefficient transforms:value=\"" + NumberText::integer(10 * r + c) + "\"/>";
            xml += "</transforms:spillover>";
        }
        return parseWspTree(xml + "</transforms:spilloverMatrix></W>");
    };
    const auto four = spilloverObject(*matrix(4, 4, 4));
    ASSERT_TRUE(four);
    // B-H and D-W are dropped together with their rows and columns. Positions 0 and 2 remain, so
    // the cells are 0, 2, 20 and 22. Dropping rows alone would leave 0 to 3 in the first one.
    EXPECT_EQ(*four, JSONValue::parse(R"({"names":["A-A","C-A"],"mat":[[0,2],[20,22]]})"));
    EXPECT_FALSE(spilloverObject(*matrix(3, 4, 3)));  // rows and names differ
    EXPECT_FALSE(spilloverObject(*matrix(3, 3, 4)));  // first row too long
    // Here rows two and three have 4 coefficients for 3 names and the matrix is still accepted:
    // the length check looks at the first row.
    EXPECT_TRUE(spilloverObject(*matrix(3, 3, 3)));   // later rows may be longer
    EXPECT_FALSE(spilloverObject(*matrix(0, 0, 0)));
    EXPECT_FALSE(spilloverObject(*tree("<W/>")));
}

// A damaged cell doesn't discard the matrix. The three kinds tried are text that isn't a number, a
// missing value attribute, and "inf", which some number parsers would accept.
TEST(WspTransforms, UnreadableSpilloverCellsReadAsZeroAndAreLogged) {
    const auto root = parseWspTree(
        "<W><transforms:spilloverMatrix><data-type:parameters>"
        "<data-type:parameter data-type:name=\"A-A\"/><data-type:parameter data-type:name=\"B-A\"/>"
        "</data-type:parameters>"
        "<transforms:spillover><transforms:coefficient transforms:value=\"1\"/>"
        "<transforms:coefficient transforms:value=\"x\"/></transforms:spillover>"
        "<transforms:spillover><transforms:coefficient/>"
        "<transforms:coefficient transforms:value=\"inf\"/></transforms:spillover>"
        "</transforms:spilloverMatrix></W>");
    // Has to exist before spilloverObject runs, because it collects the lines logged during its
    // lifetime.
    const RepairLog::Capture log;
    const auto spill = spilloverObject(*root);
    ASSERT_TRUE(spill);
    EXPECT_EQ(*spill, JSONValue::parse(R"({"names":["A-A","B-A"],"mat":[[1,0],[0,0]]})"));
    // Positions in the messages count from 1, so "row 1, column 2" is mat[0][1]. The order follows
    // the matrix row by row.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "[WspConverter] spillover cell without a number read as 0: row 1, column 2",
                               "[WspConverter] spillover cell without a number read as 0: row 2, column 1",
                               "[WspConverter] spillover cell without a number read as 0: row 2, column 2",
                           }));
}

// Binary mode keeps line endings as they are on every platform. A file that can't be opened gives
// an empty string, not an error.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Skipped, not failed, where the shared data file isn't installed. The same text is parsed twice,
// once as a WXNode tree for the converter and once as a plain XmlDocument, so that the expected
// matrix doesn't depend on the code being tested.
TEST(WspTransforms, EightColourWorkspace) {
    const auto path = testing::sharedDataFile("flowjo/8_color_ICS_simple.wsp");
    if (!path) GTEST_SKIP() << "shared data file flowjo/8_color_ICS_simple.wsp not present";
    const std::string text = readText(*path);
    const auto root = parseWspTree(text);
    ASSERT_TRUE(root);
    const auto document = XmlDocument::parse(ByteView::of(text));
    ASSERT_TRUE(document);

    // The first spillover matrix read independently: names and coefficients in order.
    std::vector<std::string> names;
    std::vector<std::vector<double>> rows;
    for (const auto& element : document->root().descendants()) {
        if (element.name() != "transforms:spilloverMatrix") continue;
        for (const auto& part : element.children()) {
            if (part.name() == "data-type:parameters")
                for (const auto& parameter : part.children())
                    names.emplace_back(parameter.attribute("data-type:name").value_or(""));
            if (part.name() == "transforms:spillover") {
                auto& row = rows.emplace_back();
                for (const auto& c : part.children())
                    row.push_back(*NumberText::parseDouble(*c.attribute("transforms:value")));
            }
        }
        // Stops after the first matrix, the one spilloverObject is compared with. Without this,
        // names and rows of a later matrix would be appended to the same vectors.
        break;
    }
    // A wrong count would make the indexing below run past the end, hence ASSERT and not EXPECT.
    ASSERT_EQ(names.size(), 8u);
    const auto spill = spilloverObject(*root);
    ASSERT_TRUE(spill);
    const auto& names2 = *(*spill)["names"]->asArray();
    const auto& mat = *(*spill)["mat"]->asArray();
    // All eight names pass the -A filter, so positions in the result equal positions in the XML
    // and the two can be compared index by index.
    ASSERT_EQ(names2.size(), 8u);
    ASSERT_EQ(mat.size(), 8u);
    for (size_t r = 0; r < 8; ++r) {
        EXPECT_EQ(*names2[r].asString(), names[r]);
        ASSERT_EQ(mat[r].asArray()->size(), 8u);
        for (size_t c = 0; c < 8; ++c) EXPECT_EQ((*mat[r].asArray())[c].asDouble(), rows[r][c]) << r << "," << c;
    }
    // A literal taken as a fixed point: the loop above would also pass if both readers went wrong
    // in the same way, for instance by swapping rows and columns.
    EXPECT_DOUBLE_EQ(*(*mat[1].asArray())[7].asDouble(), 0.1270120889);

    // Linear scales of the scatter channels; the fluorescence channels' logicle scales
    // (T 262144, W 1, M 4.418539922, A 0) read as biexponential ones.
    const auto scales = collectChannelScales(*root);
    ASSERT_TRUE(scales.contains("FSC-A"));
    EXPECT_EQ(*scales.at("FSC-A").at("kind").asString(), "linear");
    EXPECT_EQ(number(scales.at("FSC-A"), "maxRange"), 262144);
    EXPECT_EQ(number(scales.at("FSC-A"), "minRange"), 0);
    ASSERT_TRUE(scales.contains("TNFa FITC FLR-A"));
    const ChannelScale& tnf = scales.at("TNFa FITC FLR-A");
    EXPECT_EQ(*tnf.at("kind").asString(), "biex");
    EXPECT_EQ(number(tnf, "maxRange"), 262144);
    EXPECT_EQ(number(tnf, "pos"), 4.418539922);
    EXPECT_EQ(number(tnf, "neg"), 0);
    EXPECT_DOUBLE_EQ(number(tnf, "width"), -100);
    // FSC-A is the one channel given a label here; the fluorescence channel is looked up below
    // under its own name.
    const auto settings = workspaceAxisSettings(*root, {{"FSC-A", "FSC-A label"}});
    EXPECT_EQ(*settings.axisTrans.at("FSC-A label").asString(), "linear");
    EXPECT_EQ(number(member(settings.linParams, "FSC-A label"), "max"), 262144);
    EXPECT_EQ(*settings.axisTrans.at("TNFa FITC FLR-A").asString(), "biex");
    EXPECT_DOUBLE_EQ(number(member(settings.biexParams, "TNFa FITC FLR-A"), "fjWidth"), -100);
    // The seven linear and sixteen logicle parameters of the first Transformations.
    EXPECT_EQ(settings.axisTrans.size(), 23u);
    EXPECT_EQ(settings.biexParams.size(), 16u);
}

}  // namespace wsp_transforms_test
}  // namespace kestrilo::WspConvert
