#pragma once
// The compensation editor's rules that need no widget: sampling the plotted events, titles, the
// filter's flow layout, the footer's number text, the drag's direction, the grid's cell side, the
// window's size and the matrix file. Main thread or any; no state.
#include "sample_data/CompMath.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {
struct GateObj;
}

namespace sorvane::CompEditorLogic {

using Matrix = kestrilo::CompMath::Matrix;

inline constexpr size_t kMaxPlottedEvents = 2500;

// At most 2500 of the population's indices, spread evenly (the k-th kept one at position
// floor(count / 2500 * k)); all events 0 … tot − 1 when there is no population.
std::vector<int32_t> samplePopulation(const std::vector<int32_t>* population, int64_t tot);

// A channel's name for headers and check boxes: a trailing "-A" removed.
std::string channelTitle(const std::string& name);

// The population pop-up's titles of the gates (gate order): one ideographic space per ancestor
// link, then the name (the id when unnamed).
std::vector<std::string> popMenuTitles(const std::vector<kestrilo::GateObj>& gates);

// Items placed left to right, 8 apart, wrapped onto lines 24 apart in the width; each 20 high.
struct FlowLayout {
    struct Place {
        double x = 0, y = 0, w = 0;
        bool operator==(const Place&) const = default;
    };
    std::vector<Place> places;
    double height = 0;
};
FlowLayout flowLayout(const std::vector<double>& fittingWidths, double availableWidth);

// "h" or "v" once the pointer left the 3-point dead zone (a tie is vertical); none inside it.
std::optional<char> dragDirection(double dx, double dy);

// The side of a grid cell for the editor width and the visible channel count.
double cellSide(double editorWidth, int64_t visible);
double preferredContentWidth(int64_t visible);

// One side of the editor window's content: the target (rounded) capped by what the editor wants,
// never below the minimum.
double windowContentSide(double minimum, double target, double preferred);

// The matrix with n rows of the identity.
Matrix identity(size_t n);

}  // namespace sorvane::CompEditorLogic
