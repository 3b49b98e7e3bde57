#pragma once
// Writes small FCS files for tests: a HEADER, a TEXT segment of the keywords given (in order, no
// escaping), the DATA bytes and anything after them.
#include "sample_data/FCSError.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrilo::testing {

struct FcsFixture {
    std::string version = "FCS3.1";
    char delimiter = '/';
    std::vector<std::pair<std::string, std::string>> keywords;  // written as given, in order
    std::vector<uint8_t> data;                                   // the DATA segment
    std::vector<uint8_t> trailer;                                // bytes after DATA
    // HEADER data offsets written as 0 and the real ones as $BEGINDATA / $ENDDATA, as large files do.
    bool dataOffsetsInKeywords = false;
    // Raw HEADER fields (at most 8 characters, right-aligned) in place of the computed offsets.
    std::optional<std::string> textStartField, textEndField, dataStartField, dataEndField;

    FcsFixture& add(std::string key, std::string value);
    // Replaces the value of the first keyword of that exact name, or adds it.
    FcsFixture& set(const std::string& key, std::string value);
    // Removes every keyword of that exact name.
    FcsFixture& remove(const std::string& key);

    // Offsets of the segments in bytes(): first and last TEXT byte, first DATA byte.
    int64_t textStart() const { return 58; }
    int64_t textEnd() const;
    int64_t dataStart() const;

    std::vector<uint8_t> bytes() const;
    void write(const std::filesystem::path& path) const;

private:
    std::string textSegment(int64_t dataStart, int64_t dataEnd) const;
    int64_t resolvedDataStart() const;
};

// Event-major values (events[e][p]) in the bytes of one DATA type.
std::vector<uint8_t> encodeFloat32(const std::vector<std::vector<float>>& events, bool little = true);
std::vector<uint8_t> encodeFloat64(const std::vector<std::vector<double>>& events, bool little = true);
std::vector<uint8_t> encodeUInt16(const std::vector<std::vector<uint16_t>>& events, bool little = true);
std::vector<uint8_t> encodeUInt32(const std::vector<std::vector<uint32_t>>& events, bool little = true);

// A list-mode float file: $PAR, $TOT, $DATATYPE F, $MODE L, $BYTEORD, and $PnN, $PnB 32, $PnR 262144
// for each name; events[e][p] is parameter p of event e.
FcsFixture floatFcs(const std::vector<std::string>& names, const std::vector<std::vector<float>>& events,
                    bool little = true);

// The FCSError that f throws; a test failure (and badHeader) when it throws none.
FCSError fcsErrorOf(const std::function<void()>& f);

}  // namespace kestrilo::testing
