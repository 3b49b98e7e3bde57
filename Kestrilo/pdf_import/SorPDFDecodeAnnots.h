#pragma once
// Imported annotation dictionaries to Annotation values: the shapes the importer writes are built
// directly, anything else goes through the workspace model's JSON decoding; the dictionaries that
// do not decode are dropped and counted in one log line.
#include "workspace_model/Annotation.h"
#include "workspace_model/JSONValue.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrilo {
struct ImportedObject;
}

namespace kestrilo::SorPDFImport {

// One string for each short text a page's annotations repeat (types, colours, command letters), so
// ten thousand markers of one colour hold one copy of it between them.
class SharedTexts {
public:
    SharedTexts() = default;
    SharedTexts(const SharedTexts&) = delete;  // recent_ points into its own map
    SharedTexts& operator=(const SharedTexts&) = delete;
    const OptionalText& operator()(const std::string& text);

private:
    static constexpr size_t kMaxSharedBytes = 64;
    static constexpr size_t kMaxSharedTexts = 4096;
    struct Shared {  // wrapped: OptionalText's comparisons would otherwise join those of the map's iterators
        OptionalText text;
    };
    // Hashed: a page asks for a text several times a shape, among hundreds of colours.
    std::unordered_map<std::string, Shared> texts_;
    // The entries found last, tried before hashing: a shape's colours and type are mostly those of
    // the shape before it, or its stroke's and fill's the same. Entries of the map never move.
    static constexpr size_t kRecent = 4;
    std::array<const std::pair<const std::string, Shared>*, kRecent> recent_{};
    size_t nextRecent_ = 0;
    OptionalText unshared_;  // the last text past the limits, held for the caller's copy
};

std::vector<Annotation> decodeAnnots(const std::vector<JSONValue>& dicts);
// The same, taking the dictionaries: each is freed once read, and image data URLs move into the
// annotations uncopied.
std::vector<Annotation> decodeAnnots(std::vector<JSONValue>&& dicts);
// The page's objects: a shape's record moves in as it is, a dictionary is decoded as above.
std::vector<Annotation> decodeObjects(std::vector<ImportedObject>&& objects);
// The annotation a dictionary of the keys the importer writes for shapes, lines and images gives,
// equal to what the JSON decoding gives; absent for any other key or value (gradients, text,
// unknown keys, a non-finite number), which the JSON path then decodes or drops.
std::optional<Annotation> directAnnotation(const JSONValue& dict, SharedTexts& texts);

}  // namespace kestrilo::SorPDFImport
