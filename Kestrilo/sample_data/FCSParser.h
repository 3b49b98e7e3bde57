#pragma once
// The FCS reader: HEADER and TEXT, DATA decoding, metadata from the first bytes of a file, and the
// acquisition date. Every operation is pure and may run on any thread; failures are FCSError, and
// file-system failures come out as FileError (foundation/Files.h).
#include "foundation/ByteReader.h"
#include "sample_data/FCSError.h"
#include "sample_data/ParsedFCS.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kestrilo {

class FileHandle;

namespace FCSParser {

// What the HEADER and TEXT stage hands to the DATA stage and to the metadata reading.
struct HeaderInfo {
    std::string version;
    std::unordered_map<std::string, std::string> kv;
    int64_t par = 0;
    int64_t tot = 0;
    std::vector<FCSChannel> filteredChannels;
    std::vector<int64_t> keptOriginalIndices;                  // idx of each kept channel
    std::map<int64_t, std::pair<double, double>> logScale;     // parameter index -> (decades, zero)
    std::optional<Spillover> spill;
    std::string datatype = "F";
    std::string byteord = "1,2,3,4";
    bool little = true;
    int64_t datStart = 0;
    int64_t datEnd = 0;                                        // recorded only
    std::map<int64_t, double> logChannelRange;                 // $PnR of each logarithmic parameter
    std::vector<double> pnR;                                   // per parameter: $PnR, 262144 when missing or 0
};

// Bit width and value width in bytes of a DATA segment.
struct DataLayout {
    int64_t bits = 32;
    int64_t width = 4;
    bool operator==(const DataLayout&) const = default;
};

using NameSet = std::unordered_set<std::string>;

inline constexpr int64_t kHeaderBytes = 58;
// More parameters than any cytometer records; a larger $PAR is refused before anything is sized by it.
inline constexpr int64_t kMaxParameters = 16384;

// Text readers for header fields and keyword values.
int64_t leadingInt(std::string_view text);                  // 0 when no digits; saturates at the int64 range
std::optional<double> leadingDouble(std::string_view text);
std::string trimBlanks(std::string_view text);              // spaces and tabs only

HeaderInfo parseHeaderAndText(ByteView bytes, const NameSet& forceKeep);

// Nothing when there are no events; else the layout, after checking type, mode, widths and bounds.
std::optional<DataLayout> validateDataLayout(const HeaderInfo& header, int64_t fileLength);

// Fills columns[p][e] for every event e and parameter p from the DATA bytes at start. A column
// shorter than tot is skipped (a parameter nobody keeps). Does nothing when the segment does not
// fit in bytes: callers validate first.
void decodeData(ByteView bytes, int64_t start, const std::string& datatype, int64_t tot, int64_t par,
                std::vector<std::vector<float>>& columns, bool little, const std::vector<double>& pnR,
                int64_t bits);

// The same into columns[p][0, tot) given as pointers (null: parameter not kept).
void decodeData(ByteView bytes, int64_t start, const std::string& datatype, int64_t tot, int64_t par,
                float* const* columns, bool little, const std::vector<double>& pnR, int64_t bits);

uint32_t integerMask(int64_t p, const std::vector<double>& pnR);

ParsedFCS parse(ByteView bytes, const NameSet& forceKeep = {});

// parse() of the file at path, without holding the file in memory: the HEADER and TEXT are read
// first, then the DATA segment in pieces decoded straight into the kept columns, side by side on
// the shared pool. Same result and same FCSError as parse() of the file's bytes; file-system
// failures (a file cut short while it is read included) come out as FileError.
ParsedFCS parseFile(const std::filesystem::path& path, const NameSet& forceKeep = {});

// Reads only the HEADER and TEXT of the file (two small reads).
ParsedFCSMeta parseMeta(const std::filesystem::path& contentsOf, const NameSet& forceKeep = {});
// The same on the first bytes of a file; the DATA checks run only when fileSize is given.
ParsedFCSMeta parseMeta(ByteView bytes, const NameSet& forceKeep, std::optional<int64_t> fileSize);

std::optional<Date> parseDate(const std::unordered_map<std::string, std::string>& keywords);

// (first TEXT byte, last TEXT byte) from the HEADER, when they can be used.
std::optional<std::pair<int64_t, int64_t>> textRange(ByteView head);

// The first match of pattern in text: the whole match, then each group (empty when it took no part).
std::optional<std::vector<std::string>> regexGroups(std::string_view text, std::string_view pattern);

void closeQuietly(FileHandle& handle);

}  // namespace FCSParser

}  // namespace kestrilo
