#pragma once
// The eight resize handles of a frame, clockwise from the top-left corner: fx, fy are fractions of
// the frame's width and height from its left and top edges.
#include <array>
#include <string_view>

namespace kestrilo::HandleFracs {

struct Handle {
    std::string_view name;
    double fx, fy;
};

inline constexpr std::array<Handle, 8> all = {{{"nw", 0, 0},
                                                {"n", 0.5, 0},
                                                {"ne", 1, 0},
                                                {"e", 1, 0.5},
                                                {"se", 1, 1},
                                                {"s", 0.5, 1},
                                                {"sw", 0, 1},
                                                {"w", 0, 0.5}}};

// The handle of that name; none for any other name.
inline const Handle* find(std::string_view name) {
    for (const Handle& h : all)
        if (h.name == name) return &h;
    return nullptr;
}

}  // namespace kestrilo::HandleFracs
