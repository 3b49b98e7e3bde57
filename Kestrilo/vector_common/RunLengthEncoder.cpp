/*
 * Walks the input once and picks a repeat or a literal record at each position, with runAt
 * deciding both.
 */
#include "vector_common/RunLengthEncoder.h"

namespace kestrilo::RunLengthEncoder {

namespace {

size_t runAt(std::span<const uint8_t> in, size_t i) {
    size_t r = 1;
    while (r < 128 && i + r < in.size() && in[i + r] == in[i]) ++r;
    return r;
}

}  // namespace

std::vector<uint8_t> encode(std::span<const uint8_t> input) {
    std::vector<uint8_t> out;
    out.reserve(input.size() / 2 + 16);
    size_t i = 0;
    while (i < input.size()) {
        const size_t r = runAt(input, i);
        if (r >= 3) {
            // Lengths 3 to 128 give 254 down to 129, so 128 stays free as the end mark.
            out.push_back(uint8_t(257 - r));
            out.push_back(input[i]);
            i += r;
            continue;
        }
        size_t count = 0;
        while (count < 128 && i + count < input.size()) {
            // Stops where a repeat record can take over; pairs stay in the literal run.
            if (count > 0 && runAt(input, i + count) >= 3) break;
            ++count;
        }
        // count is 1 to 128 here, stored as 0 to 127.
        out.push_back(uint8_t(count - 1));
        out.insert(out.end(), input.begin() + ptrdiff_t(i), input.begin() + ptrdiff_t(i + count));
        i += count;
    }
    out.push_back(128);
    return out;
}

}  // namespace kestrilo::RunLengthEncoder
