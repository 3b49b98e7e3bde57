#pragma once
// The saved document of one analysis session: layout pages, the active page, embedded fonts, a
// format version, and every other top-level key of the file in `extras` (the session's own data).
#include "workspace_model/DocumentRecord.h"
#include "workspace_model/JSONValue.h"
#include "workspace_model/Layout.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

struct Workspace {
    std::optional<int64_t> version;  // the session writes 7; nothing checks it on reading
    std::optional<std::vector<Layout>> layouts;
    std::optional<int64_t> activeLayout;  // index into layouts, not checked here
    // Font files by content identifier (an annotation's embeddedFontId); Base64 in the file.
    std::optional<std::map<std::string, std::vector<uint8_t>>> embeddedFonts;
    JSONValue::Object extras;

    // The record's own keys, matched exactly and case-sensitively.
    static constexpr std::array<std::string_view, 4> KnownKeys = {"version", "layouts", "activeLayout",
                                                                  "embeddedFonts"};
    using AnyKey = DynamicCodingKey;

    // Writes extras first, then the present fields; embeddedFonts only when it holds an entry.
    KESTRILO_DOCUMENT_RECORD(Workspace);
};

}  // namespace kestrilo
