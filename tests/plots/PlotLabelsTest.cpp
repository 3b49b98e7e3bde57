/*
 * Exercises the label code of a plot (axis titles, file name, gate names and statistic boxes) by
 * comparing text, place and style with numbers worked out by hand. The earlier tests call single
 * steps of PlotLabels on a 300 x 240 item or a fixed area, and the gate statistic tests go through
 * a helper with a wide area whose pixels can be read off the data values. The compose tests then
 * check the joined list, where names and boxes are placed together, and measure laid-out text for
 * overlaps. The last test runs from registered events through gating to the printed percentage.
 * Labels are identified by role, and tests that index the list rely on the order PlotLabels
 * returns.
 */
#include "plots/PlotLabelList.h"
#include "plots/PlotLabels.h"
#include "plots/PlotLabelGeometry.h"
#include "plots/PlotPayloadBuilder.h"
#include "text/TextLayout.h"

#include "LabelPrint.h"
#include "RegisteredSample.h"
#include "gating/FlowWorkspace.h"
#include "gating/GateModel.h"
#include "sample_data/FCSChannel.h"
#include "workspace_model/PlotItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace plot_labels_test {

using namespace kestrilo;
using PlotLabels::Label;
using Lines = std::vector<std::string>;

// Linear 0 to 1000: a data value v lies at v / 1000 of the axis.
PlotAxis linearAxis() { return PlotAxis::make("linear", {{"linMin", 0}, {"linMax", 1000}}, 1000); }

// Three entries make 0 to 2 the valid channel indexes, so 3 is the first one out of range in the
// tests below. The last argument is the text expected as axis title: index 0 shows "FSCA", not
// "FSC-A", and index 2 shows "CD4x", not "CD4".
std::vector<FCSChannel> channels() {
    return {FCSChannel(0, "FSC-A", "", 32, 1000, "FSCA"), FCSChannel(1, "SSC-A", "", 32, 1000, "SSCA"),
            FCSChannel(2, "B530-A", "CD4", 32, 1000, "CD4x")};
}

// 300 x 240 without free aspect: the plot area is (85, 8, 180, 180).
PlotItem item300x240() {
    PlotItem item;
    item.w = 300;
    item.h = 240;
    // Titles need a valid x channel. Fonts, flags and stored positions stay unset, so each test
    // starts from the defaults and changes only what it is about.
    item.xChan = 0;
    item.yChan = 1;
    return item;
}

// Name, colour, link and offsets are left for the test to set. Most tests hand the geometry to
// PlotLabels separately as a PlotValue::Dict; g.geom is filled only where events are really
// counted.
GateObj gate(const std::string& id, const std::string& type) {
    GateObj g;
    g.id = id;
    g.type = type;
    return g;
}

// Returns the first label with the role, or null if there is none. The pointer refers into the
// given vector, so that vector must be a named one that outlives it; a temporary result would
// leave it dangling.
const Label* find(const std::vector<Label>& labels, const std::string& role) {
    const auto it = std::find_if(labels.begin(), labels.end(), [&](const Label& l) { return l.role == role; });
    return it == labels.end() ? nullptr : &*it;
}

// Keeps order and duplicates, so one comparison checks which labels exist, their sequence and that
// there is none extra.
std::vector<std::string> roles(const std::vector<Label>& labels) {
    std::vector<std::string> out;
    for (const Label& l : labels) out.push_back(l.role);
    return out;
}

// The area's centre is (175, 98). The x title starts 3 pixels per character left of it, 175 - 3 x
// 4 = 163, at 15 below the bottom edge 188. The y title starts 3 pixels per character below the
// centre, 98 + 12 = 110, and lies 11 + 22 pixels left of the area: 85 - 33 = 52. The file name
// sits 33 below the bottom edge.
TEST(PlotLabelTitles, PlacedAroundTheSquarePlotArea) {
    const PlotItem item = item300x240();
    EXPECT_EQ(PlotLabels::plotArea(item), (ViewRect{85, 8, 180, 180}));
    const std::vector<Label> labels = PlotLabels::axisAndName(item, channels(), "run_tube7.fcs");
    // Fatal on purpose: the following lines index three labels and would read past the end of a
    // shorter list.
    ASSERT_EQ(roles(labels), (std::vector<std::string>{"xlab", "ylab", "fname"}));
    EXPECT_EQ(labels[0], Label("xlab", "FSCA", 163, 203, 0, 11, "#111111", false, false));
    EXPECT_EQ(labels[1], Label("ylab", "SSCA", 52, 110, -90, 11, "#111111", false, false));
    // "tube7": 5 characters at 11 pt.
    EXPECT_EQ(labels[2], Label("fname", "tube7", 175 - 11 * 4.0 / 3.0 * 5 * 0.28, 221, 0, 11, "#333333", false, false));
}

