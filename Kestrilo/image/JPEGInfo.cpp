/*
 * Walks the marker segments of a JPEG until a frame header gives size, component count and frame
 * kind. Segments before it are jumped over by their length; meeting scan data, the end marker or a
 * bad length first gives none.
 */
#include "image/JPEGInfo.h"

namespace kestrilo::JPEGInfo {

std::optional<Info> parse(ByteView d) {
    const uint64_t n = d.size();
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return std::nullopt;
    uint64_t i = 2;
    while (n - i >= 2) {
        if (d[i] != 0xFF) {
            ++i;
            continue;
        }
        while (i < n && d[i] == 0xFF) ++i;
        if (i >= n) return std::nullopt;
        const uint64_t j = i;
        const uint8_t m = d[j];
        if (m == 0x01) {
            i = j + 1;
            continue;
        }
        if (m >= 0xD0 && m <= 0xD9) {
            if (m == 0xD9) return std::nullopt;
            i = j + 1;
            continue;
        }
        ByteReader r(d);
        r.seek(j + 1);
        const uint64_t length = r.u16be();
        // The length counts its own two bytes, hence at least 2; the upper bound keeps i from
        // passing n, so n - i cannot wrap.
        if (!r.ok() || length < 2 || length > n - (j + 1)) return std::nullopt;
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            ByteReader frame(d);
            // Past the marker, two length bytes and the sample precision.
            frame.seek(j + 4);
            const uint16_t height = frame.u16be(), width = frame.u16be();
            const uint8_t components = frame.u8();
            if (!frame.ok() || width == 0 || height == 0 || components == 0) return std::nullopt;
            return Info{width, height, components, m};
        }
        if (m == 0xDA) return std::nullopt;
        i = j + 1 + length;
    }
    return std::nullopt;
}

}  // namespace kestrilo::JPEGInfo
