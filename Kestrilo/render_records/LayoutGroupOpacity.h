#pragma once
// Groups with an opacity of their own (Layout::groupOpacity) are painted as one layer: their members
// draw at full strength into it and the layer is laid over the page at the group's opacity, so
// members that overlap inside it do not darken each other. Pure; any thread.
#include "workspace_model/Annotation.h"

#include <map>
#include <string>
#include <vector>

namespace kestrilo::LayoutGroupOpacity {

using Opacities = std::map<std::string, double>;

// An opacity as a layer takes it: within 0...1, a value that is not a number counts 1.
double clamped(double opacity);
// The groups an annotation belongs to, outermost first.
std::vector<std::string> chain(const Annotation& annotation);
// The groups of the chain drawn as layers (opacity below 1), outermost first, with their opacities.
std::vector<std::pair<std::string, double>> layersOf(const Opacities& opacities, const Annotation& annotation);
// A copy whose opacity carries its groups' opacities, for a target that can lay no layer: members
// that overlap then darken each other.
Annotation flattened(const Opacities& opacities, const Annotation& annotation);

// Walks the objects of a page in paint order and says which layers to close and open before each:
// members of a translucent group in a row share one layer; an object outside it closes it.
class Layers {
public:
    struct Step {
        size_t close = 0;                                  // innermost open layers to close first
        std::vector<std::pair<std::string, double>> open;  // then these to open, outermost first
    };
    explicit Layers(const Opacities* opacities) : opacities_(opacities) {}
    // Before an annotation; a plot item (which has no opacity layer here) passes nullptr.
    Step next(const Annotation* annotation);
    // After the last object: every layer still open.
    size_t finish();
    bool any() const { return opacities_ && !opacities_->empty(); }

private:
    const Opacities* opacities_;
    std::vector<std::string> open_;
};

}  // namespace kestrilo::LayoutGroupOpacity
