/*
 * Normalizes colour texts and turns six-digit hexadecimal ones into numbers. The second step
 * accepts only the long form, so a short "#abc" has to go through norm first or it reads as black.
 */
#include "plot_window/ColorMath.h"

#include <cctype>

namespace sorvane::ColorMath {
namespace {

// Gives -1 for a character that is no hexadecimal digit, which both callers test for.
int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string norm(std::string_view color) {
    while (!color.empty() && isSpace(color.front())) color.remove_prefix(1);
    while (!color.empty() && isSpace(color.back())) color.remove_suffix(1);
    std::string lower(color);
    // The cast matters: tolower is undefined for negative values, which a signed char gives for
    // non-ASCII bytes.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower.empty() || lower == "none" || lower == "transparent") return "transparent";
    if (lower.size() == 4 && lower[0] == '#' && hexDigitValue(lower[1]) >= 0 && hexDigitValue(lower[2]) >= 0 &&
        hexDigitValue(lower[3]) >= 0)
        return std::string{'#', lower[1], lower[1], lower[2], lower[2], lower[3], lower[3]};
    return lower;
}

std::array<int, 3> hexToRGB(std::string_view color) {
    if (color.size() != 7 || color[0] != '#') return {0, 0, 0};
    std::array<int, 3> rgb{};
    for (size_t i = 0; i < 3; ++i) {
        // Two digits per channel: in "#1a2b3c" green is 2 * 16 + 11 = 43.
        const int hi = hexDigitValue(color[1 + 2 * i]), lo = hexDigitValue(color[2 + 2 * i]);
        if (hi < 0 || lo < 0) return {0, 0, 0};
        rgb[i] = hi * 16 + lo;
    }
    return rgb;
}

}  // namespace sorvane::ColorMath
