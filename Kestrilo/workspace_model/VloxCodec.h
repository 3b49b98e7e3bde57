#pragma once
// Workspace files to Workspace and back. Reading repairs one known damage, null entries inside
// "groupStack" arrays, and retries once; writing is compact JSON.
#include "foundation/ByteReader.h"
#include "foundation/Json.h"
#include "workspace_model/Workspace.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrilo::VloxCodec {

// Throws JsonParseError (not JSON), DecodingError (wrong types) or the retry's error after a repair.
Workspace decode(ByteView bytes);
// Compact JSON text; throws EncodingError (a number that is not finite) or JsonWriteError.
std::vector<uint8_t> encode(const Workspace& workspace);

// The bytes with every "groupStack" array stripped of its nulls, at any depth; nullopt when they are
// not JSON or the cleaned tree cannot be written. A top-level scalar gives the bytes unchanged.
std::optional<std::vector<uint8_t>> repairJSON(ByteView bytes);
// The cleaning itself: an array under the key "groupStack" loses its nulls (its other elements are
// not visited); everything else is cleaned recursively.
JsonNode dropNullGroupStacks(const JsonNode& value);

}  // namespace kestrilo::VloxCodec
