/*
 * Tests wspLayoutPages, which turns the pages of a workspace's LayoutEditor into layout objects
 * with plot items and text annotations. Builders assemble the XML, convert wraps it in a
 * workspace, parses it and runs the conversion with fixed tables of files, channels and gate ids,
 * and small helpers pick out the values to compare. Positions and sizes come out multiplied by 4/3
 * and rounded, so 30 in the XML becomes 40, and many expected numbers follow from that. One test
 * also loads a converted page through Layout::decode.
 */
#include "flowjo_import/WspLayout.h"

#include "flowjo_import/WXNode.h"
#include "support/TestSupport.h"
#include "workspace_model/Layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrilo::WspConvert {
namespace wsp_layout_test {

// Content text as FlowJo stores it: the markup escaped once inside the XML.
std::string escaped(std::string_view html) {
    std::string out;
    // Going through the input one character at a time means the ampersands of the entities added
    // here are not escaped a second time.
    for (const char c : html) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// Passing attrs replaces the whole default, so a caller that gives one attribute has to give all
// those it needs. With the default box, x and y come out as 13 and the width as 133.
std::string styledText(std::string_view html, std::string_view attrs = "x=\"10\" y=\"10\" width=\"100\"") {
    return "<StyledText " + std::string(attrs) + "><Content>" + escaped(html) + "</Content></StyledText>";
}

// A statistic field of a text box, url-encoded as FlowJo writes it.
std::string statisticField(std::string_view name, std::string_view channel, std::string_view dataset,
                           std::string_view style = "") {
    // The id attribute carries the channel and dataset the sample ID. The arguments go in as they
    // are, so a caller must encode them itself, as in "Geometric+Mean" with a plus for the space.
    std::string value = "%3CStatistic+name%3D%22" + std::string(name) + "%22+id%3D%22" + std::string(channel) +
                        "%22+dataset%3D%22" + std::string(dataset) + "%22%3E";
    return "<span style=\"" + std::string(style) + "\"><input type=\"text\" value=\"" + value + "\"/></span>";
}

// Result of one conversion. If the XML does not parse, root is null and layouts stays empty.
struct Conversion {
    std::shared_ptr<const WXNode> root;
    std::vector<JSONValue::Object> layouts;
};

// The samples known to these tests. Any other sample ID, such as 77 or 5, stands for a graph layer
// whose file is not there.
const FileBySampleID kFiles{{"1", "s1.fcs"}, {"2", "s2.fcs"}};
// Plot items refer to channels by position in this list: FSC-A is 0, SSC-A 1, FITC-A 2 and PE-A 3.
// Only the first file has a list.
const FileChansByFile kChannels{{"s1.fcs", {"FSC-A", "SSC-A", "FITC-A", "PE-A"}}};
// The path Lymph exists in both files but leads to g3 in one and g9 in the other, which shows that
// a layer's gate is looked up in that layer's own file.
const PathToGateIdByFile kGates{{"s1.fcs", {{"Lymph", "g3"}, {"Lymph/CD4", "g4"}}}, {"s2.fcs", {{"Lymph", "g9"}}}};

// The before text goes ahead of the LayoutEditor and holds settings of the workspace outside the
// pages. Tests that need a page check the number of layouts first, which also catches XML that did
// not parse.
Conversion convert(const std::string& pages, const std::string& before = "",
                   const FileBySampleID& files = kFiles) {
    Conversion out;
    out.root = parseWspTree("<Workspace>" + before + "<LayoutEditor>" + pages + "</LayoutEditor></Workspace>");
    if (out.root) out.layouts = wspLayoutPages(*out.root, files, kChannels, kGates);
    return out;
}

// A missing key gives the text "<missing>", so a table of cases can state the absence of a key as
// an expected value and keep it apart from null. The result may refer into the object, which must
// therefore outlive it.
const JSONValue& member(const JSONValue::Object& object, const std::string& key) {
    static const JSONValue missing = JSONValue("<missing>");
    const auto it = object.find(key);
    return it == object.end() ? missing : it->second;
}

// Gives an empty list when the key is missing or does not hold an array, so callers can check the
// size without testing for null.
const JSONValue::Array& listOf(const JSONValue::Object& layout, const std::string& key) {
    static const JSONValue::Array none;
    const JSONValue::Array* list = member(layout, key).asArray();
    return list ? *list : none;
}

// The single plot item of a one-page, one-graph conversion.
JSONValue::Object onlyItem(const Conversion& conversion) {
    // Anything but exactly one page with one item gives an empty object, and the member checks
    // then report "<missing>" instead of crashing. The item is returned as a copy, so a temporary
    // Conversion may be passed in.
    if (conversion.layouts.size() != 1) return {};
    const JSONValue::Array& items = listOf(conversion.layouts[0], "items");
    if (items.size() != 1 || !items[0].asObject()) return {};
    return *items[0].asObject();
}

// The contents go in as XML and are not escaped, unlike the text of a StyledText box.
std::string chart(std::string_view inner, std::string_view attrs = "x=\"0\" y=\"0\"") {
    return "<ChartData " + std::string(attrs) + ">" + std::string(inner) + "</ChartData>";
}

// A layer without a path shows the whole sample, so its popId is null.
const std::string kLayer = "<DataLayer sampleID=\"1\"/>";

TEST(WspLayout, RealWorkspacesHoldOnlyEmptyPages) {
    for (const char* name : {"flowjo/simple_poly_and_rect.wsp", "flowjo/8_color_ICS_simple.wsp"}) {
        const auto file = testing::sharedDataFile(name);
        // The skip ends the whole test, so when the first file is absent the second is not looked
        // at either.
        if (!file) GTEST_SKIP() << "shared data file " << name << " is not present";
        const auto bytes = testing::readFileBytes(*file);
        const auto root = parseWspTree(std::string(bytes.begin(), bytes.end()));
        ASSERT_TRUE(root) << name;
        // Makes sure that the file does have a page; otherwise the empty result below would prove
        // nothing.
        ASSERT_FALSE(root->findAll("Layout").empty()) << name;
        EXPECT_TRUE(experimentIsLandscape(*root)) << name;  // its table editor prints in orientation 1
        // Its one page has an empty figure list: no layout, so the driver writes its default page.
        EXPECT_TRUE(wspLayoutPages(*root, {{"1", "data_set_simple_line_100.fcs"}}, {}, {}).empty()) << name;
    }
}

// Without a PrintLayout on the page the paper is 794x1123, turned when the table editor has
// orientation 1. The table editor's setting beats the Experiment's. A page's own size is
// multiplied by 4/3, 612 by 792 giving 816x1056, and 792 by 612 gives the same paper, so the order
// of the two sides does not decide how it lies.
TEST(WspLayout, PaperOrientationAndPrintScale) {
    // Every page needs some content, since an empty one would be left out and there would be no
    // layout to check.
    const std::string box = styledText("Title");
    // The print scale is 100 / scaling, rounded to one decimal: 3 gives 33.3, and 2000 gives 0.05,
    // which rounds up to 0.1. Scalings of 0.5 and 0 both give 100, so a page is never enlarged.
    // 2001 is the first listed value that would round down to 0.
    const struct {
        std::string before, printLayout, paper;
        double scale;
    } cases[] = {
        {"", "", "794x1123", 100.0},
        {"<TableEditor><PrintLayout orientation=\"1\"/></TableEditor>", "", "1123x794", 100.0},
        {"<TableEditor><PrintLayout orientation=\"1\"/></TableEditor>",
         "<PrintLayout orientation=\"1\" width=\"612\" height=\"792\"/>", "816x1056", 100.0},
        {"<Experiment><PrintLayout orientation=\"1\"/></Experiment>",
         "<PrintLayout orientation=\"0\" width=\"612\" height=\"792\"/>", "1056x816", 100.0},
        {"<TableEditor><PrintLayout orientation=\"0\"/></TableEditor><Experiment><PrintLayout orientation=\"1\"/></Experiment>",
         "", "794x1123", 100.0},
        {"", "<PrintLayout width=\"792\" height=\"612\"/>", "816x1056", 100.0},
        {"", "<PrintLayout width=\"612\" height=\"792\" scaling=\"0.5\"/>", "816x1056", 100.0},
        {"", "<PrintLayout width=\"612\" height=\"792\" scaling=\"0\"/>", "816x1056", 100.0},
        {"", "<PrintLayout width=\"612\" height=\"792\" scaling=\"2\"/>", "816x1056", 50.0},
        {"", "<PrintLayout width=\"612\" height=\"792\" scaling=\"3\"/>", "816x1056", 33.3},
        {"", "<PrintLayout width=\"612\" height=\"792\" scaling=\"2000\"/>", "816x1056", 0.1},
        // Scalings whose print scale would round to 0 give 1, so nothing divides by it later.
        {"", "<PrintLayout width=\"612\" height=\"792\" scaling=\"2001\"/>", "816x1056", 1.0},
        {"", "<PrintLayout width=\"612\" height=\"792\" scaling=\"1e300\"/>", "816x1056", 1.0},
    };
    for (const auto& c : cases) {
        // The cases have no names, so a failure is identified by the XML that went in.
        SCOPED_TRACE(c.before + c.printLayout);
        const auto conversion = convert("<Layout name=\"P\">" + c.printLayout + box + "</Layout>", c.before);
        ASSERT_EQ(conversion.layouts.size(), 1u);
        const JSONValue::Object& layout = conversion.layouts[0];
        EXPECT_EQ(member(layout, "paper"), JSONValue(c.paper));
        EXPECT_EQ(member(layout, "printScale"), JSONValue(c.scale));
    }
}

TEST(WspLayout, PagesWithoutContentAreLeftOutButCounted) {
    EXPECT_TRUE(convert("").layouts.empty());
    // The first page has no figures and the second has only a graph of an unknown sample, so both
    // are dropped. They still count: the third page is "lay2", counted from 0, and gets the name
    // "Layout 3", counted from 1.
    const auto conversion = convert("<Layout name=\"Empty\"><FigList/></Layout>"
                                    "<Layout>" + chart("<DataLayer sampleID=\"77\"/>") + "</Layout>"
                                    "<Layout>" + styledText("Hello") + "</Layout>");
    ASSERT_EQ(conversion.layouts.size(), 1u);
    // The whole object is compared, so a key too many fails the test just like a wrong value.
    // Plain text leaves html null and fills in the default size, colour and alignment.
    const JSONValue::Object expected{
        {"id", "lay2"},
        {"name", "Layout 3"},
        {"items", JSONValue::Array()},
        {"annots", JSONValue::Array{JSONValue::Object{
                       {"id", "a0"}, {"type", "text"}, {"x", 13}, {"y", 13}, {"w", 133}, {"autoWidth", true},
                       {"fillColor", "transparent"}, {"html", nullptr}, {"text", "Hello"}, {"size", 14},
                       {"color", "#000000"}, {"bold", false}, {"italic", false}, {"rotation", 0},
                       {"textAlign", "left"}}}},
        {"sel", nullptr},
        {"selSet", JSONValue::Array()},
        {"paper", "794x1123"},
        {"printScale", 100.0},
    };
    EXPECT_EQ(JSONValue(conversion.layouts[0]), JSONValue(expected)) << JSONValue(conversion.layouts[0]).write();
    // Without any known sample every graph is skipped.
    EXPECT_TRUE(convert("<Layout>" + chart(kLayer) + "</Layout>", "", {}).layouts.empty());
}

TEST(WspLayout, GraphInAFigureFrameBecomesAPlotItem) {
    // The Comp- prefix does not stop the channel from being found: Comp-FITC-A gives index 2. Of
    // the two text traits the one named LayoutGates sets statFont, and the size 30 of the other is
    // ignored.
    const std::string graph =
        "<Graph type=\"Dot Plot\">"
        "<Axis dimension=\"x\" name=\"Comp-FITC-A\"/><Axis dimension=\"y\" name=\"PE-A\"/>"
        "<GraphSettings graphResolution=\"256\"/>"
        "<GraphEnvironment showFreqOnPlots=\"1\"><TextTraits name=\"Other\" size=\"30\"/>"
        "<TextTraits name=\"LayoutGates\" size=\"3\"/></GraphEnvironment></Graph>";
    const std::string annotation = "<Annotation><Content>" + escaped(statisticField("Mean", "Comp-FITC-A", "1")) +
                                   "</Content></Annotation>";
    // The frame gives the item its place and the chart's place inside it becomes the margins. An
    // xScale of 0 counts as 1, so the width is 300 · 4/3 = 400; yScale 0.5 makes the height 400 ·
    // 0.5 · 4/3, about 267. The left margin is 40 · 4/3, about 53, and the right one what remains:
    // 400 − 53.3 − 266.7 = 80.
    const auto conversion = convert(
        "<Layout><FigList x=\"10\" y=\"20\" width=\"300\" height=\"400\" xScale=\"0\" yScale=\"0.5\">" +
        chart("<DataLayer sampleID=\"1\" path=\"Lymph\"/>" + graph + annotation,
              "x=\"40\" y=\"8\" width=\"200\" height=\"240\"") +
        "</FigList></Layout>");
    const JSONValue::Object expected{
        {"id", "L0"},          {"_fname", "s1.fcs"},    {"fileId", "s1.fcs"},     {"popId", "g3"},
        {"xChan", 2},          {"yChan", 3},            {"xCof", 1000},           {"yCof", 1000},
        {"graphType", "dot"},  {"resolution", 256},     {"layoutDpi", 96},        {"showPct", true},
        {"showMFI", true},     {"showGeoMean", false},  {"showMedianStat", false}, {"mfiAxis", "x"},
        {"statNumOnly", true}, {"x", 13},               {"y", 27},                {"w", 400},
        {"h", 267},            {"statFont", 5},
        {"margins", JSONValue::Object{{"l", 53}, {"t", 5}, {"r", 80}, {"b", 101}}},
        {"lp", JSONValue::Object{{"gstat_all", JSONValue::Object{{"x", 125.5}, {"y", 223.0}}}}},
    };
    EXPECT_EQ(JSONValue(onlyItem(conversion)), JSONValue(expected)) << JSONValue(onlyItem(conversion)).write();
    ASSERT_EQ(conversion.layouts.size(), 1u);
    // The annotation holds only a statistic field. It switches on showMFI in the item and must not
    // show up as text as well.
    EXPECT_TRUE(listOf(conversion.layouts[0], "annots").empty());
}

TEST(WspLayout, LayoutsLoadAsWorkspaceLayouts) {
    const std::string layers =
        "<DataLayer sampleID=\"1\" path=\"Lymph\"><LegendSpec color=\"#ff0000\"/></DataLayer><DataLayer sampleID=\"2\"/>"
        "<Graph type=\"Histogram\"><Axis dimension=\"x\" name=\"FITC-A\"/><Axis dimension=\"y\" auto=\"modal\"/>"
        "<GraphEnvironment showFreqOnPlots=\"1\"/></Graph>";
    const auto conversion = convert("<Layout name=\"Figure 1\"><FigList x=\"0\" y=\"0\">" + chart(layers) + "</FigList>" +
                                    styledText("<p><i>Note</i></p>") + "</Layout>");
    ASSERT_EQ(conversion.layouts.size(), 1u);
    // Takes the page through JSON text and the workspace model's own reader, so a key of the wrong
    // type or name shows up here and not only when a workspace is opened.
    const Layout layout = Layout::decode(JSONValue(conversion.layouts[0]).toJson());
    EXPECT_EQ(layout.name, "Figure 1");
    EXPECT_EQ(layout.sel, std::nullopt);
    ASSERT_EQ(layout.itemsv().size(), 1u);
    const PlotItem& item = layout.itemsv()[0];
    EXPECT_EQ(item.popId, "g3");
    // A histogram has no y channel, and the modal setting of its y axis comes out as histNorm.
    EXPECT_EQ(item.yChan, std::nullopt);
    EXPECT_EQ(item.histNorm, "own-peak");
    ASSERT_TRUE(item.series);
    EXPECT_EQ(item.series->size(), 2u);
    // No mean or median is named on this page, but the graph sets showFreqOnPlots, and the item
    // has a position for its statistics text.
    ASSERT_TRUE(item.lp && item.lp->contains("gstat_all"));
    // The key _stFontPx must not reach the model, where it would end up among the extra values.
    EXPECT_EQ(item.extra.count("_stFontPx"), 0u);
    ASSERT_EQ(layout.annotsv().size(), 1u);
    // Markup that covers the whole text is turned into flags: the italic tag sets italic, the text
    // is left bare and no html is kept.
    EXPECT_EQ(layout.annotsv()[0].text, "Note");
    EXPECT_EQ(layout.annotsv()[0].italic, true);
    EXPECT_EQ(layout.annotsv()[0].html, std::nullopt);
}

TEST(WspLayout, GraphTypeFromTheGraphsTypeWords) {
    // Type words match in any letter case. When two of them occur, as in "contour dot", contour
    // wins over dot. An unknown word, a missing type and a missing Graph all give pseudo.
    const struct {
        std::string graph, type;
    } cases[] = {
        {"<Graph type=\"Histogram\"/>", "hist"},   {"<Graph type=\"contour dot\"/>", "contour"},
        {"<Graph type=\"DENSITY\"/>", "density"},  {"<Graph type=\"Dot\"/>", "dot"},
        {"<Graph type=\"Zebra\"/>", "pseudo"},     {"<Graph/>", "pseudo"},
        {"", "pseudo"},
    };
    for (const auto& c : cases) {
        const auto item = onlyItem(convert("<Layout>" + chart(kLayer + c.graph) + "</Layout>"));
        EXPECT_EQ(member(item, "graphType"), JSONValue(c.type)) << c.graph;
    }
}

TEST(WspLayout, ChannelsResolutionAndHistogramNormalisation) {
    // Channels that are not named or not known fall back to 1 for x and 2 for y. Axes are told
    // apart by their dimension attribute, so y may come first. Only a histogram gets histNorm, and
    // the auto value must match in letter case: "Modal" gives none. A resolution of 0 gives 128,
    // 200 is kept, and drawLargeDots gives 64 even though 512 is asked for.
    const struct {
        std::string graph;
        JSONValue xChan, yChan;
        int64_t resolution;
        JSONValue histNorm;
    } cases[] = {
        {"<Graph type=\"Histogram\"><Axis dimension=\"x\" name=\"FITC-A\"/><Axis dimension=\"y\" auto=\"modal\"/></Graph>",
         2, nullptr, 128, "own-peak"},
        {"<Graph type=\"Histogram\"><Axis dimension=\"y\" auto=\"unitarea\"/></Graph>", 1, nullptr, 128, "area"},
        {"<Graph type=\"Histogram\"><Axis dimension=\"y\" auto=\"Modal\"/></Graph>", 1, nullptr, 128, "<missing>"},
        {"<Graph type=\"Histogram\"/>", 1, nullptr, 128, "<missing>"},
        {"<Graph type=\"Dot\"><Axis dimension=\"x\" name=\"APC-A\"/><Axis dimension=\"y\" auto=\"modal\"/></Graph>",
         1, 2, 128, "<missing>"},
        {"<Graph><Axis dimension=\"y\" name=\"Comp-SSC-A\"/><Axis dimension=\"x\" name=\"FSC-A\"/>"
         "<GraphSettings drawLargeDots=\"1\" graphResolution=\"512\"/></Graph>",
         0, 1, 64, "<missing>"},
        {"<Graph><GraphSettings graphResolution=\"0\"/></Graph>", 1, 2, 128, "<missing>"},
        {"<Graph><GraphSettings graphResolution=\"200\"/></Graph>", 1, 2, 200, "<missing>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.graph);
        const auto item = onlyItem(convert("<Layout>" + chart(kLayer + c.graph) + "</Layout>"));
        EXPECT_EQ(member(item, "xChan"), c.xChan);
        EXPECT_EQ(member(item, "yChan"), c.yChan);
        EXPECT_EQ(member(item, "resolution"), JSONValue(c.resolution));
        EXPECT_EQ(member(item, "histNorm"), c.histNorm);
        // kLayer has no path, so popId is null; the key itself is still there.
        EXPECT_EQ(member(item, "popId"), JSONValue());
    }
}

TEST(WspLayout, SmallPlotsAndStatisticFonts) {
    // 75 units are 100 pixels on each side, small enough for the fixed narrow margins and the
    // small axis font.
    const std::string small = "<WindowPosition x=\"0\" y=\"0\" width=\"75\" height=\"75\"/>";
    const std::string gateFont =
        "<Graph><GraphEnvironment><TextTraits name=\"LayoutGates\" size=\"11\"/></GraphEnvironment></Graph>";
    // On a small plot the font of a statistic field for the same sample comes before the gate
    // font, and 7 is used when nothing sets a size. A size of 4px in a field comes out as 6. Of
    // two fjml boxes the first, with 9px, counts. On a plot without margins an fjml size has no
    // effect, while the gate font still applies.
    const struct {
        std::string name, chartInner, pageExtra;
        JSONValue statFont, axisFont, margins;
    } cases[] = {
        {"small plot", small, "", 7, 9, JSONValue::Object{{"l", 24}, {"r", 5}, {"t", 5}, {"b", 20}}},
        {"small plot with gate font", small + gateFont, "", 11, 9,
         JSONValue::Object{{"l", 24}, {"r", 5}, {"t", 5}, {"b", 20}}},
        {"field font of the sample wins", small + gateFont,
         styledText(statisticField("Median", "FITC-A", "1", "font-size: 4px")), 6, 9,
         JSONValue::Object{{"l", 24}, {"r", 5}, {"t", 5}, {"b", 20}}},
        {"field of another sample is ignored", small,
         styledText(statisticField("Median", "FITC-A", "2", "font-size: 20px")), 7, 9,
         JSONValue::Object{{"l", 24}, {"r", 5}, {"t", 5}, {"b", 20}}},
        {"fjml size on a small plot", small,
         styledText("<fjml style=\"font-size: 9px\">t</fjml>") + styledText("<fjml style=\"font-size: 12px\"/>"), 9,
         9, JSONValue::Object{{"l", 24}, {"r", 5}, {"t", 5}, {"b", 20}}},
        {"fjml size needs margins", "", styledText("<fjml style=\"font-size: 9px\">t</fjml>"), "<missing>",
         "<missing>", "<missing>"},
        {"large plot keeps its gate font", gateFont, "", 11, "<missing>", "<missing>"},
    };
    // Each case puts its extra boxes on the page beside the chart, so sizes found outside the
    // graph are covered as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto conversion = convert("<Layout>" + chart(kLayer + c.chartInner) + c.pageExtra + "</Layout>");
        const auto item = onlyItem(conversion);
        EXPECT_EQ(member(item, "statFont"), c.statFont);
        EXPECT_EQ(member(item, "axisFont"), c.axisFont);
        EXPECT_EQ(member(item, "margins"), c.margins);
        // This key must be gone from the finished item, whichever rule set the font.
        EXPECT_FALSE(item.contains("_stFontPx"));
        ASSERT_EQ(conversion.layouts.size(), 1u);
        EXPECT_TRUE(listOf(conversion.layouts[0], "annots").empty());  // fields and fjml boxes are no text
    }
}

TEST(WspLayout, StatisticSwitchesFromFieldsOfTheGraphAndThePage) {
    const std::string axes = "<Graph><Axis dimension=\"x\" name=\"FITC-A\"/><Axis dimension=\"y\" name=\"PE-A\"/></Graph>";
    // The dataset is "9", which matches no sample here. The field still counts, because it sits in
    // the graph's own annotation; only fields elsewhere on the page have to name the graph's
    // sample.
    const auto annotationNaming = [](std::string_view name, std::string_view channel) {
        return "<Annotation><Content>" + escaped(statisticField(name, channel, "9")) + "</Content></Annotation>";
    };
    // mfiAxis is x when the named channel is that of the x axis, here FITC-A, and y otherwise or
    // when nothing is named. A graph's annotation goes before the page, so PE-A gives y in the
    // second case. "Geometric Mean" must not switch on the plain mean too. A field without a
    // channel or with an unknown statistic changes nothing.
    const struct {
        std::string name, chartInner, pageExtra;
        bool mfi, geo, median;
        std::string axis;
    } cases[] = {
        {"page field for the sample", axes, styledText(statisticField("Mean", "FITC-A", "1")), true, false, false, "x"},
        {"graph annotation names the mean first", axes + annotationNaming("Mean", "PE-A"),
         styledText(statisticField("Mean", "FITC-A", "1")), true, false, false, "y"},
        {"geometric mean and median", axes,
         styledText(statisticField("Geometric+Mean", "PE-A", "1")) + styledText(statisticField("Median", "FITC-A", "1")),
         false, true, true, "y"},
        {"field without a channel", axes, styledText(statisticField("Mean", "", "1")), false, false, false, "y"},
        {"field of another dataset", axes, styledText(statisticField("Mean", "FITC-A", "2")), false, false, false, "y"},
        {"unknown statistic", axes, styledText(statisticField("CV", "FITC-A", "1")), false, false, false, "y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto item = onlyItem(convert("<Layout>" + chart(kLayer + c.chartInner) + c.pageExtra + "</Layout>"));
        EXPECT_EQ(member(item, "showMFI"), JSONValue(c.mfi));
        EXPECT_EQ(member(item, "showGeoMean"), JSONValue(c.geo));
        EXPECT_EQ(member(item, "showMedianStat"), JSONValue(c.median));
        EXPECT_EQ(member(item, "mfiAxis"), JSONValue(c.axis));
        // A position for the statistics text is written only when there is something to show.
        // These graphs do not set showFreqOnPlots, so the three switches alone decide.
        EXPECT_EQ(item.contains("lp"), c.mfi || c.geo || c.median);
    }
}

TEST(WspLayout, OverlaySeriesNeedTwoKnownLayers) {
    // The first layer has a LegendSpec: its colour serves for line and fill, and the digits after
    // "tinted" become the opacity 0.35. The second has none and gets a default colour with a fill
    // opacity of 0, so only its line shows.
    const std::string layers =
        "<DataLayer sampleID=\"1\" path=\"Lymph/CD4\"><LegendSpec color=\"#ff0000\" chartFill=\"tinted.35\"/></DataLayer>"
        "<DataLayer sampleID=\"2\" path=\"Lymph\"/>";
    const auto item = onlyItem(convert("<Layout>" + chart(layers) + "</Layout>"));
    const JSONValue::Array expected{
        JSONValue::Object{{"fileId", "s1.fcs"}, {"_fname", "s1.fcs"}, {"lineColor", "#ff0000"}, {"lineWidth", 1.6},
                          {"fillColor", "#ff0000"}, {"fillAlpha", 0.35}, {"popId", "g4"}},
        JSONValue::Object{{"fileId", "s2.fcs"}, {"_fname", "s2.fcs"}, {"lineColor", "#2f6fed"}, {"lineWidth", 1.6},
                          {"fillColor", "#2f6fed"}, {"fillAlpha", 0.0}, {"popId", "g9"}},
    };
    EXPECT_EQ(member(item, "series"), JSONValue(expected));
    // The item itself takes its gate from the first layer.
    EXPECT_EQ(member(item, "popId"), JSONValue("g4"));

    // Of two layers only one has a known file. The graph is then an ordinary plot of that sample
    // with no series list.
    const auto oneKnown = onlyItem(convert("<Layout>" + chart(kLayer + "<DataLayer sampleID=\"5\"/>") + "</Layout>"));
    EXPECT_EQ(member(oneKnown, "fileId"), JSONValue("s1.fcs"));
    EXPECT_FALSE(oneKnown.contains("series"));
}

TEST(WspLayout, PrintScaleShrinksToFitThePlots) {
    // The paper is 794 by 1123 pixels here. 1191 · 4/3 = 1588 is twice the width and 1684.5 · 4/3
    // = 2246 twice the height, so both give 50. A width of 30000 would need about 2 percent, but
    // the fit stops at 10.
    const struct {
        std::string window;
        double scale;
    } cases[] = {
        {"<WindowPosition x=\"0\" y=\"0\" width=\"1191\" height=\"300\"/>", 50.0},   // 1588 px wide
        {"<WindowPosition x=\"0\" y=\"0\" width=\"300\" height=\"1684.5\"/>", 50.0},  // 2246 px high
        {"<WindowPosition x=\"0\" y=\"0\" width=\"595\" height=\"300\"/>", 100.0},   // 793 px: fits
        {"<WindowPosition x=\"0\" y=\"0\" width=\"30000\" height=\"300\"/>", 10.0},
    };
    for (const auto& c : cases) {
        const auto conversion = convert("<Layout>" + chart(kLayer + c.window) + "</Layout>");
        ASSERT_EQ(conversion.layouts.size(), 1u) << c.window;
        EXPECT_EQ(member(conversion.layouts[0], "printScale"), JSONValue(c.scale)) << c.window;
    }
}

TEST(WspLayout, IdsRunOnAcrossPagesAndDuplicatesArePerPage) {
    // The two boxes agree in text and place, so one of them is a duplicate.
    const std::string page = "<Layout>" + chart(kLayer) + styledText("Same text") + styledText("Same text") + "</Layout>";
    const auto conversion = convert(page + page);
    ASSERT_EQ(conversion.layouts.size(), 2u);
    // Item and annotation numbers run on over the pages, so the second page starts at L1 and a1.
    // The dropped duplicate on the first page uses no number, or the second page would have a2.
    // The same text on another page is no duplicate.
    const std::vector<std::pair<std::string, std::string>> expected{{"L0", "a0"}, {"L1", "a1"}};
    for (size_t i = 0; i < 2; ++i) {
        const auto& items = listOf(conversion.layouts[i], "items");
        const auto& annots = listOf(conversion.layouts[i], "annots");
        ASSERT_EQ(items.size(), 1u);
        ASSERT_EQ(annots.size(), 1u);
        EXPECT_EQ(member(*items[0].asObject(), "id"), JSONValue(expected[i].first));
        EXPECT_EQ(member(*annots[0].asObject(), "id"), JSONValue(expected[i].second));
        EXPECT_EQ(member(conversion.layouts[i], "id"), JSONValue("lay" + std::to_string(i)));
    }
}

TEST(WspLayout, PlacementWithoutAFrame) {
    // A window position that is large enough gives all four values, so 30, 60, 150 and 300 become
    // 40, 80, 200 and 400. With a width of 10 it is ignored as a whole, and the chart's own x and
    // y are used with a default size of 341. A figure list without x does not count as a frame and
    // leads to the same result.
    const struct {
        std::string name, figList, inner;
        JSONValue x, y, w, h;
    } cases[] = {
        {"window position", "", "<WindowPosition x=\"30\" y=\"60\" width=\"150\" height=\"300\"/>", 40, 80, 200, 400},
        {"too small window position", "", "<WindowPosition x=\"30\" y=\"60\" width=\"10\" height=\"300\"/>", 4, 8, 341,
         341},
        {"figure list without x", "<FigList y=\"5\">", "", 4, 8, 341, 341},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string charts = chart(kLayer + c.inner, "x=\"3\" y=\"6\"");
        const auto item =
            onlyItem(convert("<Layout>" + c.figList + charts + (c.figList.empty() ? "" : "</FigList>") + "</Layout>"));
        EXPECT_EQ(member(item, "x"), c.x);
        EXPECT_EQ(member(item, "y"), c.y);
        EXPECT_EQ(member(item, "w"), c.w);
        EXPECT_EQ(member(item, "h"), c.h);
        // Margins come from a frame or from a small plot, and none of these cases has either.
        EXPECT_FALSE(item.contains("margins"));
    }
}

TEST(WspLayout, UnreadableNumbersNeverBreakTheJson) {
    // The values are not numbers, do not fit a double, or are so large that further scaling can
    // overflow. JSON has no way to write infinity or NaN, so none of them may get through to the
    // layout.
    const auto conversion = convert(
        "<Layout><PrintLayout width=\"1e400\" height=\"nan\" scaling=\"inf\"/>"
        "<FigList x=\"1e400\" y=\"-1e400\" width=\"nan\" xScale=\"1e308\">" +
        chart(kLayer, "x=\"1e308\" y=\"nan\" width=\"-inf\"") + "</FigList>" +
        styledText("t", "x=\"inf\" y=\"nan\" width=\"1e400\"") + "</Layout>");
    // Bad numbers must not cost the page either: the graph and the text are still converted.
    ASSERT_EQ(conversion.layouts.size(), 1u);
    EXPECT_NO_THROW((void)JSONValue(conversion.layouts[0]).write());
}

}  // namespace wsp_layout_test
}  // namespace kestrilo::WspConvert
