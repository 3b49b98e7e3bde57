/*
 * Checks the conversion of FlowJo .jo bytes into the workspace JSON, from single helpers up to
 * whole files. The helper tests feed values directly to the axis, coordinate, rectangle, scale and
 * channel functions; the layout tests hand joLayoutJSON ready-made items and a small file map. The
 * remaining tests build binary input with JoFixture, run convertJoToVlox, then read the resulting
 * text as raw JSON or decode it through VloxCodec. Numbers in the expectations follow from the
 * coordinates and keywords written by the two fixture structs, so changing a fixture value means
 * recomputing them.
 */
#include "flowjo_import/JoConvert.h"

#include "JoFixture.h"
#include "flowjo_import/JoImportError.h"
#include "gating/FlowWorkspace.h"
#include "workspace_model/VloxCodec.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>

namespace kestrilo {
namespace {

using testing::JoFixture;
using JoConvert::AxisParams;

// to_chars writes no terminator, so the string is built from the buffer start and the returned end
// pointer. The longest int64_t, the minimum with its sign, takes 20 characters and fits in 24.
std::string dec(int64_t v) {
    char digits[24];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

// One object map line: the number in decimal and in six upper-case hexadecimal digits.
std::string mapLine(int64_t n, const std::string& label) {
    // The number must be non-negative and fit six hexadecimal digits: 6 - h.size() is unsigned and
    // would wrap for a longer one. For 300, to_chars gives "12c", which becomes "0x00012C".
    char hex[8];
    std::string h(hex, std::to_chars(hex, hex + sizeof hex, n, 16).ptr);
    for (char& c : h) c = char(std::toupper(static_cast<unsigned char>(c)));
    return dec(n) + "\t0x" + std::string(6 - h.size(), '0') + h + "\t" + label + "\r";
}

// s16 rect: top, left, bottom, right.
void putRect(JoFixture& f, int top, int left, int bottom, int right) {
    // Each value goes out high byte first: 2200 is 0x0898, written as 08 then 98. The cast to
    // uint16_t turns a negative value into its two's complement bytes before the shift.
    for (const int v : {top, left, bottom, right}) f.byte(uint8_t(uint16_t(v) >> 8)).byte(uint8_t(v));
}

// The length goes into a single byte ahead of the characters, so a name must stay within 255
// bytes.
void putName(JoFixture& f, const std::string& name) { f.byte(uint8_t(name.size())).raw(name); }

JSONValue parsed(const std::string& text) { return JSONValue::parse(text); }

// Throws on a missing key, so the failure names the key instead of dereferencing null. The result
// points into v, which must outlive it; where absence itself is expected, use v[key] and compare
// with nullptr.
const JSONValue& at(const JSONValue& v, std::string_view key) {
    const JSONValue* m = v[key];
    if (!m) throw std::runtime_error("missing key " + std::string(key));
    return *m;
}

// Both dereferences are unchecked: v must be an array and each element a string. The texts are
// copied, so the result does not depend on v.
std::vector<std::string> texts(const JSONValue& v) {
    std::vector<std::string> out;
    for (const JSONValue& e : *v.asArray()) out.push_back(*e.asString());
    return out;
}

// A JoIntRect here is x, y, width, height, unlike the top, left, bottom, right order that putRect
// writes into a file. Leaving y empty describes a plot with one axis, which is converted to a
// histogram.
JoLayoutItem plotItem(const std::string& sample, JoIntRect rect, const std::string& x, const std::string& y = "") {
    JoLayoutItem item;
    item.kind = "T2dg";
    item.sample = sample;
    item.rect = rect;
    item.xChan = x;
    item.yChan = y;
    return item;
}

JoLayoutItem textItem(JoIntRect rect, const std::string& text, double fontSize) {
    JoLayoutItem item;
    item.kind = "Ttxt";
    item.rect = rect;
    item.text = text;
    item.fontSize = fontSize;
    return item;
}

// The wanted triple is decades, offset, range. Each part falls back separately: "x,7" loses its
// decades (0) but keeps offset 7, and "5,-2" keeps 5 while the negative offset becomes 1. An
// absent keyword and an empty one give the same defaults 0, 1, 1024.
TEST(JoConvertHelpers, AxisParamsFromKeywords) {
    const struct {
        std::optional<std::string_view> pnE, pnR;
        AxisParams want;
    } cases[] = {
        {"4,1", "1024", {4, 1, 1024}},
        {"4,0", "262144", {4, 1, 262144}},   // an offset of 0 reads as 1
        {"5,-2", std::nullopt, {5, 1, 1024}},
        {"3.5,0.01", "abc", {3.5, 0.01, 1024}},
        {std::nullopt, std::nullopt, {0, 1, 1024}},
        {"4", "512", {4, 1, 512}},           // no offset part
        {" 4,1", "1024 ", {0, 1, 1024}},     // blanks make a number unreadable
        {"x,7", "1e3", {0, 7, 1000}},
        {"", "", {0, 1, 1024}},
    };
    for (const auto& c : cases) {
        // Names the table row in a failure message; the optionals need value_or because either
        // keyword can be absent.
        SCOPED_TRACE(std::string(c.pnE.value_or("<none>")) + " / " + std::string(c.pnR.value_or("<none>")));
        EXPECT_EQ(JoConvert::joAxisParams(c.pnE, c.pnR), c.want);
    }
}

TEST(JoConvertHelpers, CoordinatesAndRectangles) {
    // With decades above 0 the result is log10(value / offset) / decades × range, so 10 gives 1/4
    // × 1024 = 256. Zero and negative values have no logarithm and land on 0. With 0 decades the
    // value passes through unchanged, negative or beyond the range.
    const AxisParams log4{4, 1, 1024}, lin{0, 1, 1024};
    EXPECT_DOUBLE_EQ(JoConvert::joConvertCoordinate(10, log4), 256);
    EXPECT_DOUBLE_EQ(JoConvert::joConvertCoordinate(10000, log4), 1024);
    EXPECT_EQ(JoConvert::joConvertCoordinate(0, log4), 0);
    EXPECT_EQ(JoConvert::joConvertCoordinate(-3, log4), 0);
    EXPECT_DOUBLE_EQ(JoConvert::joConvertCoordinate(20, AxisParams{2, 2, 100}), 50);  // offset divides first
    EXPECT_EQ(JoConvert::joConvertCoordinate(-3.25, lin), -3.25);
    EXPECT_EQ(JoConvert::joConvertCoordinate(12345, lin), 12345);

    using P = std::vector<std::pair<double, double>>;
    // A rectangle gate needs four corners with sides parallel to the axes and a real extent in
    // both directions. A tiny deviation is tolerated, while one of 0.01 already makes it a
    // polygon; an empty list is not a rectangle.
    EXPECT_TRUE(JoConvert::isJoRectGate(P{{0, 0}, {5, 0}, {5, 3}, {0, 3}}));
    EXPECT_TRUE(JoConvert::isJoRectGate(P{{0, 0}, {5, 0.0000001}, {5, 3}, {0, 3}}));  // below a millionth
    EXPECT_FALSE(JoConvert::isJoRectGate(P{{0, 0}, {5, 0.01}, {5, 3}, {0, 3}}));      // slightly rotated
    EXPECT_FALSE(JoConvert::isJoRectGate(P{{0, 0}, {5, 0}, {5, 0}, {0, 0}}));         // flat
    EXPECT_FALSE(JoConvert::isJoRectGate(P{}));
}

TEST(JoConvertHelpers, LayoutScaleFitsEveryPage) {
    // The factor depends on the rectangles alone, so sample and channel are fillers. The 746 and
    // 1075 below are the paper sides 794 and 1123 less a margin of 24 on both ends.
    const auto page = [](std::vector<JoIntRect> rects) {
        std::vector<JoLayoutItem> items;
        for (const JoIntRect& r : rects) items.push_back(plotItem("s", r, "x"));
        return items;
    };
    // Landscape 2150 × 746: min(1075/2150, 746/746) = 0.5. Portrait 373 × 2150: min(746/373, 1075/2150) = 0.5.
    EXPECT_DOUBLE_EQ(JoConvert::joLayoutScale({page({{0, 0, 2150, 746}})}), 0.5);
    // Together the two items run from x 10 to 373 and y 20 to 2170. The height decides: 1075/2150
    // = 0.5, while the width would still fit at about twice its size.
    EXPECT_DOUBLE_EQ(JoConvert::joLayoutScale({page({{10, 20, 100, 50}, {200, 500, 173, 1670}})}), 0.5);
    // The smallest factor of all pages; items' boxes are measured from the leftmost and topmost.
    EXPECT_DOUBLE_EQ(JoConvert::joLayoutScale({page({{100, 100, 1075, 10}}), page({{0, 0, 2150, 10}})}), 0.5);
    // A negative origin does not matter, as the extent of 746 × 1075 exactly fills portrait paper.
    // Without pages the factor is 1.
    EXPECT_DOUBLE_EQ(JoConvert::joLayoutScale({page({{-500, -500, 746, 1075}})}), 1);
    EXPECT_DOUBLE_EQ(JoConvert::joLayoutScale({}), 1);
}

TEST(JoConvertHelpers, ChannelIndexByNameThenStain) {
    // FL1-A is listed twice to show that the first match is returned. FSC-A is both a name and a
    // stain at different indexes, 0 and 2, which tells the search order apart. Matching is
    // case-sensitive.
    const std::vector<std::string> chans = {"FSC-A", "FL1-A", "FL1-A"}, chansS = {"", "CD4", "FSC-A"};
    EXPECT_EQ(JoConvert::joChannelIndex("FL1-A", chans, chansS), 1);
    EXPECT_EQ(JoConvert::joChannelIndex("CD4", chans, chansS), 1);
    EXPECT_EQ(JoConvert::joChannelIndex("FSC-A", chans, chansS), 0);  // the name wins over a stain
    EXPECT_EQ(JoConvert::joChannelIndex("fl1-a", chans, chansS), std::nullopt);
    EXPECT_EQ(JoConvert::joChannelIndex("", {}, {}), std::nullopt);
}

// A file map in the shape joLayoutJSON looks things up in: channel names and stains as parallel
// arrays, gates by id, and their order. bare.fcs has gates but no chans, so a plot of it cannot
// resolve a channel and is left out.
JSONValue::Object filesWithTube() {
    JSONValue::Object gate;
    gate["name"] = "CD4";
    JSONValue::Object gates;
    gates["jg1"] = gate;
    JSONValue::Object entry;
    entry["chans"] = JSONValue::Array{"FSC-A", "SSC-A", "FL1-A"};
    entry["chansS"] = JSONValue::Array{"", "", "CD4 FITC"};
    entry["gates"] = gates;
    entry["gateOrder"] = JSONValue::Array{"jg1"};
    JSONValue::Object noChans;
    noChans["gates"] = JSONValue::Object{};
    JSONValue::Object files;
    files["tube.fcs"] = entry;
    files["bare.fcs"] = noChans;
    return files;
}

TEST(JoConvertLayout, PlotsTextsAndLeftOutItems) {
    std::vector<JoLayoutItem> items;
    items.push_back(plotItem("tube.fcs", {100, 50, 200, 150}, "FSC-A", "SSC-A"));
    // The map holds a gate CD4 but none called Lymphocytes, and the path still resolves to jg1:
    // the last name of the path is enough.
    items.back().population = "Lymphocytes/CD4";
    items.back().pseudocolor = true;
    items.push_back(plotItem("tube.fcs", {300, 50, 4, 150}, "CD4 FITC"));  // by stain; one axis
    items.back().population = "Ungated";
    // An unresolved y channel does not drop the plot; it becomes a histogram. An unresolved
    // population gives a null popId. An unresolved x channel, as in FL9-A below, does drop it.
    items.push_back(plotItem("tube.fcs", {0, 0, 10, 10}, "FSC-A", "nope"));  // y not found
    items.back().population = "Lymphocytes/Missing";
    items.push_back(plotItem("other.fcs", {0, 0, 10, 10}, "FSC-A"));        // no file entry
    items.push_back(plotItem("bare.fcs", {0, 0, 10, 10}, "FSC-A"));         // entry without chans
    items.push_back(plotItem("tube.fcs", {0, 0, 10, 10}, "FL9-A"));         // x not found
    JoLayoutItem captionless = plotItem("tube.fcs", {0, 0, 10, 10}, "");    // neither plot nor text
    items.push_back(captionless);
    JoLayoutItem caption = captionless;                                      // a plot record with text only
    caption.text = "caption";
    items.push_back(caption);
    items.push_back(textItem({100, 300, 80, 20}, "Title", 12));
    items.push_back(textItem({100, 330, 80, 20}, "No font", 0));
    items.push_back(textItem({100, 360, 80, 20}, "Tiny", 1));

    // The counter is passed by reference and numbers plots and texts alike. Starting at 7, the
    // three plots take 7 to 9 and the four texts 10 to 13, leaving 14; items left out use no
    // number.
    int64_t counter = 7;
    // The page number counts from 0 and shows up as such in the id, lay2, while the default name
    // counts from 1, Layout 3.
    const JSONValue page(JoConvert::joLayoutJSON(2, std::nullopt, items, filesWithTube(), counter, 0.5));
    EXPECT_EQ(counter, 7 + 3 + 4);
    EXPECT_EQ(*at(page, "id").asString(), "lay2");
    EXPECT_EQ(*at(page, "name").asString(), "Layout 3");
    EXPECT_EQ(*at(page, "paper").asString(), "794x1123");  // 0.5 × 304 is well below 746
    EXPECT_TRUE(at(page, "sel").isNull());
    EXPECT_TRUE(at(page, "selSet").asArray()->empty());

    const JSONValue::Array& plots = *at(page, "items").asArray();
    // ASSERT stops here on a wrong count, since the indexing below would otherwise leave the
    // array.
    ASSERT_EQ(plots.size(), 3u);
    const JSONValue& p0 = plots[0];
    // The exact key count also catches a key that was added and is not checked below.
    EXPECT_EQ(p0.asObject()->size(), 20u);
    EXPECT_EQ(*at(p0, "id").asString(), "L7");
    EXPECT_EQ(*at(p0, "_fname").asString(), "tube.fcs");
    EXPECT_EQ(*at(p0, "fileId").asString(), "tube.fcs");
    EXPECT_EQ(*at(p0, "popId").asString(), "jg1");
    EXPECT_EQ(at(p0, "xChan").asInt(), 0);
    EXPECT_EQ(at(p0, "yChan").asInt(), 1);
    EXPECT_EQ(*at(p0, "graphType").asString(), "pseudo");
    // Scaled from the leftmost (x 0) and topmost (y 0) item: round(0.5 × 100 + 24) = 74.
    EXPECT_EQ(at(p0, "x").asDouble(), 74);
    EXPECT_EQ(at(p0, "y").asDouble(), 49);  // round(25 + 24)
    EXPECT_EQ(at(p0, "w").asDouble(), 100);
    EXPECT_EQ(at(p0, "h").asDouble(), 75);
    for (const char* key : {"xCof", "yCof"}) EXPECT_EQ(at(p0, key).asDouble(), 1000);
    EXPECT_EQ(at(p0, "resolution").asDouble(), 256);
    EXPECT_EQ(at(p0, "layoutDpi").asDouble(), 96);
    for (const char* key : {"showPct", "showMFI", "showGeoMean", "showMedianStat"}) EXPECT_EQ(at(p0, key), false);
    EXPECT_EQ(at(p0, "statNumOnly"), true);

    const JSONValue& p1 = plots[1];
    EXPECT_EQ(*at(p1, "id").asString(), "L8");
    EXPECT_EQ(at(p1, "xChan").asInt(), 2);
    EXPECT_TRUE(at(p1, "yChan").isNull());
    EXPECT_TRUE(at(p1, "popId").isNull());
    EXPECT_EQ(*at(p1, "graphType").asString(), "hist");
    EXPECT_EQ(at(p1, "w").asDouble(), 10);  // round(2) raised to the smallest size
    EXPECT_EQ(*at(plots[2], "graphType").asString(), "hist");
    EXPECT_TRUE(at(plots[2], "popId").isNull());

    const JSONValue::Array& annots = *at(page, "annots").asArray();
    ASSERT_EQ(annots.size(), 4u);
    EXPECT_EQ(*at(annots[0], "id").asString(), "A10");
    EXPECT_EQ(*at(annots[0], "text").asString(), "caption");
    const JSONValue& title = annots[1];
    EXPECT_EQ(title.asObject()->size(), 9u);
    EXPECT_EQ(*at(title, "id").asString(), "A11");
    EXPECT_EQ(*at(title, "type").asString(), "text");
    EXPECT_EQ(*at(title, "text").asString(), "Title");
    EXPECT_EQ(at(title, "size").asDouble(), 4.5);  // 0.5 × 12 × 0.75
    EXPECT_EQ(at(title, "x").asDouble(), 74);
    EXPECT_EQ(at(title, "y").asDouble(), 174);
    EXPECT_EQ(*at(title, "color").asString(), "#000000");
    EXPECT_EQ(*at(title, "textAlign").asString(), "left");
    EXPECT_EQ(at(title, "autoWidth"), true);
    // A font size of 0 stands for none found and gives 12 as it is, without the scale of 0.5. The
    // minimum of 4 applies after rounding to a tenth.
    EXPECT_EQ(at(annots[2], "size").asDouble(), 12);  // no font size found
    EXPECT_EQ(at(annots[3], "size").asDouble(), 4);   // 0.375 rounds to 0.4, raised to 4
}

TEST(JoConvertLayout, FontSizeAtScaleOneAndLandscapePaper) {
    int64_t counter = 0;
    // The first text is 800 wide, more than the 746 that portrait paper offers at scale 1, so the
    // page turns to landscape. The file map can be empty because texts refer to no sample.
    const std::vector<JoLayoutItem> items = {textItem({0, 0, 800, 20}, "wide", 12), textItem({0, 0, 1, 1}, "x", 13)};
    const JSONValue page(JoConvert::joLayoutJSON(0, std::string("Results"), items, {}, counter, 1));
    EXPECT_EQ(*at(page, "name").asString(), "Results");
    EXPECT_EQ(*at(page, "paper").asString(), "1123x794");
    EXPECT_EQ(at(at(page, "annots").asArray()->at(0), "size").asDouble(), 9);
    EXPECT_EQ(at(at(page, "annots").asArray()->at(1), "size").asDouble(), 9.8);  // 9.75 to a tenth, half up
    int64_t again = 0;
    // An empty name counts as no name. The temporary page lives until the comparison ends, so the
    // reference that at returns into it stays valid.
    EXPECT_EQ(*at(JSONValue(JoConvert::joLayoutJSON(0, std::string(), items, {}, again, 1)), "name").asString(),
              "Layout 1");
}

// A workspace of one sample whose channels have twins and log axes, with gates before its segment.
struct GateWorkspace {
    JoFixture f;
    GateWorkspace() {
        f.raw("FlowJo").byte(0);
        // The corners span x 10 to 110 and y 20 to 220, the bounds that GateChainOfOneSample
        // expects back for a rectangle.
        const std::vector<std::pair<float, float>> box = {{10, 20}, {110, 20}, {110, 220}, {10, 220}};
        f.byte(0).gate("Tpy4", "Lymphocytes", "FSC-A", "SSC-A", box);
        f.byte(0).gate("Tpy4", "CD4", "FL1-A", "SSC-A", {{10, 5}, {100, 5}, {100, 50}, {0, 50}, {-5, 20}});
        // One corner is half a unit higher than its neighbour, enough to turn a four-cornered gate
        // into a polygon.
        f.byte(0).gate("Tpy4", "Tilted", "FSC-A", "SSC-A", {{10, 20}, {110, 20.5f}, {110, 220}, {10, 220}});
        f.byte(0).gate("Tpy4", "OnHeight", "FSC-H", "SSC-A", box);  // FSC-H is not kept: dropped
        f.byte(0).gate("Tpy4", "After", "FSC-A", "SSC-A", box);
        f.byte(0).gate("Tpy4", "Overflow", "SSC-W", "SSC-A", box);  // SSC-W's decades make it infinite
        // The position in this list is the n of the $Pn keywords below: FL1-A is the fifth
        // channel, hence $P5E, $P5R and $P5S. CUSTOM must stay last, because GateChainOfOneSample
        // finds the end of the segment by it.
        auto kw = testing::fcsKeywords("tube.fcs", {"FSC-A", "FSC-H", "SSC-A", "SSC-W", "FL1-A", "FL1-P", "Time"});
        kw.insert(kw.end(), {{"$P1E", "0,0"}, {"$P3E", "0,0"}, {"$P4E", "1e-320,1"}, {"$P5E", "4,1"},
                             {"$P5R", "1024"}, {"$P5S", "CD4 FITC"}, {"$P7E", "0,0"}, {"CUSTOM", "value"}});
        f.byte(1).fcsText('/', kw).byte(2);
        // A second sample of the same name replaces the first entry but is listed once.
        f.byte(1).fcsText('/', testing::fcsKeywords("tube.fcs", {"FSC-A", "Time"})).byte(2);
        f.byte(1).fcsText('/', testing::fcsKeywords("other.fcs", {"FSC-A", "FSC-H", "FSC-W"})).byte(2);
    }
};

TEST(JoConvert, SamplesAxesAndTopLevelKeys) {
    GateWorkspace w;
    std::vector<double> reported;
    // The view refers to the bytes owned by the fixture, so w has to live through the call. The
    // progress values are compared as a full sequence, so a step added, removed or reordered in
    // the conversion fails here.
    const std::string text = convertJoToVlox(ByteView(w.f.bytes), [&](double v) { reported.push_back(v); });
    EXPECT_EQ(reported, (std::vector<double>{0.05, 0.2, 0.4, 0.6, 0.9, 1.0}));

    const JSONValue doc = parsed(text);
    // The twelve keys are each looked at below, so together with this count an additional
    // top-level key cannot go unnoticed.
    EXPECT_EQ(doc.asObject()->size(), 12u);
    EXPECT_EQ(at(doc, "version").asDouble(), 7);
    EXPECT_EQ(texts(at(doc, "fileNames")), (std::vector<std::string>{"tube.fcs", "other.fcs"}));
    EXPECT_EQ(at(doc, "groups"), JSONValue(JSONValue::Array{JSONValue(JSONValue::Object{
                                     {"name", "All Samples"}, {"all", true}})}));
    EXPECT_TRUE(at(doc, "fcsFolder").isNull());
    for (const char* key : {"fileFolders", "biexParams", "logParams"}) EXPECT_TRUE(at(doc, key).asObject()->empty());
    EXPECT_EQ(*at(doc, "_convertedFrom").asString(), "FlowJo .jo (旧 Mac バイナリ)");
    EXPECT_EQ(at(doc, "activeLayout").asDouble(), 0);
    // No layout page in the file: the one default layout.
    EXPECT_EQ(at(doc, "layouts"), JSONValue(JSONValue::Array{JSONValue(JSONValue::Object{
                                      {"id", "lay0"}, {"name", "Layout 1"}, {"items", JSONValue::Array{}},
                                      {"annots", JSONValue::Array{}}, {"sel", nullptr},
                                      {"selSet", JSONValue::Array{}}, {"paper", "794x1123"}})}));

    // Twins: FSC-H and FL1-P of the -A channels go; SSC-W stays. The later tube.fcs replaced the first.
    const JSONValue& tube = at(at(doc, "files"), "tube.fcs");
    EXPECT_EQ(texts(at(tube, "chans")), (std::vector<std::string>{"FSC-A", "Time"}));
    const JSONValue& other = at(at(doc, "files"), "other.fcs");
    EXPECT_EQ(texts(at(other, "chans")), (std::vector<std::string>{"FSC-A", "FSC-W"}));
    // chansS has one entry for each kept channel, empty where there is no stain, so one index
    // serves both arrays.
    EXPECT_EQ(texts(at(other, "chansS")), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(at(other, "ver").asDouble(), 1);
    EXPECT_EQ(*at(at(other, "keywords"), "$FIL").asString(), "other.fcs");

    // The table is shared: Time had $P7E 0,0 in the first sample, none in the second; both say linear.
    const JSONValue& axes = at(doc, "axisTrans");
    EXPECT_EQ(*at(axes, "FSC-A").asString(), "linear");
    EXPECT_EQ(*at(axes, "Time").asString(), "linear");
    EXPECT_EQ(*at(axes, "SSC-A").asString(), "log");
    EXPECT_EQ(*at(axes, "FL1-A").asString(), "log");
    EXPECT_EQ(*at(axes, "SSC-W").asString(), "log");  // tiny decades are still above 0
    // Uses the plain lookup, which gives a null pointer for a missing key, where at would throw.
    EXPECT_EQ(axes["FSC-H"], nullptr);  // never a kept channel
}

TEST(JoConvert, GateChainOfOneSample) {
    GateWorkspace w;
    // Keep only the first sample: cut the file after its segment.
    const std::string marker = "CUSTOM/value/";
    const std::string all(w.f.bytes.begin(), w.f.bytes.end());
    const size_t end = all.find(marker) + marker.size();
    std::vector<uint8_t> bytes(w.f.bytes.begin(), w.f.bytes.begin() + int64_t(end));
    bytes.push_back(2);
    const std::string text = convertJoToVlox(ByteView(bytes));
    const JSONValue doc = parsed(text);
    const JSONValue& tube = at(at(doc, "files"), "tube.fcs");
    // The twins FSC-H and FL1-P are gone and the indexes close up: FL1-A, fifth in the file, is
    // now at 3. Gates use these new indexes, while the decades still come from $P5E.
    EXPECT_EQ(texts(at(tube, "chans")), (std::vector<std::string>{"FSC-A", "SSC-A", "SSC-W", "FL1-A", "Time"}));
    EXPECT_EQ(texts(at(tube, "chansS")), (std::vector<std::string>{"", "", "", "CD4 FITC", ""}));
    EXPECT_EQ(*at(at(tube, "keywords"), "CUSTOM").asString(), "value");
    // Ids follow the position of a gate in the file, dropped ones included, so jg3 and jg5 are
    // gaps and the gate after jg3 is still jg4.
    EXPECT_EQ(texts(at(tube, "gateOrder")), (std::vector<std::string>{"jg0", "jg1", "jg2", "jg4"}));

    const JSONValue& g0 = at(at(tube, "gates"), "jg0");
    EXPECT_EQ(g0.asObject()->size(), 10u);
    EXPECT_EQ(*at(g0, "color").asString(), "#2f6fed");
    // The link id is built from the gate's name, not from its jg number.
    EXPECT_EQ(*at(g0, "linkId").asString(), "jo:Lymphocytes");
    EXPECT_EQ(at(g0, "unique"), false);

    // Decoded as the session loads a workspace.
    const Workspace ws = VloxCodec::decode(ByteView::of(text));
    const FlowWorkspace flow(ws);
    const FileWs& file = flow.files.at("tube.fcs");
    ASSERT_EQ(file.gates.size(), 4u);
    const GateObj& lymph = file.gates.at("jg0");
    EXPECT_EQ(lymph.parentId, std::nullopt);
    EXPECT_EQ(lymph.type, "rect");
    EXPECT_EQ(lymph.name, "Lymphocytes");
    EXPECT_EQ(lymph.xChan, 0);
    EXPECT_EQ(lymph.yChan, 1);
    EXPECT_EQ(lymph.geom.x0, 10);
    EXPECT_EQ(lymph.geom.x1, 110);
    EXPECT_EQ(lymph.geom.y0, 20);
    EXPECT_EQ(lymph.geom.y1, 220);

    // Five vertices on the log channel FL1-A ($PnE 4,1, range 1024): 10 → 256, 100 → 512, 0 and -5 → 0.
    const GateObj& cd4 = file.gates.at("jg1");
    // Gates form a chain: each one written becomes the parent of the next, starting from a root
    // without parent.
    EXPECT_EQ(cd4.parentId, "jg0");
    EXPECT_EQ(cd4.type, "poly");
    EXPECT_EQ(cd4.xChan, 3);
    ASSERT_TRUE(cd4.geom.poly);
    const std::vector<std::vector<double>> want = {{256, 5}, {512, 5}, {512, 50}, {0, 50}, {0, 20}};
    ASSERT_EQ(cd4.geom.poly->size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        // x went through a logarithm and gets a tolerance; y is on a linear channel, is passed
        // through and must match exactly.
        EXPECT_NEAR((*cd4.geom.poly)[i][0], want[i][0], 1e-9) << i;
        EXPECT_EQ((*cd4.geom.poly)[i][1], want[i][1]) << i;
    }

    const GateObj& tilted = file.gates.at("jg2");
    EXPECT_EQ(tilted.parentId, "jg1");
    EXPECT_EQ(tilted.type, "poly");
    EXPECT_EQ(tilted.geom.poly->size(), 4u);
    // The gate after a dropped one hangs from the last gate written.
    EXPECT_EQ(file.gates.at("jg4").parentId, "jg2");
    EXPECT_EQ(file.gates.at("jg4").name, "After");
    EXPECT_FALSE(file.gates.contains("jg3"));
    EXPECT_FALSE(file.gates.contains("jg5"));  // not finite after conversion
}

TEST(JoConvert, ErrorsAndTheProgressBeforeThem) {
    std::vector<double> reported;
    const auto progress = [&](double v) { reported.push_back(v); };
    try {
        // One letter short of the signature: the conversion fails before reporting any progress.
        // FAIL catches a call that returns normally, which would otherwise pass unseen.
        convertJoToVlox(ByteView::of("FlowJ"), progress);
        FAIL() << "no error";
    } catch (const JoImportError& e) {
        EXPECT_EQ(e.kind(), JoImportError::Case::notJoFile);
    }
    EXPECT_TRUE(reported.empty());
    try {
        // The signature is accepted here, so the first step of 0.05 is reported before the missing
        // sample ends the conversion. The vector is shared with the case above, which left it
        // empty.
        convertJoToVlox(ByteView::of("FlowJo without any sample"), progress);
        FAIL() << "no error";
    } catch (const JoImportError& e) {
        EXPECT_EQ(e, JoImportError::unsupported("サンプル(埋め込み FCS TEXT)が1件も見つからない"));
    }
    EXPECT_EQ(reported, (std::vector<double>{0.05}));
    EXPECT_THROW(convertJoToVlox(ByteView()), JoImportError);
}

// Two layout pages, each calibrated by its text box, with plot, plot, text on each; the second five
// times the size of the first.
struct PageWorkspace {
    JoFixture f;

    // At factor 1 the items cover x 20 to 440 and y 10 to 150, so 420 × 140; at 5 that is 2100 ×
    // 700. The largest coordinate, 2200, stays well within a signed 16-bit value.
    void page(const std::string& title, const std::string& boxText, int scaleBy) {
        f.byte(0).raw("3").byte(0).byte(2).raw(title).byte(0x09);
        // Offsets in the object map count from here, the byte after the title's tab, and not from
        // the start of the file.
        const int64_t base = f.size();
        f.raw("tube.fcs").byte(0x0D);
        f.raw("T2dgLymphocytes/CD4").byte(0x0D);
        putRect(f, 10 * scaleBy, 20 * scaleBy, 110 * scaleBy, 220 * scaleBy);
        f.byte(0);
        // The angle brackets are not part of the channel name: LayoutPagesRoundTrip expects this
        // axis to resolve to FSC-A, index 0.
        putName(f, "<FSC-A>");
        f.raw("ab");
        putName(f, "SSC-A");
        f.raw("<PolyChromaticPlot");
        f.raw("T2dgUngated").byte(0x0D);
        putRect(f, 10 * scaleBy, 240 * scaleBy, 110 * scaleBy, 440 * scaleBy);
        f.byte(0);
        putName(f, "CD4 FITC");
        f.raw("zz");
        f.raw("TtxtTitle").byte(0x0D);
        putRect(f, 130 * scaleBy, 20 * scaleBy, 150 * scaleBy, 120 * scaleBy);
        // The 12 is the font size from which the expected annotation size is computed.
        f.byte(0).byte(12).raw(std::string(14, '\x01'));
        putName(f, "Helvetica");
        f.byte(uint8_t(boxText.size()));
        // Has to be taken between the length byte and the text: the map entry points at the first
        // character of the box text, and its label repeats that text.
        const int64_t box = f.size() - base;
        f.raw(boxText).byte(0);
        f.raw(mapLine(0, "Annotation Item 1")).raw(mapLine(box, "LE Text Box, contents: " + boxText));
    }

    // The sample has three channels and one gate, CD4, which becomes jg0. The plots reach it
    // through Lymphocytes/CD4 although no gate Lymphocytes exists, and the histogram finds FL1-A
    // through its stain.
    PageWorkspace() {
        f.raw("FlowJo").byte(0);
        f.byte(0).gate("Tpy4", "CD4", "FL1-A", "SSC-A", {{1, 1}, {2, 1}, {2, 2}, {1, 2}});
        auto kw = testing::fcsKeywords("tube.fcs", {"FSC-A", "SSC-A", "FL1-A"});
        kw.emplace_back("$P3S", "CD4 FITC");
        f.byte(1).fcsText('/', kw).byte(2);
        page("Overview", "Hello", 1);
        page("Second", "World", 5);
    }
};

TEST(JoConvert, LayoutPagesRoundTrip) {
    // The member is moved out of the temporary, so f owns its bytes and views of it stay valid for
    // the whole test.
    const JoFixture f = PageWorkspace().f;
    const std::string text = convertJoToVlox(ByteView(f.bytes));
    const Workspace ws = VloxCodec::decode(ByteView::of(text));
    ASSERT_TRUE(ws.layouts);
    ASSERT_EQ(ws.layouts->size(), 2u);
    const Layout& first = (*ws.layouts)[0];
    const Layout& second = (*ws.layouts)[1];
    EXPECT_EQ(first.id, "lay0");
    EXPECT_EQ(first.name, "Overview");
    EXPECT_EQ(second.id, "lay1");
    EXPECT_EQ(second.name, "Second");
    // The second page is five times larger: 2100 × 700 fits at 1075/2100, which both pages use.
    const double scale = 1075.0 / 2100.0;
    // The paper follows the scaled width, not the shape: this page is wider than tall, yet about
    // 215 wide after scaling and so stays portrait.
    EXPECT_EQ(first.paper, "794x1123");   // 420 × scale is below 746
    EXPECT_EQ(second.paper, "1123x794");  // 2100 × scale = 1075

    ASSERT_TRUE(first.items && first.annots && second.items && second.annots);
    ASSERT_EQ(first.items->size(), 2u);
    ASSERT_EQ(first.annots->size(), 1u);
    ASSERT_EQ(second.items->size(), 2u);
    ASSERT_EQ(second.annots->size(), 1u);
    // One counter runs through both pages and both kinds of item, so a number is never used twice:
    // the first page takes 0 to 2, the second 3 to 5.
    EXPECT_EQ((*first.items)[0].id, "L0");
    EXPECT_EQ((*first.items)[1].id, "L1");
    EXPECT_EQ((*first.annots)[0].id, "A2");
    EXPECT_EQ((*second.items)[0].id, "L3");
    EXPECT_EQ((*second.items)[1].id, "L4");
    EXPECT_EQ((*second.annots)[0].id, "A5");

    const PlotItem& scatter = (*first.items)[0];
    EXPECT_EQ(scatter.fileId, "tube.fcs");
    EXPECT_EQ(scatter._fname, "tube.fcs");
    EXPECT_EQ(scatter.popId, "jg0");
    EXPECT_EQ(scatter.xChan, 0);
    EXPECT_EQ(scatter.yChan, 1);
    EXPECT_EQ(scatter.graphType, "pseudo");
    // The leftmost and topmost item sits exactly on the margin of 24, whatever its position in the
    // file.
    EXPECT_EQ(scatter.x, 24);
    EXPECT_EQ(scatter.y, 24);
    EXPECT_EQ(scatter.w, std::round(200 * scale));
    const PlotItem& histogram = (*first.items)[1];
    EXPECT_EQ(histogram.xChan, 2);  // found by its stain
    EXPECT_EQ(histogram.yChan, std::nullopt);
    EXPECT_EQ(histogram.graphType, "hist");
    EXPECT_EQ(histogram.popId, std::nullopt);
    // The histogram starts at 240, which is 220 from the leftmost item: 220 × 0.512 + 24 is about
    // 136.6, rounded to 137.
    EXPECT_EQ(histogram.x, std::round(scale * 220 + 24));

    const Annotation& title = (*second.annots)[0];
    EXPECT_EQ(title.type, "text");
    EXPECT_EQ(title.text, "World");
    // 0.512 × 12 × 0.75 is about 4.61, rounded to 4.6, so the minimum of 4 does not apply here.
    EXPECT_EQ(title.size, std::max(std::round(scale * 12 * 0.75 * 10) / 10, 4.0));
    // On the page drawn five times larger the text's top is 650 and the highest item's is 50,
    // hence 600.
    EXPECT_EQ(title.y, std::round(scale * 600 + 24));

    // Any cut of the file converts or fails with the import's own error.
    for (size_t cut = 0; cut < f.bytes.size(); cut += 7) {
        // Copying the prefix means a read beyond the cut leaves the buffer instead of finding the
        // rest of the file. An exception of another type escapes the handler and fails the test,
        // and so does converted text that VloxCodec rejects by throwing one.
        const std::vector<uint8_t> head(f.bytes.begin(), f.bytes.begin() + int64_t(cut));
        try {
            (void)VloxCodec::decode(ByteView::of(convertJoToVlox(ByteView(head))));
        } catch (const JoImportError&) {
        }
    }
}

}  // namespace
}  // namespace kestrilo
