/*
 * Pins the fixed tables of axis names, gate tools, size presets and statistics, and checks them
 * against each other and against the English strings. The tests share no state and can run in any
 * order; only the localisation test reads the core resource bundle.
 */
#include "plots/PlotCatalog.h"

#include "foundation/Resources.h"
#include "sample_data/Localization.h"

#include <gtest/gtest.h>

#include <set>

using namespace kestrilo;

// The lookup is exact and case sensitive: "Log" does not match "log" and falls back to "Linear",
// just as an empty or unknown key does.
TEST(PlotCatalog, TransLabelFallsBackToTheFullWord) {
    const std::pair<const char*, const char*> cases[] = {
        {"linear", "Lin"}, {"log", "Log"}, {"biex", "Biex"}, {"", "Linear"}, {"logicle", "Linear"}, {"Log", "Linear"},
    };
    for (const auto& [key, label] : cases) EXPECT_EQ(PlotCatalog::transLabel(key), label) << key;
}

TEST(PlotCatalog, GateToolsByPlotKindAllHaveToolTips) {
    EXPECT_EQ(PlotCatalog::gateTools(true), (std::vector<std::string>{"none", "range", "bisector"}));
    EXPECT_EQ(PlotCatalog::gateTools(false),
              (std::vector<std::string>{"none", "rect", "poly", "ellipse", "quad", "freehand"}));
    const auto& tips = PlotCatalog::gateToolTooltipKeys();
    // A set, because "none" is offered for both plot kinds: 3 + 6 names make 8 different tools,
    // and that is the number of tool tips expected.
    std::set<std::string> offered;
    for (bool isHist : {true, false})
        for (const std::string& tool : PlotCatalog::gateTools(isHist)) {
            offered.insert(tool);
            EXPECT_TRUE(tips.contains(tool)) << tool;
        }
    EXPECT_EQ(offered.size(), tips.size());  // no tool tip for a tool that is never offered
}

TEST(PlotCatalog, EveryLocalisationKeyHasAnEnglishEntry) {
    const auto core = ResourceBundle::core();
    ASSERT_TRUE(core);
    const AppLocalization english(false, AppLocalization::englishFolder(*core));
    ASSERT_TRUE(english.enBundle);
    std::vector<std::string> keys;
    for (const auto& [tool, key] : PlotCatalog::gateToolTooltipKeys()) keys.push_back(key);
    for (const PlotCatalog::SizePreset& preset : PlotCatalog::sizePresets()) keys.emplace_back(preset.labelKey);
    // A result equal to the key counts as a missing entry, so an entry whose English text is the
    // same as its key would fail here too.
    for (const std::string& key : keys) EXPECT_NE(english.localized(key), key) << key;
    EXPECT_EQ(english.localized("矩形"), "Rectangle");
}

TEST(PlotCatalog, StatisticsListCvBeforeSdAndCoverEveryKind) {
    const auto& stats = PlotCatalog::statTypes();
    std::vector<MetalStats::Kind> kinds;
    for (const PlotCatalog::StatType& stat : stats) kinds.push_back(stat.key);
    const std::vector<MetalStats::Kind> expected{MetalStats::Kind::count,  MetalStats::Kind::pctParent,
                                                 MetalStats::Kind::pctTotal, MetalStats::Kind::median,
                                                 MetalStats::Kind::mean,   MetalStats::Kind::geomean,
                                                 MetalStats::Kind::cv,     MetalStats::Kind::sd,
                                                 MetalStats::Kind::mode};
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(stats[6].label, "CV %");
    EXPECT_EQ(stats[7].label, "SD");
}
