/*
 * Turns a colour string into three channels from 0 to 1 by packing its hexadecimal digits into one
 * integer and splitting that into bytes. Malformed text yields the default black, so callers get
 * no error signal.
 */
#include "vector_common/VectorPageRendererColor.h"

#include <cstdint>
#include <string>

namespace kestrilo::VectorPageRenderer {

namespace {
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

RGB hexRGB(std::optional<std::string_view> hex) {
    std::string_view text = hex.value_or("#000000");
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    std::string digits(text);
    // Shorthand doubles each digit: "#f80" becomes ff8800, which gives 1, 136/255 and 0.
    if (digits.size() == 3) digits = {text[0], text[0], text[1], text[1], text[2], text[2]};
    if (digits.size() != 6) return {};
    uint32_t n = 0;
    for (char c : digits) {
        const int d = hexDigit(c);
        if (d < 0) return {};
        n = n << 4 | uint32_t(d);
    }
    return {double((n >> 16) & 255) / 255, double((n >> 8) & 255) / 255, double(n & 255) / 255};
}

}  // namespace kestrilo::VectorPageRenderer
