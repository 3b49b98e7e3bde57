// The fast JSON reader against the general one: wherever the fast reader accepts a text, the general
// reader must accept it too and read the same tree; the fast reader may only give up, never differ.
#include "foundation/JsonReaderDetail.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace kestrilo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto fast = JsonDetail::parseFast(text);
    if (!fast) return 0;
    try {
        if (!(JsonDetail::parseGeneral(text) == *fast)) std::abort();
    } catch (const JsonParseError&) {
        std::abort();  // accepted by the fast reader, refused by the general one
    }
    return 0;
}
