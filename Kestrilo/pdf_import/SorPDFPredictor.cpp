/*
 * Restores bytes that were stored as differences from their neighbours. The entry point, undo,
 * picks the TIFF or PNG routine by predictor number, and both work row by row from the top, each
 * byte relying on neighbours already restored. Additions wrap modulo 256, as the differences were
 * taken. The two treat an incomplete last row differently: TIFF returns its bytes unchanged, PNG
 * drops them.
 */
#include "pdf_import/SorPDFPredictor.h"

#include <algorithm>
#include <cstdlib>

namespace kestrilo::SorPDFPredictor {

std::optional<std::vector<uint8_t>> undo(ByteView data, const Params& params) {
    // Returns before the other parameters are checked, so odd values there do no harm when no
    // predictor is in use.
    if (params.predictor < 2) return data.toVector();
    if (params.columns < 1 || params.colors < 1 || params.bitsPerComponent < 1) return std::nullopt;
    if (params.predictor == 2) return undoTIFF(data, params.colors, params.bitsPerComponent, params.columns);
    if (params.predictor < 10) return std::nullopt;
    // Numbers from 10 up are treated alike, because each row's leading byte names the filter that
    // row uses.
    return undoPNG(data, params.colors, params.bitsPerComponent, params.columns);
}

std::optional<std::vector<uint8_t>> undoTIFF(ByteView data, int64_t colors, int64_t bitsPerComponent, int64_t columns) {
    if (bitsPerComponent != 8 || colors < 1 || columns < 1) return std::nullopt;
    // A product beyond 64 bits is a row no data can fill.
    const std::optional<uint64_t> row = checkedMul(uint64_t(columns), uint64_t(colors));
    if (!row) return std::nullopt;
    std::vector<uint8_t> out = data.toVector();
    // Less than one full row leaves nothing to undo.
    if (out.size() < *row) return out;
    const uint64_t rows = out.size() / *row;
    const uint64_t c = uint64_t(colors);
    for (uint64_t r = 0; r < rows; ++r) {
        uint8_t* p = out.data() + r * *row;
        // Runs left to right in place, so p[i - c] already holds its restored value. With three
        // colours, 10 20 30 1 1 1 becomes 10 20 30 11 21 31; the first pixel is stored as it is.
        for (uint64_t i = c; i < *row; ++i) p[i] = static_cast<uint8_t>(p[i] + p[i - c]);
    }
    return out;
}

std::optional<std::vector<uint8_t>> undoPNG(ByteView data, int64_t colors, int64_t bitsPerComponent, int64_t columns) {
    if (colors < 1 || columns < 1 || bitsPerComponent < 1) return std::nullopt;
    const std::optional<uint64_t> samples = checkedMul(uint64_t(columns), uint64_t(colors));
    const std::optional<uint64_t> bits = samples ? checkedMul(*samples, uint64_t(bitsPerComponent)) : std::nullopt;
    const std::optional<uint64_t> pixelBits = checkedMul(uint64_t(colors), uint64_t(bitsPerComponent));
    if (!bits || !pixelBits) return std::nullopt;
    // Rounds up to whole bytes without adding to the bit count first, which could overflow: 10
    // bits make a row of 2 bytes.
    const uint64_t rowLength = *bits / 8 + (*bits % 8 != 0);
    // Distance in bytes to the matching byte of the pixel on the left; pixels smaller than a byte
    // use 1, the byte before.
    const uint64_t bpp = std::max<uint64_t>(*pixelBits / 8 + (*pixelBits % 8 != 0), 1);
    // Checked before the row buffers exist: a huge row with little data costs nothing.
    if (data.size() <= rowLength) return std::vector<uint8_t>{};
    // Each stored row has its filter byte in front, which is not part of the output.
    const uint64_t stride = rowLength + 1;
    const uint64_t rows = data.size() / stride;
    std::vector<uint8_t> out;
    out.reserve(rows * rowLength);
    // The row above the first one counts as all zeros.
    std::vector<uint8_t> previous(rowLength, 0), current(rowLength, 0);
    for (uint64_t r = 0; r < rows; ++r) {
        const uint8_t* in = data.data() + r * stride;
        const uint8_t type = in[0];
        for (uint64_t i = 0; i < rowLength; ++i) current[i] = in[1 + i];
        switch (type) {
        case 0: break;
        case 1:
            for (uint64_t i = bpp; i < rowLength; ++i) current[i] = uint8_t(current[i] + current[i - bpp]);
            break;
        case 2:
            for (uint64_t i = 0; i < rowLength; ++i) current[i] = uint8_t(current[i] + previous[i]);
            break;
        case 3:
            for (uint64_t i = 0; i < rowLength; ++i) {
                const unsigned left = i >= bpp ? current[i - bpp] : 0;
                // The sum is taken in a wider type, so 200 and 100 average to 150 instead of
                // wrapping first.
                current[i] = uint8_t(current[i] + (left + previous[i]) / 2);
            }
            break;
        case 4:
            for (uint64_t i = 0; i < rowLength; ++i) {
                const int a = i >= bpp ? current[i - bpp] : 0;
                const int b = previous[i];
                const int c = i >= bpp ? previous[i - bpp] : 0;
                const int p = a + b - c;
                const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                // Picks the neighbour closest to left + above - upper left, with ties going to
                // left, then above. For a = 50, b = 60, c = 40 the estimate is 70, the distances
                // are 20, 10 and 30, and b is chosen.
                const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                current[i] = uint8_t(current[i] + pred);
            }
            break;
        // An unknown filter byte fails the whole data, including the rows already restored.
        default: return std::nullopt;
        }
        out.insert(out.end(), current.begin(), current.end());
        // The restored row becomes the row above for the next pass; the buffer swapped into
        // current is fully overwritten there.
        std::swap(previous, current);
    }
    return out;
}

}  // namespace kestrilo::SorPDFPredictor
