#pragma once
// Undoes the TIFF (2) and PNG (10 and above) predictors after a Flate or LZW stage.
#include "foundation/ByteReader.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrilo::SorPDFPredictor {

struct Params {
    int64_t predictor = 1;
    int64_t colors = 1;
    int64_t bitsPerComponent = 8;
    int64_t columns = 1;
};

std::optional<std::vector<uint8_t>> undo(ByteView data, const Params& params);
std::optional<std::vector<uint8_t>> undoTIFF(ByteView data, int64_t colors, int64_t bitsPerComponent, int64_t columns);
std::optional<std::vector<uint8_t>> undoPNG(ByteView data, int64_t colors, int64_t bitsPerComponent, int64_t columns);

}  // namespace kestrilo::SorPDFPredictor
