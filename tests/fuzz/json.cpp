// Reads arbitrary bytes as JSON; on success the tree must write back (compact, or sorted and pretty
// by the first byte) and read back equal. Neither side may crash, hang or grow without bound.
#include "foundation/Json.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace kestrilo;

namespace {

bool holdsNaN(const JsonNode& value) {
    // Numbers read from text are always finite, so a NaN here would be the reader's bug.
    if (const auto n = value.number()) return !std::isfinite(*n);
    if (const auto* items = value.array()) {
        for (const JsonNode& item : *items) if (holdsNaN(item)) return true;
    }
    if (const auto* members = value.object()) {
        for (const JsonMember& member : *members) if (holdsNaN(member.value)) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const JsonWriteOptions options{.sortedKeys = (data[0] & 1) != 0, .prettyPrinted = (data[0] & 2) != 0};
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    JsonNode value;
    try {
        value = Json::parse(text);
    } catch (const JsonParseError&) {
        return 0;
    }
    if (holdsNaN(value)) std::abort();
    const std::string written = Json::write(value, options);  // must not throw: the reader's output is writable
    if (!(Json::parse(written) == value)) std::abort();
    if (Json::write(Json::parse(written), options) != written) std::abort();
    return 0;
}
