// Which layers a page walk opens and closes: members of a translucent group in a row share one
// layer, nested groups nest, opaque groups and plot items open none.
#include "render_records/LayoutGroupOpacity.h"

#include <gtest/gtest.h>

namespace kestrilo {
namespace {

Annotation member(std::optional<std::string> group, std::vector<std::string> stack = {}) {
    Annotation a;
    a.type = "rect";
    a.groupId = std::move(group);
    if (!stack.empty()) a.groupStack = std::move(stack);
    return a;
}

TEST(LayoutGroupOpacity, LayersOpenAndCloseAsThePaintOrderEntersAndLeavesGroups) {
    const LayoutGroupOpacity::Opacities opacities{{"G1", 0.5}, {"G2", 0.25}, {"G3", 1.0}, {"G4", std::nan("")}};
    struct Case {
        std::optional<Annotation> object;  // none: a plot item
        size_t close;
        std::vector<std::string> open;
    };
    // G2 inside G1: the stack runs from the innermost group outward.
    const Case walk[] = {
        {member(std::nullopt), 0, {}},
        {member("G1"), 0, {"G1"}},
        {member("G1", {"G2"}), 0, {"G2"}},
        {member("G1", {"G2"}), 0, {}},
        {member("G1"), 1, {}},
        {member("G3"), 1, {}},           // opaque: no layer, and it leaves G1
        {member("G4"), 0, {}},           // an opacity that is no number counts opaque
        {member("G1", {"G2"}), 0, {"G1", "G2"}},
        {std::nullopt, 2, {}},           // a plot item between members splits the layer
        {member("G1"), 0, {"G1"}},
    };
    LayoutGroupOpacity::Layers layers(&opacities);
    for (size_t i = 0; i < std::size(walk); ++i) {
        const Case& c = walk[i];
        const auto step = layers.next(c.object ? &*c.object : nullptr);
        EXPECT_EQ(step.close, c.close) << "step " << i;
        std::vector<std::string> opened;
        for (const auto& [id, alpha] : step.open) opened.push_back(id);
        EXPECT_EQ(opened, c.open) << "step " << i;
    }
    EXPECT_EQ(layers.finish(), 1u);
    EXPECT_EQ(layers.finish(), 0u);
}

TEST(LayoutGroupOpacity, FlatteningCarriesEveryLevelsOpacity) {
    const LayoutGroupOpacity::Opacities opacities{{"G1", 0.5}, {"G2", 0.5}, {"G9", -3}};
    Annotation a = member("G1", {"G2"});
    a.opacity = 0.8;
    EXPECT_DOUBLE_EQ(LayoutGroupOpacity::flattened(opacities, a).opacity.value_or(1), 0.2);
    EXPECT_EQ(LayoutGroupOpacity::flattened(opacities, member("G7")).opacity, std::nullopt);
    EXPECT_EQ(LayoutGroupOpacity::flattened(opacities, member("G9")).opacity, 0.0);  // clamped
}

}  // namespace
}  // namespace kestrilo
