/*
 * Checks how the gate colour mode is parsed and how it recolours a plot payload and its labels in
 * place. Black mode sets the colour of gate outlines and gate names to #000000, while colored mode
 * changes nothing. The payload cases start from small dictionaries built by the helpers, and
 * compare either single fields or the whole dictionary afterwards.
 */
#include "plots/GateColorModeCore.h"

#include "plots/PlotLabels.h"

#include <gtest/gtest.h>

using namespace kestrilo;

namespace {

// With no colour given the key is left out altogether, not stored empty, so a test can see whether
// black mode adds it.
PlotValue::Dict outline(std::string id, std::optional<std::string> color) {
    PlotValue::Dict entry{{"id", id}, {"closed", true}, {"lineWidth", 2.0}, {"pts", PlotValue::List{1.0, 2.0}}};
    if (color) entry.emplace("color", *color);
    return entry;
}

// One outline has a colour to be replaced and the other has none, which covers both ways of
// writing the key.
PlotValue::Dict payloadWithGates() {
    return {{"plotId", "L1"},
            {"gates", PlotValue::List{outline("g1", "#e11"), outline("g2", std::nullopt)}}};
}

}  // namespace

// Parsing is exact and case-sensitive: "Black" and the empty string give no mode. The loop over
// all cases keeps the raw values and the parser in step when a mode is added.
TEST(GateColorModeCore, RawValues) {
    EXPECT_EQ(GateColorModeCore::fromRawValue("black"), GateColorModeCore(GateColorModeCore::black));
    EXPECT_EQ(GateColorModeCore::fromRawValue("colored"), GateColorModeCore(GateColorModeCore::colored));
    for (const char* other : {"", "Black", "colour", "mono"}) EXPECT_FALSE(GateColorModeCore::fromRawValue(other)) << other;
    for (GateColorModeCore mode : GateColorModeCore::allCases)
        EXPECT_EQ(GateColorModeCore::fromRawValue(mode.rawValue()), mode);
}

TEST(GateColorModeCore, BlackModeBlackensEveryGateOutline) {
    PlotValue::Dict payload = payloadWithGates();
    GateColorModeCore::applyToPayload(payload, GateColorModeCore::black);
    // Looked up after the call, so the pointer refers to the list as it stands once the colours
    // are written.
    const PlotValue::List* gates = plotvalue::dictList(payload, "gates");
    ASSERT_TRUE(gates);
    ASSERT_EQ(gates->size(), 2u);
    for (const PlotValue& gate : *gates) {
        const std::string* color = plotvalue::text(*gate.asDict(), "color");
        ASSERT_TRUE(color);  // gained where it was missing
        EXPECT_EQ(*color, "#000000");
        EXPECT_EQ(plotvalue::number(*gate.asDict(), "lineWidth"), 2.0);
    }
    EXPECT_EQ(*plotvalue::text(payload, "plotId"), "L1");
}

// The outline list is handled as a whole: a single entry that is not a dictionary keeps even the
// valid outline beside it in its old colour. Comparing complete payloads also shows that no
// "gates" key is created where there was none.
TEST(GateColorModeCore, PayloadsLeftAlone) {
    const PlotValue::Dict notDicts{{"gates", PlotValue::List{PlotValue("g1"), PlotValue(outline("g2", "#e11"))}}};
    const PlotValue::Dict emptyGates{{"gates", PlotValue::List{}}};
    const PlotValue::Dict noGates{{"plotId", "L1"}};
    const PlotValue::Dict gatesNotAList{{"gates", outline("g1", "#e11")}};
    struct Case {
        const char* what;
        PlotValue::Dict payload;
        GateColorModeCore mode;
    };
    const Case cases[] = {
        {"colored mode", payloadWithGates(), GateColorModeCore::colored},
        {"a list with a non-dictionary", notDicts, GateColorModeCore::black},
        {"an empty list", emptyGates, GateColorModeCore::black},
        {"no gates", noGates, GateColorModeCore::black},
        {"gates not a list", gatesNotAList, GateColorModeCore::black},
    };
    for (const Case& c : cases) {
        PlotValue::Dict payload = c.payload;
        GateColorModeCore::applyToPayload(payload, c.mode);
        EXPECT_EQ(payload, c.payload) << c.what;
    }
}

// A label is chosen by the role prefix "gname_". The bare prefix with no id after it still
// matches, "gnam" falls short of it, and the "gstat_" label of the same gate keeps its colour.
TEST(GateColorModeCore, BlackModeBlackensGateNamesOnly) {
    const auto label = [](std::string role, std::string color) {
        return PlotLabels::Label(std::move(role), "text", 0, 0, 0, 9, std::move(color), false, false);
    };
    const std::vector<PlotLabels::Label> original{label("gname_g1", "#e11"), label("gstat_g1", "#111111"),
                                                  label("xlab", "#111111"), label("gname_", "#00ff00"),
                                                  label("gnam", "#00ff00")};
    std::vector<PlotLabels::Label> labels = original;
    // Colored mode runs first on the same labels, so black mode then starts from unchanged input.
    GateColorModeCore::applyToLabels(labels, GateColorModeCore::colored);
    EXPECT_EQ(labels, original);
    GateColorModeCore::applyToLabels(labels, GateColorModeCore::black);
    const char* expected[] = {"#000000", "#111111", "#111111", "#000000", "#00ff00"};
    ASSERT_EQ(labels.size(), std::size(expected));
    for (size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(labels[i].color, expected[i]) << labels[i].role;
        EXPECT_EQ(labels[i].text, "text");
    }
}
