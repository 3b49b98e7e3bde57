#pragma once
// What every document record declares: decoding from a JSON object (throws DecodingError), encoding
// to one (throws EncodingError) and equality by the record rules (numbers by IEEE-754, text by
// canonical equivalence, dictionaries in any order).
#include "foundation/Json.h"
#include "workspace_model/JSONValue.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrilo {

// Where a value sits in the document, for error messages; lives on the decoder's stack.
struct CodingPath {
    const CodingPath* parent = nullptr;
    std::string_view key;
    size_t index = kNoIndex;
    static constexpr size_t kNoIndex = static_cast<size_t>(-1);

    std::string text() const;  // "layouts[0].items[2].xChan"
};

#define KESTRILO_DOCUMENT_RECORD(Record)                                                  \
    static Record decode(const ::kestrilo::JsonValue& json, const ::kestrilo::CodingPath& path = {}); \
    ::kestrilo::JsonValue encode() const;                                                 \
    friend bool operator==(const Record& a, const Record& b)

}  // namespace kestrilo
