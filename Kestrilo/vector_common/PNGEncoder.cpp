/*
 * Writes 8-bit RGBA pixels as a PNG without compressing them. All size checks come first, so a
 * refused image returns nothing before any large buffer is allocated. Accepted rows get a filter
 * byte each, are wrapped in a zlib stream of stored blocks, and go out as a single IDAT chunk.
 */
#include "vector_common/PNGEncoder.h"

#include "foundation/Checksums.h"

#include <cmath>
#include <cstring>

namespace kestrilo::PNGEncoder {

namespace {

// The checksum covers the type and the data but not the length, hence the start position taken
// after the length is written. The array type admits only four-letter literals.
void chunk(std::vector<uint8_t>& out, const char (&type)[5], std::span<const uint8_t> data) {
    writeBE32(out, uint32_t(data.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    writeBE32(out, Checksums::crc32(std::span<const uint8_t>(out).subspan(typeAt)));
}

std::vector<uint8_t> zlibStored(std::span<const uint8_t> input) {
    std::vector<uint8_t> out;
    constexpr size_t kBlock = 65535;
    // Room for five bytes of header per block, two bytes of zlib header and four of checksum.
    out.reserve(input.size() + (input.size() / kBlock + 1) * 5 + 6);
    out.push_back(0x78);
    out.push_back(0x01);
    size_t at = 0;
    // Runs at least once, so empty input still yields a final block.
    do {
        const size_t length = std::min(kBlock, input.size() - at);
        const bool last = at + length == input.size();
        out.push_back(last ? 1 : 0);
        // The length goes low byte first, followed by its complement: 300 is written 2C 01 D3 FE.
        out.push_back(uint8_t(length));
        out.push_back(uint8_t(length >> 8));
        out.push_back(uint8_t(~length));
        out.push_back(uint8_t(~length >> 8));
        out.insert(out.end(), input.begin() + ptrdiff_t(at), input.begin() + ptrdiff_t(at + length));
        at += length;
    } while (at < input.size());
    writeBE32(out, Checksums::adler32(input));
    return out;
}

}  // namespace

void writeBE32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

std::optional<std::vector<uint8_t>> encode(std::span<const uint8_t> rgba, int64_t width, int64_t height,
                                           std::optional<double> dpi) {
    constexpr int64_t kField = 0x7FFFFFFF;  // PNG sizes are at most 2^31 - 1
    if (width < 1 || height < 1 || width > kField || height > kField) return std::nullopt;
    // Row bytes and the whole image, checked so no product wraps.
    const uint64_t rowBytes = uint64_t(width) * 4;
    if (uint64_t(height) > (UINT64_MAX / 2) / (rowBytes + 1)) return std::nullopt;
    const uint64_t pixelBytes = rowBytes * uint64_t(height);
    // A longer buffer is accepted and its extra bytes are ignored.
    if (rgba.size() < pixelBytes) return std::nullopt;
    const uint64_t filteredBytes = (rowBytes + 1) * uint64_t(height);
    if (filteredBytes + 5 * (filteredBytes / 65535 + 1) + 6 > uint64_t(kField)) return std::nullopt;  // one IDAT chunk
    std::optional<uint32_t> perMetre;
    if (dpi && *dpi > 0) {
        // 144 dpi gives 5669.29, stored as 5669 pixels per metre. Zero, negative or NaN dpi skips
        // this and the pHYs chunk.
        const double ppm = std::round(*dpi / 0.0254);
        if (!(ppm <= 4294967295.0)) return std::nullopt;  // NaN or too large for the field
        perMetre = uint32_t(ppm);
    }

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> header;
    writeBE32(header, uint32_t(width));
    writeBE32(header, uint32_t(height));
    // Eight bits per channel, colour type 6 (RGBA), then the standard compression and filter
    // methods and no interlacing.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    chunk(out, "IHDR", header);
    if (perMetre) {
        std::vector<uint8_t> phys;
        writeBE32(phys, *perMetre);
        writeBE32(phys, *perMetre);
        phys.push_back(1);
        chunk(out, "pHYs", phys);
    }
    std::vector<uint8_t> filtered(size_t((rowBytes + 1) * uint64_t(height)));
    for (int64_t y = 0; y < height; ++y) {
        uint8_t* row = filtered.data() + size_t(y) * size_t(rowBytes + 1);
        // Filter type 0: the row's bytes follow unchanged.
        row[0] = 0;
        std::memcpy(row + 1, rgba.data() + size_t(y) * size_t(rowBytes), size_t(rowBytes));
    }
    chunk(out, "IDAT", zlibStored(filtered));
    chunk(out, "IEND", {});
    return out;
}

}  // namespace kestrilo::PNGEncoder
