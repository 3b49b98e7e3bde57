/*
 * Checks that gate outlines without a line width of their own are thinned from 2 to 1, while
 * widths styled by the user are kept. The first two tests call applyTo on handmade payloads, with
 * the gates in a file workspace and the overrides in a plot item. The last one goes through the
 * payload builder and compares the window's body with the export's. Outlines are addressed by
 * their position in the list, so the order of the entries matters throughout.
 */
#include "plots/GateDefaultLineWidth.h"

#include "PayloadFixture.h"
#include "plots/PlotGateGeometry.h"
#include "plots/PlotPayloadBuilder.h"
#include "workspace_model/PlotItem.h"

#include <gtest/gtest.h>

using namespace kestrilo;
using namespace kestrilo::testing;

namespace {

// The id is taken as a PlotValue and not as a string, so that a test can pass an id of another
// type.
PlotValue::Dict outline(PlotValue id, double lineWidth) {
    return {{"id", std::move(id)}, {"color", "#e11"}, {"lineWidth", lineWidth}, {"closed", true},
            {"pts", PlotValue::List{0.0, 0.0, 10.0, 0.0, 10.0, 10.0}}};
}

// The name is legal because override is a keyword only in a member function's declaration. An
// empty optional leaves that property unstyled.
GateStyleOverride override(std::optional<std::string> color, std::optional<double> lineWidth) {
    GateStyleOverride o;
    o.color = std::move(color);
    o.lineWidth = lineWidth;
    return o;
}

// A missing list, an index past its end, and a width that is absent or not a number all give
// nullopt, so a comparison with an expected width fails instead of reading out of bounds.
std::optional<double> widthAt(const PlotValue::Dict& payload, size_t index) {
    const PlotValue::List* gates = plotvalue::dictList(payload, "gates");
    if (!gates || index >= gates->size()) return std::nullopt;
    const PlotValue* width = plotvalue::get(*(*gates)[index].asDict(), "lineWidth");
    return width && width->asDouble() ? std::optional(*width->asDouble()) : std::nullopt;
}

}  // namespace

// An outline's id leads to its gate, and the gate to its override: under the link id if it has
// one, otherwise under its own id. Without a width there, the outline is set to 1.
TEST(GateDefaultLineWidth, OnlyStyledWidthsSurvive) {
    FileWs fileWs;
    addGate(fileWs, makeGate("g1", "rect", kChanX, kChanY));   // width-only override
    addGate(fileWs, makeGate("g2", "rect", kChanX, kChanY));   // colour-only override
    addGate(fileWs, makeGate("g3", "rect", kChanX, kChanY));   // no override
    GateObj linked = makeGate("g4", "rect", kChanX, kChanY);
    linked.linkId = "L9";
    addGate(fileWs, linked);                                    // styled under its link id
    GateObj linkedById = makeGate("g5", "rect", kChanX, kChanY);
    linkedById.linkId = "L8";
    addGate(fileWs, linkedById);                                // styled under its own id only: not used

    PlotItem item;
    item.gateStyle = std::map<std::string, GateStyleOverride>{{"g1", override({}, 3)},
                                                              {"g2", override("#00ff00", {})},
                                                              {"L9", override({}, 4)},
                                                              {"g5", override({}, 6)}};
    // The last two entries match no gate: one id is unknown and the other is an integer. Both keep
    // the width they came with.
    PlotValue::Dict payload{{"plotId", "L1"},
                            {"gates", PlotValue::List{outline("g1", 3), outline("g2", 2), outline("g3", 2),
                                                      outline("g4", 4), outline("g5", 2), outline("unknown", 2),
                                                      outline(PlotValue(int64_t{7}), 2)}}};
    GateDefaultLineWidth::applyTo(payload, item, fileWs);
    // In payload order: g1 keeps 3, g2 has just a colour and drops to 1, g3 has no override and
    // drops to 1, g4 keeps 4 through L9. g5 drops to 1 because L8 has no style, although one of
    // width 6 is stored under "g5".
    const std::optional<double> expected[] = {3.0, 1.0, 1.0, 4.0, 1.0, 2.0, 2.0};
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(widthAt(payload, i), expected[i]) << "entry " << i;
    EXPECT_EQ(*plotvalue::text(payload, "plotId"), "L1");
}

TEST(GateDefaultLineWidth, PayloadsWithoutAnOutlineListStayAsTheyAre) {
    FileWs fileWs;
    addGate(fileWs, makeGate("g1", "rect", kChanX, kChanY));
    const PlotValue::Dict cases[] = {
        {{"plotId", "L1"}},
        {{"gates", PlotValue::List{}}},
        {{"gates", outline("g1", 2)}},                                        // not a list
        {{"gates", PlotValue::List{PlotValue(outline("g1", 2)), PlotValue("g1")}}},  // not all dictionaries
    };
    // Each payload is compared whole, so a valid outline next to a bad entry must keep its 2 as
    // well.
    for (const PlotValue::Dict& original : cases) {
        PlotValue::Dict payload = original;
        GateDefaultLineWidth::applyTo(payload, PlotItem(), fileWs);
        EXPECT_EQ(payload, original);
    }
}

// The same item and gates go through both builders. The unstyled g1 is 2 wide in the window and 1
// in the export, and the override of 3 on g2 holds in both.
TEST(GateDefaultLineWidth, WindowPayloadsDrawTwoAndExportsOne) {
    FileWs fileWs;
    GateGeom box;
    box.x0 = 100, box.x1 = 500, box.y0 = 100, box.y1 = 500;
    addGate(fileWs, makeGate("g1", "rect", kChanX, kChanY, box));
    addGate(fileWs, makeGate("g2", "rect", kChanX, kChanY, box));
    PlotItem item;
    item.xChan = kChanX;
    item.yChan = kChanY;
    item.w = 230;
    item.h = 240;
    item.gateStyle = std::map<std::string, GateStyleOverride>{{"g2", override({}, 3)}};
    const auto chans = payloadChannels();
    const auto ws = payloadWorkspace();
    const PlotValue::Dict window = PlotPayloadBuilder::body(item, ws, fileWs, chans, "f1", 2, 10, GateCtx::all());
    const PlotValue::Dict layout = PlotPayloadBuilder::plotBodyForExport(item, ws, fileWs, chans, "f1", 2, 10);
    EXPECT_EQ(widthAt(window, 0), 2.0);
    EXPECT_EQ(widthAt(window, 1), 3.0);
    EXPECT_EQ(widthAt(layout, 0), 1.0);
    EXPECT_EQ(widthAt(layout, 1), 3.0);
}
