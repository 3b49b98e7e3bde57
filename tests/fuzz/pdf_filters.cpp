// The stream decoders and predictors on arbitrary bytes, under output caps: the first byte picks
// the decoder and its parameters. No crash, hang or growth past the cap; decoding twice gives the
// same result.
#include "pdf_import/Inflate.h"
#include "pdf_import/SorPDFFilters.h"
#include "pdf_import/SorPDFPredictor.h"
#include "FuzzCheck.h"

using namespace kestrilo;
using kestrilo::fuzz::require;

namespace {

std::optional<std::vector<uint8_t>> decode(uint8_t selector, ByteView input, uint64_t cap) {
    switch (selector % 6) {
    case 0: return inflateAllowingZlibHeader(input, InflateLimits{cap});
    case 1: return inflate(input, 0, InflateLimits{cap});
    case 2: return SorPDFFilters::lzwDecode(input, (selector & 8) ? ((selector & 16) ? INT64_MAX : 1) : 0, cap);
    case 3: return SorPDFFilters::ascii85Decode(input, cap);
    case 4: return SorPDFFilters::asciiHexDecode(input);
    default: return SorPDFFilters::runLengthDecode(input, cap);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t selector = data[0];
    const uint8_t parameters = data[1];
    const ByteView input(data + 2, size - 2);
    const uint64_t cap = 1u << 20;
    const std::optional<std::vector<uint8_t>> out = decode(selector, input, cap);
    if (selector % 6 != 4) require(!out || out->size() <= cap, "output within the cap");
    require(decode(selector, input, cap) == out, "decoding is a pure function");
    if (out) {
        const SorPDFPredictor::Params params{(parameters & 1) ? 2 : 10 + (parameters >> 5), 1 + ((parameters >> 1) & 3),
                                             int64_t(1) << ((parameters >> 3) & 3), 1 + (parameters >> 4)};
        if (const auto undone = SorPDFPredictor::undo(ByteView(*out), params)) {
            require(undone->size() <= out->size(), "predictors never grow the data");
        }
    }
    return 0;
}