// An invalid x channel drops all three titles, the file name included, while the two flags act
// separately on the axis titles and the file name. An unset flag counts as on. The index is
// signed, so -1 has to be refused as well as the channel count itself.
TEST(PlotLabelTitles, WhichTitlesAppear) {
    struct Case {
        const char* what;
        std::optional<int64_t> xChan;
        std::optional<bool> showAxisNames, showFileName;
        std::vector<std::string> roles;
    };
    const std::vector<Case> cases = {
        {"x channel unset", std::nullopt, std::nullopt, std::nullopt, {}},
        {"x channel negative", -1, std::nullopt, std::nullopt, {}},
        {"x channel equal to the count", 3, std::nullopt, std::nullopt, {}},
        {"last channel", 2, std::nullopt, std::nullopt, {"xlab", "ylab", "fname"}},
        {"axis names off", 0, false, std::nullopt, {"fname"}},
        {"file name off", 0, std::nullopt, false, {"xlab", "ylab"}},
        {"both off", 0, false, false, {}},
        {"both explicitly on", 0, true, true, {"xlab", "ylab", "fname"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlotItem item = item300x240();
        item.xChan = c.xChan;
        item.showAxisNames = c.showAxisNames;
        item.showFileName = c.showFileName;
        EXPECT_EQ(roles(PlotLabels::axisAndName(item, channels(), "a.fcs")), c.roles);
    }
}

// An empty user title counts as no title. The x title then falls back to the channel name; the y
// title falls back to "Count" on a histogram, even when a y channel is set, and otherwise to the y
// channel name. A missing or out-of-range y channel yields an empty text rather than dropping the
// label.
TEST(PlotLabelTitles, TitleTexts) {
    struct Case {
        const char* what;
        std::optional<std::string> graphType, labelX, labelY;
        std::optional<int64_t> yChan;
        std::string x, y;
    };
    const std::vector<Case> cases = {
        {"channel names", "dot", std::nullopt, std::nullopt, 1, "FSCA", "SSCA"},
        {"histogram counts", "hist", std::nullopt, std::nullopt, 1, "FSCA", "Count"},
        {"empty y title on a histogram", "hist", std::nullopt, "", std::nullopt, "FSCA", "Count"},
        {"user titles", "hist", "Size", "Events", std::nullopt, "Size", "Events"},
        {"empty x title falls back", "dot", "", std::nullopt, 2, "FSCA", "CD4x"},
        {"no y channel", "dot", std::nullopt, std::nullopt, std::nullopt, "FSCA", ""},
        {"y channel out of range", "dot", std::nullopt, std::nullopt, 3, "FSCA", ""},
        {"graph type unset", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "FSCA", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlotItem item = item300x240();
        item.graphType = c.graphType;
        item.axisLabel_x = c.labelX;
        item.axisLabel_y = c.labelY;
        item.yChan = c.yChan;
        const std::vector<Label> labels = PlotLabels::axisAndName(item, channels(), "a.fcs");
        ASSERT_EQ(labels.size(), 3u);
        EXPECT_EQ(labels[0].text, c.x);
        EXPECT_EQ(labels[1].text, c.y);  // an empty title still gives its label
    }
}

TEST(PlotLabelTitles, PositionsCountUserPerceivedCharacters) {
    PlotItem item = item300x240();
    // Two characters: a thumb with a skin tone, and "e" with a combining acute accent.
    item.axisLabel_x = "\U0001F44D\U0001F3FDe\u0301";
    item.axisLabel_y = "抗体";
    const std::vector<Label> labels = PlotLabels::axisAndName(item, channels(), "細胞_試料.fcs");
    // Four code points but two visible characters: 175 - 6 = 169. Counting code points would give
    // 163, and counting bytes would push the title further left still.
    EXPECT_DOUBLE_EQ(labels[0].x, 175 - 3 * 2);
    EXPECT_DOUBLE_EQ(labels[1].y, 98 + 3 * 2);
    EXPECT_EQ(labels[2].text, "試料");
    EXPECT_DOUBLE_EQ(labels[2].x, 175 - 11 * 4.0 / 3.0 * 2 * 0.28);
}

// Two steps in a fixed order: a final .fcs or .lmd in any letter case is removed, then the part
// after the last underscore is kept. "exp_plate2_A01.FCS" becomes "exp_plate2_A01" and then "A01".
// Turning shortening off skips only the second step. Nothing may be left over, as with
// "plate_.fcs", and the label still exists with an empty text.
TEST(PlotLabelTitles, FileNameShortening) {
    struct Case {
        std::string fileName;
        std::optional<bool> shorten;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"exp_plate2_A01.FCS", std::nullopt, "A01"},
        {"exp_plate2_A01.FCS", false, "exp_plate2_A01"},
        {"exp_plate2_A01.FCS", true, "A01"},
        {"sample.LmD", std::nullopt, "sample"},
        {"sample.fcs.txt", std::nullopt, "sample.fcs.txt"},  // only the very end counts
        {"a_b.txt", std::nullopt, "b.txt"},
        {"plate_.fcs", std::nullopt, ""},
        {".fcs", std::nullopt, ""},
        {"fcs", std::nullopt, "fcs"},
        {"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        PlotItem item = item300x240();
        item.shortenFname = c.shorten;
        const std::vector<Label> labels = PlotLabels::axisAndName(item, channels(), c.fileName);
        const Label* fname = find(labels, "fname");
        ASSERT_NE(fname, nullptr);
        EXPECT_EQ(fname->text, c.shown);
    }
}

// Each role has its own chain of fallbacks: axis titles use axisFont, then 11; the file name uses
// fnameFont, then axisFont, then 11; any other role, known or not, uses statFont, then 9.
TEST(PlotLabelTitles, FontSizesByKind) {
    PlotItem item = item300x240();
    EXPECT_EQ(PlotLabels::currentFontPt(item, "xlab"), 11);
    EXPECT_EQ(PlotLabels::currentFontPt(item, "fname"), 11);
    EXPECT_EQ(PlotLabels::currentFontPt(item, "gname_g1"), 9);
    item.axisFont = 14;
    EXPECT_EQ(PlotLabels::currentFontPt(item, "ylab"), 14);
    EXPECT_EQ(PlotLabels::currentFontPt(item, "fname"), 14);  // follows the axis size
    item.fnameFont = 8;
    item.statFont = 7;
    EXPECT_EQ(PlotLabels::currentFontPt(item, "fname"), 8);
    EXPECT_EQ(PlotLabels::currentFontPt(item, "gstat_all"), 7);
    EXPECT_EQ(PlotLabels::currentFontPt(item, "anything"), 7);

    const std::vector<Label> labels = PlotLabels::axisAndName(item, channels(), "a.fcs");
    EXPECT_EQ(labels[0].fontPt, 14);
    // The distance from the area grows with the font: 85 - 36 = 49, against 52 at the default 11
    // pt.
    EXPECT_EQ(labels[1].x, 85 - (14 + 22));
    EXPECT_EQ(labels[2].fontPt, 8);
}

TEST(PlotLabelTitles, YTitleKeepsTwoPixelsFromTheEdge) {
    PlotItem item = item300x240();
    item.axisFont = 80;  // 85 - 102 would leave the item
    EXPECT_EQ(PlotLabels::axisAndName(item, channels(), "a.fcs")[1].x, 2);
}

// A position with one coordinate is ignored as a whole: the stored x of 9 is not mixed with a
// computed y, and the y title stays at (52, 110). Complete positions are taken as they are, even
// outside the item, as (-4, 500) shows.
TEST(PlotLabelTitles, StoredPositionsNeedBothCoordinates) {
    PlotItem item = item300x240();
    item.lp = {{"xlab", LabelPos(1, 2)}, {"fname", LabelPos(-4, 500)}};
    LabelPos onlyX;
    onlyX.x = 9;
    (*item.lp)["ylab"] = onlyX;
    const std::vector<Label> labels = PlotLabels::axisAndName(item, channels(), "a.fcs");
    EXPECT_EQ(std::pair(labels[0].x, labels[0].y), std::pair(1.0, 2.0));
    EXPECT_EQ(std::pair(labels[1].x, labels[1].y), std::pair(52.0, 110.0));
    EXPECT_EQ(std::pair(labels[2].x, labels[2].y), std::pair(-4.0, 500.0));
}

TEST(PlotLabelTitles, TileSizeIsNotAFallbackForTheFrame) {
    PlotItem item = item300x240();
    // Only w is cleared, so a label position based on plotW would show up as the ordinary
    // 300-pixel layout.
    item.w.reset();
    item.plotW = 300;
    // Width 0 leaves the 10-pixel minimum, centred in the (negative) room: (20, 93, 10, 10).
    EXPECT_EQ(PlotLabels::plotArea(item), (ViewRect{20, 93, 10, 10}));
    // The x title follows the shrunken area: its centre is 20 + 5 = 25, less 3 pixels for each of
    // the four characters.
    EXPECT_EQ(PlotLabels::axisAndName(item, channels(), "a.fcs")[0].x, 25 - 12);
    item.w = 300;
    item.freeAspect = true;
    // Free aspect gives up the square and uses the whole room: 230 wide by 180 high, with a
    // smaller left margin of 60.
    EXPECT_EQ(PlotLabels::plotArea(item), (ViewRect{60, 8, 230, 180}));
}

// For rectangles and quadrants the anchor is 2 pixels right of the left edge and 12 above the top
// edge. With x0 = 100 and y1 = 600 that is 85 + 18 + 2 = 105 and 8 + 72 - 12 = 68. Ranges and
// bisectors have no top edge and sit 2 pixels inside the area's top. Gates without usable geometry
// fall back to 4 pixels inside the top-left corner, (89, 12).
TEST(PlotLabelGateAnchor, ByTypeAndGeometry) {
    const ViewRect area{85, 8, 180, 180};
    const PlotAxis lin = linearAxis();
    struct Case {
        const char* what;
        std::string type;
        PlotValue::Dict geom;
        bool withY;
        double x, y;
    };
    const PlotValue::List firstVertex{PlotValue::List{100.0, 900.0}, PlotValue::List{300.0, 100.0}};
    // The open-ended cases show which bound is used instead: a quadrant open to the left takes x1,
    // 85 + 90 + 2 = 177, and one open at the top takes y0, 8 + 108 - 12 = 104. If that other bound
    // is missing too, the huge value itself is mapped and the anchor lands far off the plot.
    // Ellipses use their centre without the 2-pixel shift, and only the space "disp" reads the
    // numbers as fractions of the axis.
    const std::vector<Case> cases = {
        {"rect: above the top-left corner", "rect", {{"x0", 100.0}, {"x1", 500.0}, {"y0", 200.0}, {"y1", 600.0}}, true,
         105, 68},
        {"rect without y1: the bottom", "rect", {{"x0", 100.0}}, true, 105, 176},
        {"rect on a plot without y axis", "rect", {{"x0", 100.0}, {"y1", 600.0}}, false, 105, -4},
        {"quad with an open left end", "quad", {{"x0", -1e12}, {"x1", 500.0}, {"y0", 0.0}, {"y1", 300.0}}, true, 177,
         122},
        {"quad with an open top", "quad", {{"x0", 0.0}, {"x1", 1e12}, {"y0", 400.0}, {"y1", 1e12}}, true, 87, 104},
        {"quad open end without the other bound", "quad", {{"x0", 0.0}, {"y1", 1e10}}, true, 87,
         8 + 180 * (1 - 1e7) - 12},
        {"display ellipse", "ellipse", {{"cx", 0.5}, {"cy", 0.5}, {"ry", 0.25}, {"space", "disp"}}, true, 175, 41},
        {"data ellipse", "ellipse", {{"cx", 500.0}, {"cy", 500.0}, {"ry", 100.0}}, true, 175, 68},
        {"data ellipse without radius: 1", "ellipse", {{"cx", 500.0}, {"cy", 500.0}}, true, 175, 8 + 180 * 0.499 - 12},
        {"ellipse space of another kind", "ellipse", {{"cx", 500.0}, {"cy", 500.0}, {"ry", 100.0}, {"space", "data"}},
         true, 175, 68},
        {"polygon: first vertex", "poly", {{"poly", firstVertex}}, true, 105, 14},
        {"freehand: first vertex", "freehand", {{"poly", firstVertex}}, true, 105, 14},
        {"polygon without points", "poly", {{"poly", PlotValue::List{}}}, true, 89, 12},
        {"polygon with a one-number vertex", "poly", {{"poly", PlotValue::List{PlotValue::List{5.0}}}}, true, 89, 12},
        {"polygon list missing", "poly", {}, true, 89, 12},
        {"range: inside the top", "range", {{"x0", 200.0}, {"x1", 400.0}}, false, 123, 10},
        {"range open to the left", "range", {{"x0", -1e12}, {"x1", 400.0}}, false, 159, 10},
        {"bisector at its split", "bisector", {{"c", 500.0}, {"side", "lo"}}, false, 177, 10},
        {"unknown type", "triangle", {{"x0", 500.0}}, true, 89, 12},
        {"text is not a number", "rect", {{"x0", "500"}, {"y1", 600.0}}, true, 87, 68},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without a y axis the rectangle's y1 has no meaning, and the anchor is measured from the
        // top of the area: 8 - 12 = -4.
        const std::optional<PlotAxis> ty = c.withY ? std::optional(lin) : std::nullopt;
        const auto [x, y] = PlotLabels::gateAnchor(c.type, c.geom, area, lin, ty);
        EXPECT_NEAR(x, c.x, 1e-9);
        // Looser than for x because one case expects about -1.8e9, where neighbouring doubles are
        // already some 2.4e-7 apart.
        EXPECT_NEAR(y, c.y, 1e-6);
    }
}

TEST(PlotLabelGateName, RoleColourOffsetsAndStoredPosition) {
    const ViewRect area{85, 8, 180, 180};
    const PlotAxis lin = linearAxis();
    const PlotValue::Dict geom{{"x0", 100.0}, {"x1", 500.0}, {"y0", 200.0}, {"y1", 600.0}};
    PlotItem item = item300x240();
    item.statFont = 10;

    GateObj g = gate("g3", "rect");
    g.name = "Lymphocytes";
    // Without a link the gate id forms the role, and without a colour the name is drawn in "#e11".
    // The offsets are unset, so the place is the plain anchor (105, 68).
    Label label = PlotLabels::gateNameLabel(item, "g3", g, geom, area, lin, lin);
    EXPECT_EQ(label, Label("gname_g3", "Lymphocytes", 105, 68, 0, 10, "#e11", true, false));

    g.color = "#00aa00";
    g.linkId = "L7";
    g.annoOffsetX = 5;  // the other offset unset counts as 0
    // The link id replaces the gate id in the role, the gate's own colour replaces the default,
    // and the x offset moves the anchor from 105 to 110.
    label = PlotLabels::gateNameLabel(item, "g3", g, geom, area, lin, lin);
    EXPECT_EQ(label, Label("gname_L7", "Lymphocytes", 110, 68, 0, 10, "#00aa00", true, false));

    // The item's style and stored position are keyed by the link, shared by linked gates.
    GateStyleOverride style;
    style.color = "#123456";
    item.gateStyle = {{"L7", style}};
    item.lp = {{"gname_L7", LabelPos(3, 4)}};
    GateObj linked = gate("g9", "rect");
    linked.linkId = "L7";
    // The item's style wins over the gate's own colour "#00aa00", and the stored position wins
    // over both the anchor and the offset of 5. The second gate has no colour or offset of its own
    // and still gets the same place and colour, because both are looked up under L7.
    const Label a = PlotLabels::gateNameLabel(item, "g3", g, geom, area, lin, lin);
    const Label b = PlotLabels::gateNameLabel(item, "g9", linked, geom, area, lin, lin);
    EXPECT_EQ(a, Label("gname_L7", "Lymphocytes", 3, 4, 0, 10, "#123456", true, false));
    EXPECT_EQ(b, Label("gname_L7", "", 3, 4, 0, 10, "#123456", true, false));  // an unnamed gate keeps its label
}

// Stored offsets that would carry the name off the plot keep it inside the area; a label without
// offsets keeps its place above the gate, even outside the area.
TEST(PlotLabelGateName, OffsetsLeavingTheAreaStayInside) {
    struct Case {
        const char* what;
        std::optional<double> offsetX, offsetY;
        double y1;
        double x, y;
    };
    const ViewRect area{85, 8, 180, 180};
    const PlotAxis lin = linearAxis();
    PlotItem item = item300x240();
    // Six characters at 9 pt, which is 12 pixels: 12 x 6 x 0.62 + 8 = 52.64 wide. A line is 12 x
    // 1.25 = 15 high. Both are needed for the limits on the right and at the bottom, where the
    // whole label has to fit and not just its corner.
    const double w = PlotLabels::labelWidthEstimate({"RPTECs"}, 9), lineH = 15;
    // Anchor (105, 68) for y1 600; (105, -4) for y1 1000.
    const std::vector<Case> cases = {
        {"far above, as imported: pulled to the top", -7.33, -613.33, 600, 105 - 7.33, 8},
        {"above and left of the area: its top-left corner", -57.33, -613.33, 600, 85, 8},
        {"far left", -500.0, std::nullopt, 600, 85, 68},
        {"far right", 500.0, 0.0, 600, 265 - w, 68},
        {"far below", std::nullopt, 900.0, 600, 105, 188 - lineH},
        {"small offset inside: unchanged", 8.0, 1.33, 600, 113, 69.33},
        {"no offsets above the area: unchanged", std::nullopt, std::nullopt, 1000, 105, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GateObj g = gate("g1", "rect");
        g.name = "RPTECs";
        g.annoOffsetX = c.offsetX;
        g.annoOffsetY = c.offsetY;
        const PlotValue::Dict geom{{"x0", 100.0}, {"x1", 500.0}, {"y0", 200.0}, {"y1", c.y1}};
        // Each axis is limited by itself. For the first case 68 - 613.33 = -545.33 is raised to
        // the top edge 8, while x = 97.67 is already inside and stays. On the right, 605 is pulled
        // back to 265 - w.
        const Label label = PlotLabels::gateNameLabel(item, "g1", g, geom, area, lin, lin);
        EXPECT_NEAR(label.x, c.x, 1e-9);
        EXPECT_NEAR(label.y, c.y, 1e-9);
    }
    // The user's own placement is not moved.
    GateObj g = gate("g1", "rect");
    g.annoOffsetY = -613.33;
    item.lp = {{"gname_g1", LabelPos(-30, -40)}};
    const PlotValue::Dict geom{{"x0", 100.0}, {"x1", 500.0}, {"y0", 200.0}, {"y1", 600.0}};
    // Without the stored position this offset would be pulled to the top edge 8; the stored one is
    // used untouched, although it lies outside the area.
    const Label placed = PlotLabels::gateNameLabel(item, "g1", g, geom, area, lin, lin);
    EXPECT_EQ(std::pair(placed.x, placed.y), std::pair(-30.0, -40.0));
}

TEST(PlotLabelStatAll, BoxAboveThePlotArea) {
    PlotItem item = item300x240();
    const ViewRect area = PlotLabels::plotArea(item);
    // No lines means no label at all, whereas a single empty line further down does give one, with
    // the height of one line.
    EXPECT_EQ(PlotLabels::allStatLabel(item, {}, area), std::nullopt);
    EXPECT_EQ(PlotLabels::allStatLabel(item, {"100.0%", "MFI CD4  52", "Mode CD4  40"}, area),
              Label("gstat_all", "100.0%\nMFI CD4  52\nMode CD4  40", 89, 8 - 5 - 45, 0, 9, "#111111", false, true));
    item.statFont = 10;  // one line of 16.67 pixels takes 17
    item.lp = {{"gstat_all", LabelPos(0, 0)}};
    EXPECT_EQ(PlotLabels::allStatLabel(item, {""}, area), Label("gstat_all", "", 0, 0, 0, 10, "#111111", false, true));
    // The stored (0, 0) would otherwise still decide the position and hide the rounded line height
    // checked next.
    item.lp.reset();
    EXPECT_EQ(PlotLabels::allStatLabel(item, {""}, area)->y, 8 - 5 - 17);
}

// Width is characters x pixel size x 0.62 plus 8 of padding: ten characters at 9 pt give 10 x 12 x
// 0.62 + 8 = 82.4. The longest line decides. An accent joined to its letter counts as one
// character, and no lines at all leave just the padding.
TEST(PlotLabelWidth, EstimateFromTheWidestLine) {
    EXPECT_EQ(PlotLabels::labelWidthEstimate({}, 9), 8);
    EXPECT_NEAR(PlotLabels::labelWidthEstimate({"0123456789", "abc"}, 9), 82.4, 1e-9);
    EXPECT_NEAR(PlotLabels::labelWidthEstimate({"e\u0301", "抗体"}, 12), 16 * 2 * 0.62 + 8, 1e-9);
}

// --- Statistic boxes of gates ------------------------------------------------------------------

// A plot area starting at 0 with linear axes 0 to 1000 over 1000 pixels: a rectangle's anchor x is
// x0 + 2 and its anchor y is 50 + (1000 - y1) / 10 - 12.
const ViewRect kWide{0, 50, 1000, 100};

// The id goes in twice, as the input's own key and inside the gate. Only x0 and y1 steer the
// anchor: 300 and 500 give x = 302 and y = 50 + 50 - 12 = 88, the values used through the tests
// below.
PlotLabels::GateStatInput rectInput(const std::string& gid, double x0, double y1, Lines lines) {
    return {gid, gate(gid, "rect"), {{"x0", x0}, {"x1", x0 + 10}, {"y0", 0.0}, {"y1", y1}}, std::move(lines)};
}

// The right and bottom ends are open. A finite x0 therefore means a right-hand quadrant and an
// open one a left-hand quadrant; a finite y1 means a bottom quadrant and an open one a top
// quadrant.
PlotLabels::GateStatInput quadInput(const std::string& gid, double x0, double y1, Lines lines) {
    return {gid, gate(gid, "quad"), {{"x0", x0}, {"x1", 1e12}, {"y0", -1e12}, {"y1", y1}}, std::move(lines)};
}

// The same axis serves x and y, which keeps the data-to-pixel arithmetic simple: one pixel per
// data unit across, a tenth of a pixel per unit down.
std::vector<Label> statLabels(const PlotItem& item, const std::vector<PlotLabels::GateStatInput>& inputs) {
    const PlotAxis lin = linearAxis();
    return PlotLabels::gateStatLabels(item, inputs, kWide, lin, lin);
}

TEST(PlotLabelGateStats, OneStackedBoxEndsTwoPixelsAboveTheArea) {
    PlotItem item;
    const std::vector<Label> labels = statLabels(item, {rectInput("g1", 300, 500, {"12.5%", "MFI CD4  80"})});
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0], Label("gstat_g1", "12.5%\nMFI CD4  80", 302, 50 - 32, 0, 9, "#111111", false, true));
}

// The anchors lie at (302, 48) and (310, 118). They share a column at the left one's x, and the
// lower anchor gets the place next to the area. Its two lines start at 50 - 2 - 30 = 18, and the
// other box goes above with a 2-pixel gap: 18 - 2 - 15 = 1.
TEST(PlotLabelGateStats, CloseAnchorsShareAColumnLowestNearest) {
    PlotItem item;
    // g1 is higher on screen (larger y1); g2's anchor is 8 pixels to the right.
    const std::vector<Label> labels =
        statLabels(item, {rectInput("g1", 300, 900, {"a"}), rectInput("g2", 308, 200, {"b", "c"})});
    ASSERT_EQ(roles(labels), (std::vector<std::string>{"gstat_g2", "gstat_g1"}));
    EXPECT_EQ(std::pair(labels[0].x, labels[0].y), std::pair(302.0, 50.0 - 2 - 30));
    EXPECT_EQ(std::pair(labels[1].x, labels[1].y), std::pair(302.0, 50.0 - 2 - 30 - 2 - 15));
}

TEST(PlotLabelGateStats, ColumnsMoveRightOfTheirNeighbours) {
    PlotItem item;
    const Lines tenChars{"0123456789"};  // 82.4 wide at 9 pt
    // Anchors at x 100, 150 and 200: the second moves to 186.4, the third then to 272.8; a column far
    // enough right stays; columns are sorted by x whatever the input order.
    const std::vector<Label> labels =
        statLabels(item, {rectInput("g3", 198, 500, tenChars), rectInput("g1", 98, 500, tenChars),
                          rectInput("g2", 148, 500, tenChars), rectInput("g4", 498, 500, {"x"})});
    ASSERT_EQ(roles(labels), (std::vector<std::string>{"gstat_g1", "gstat_g2", "gstat_g3", "gstat_g4"}));
    EXPECT_NEAR(labels[0].x, 100, 1e-9);
    EXPECT_NEAR(labels[1].x, 186.4, 1e-9);
    EXPECT_NEAR(labels[2].x, 272.8, 1e-9);
    EXPECT_NEAR(labels[3].x, 500, 1e-9);
    for (const Label& l : labels) EXPECT_EQ(l.y, 50 - 2 - 15);
}

// Having either offset set, even to 0, takes a box out of the columns and puts it at its anchor
// plus the offsets. A shown name occupies that place, so the box goes one line lower: 88 + 7 + 15
// = 110 in the last case. An unset names flag counts as hidden.
TEST(PlotLabelGateStats, StoredOffsetsPutTheBoxUnderTheName) {
    struct Case {
        const char* what;
        std::optional<double> offsetX, offsetY;
        std::optional<bool> names;
        double x, y;
    };
    // Anchor (302, 88); a line is 15 pixels at 9 pt.
    const std::vector<Case> cases = {
        {"zero y offset, names shown", std::nullopt, 0.0, true, 302, 103},
        {"zero y offset, names hidden", std::nullopt, 0.0, std::nullopt, 302, 88},
        {"x offset only", 5.0, std::nullopt, false, 307, 88},
        {"both offsets", -10.0, 7.0, true, 292, 110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlotItem item;
        item.showGateNames = c.names;
        PlotLabels::GateStatInput input = rectInput("g1", 300, 500, {"1.0%"});
        input.gate.annoOffsetX = c.offsetX;
        input.gate.annoOffsetY = c.offsetY;
        const std::vector<Label> labels = statLabels(item, {input});
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_EQ(std::pair(labels[0].x, labels[0].y), std::pair(c.x, c.y));
    }
}

// The name's row is kept even at the edge: pulled to the top, the name takes y = 50 and the box
// 65, while without a name the box itself takes 50. At the bottom the box ends with the area, 150
// - 15 = 135.
TEST(PlotLabelGateStats, OffsetBoxesLeavingTheAreaStayInsideUnderTheName) {
    struct Case {
        const char* what;
        std::optional<double> offsetX, offsetY;
        std::optional<bool> names;
        double x, y;
    };
    // Area (0, 50, 1000, 100); anchor (302, 88); a line is 15 pixels at 9 pt.
    const double w = PlotLabels::labelWidthEstimate({"1.0%"}, 9);
    const std::vector<Case> cases = {
        {"far above, names shown: one line under the top", -57.33, -613.33, true, 302 - 57.33, 65},
        {"far above, names hidden: at the top", -57.33, -613.33, false, 302 - 57.33, 50},
        {"far right and below", 2000.0, 500.0, true, 1000 - w, 135},
        {"far left", -400.0, std::nullopt, std::nullopt, 0, 88},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlotItem item;
        item.showGateNames = c.names;
        PlotLabels::GateStatInput input = rectInput("g1", 300, 500, {"1.0%"});
        input.gate.annoOffsetX = c.offsetX;
        input.gate.annoOffsetY = c.offsetY;
        const std::vector<Label> labels = statLabels(item, {input});
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_NEAR(labels[0].x, c.x, 1e-9);
        EXPECT_NEAR(labels[0].y, c.y, 1e-9);
    }
}

TEST(PlotLabelGateStats, QuadrantBoxesInTheInnerCorners) {
    PlotItem item;
    const Lines one{"25.0%"}, two{"25.0%", "MFI CD4  9"};
    const double w1 = PlotLabels::labelWidthEstimate(one, 9), w2 = PlotLabels::labelWidthEstimate(two, 9);
    // The input order is mixed so that the expected order (top left, top right, bottom left,
    // bottom right) can only come from the code. Within one corner the input order does count: br1
    // comes before br2 and gets the place nearest the corner.
    const std::vector<Label> labels = statLabels(item, {
        quadInput("br1", 500, 500, one),   // finite left and top edges: bottom right
        quadInput("tl", -1e12, 1e12, two),
        quadInput("br2", 500, 500, two),
        quadInput("tr", 500, 1e12, one),
        quadInput("bl", -1e12, 500, one),
    });
    ASSERT_EQ(roles(labels), (std::vector<std::string>{"gstat_tl", "gstat_tr", "gstat_bl", "gstat_br1", "gstat_br2"}));
    EXPECT_EQ(std::pair(labels[0].x, labels[0].y), std::pair(4.0, 54.0));
    EXPECT_EQ(std::pair(labels[1].x, labels[1].y), std::pair(1000 - w1 - 4, 54.0));
    EXPECT_EQ(std::pair(labels[2].x, labels[2].y), std::pair(4.0, 150.0 - 4 - 15));
    EXPECT_EQ(std::pair(labels[3].x, labels[3].y), std::pair(1000 - w1 - 4, 150.0 - 19));
    // Bottom corners stack upwards: 4 pixels of margin, 15 for br1, a gap of 2 and 30 for br2 make
    // 51. Each box is aligned to the right by its own width, so the two have different x values.
    EXPECT_EQ(std::pair(labels[4].x, labels[4].y), std::pair(1000 - w2 - 4, 150.0 - 51));
}

TEST(PlotLabelGateStats, TopCornerStacksDownwardAndMissingBoundsCountAsZero) {
    PlotItem item;
    PlotLabels::GateStatInput bare{"q", gate("q", "quad"), {}, {"a", "b"}};  // x0, y1 missing: bottom right
    const std::vector<Label> labels = statLabels(item, {quadInput("t1", -1e12, 1e12, {"a", "b"}),
                                                        quadInput("t2", -1e12, 1e12, {"a"}), bare});
    ASSERT_EQ(roles(labels), (std::vector<std::string>{"gstat_t1", "gstat_t2", "gstat_q"}));
    EXPECT_EQ(labels[0].y, 54);
    // The first box of two lines starts at 54 and takes 30 pixels, so the next one follows at 86,
    // after the 2-pixel gap.
    EXPECT_EQ(labels[1].y, 54 + 30 + 2);
    EXPECT_EQ(labels[2].y, 150 - 4 - 30);
}

// Boxes come out by kind of placement: first those with offsets, then the columns above the area,
// then the quadrant corners. The input order is deliberately different. Each kind also gets an
// input without lines, which must leave no label behind.
TEST(PlotLabelGateStats, RegimesInOrderAndEmptyLinesSkipped) {
    PlotItem item;
    item.statFont = 12;
    PlotLabels::GateStatInput offset = rectInput("off", 300, 500, {"o"});
    offset.gate.annoOffsetY = 1;
    PlotLabels::GateStatInput emptyOffset = rectInput("off2", 300, 500, {});
    emptyOffset.gate.annoOffsetX = 1;
    PlotLabels::GateStatInput linked = rectInput("g5", 700, 500, {"s"});
    linked.gate.linkId = "L2";
    const std::vector<Label> labels =
        statLabels(item, {quadInput("q", 500, 500, {"q"}), quadInput("qe", 500, 500, {}), linked, emptyOffset,
                          rectInput("se", 100, 500, {}), offset});
    ASSERT_EQ(roles(labels), (std::vector<std::string>{"gstat_off", "gstat_L2", "gstat_q"}));
    for (const Label& l : labels) {
        EXPECT_EQ(l.fontPt, 12);
        EXPECT_EQ(l.color, "#111111");
        EXPECT_TRUE(l.box);
        EXPECT_FALSE(l.bold);
    }
    EXPECT_EQ(labels[1].y, 50 - 2 - 20);  // 12 pt: 20 pixels a line
}

// One input for each kind of placement (offset, quadrant corner and column), all with a stored
// position, which has to win in each. The expected point is (i + 1, i + 1) for the label at index
// i.
TEST(PlotLabelGateStats, StoredPositionReplacesEveryRegime) {
    PlotItem item;
    item.lp = {{"gstat_a", LabelPos(1, 1)}, {"gstat_b", LabelPos(2, 2)}, {"gstat_c", LabelPos(3, 3)}};
    PlotLabels::GateStatInput offset = rectInput("a", 300, 500, {"1"});
    offset.gate.annoOffsetY = 4;
    const std::vector<Label> labels =
        statLabels(item, {offset, rectInput("b", 300, 500, {"2"}), quadInput("c", 1, 1, {"3"})});
    ASSERT_EQ(labels.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(std::pair(labels[i].x, labels[i].y), std::pair(i + 1.0, i + 1.0));
}

// --- The label list -----------------------------------------------------------------------------

TEST(PlotLabelCompose, WithoutInputsTitlesOnly) {
    const PlotItem item = item300x240();
    std::vector<Label> titles = PlotLabels::axisAndName(item, channels(), "a.fcs");
    const std::vector<Label> labels = PlotLabels::compose(item, channels(), "a.fcs", std::nullopt);
    ASSERT_EQ(roles(labels), roles(titles));
    // The y title moves left of tick labels four characters wide: 85 - 5 - 4 x 8 x 0.62 - 3 - 11 pt's line.
    EXPECT_NEAR(labels[1].x, 85 - 5 - 19.84 - 3 - 11 * 4.0 / 3.0 * 1.25, 1e-9);
    // Only the x of the y title may differ from the titles placed on their own, so it is copied
    // over before comparing all fields of all three labels.
    titles[1].x = labels[1].x;
    EXPECT_EQ(labels, titles);
}

// The rotated y title and the y tick labels (right-aligned 5 px left of the axis at the 8 px the PDF
// draws them, measured by the text layout) never share a pixel, at every size the plot window
// offers and beyond; a title the user placed stays.
TEST(PlotLabelCompose, TheYTitleSitsClearOfTheTickLabels) {
    struct Case {
        const char* name;
        double w, h;
        bool freeAspect = false;
        std::optional<double> axisFont, tickFont;
        bool resolved = true;
    };
    const std::optional<double> none;
    const std::vector<Case> cases = {
        {"small", 140, 150, false, none, none, true},
        {"medium", 180, 190, false, none, none, true},
        {"large", 230, 240, false, none, none, true},
        {"wide", 300, 240, false, none, none, true},
        {"tall", 140, 400, false, none, none, true},
        {"small, free aspect", 140, 150, true, none, none, true},
        {"small, 16 pt title", 140, 150, false, 16.0, none, true},
        {"small, 11 px ticks", 140, 150, false, none, 11.0, true},
        {"small, ticks unknown", 140, 150, false, none, none, false},
    };
    const PlotAxis y = PlotAxis::make("linear", {{"linMin", 0}, {"linMax", 262144}}, 262144);
    const PlotLabels::ResolvedLabelInputs resolved(y, y, {}, {}, std::nullopt);
    // Gives the upright bounding box {left, top, right, bottom} of a label after rotation. The
    // title is turned by -90 degrees, so its laid-out width runs along y, and comparing the
    // unturned box with the ticks would test the wrong region.
    const auto boxOf = [](const TextLayout::Result& r, double x, double y0, double rotate) {
        const auto quad = PlotLabels::rotatedQuad(x, y0, r.w, r.bh, rotate);
        double x0 = quad[0].first, x1 = x0, y1 = quad[0].second, y2 = y1;
        for (const auto& [px, py] : quad) x0 = std::min(x0, px), x1 = std::max(x1, px), y1 = std::min(y1, py), y2 = std::max(y2, py);
        return std::array<double, 4>{x0, y1, x1, y2};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlotItem item;
        item.w = c.w, item.h = c.h, item.xChan = 0, item.yChan = 1;
        item.freeAspect = c.freeAspect;
        item.axisFont = c.axisFont;
        item.tickFont = c.tickFont;
        const std::vector<Label> labels =
            PlotLabels::compose(item, channels(), "a.fcs", c.resolved ? std::optional(resolved) : std::nullopt);
        const auto title = std::find_if(labels.begin(), labels.end(), [](const Label& l) { return l.role == "ylab"; });
        ASSERT_NE(title, labels.end());
        const std::optional<TextLayout::Result> laid = TextLayout::layout(PlotLabels::textModel(*title));
        ASSERT_TRUE(laid);
        const std::array<double, 4> t = boxOf(*laid, title->x, title->y, title->rotate);
        EXPECT_GE(t[0], 0.0) << "inside the item";
        const ViewRect area = PlotPayloadBuilder::plotMetrics(c.w, c.h, c.freeAspect);
        // Tick text is never taken smaller than 8 pixels, here as in the drawing it imitates. The
        // layout wants points, hence the factor 0.75 below: 8 pixels are 6 pt.
        const double tickPx = std::max(c.tickFont.value_or(8), 8.0);
        int ticks = 0;
        for (double v : y.ticks) {
            const double d = y.toDisp(v);
            // Ticks outside the visible axis are not drawn and cannot collide. The small margin
            // keeps ticks at the very ends, whose position may be off by rounding.
            if (d < -0.01 || d > 1.01) continue;
            TextLayout::Model m;
            m.text = y.fmtTick(v), m.sizePt = tickPx * 0.75, m.autoWidth = true, m.noWrap = true, m.align = "left";
            const std::optional<TextLayout::Result> tick = TextLayout::layout(m);
            ASSERT_TRUE(tick);
            const double right = area.x - 5, pos = area.y + area.h * (1 - d);
            const std::array<double, 4> k{right - tick->w, pos - tick->bh / 2, right, pos + tick->bh / 2};
            ++ticks;
            // Two boxes are apart if one lies wholly to one side of the other on at least one
            // axis. Touching edges count as apart. Ticks beside the title differ in x, those
            // beyond its ends may differ in y alone.
            EXPECT_TRUE(t[2] <= k[0] || k[2] <= t[0] || t[3] <= k[1] || k[3] <= t[1])
                << m.text << ": title " << t[0] << "-" << t[2] << ", tick " << k[0] << "-" << k[2];
        }
        // Guards against an empty check: if the axis gave no visible ticks, the loop above would
        // pass without comparing anything.
        EXPECT_GE(ticks, 3);
    }
    PlotItem placed;
    placed.w = 140, placed.h = 150, placed.xChan = 0, placed.yChan = 1;
    placed.lp = {{"ylab", LabelPos(30, 90)}};
    // The same small item as the tightest case, but the stored position has to survive the shift
    // that compose applies to the y title.
    const std::vector<Label> labels = PlotLabels::compose(placed, channels(), "a.fcs", resolved);
    EXPECT_EQ(std::pair(labels[1].x, labels[1].y), std::pair(30.0, 90.0));
}

TEST(PlotLabelCompose, OrderOfTheFullList) {
    PlotItem item = item300x240();
    const PlotAxis lin = linearAxis();
    GateObj named = gate("g1", "rect");
    named.name = "P1";
    const PlotValue::Dict geom{{"x0", 100.0}, {"y1", 600.0}};
    // Only g1 has a statistic box, so the list shows both treatments of a name side by side. The
    // lines for the whole plot are supplied too, to show that they give way to the gate box.
    PlotLabels::ResolvedLabelInputs resolved(
        lin, lin, {{"g1", named, geom}, {"g2", gate("g2", "rect"), geom}},
        {PlotLabels::GateStatInput("g1", named, geom, {"5.0%"})}, Lines{"ignored while gates have boxes"});
    std::vector<Label> labels = PlotLabels::compose(item, channels(), "a.fcs", resolved);
    EXPECT_EQ(roles(labels),
              (std::vector<std::string>{"xlab", "ylab", "fname", "gname_g1", "gname_g2", "gstat_g1"}));
    EXPECT_EQ(labels[3].text, "P1");
    // The shown name heads its box above the item's own area; the unboxed one stays at its anchor.
    EXPECT_EQ(std::pair(labels[3].x, labels[3].y), std::pair(105.0, 8.0 - 2 - 15 - 15));
    EXPECT_EQ(std::pair(labels[4].x, labels[4].y), std::pair(105.0, 68.0));
    EXPECT_EQ(labels[5].y, 8 - 2 - 15);

    // Once no gate has a box, the lines for the whole plot are drawn, last in the list.
    resolved.gstatInputs.clear();
    resolved.allStatLines = Lines{"100.0%"};
    labels = PlotLabels::compose(item, channels(), "a.fcs", resolved);
    EXPECT_EQ(labels.back(), Label("gstat_all", "100.0%", 89, 8 - 5 - 15, 0, 9, "#111111", false, true));

    // An empty list gives no whole-plot box, so the list ends with the last gate name.
    resolved.allStatLines = Lines{};
    EXPECT_EQ(roles(PlotLabels::compose(item, channels(), "a.fcs", resolved)).back(), "gname_g2");

    // An invalid x channel drops the titles but not the gate labels.
    item.xChan = 7;
    EXPECT_EQ(roles(PlotLabels::compose(item, channels(), "a.fcs", resolved)),
              (std::vector<std::string>{"gname_g1", "gname_g2"}));
}

// With names shown, each name heads its own statistic box, as the plot window shows name and share
// together; quadrants keep to their own corners, and no two drawn label boxes share interior.
TEST(PlotLabelCompose, ShownNamesHeadTheirStatisticBoxes) {
    PlotItem item;
    item.w = 400, item.h = 400, item.xChan = 0, item.yChan = 1, item.showGateNames = true, item.showPct = true;
    const PlotAxis lin = linearAxis();
    const auto named = [](const std::string& id, const std::string& type, const std::string& name) {
        GateObj g = gate(id, type);
        g.name = name;
        return g;
    };
    const auto quadGeom = [](double x0, double x1, double y0, double y1) {
        return PlotValue::Dict{{"x0", x0}, {"x1", x1}, {"y0", y0}, {"y1", y1}};
    };
    struct Case {
        std::string what;
        std::vector<std::pair<GateObj, PlotValue::Dict>> gates;
        bool withStats;
    };
    const PlotValue::Dict poly{{"poly", PlotValue::List{PlotValue::List{200.0, 700.0}, PlotValue::List{600.0, 700.0},
                                                         PlotValue::List{400.0, 300.0}}}};
    const std::vector<std::pair<GateObj, PlotValue::Dict>> quads{
        {named("q1", "quad", "DAPI-/CD4+"), quadGeom(-1e12, 500, 500, 1e12)},
        {named("q2", "quad", "DAPI+/CD4+"), quadGeom(500, 1e12, 500, 1e12)},
        {named("q3", "quad", "DAPI-/CD4-"), quadGeom(-1e12, 500, -1e12, 500)},
        {named("q4", "quad", "DAPI+/CD4-"), quadGeom(500, 1e12, -1e12, 500)}};
    // An offset of 5000 takes the name and the box far below the area. Each limited separately
    // would end on the same bottom line; they have to be limited as one block for the name to stay
    // above its box.
    GateObj pushedDown = named("o", "poly", "DAPI-");
    pushedDown.annoOffsetY = 5000;
    const std::vector<Case> cases{
        {"polygon", {{named("p", "poly", "DAPI-"), poly}}, true},
        {"polygon and rectangle in one column", {{named("p", "poly", "DAPI-"), poly},
                                                 {named("r", "rect", "Lymph"), quadGeom(200, 300, 100, 200)}}, true},
        {"offsets pushing both past the bottom", {{pushedDown, poly}}, true},
        {"quadrants", quads, true},
        {"quadrants, names only", quads, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlotLabels::ResolvedLabelInputs resolved;
        resolved.tx = lin, resolved.ty = lin;
        for (const auto& [g, geom] : c.gates) {
            resolved.gnameInputs.push_back({g.id, g, geom});
            if (c.withStats) resolved.gstatInputs.emplace_back(g.id, g, geom, Lines{"88.8%"});
        }
        // With names alone there are no boxes to attach to, yet the quadrant names must still go
        // to the corners.
        const std::vector<Label> labels = PlotLabels::compose(item, channels(), "a.fcs", resolved);
        std::vector<std::array<double, 4>> drawn;  // x, y, w, h as drawn
        // Collects the distinct (right, bottom) pairs; four of them prove that no two quadrants
        // landed in the same corner.
        std::set<std::pair<bool, bool>> corners;
        const ViewRect area = PlotLabels::plotArea(item);
        for (const auto& [g, geom] : c.gates) {
            const Label* name = find(labels, "gname_" + g.id);
            ASSERT_TRUE(name);
            EXPECT_EQ(name->text, *g.name);
            const Label* box = find(labels, "gstat_" + g.id);
            // Compares presence with the case's flag, so the names-only case also fails if a box
            // appears unasked.
            ASSERT_EQ(box != nullptr, c.withStats);
            if (box) {
                EXPECT_EQ(box->text, "88.8%");
                EXPECT_EQ(name->x, box->x);  // one block: the name's row right above the box
                // One line of 9 pt text: 12 x 1.25 = 15 pixels, exactly the name's row, without
                // the gap of 2 used between separate boxes.
                EXPECT_NEAR(box->y - name->y, 9 * 4.0 / 3.0 * 1.25, 1e-9);
            }
            if (g.type == "quad") {
                const double midX = area.x + area.w / 2, midY = area.y + area.h / 2;
                // The test looks at the label's top-left corner. A right-hand label therefore has
                // to start beyond the middle, not merely reach across it.
                const bool right = name->x > midX, bottom = name->y > midY;
                EXPECT_EQ(right, g.id == "q2" || g.id == "q4") << g.id;
                EXPECT_EQ(bottom, g.id == "q3" || g.id == "q4") << g.id;
                corners.insert({right, bottom});
            }
        }
        if (c.gates.size() == 4) EXPECT_EQ(corners.size(), 4u);
        for (const Label& l : labels) {
            if (l.role.rfind("gname_", 0) != 0 && l.role.rfind("gstat_", 0) != 0) continue;
            // Sizes come from the text layout rather than from labelWidthEstimate, so an estimate
            // that is too small would show up here as an overlap.
            const std::optional<TextLayout::Result> r = TextLayout::layout(PlotLabels::textModel(l));
            ASSERT_TRUE(r);
            drawn.push_back({l.x, l.y, r->w, r->bh});
        }
        for (size_t i = 0; i < drawn.size(); ++i)
            for (size_t j = i + 1; j < drawn.size(); ++j) {
                const auto& a = drawn[i];
                const auto& b = drawn[j];
                // All comparisons are strict, so boxes that share an edge pass, as a name and the
                // box directly below it may.
                EXPECT_FALSE(a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3])
                    << "labels " << i << " and " << j << " overlap";
            }
    }
}

TEST(PlotLabelCompose, ForItemCountsTheRegisteredSample) {
    // 100 events with FSC-A = i; the gate keeps FSC 0 to 24.5 of the plot population FSC 0 to 49.5.
    const plot_testing::RegisteredSample sample(100);
    const std::optional<std::vector<FCSChannel>> chans = NativeFcsStore::shared().channels(sample.id());
    ASSERT_TRUE(chans);
    ASSERT_EQ(chans->size(), 3u);
    FileWs fileWs;
    // The parent passes FSC values 0 to 49, which is 50 of the 100 events; its y range is wide
    // open so that the second channel does not affect the count.
    GateObj parent = gate("p", "rect");
    parent.yChan = 2;
    parent.geom.x0 = 0;
    parent.geom.x1 = 49.5;
    parent.geom.y0 = -1e12;
    parent.geom.y1 = 1e12;
    // Copied after the parent's geometry and y channel are set, so the child differs only in id,
    // parent, name and right edge. It keeps FSC 0 to 24, which is 25 events.
    GateObj child = parent;
    child.id = "c";
    child.parentId = "p";
    child.name = "Low";
    child.geom.x1 = 24.5;
    fileWs.gates = {{"p", parent}, {"c", child}};
    fileWs.gateOrder = {"p", "c"};

    PlotItem item = item300x240();
    item.yChan = 2;
    // Plotting the parent population makes it the base of the percentage, and only its child is
    // labelled; the parent itself gets no name or box.
    item.popId = "p";
    item.showPct = true;
    item.showGateNames = true;
    const std::vector<Label> labels =
        PlotLabels::forItem(item, FlowWorkspace(), fileWs, *chans, NativeFcsStore::shared(), sample.id(), 0, 100);
    ASSERT_EQ(roles(labels), (std::vector<std::string>{"xlab", "ylab", "fname", "gname_c", "gstat_c"}));
    EXPECT_EQ(labels[0].text, "FSC");
    EXPECT_EQ(labels[1].text, "FL1");
    EXPECT_EQ(labels[2].text, sample.id());  // the file id stands in for the name
    EXPECT_EQ(labels[3].text, "Low");
    // 25 of the 50 events in the plotted population. Counting against all 100 events would print
    // "25.0%" instead, so the value shows which base was used.
    EXPECT_EQ(labels[4].text, "50.0%");
}

}  // namespace plot_labels_test
