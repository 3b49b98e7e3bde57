#pragma once
// Small FCS 3.0 list-mode files the probes write for themselves: HEADER, a "/"-delimited TEXT and
// 32-bit little-endian float DATA, no analysis segment, each file alone in a fresh folder of the
// run's private folder. Main thread only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::selfcheck {

// The probe fixture the graph-panel probes open: FSC-A and CD3-A, six events.
inline constexpr std::string_view kProbeFcsKeywords =
    "/$PAR/2/$TOT/6/$DATATYPE/F/$BYTEORD/1,2,3,4/$MODE/L/$P1N/FSC-A/$P2N/CD3-A/$P1B/32/$P2B/32/$P1R/262144/"
    "$P2R/262144/";
// (FSC-A, CD3-A) of each event, in event order.
inline constexpr float kProbeFcsValues[] = {1, 5, 2, 10000, 3, 90000, 4, 50000, 5, 20000, 6, 500};
inline constexpr std::string_view kProbeFcsFolderPrefix = "selfcheck_probe_fcs_";

// The decimal digits of n right-aligned in 8 characters, cut to the first 8 should they be longer.
std::string fcsOffsetField(uint64_t n);
// The text's UTF-8 bytes.
std::vector<uint8_t> utf8Bytes(std::string_view text);

// A whole file: "FCS3.0", four blanks, the six offset fields (TEXT from 58, DATA right after it,
// analysis 0 0), the keyword text, then the values in the order given, least significant byte first.
std::vector<uint8_t> synthFcsBytes(std::string_view keywordText, const std::vector<float>& values);
// A new folder "<prefix><UUID>" of the private folder (UUID upper case); none when it cannot be made.
std::optional<std::filesystem::path> newFixtureFolder(std::string_view folderPrefix);
// Writes the bytes as `name` into the folder; the file's path, or none when it cannot be written.
// A name with a folder part is refused.
std::optional<std::filesystem::path> writeFixtureFile(const std::filesystem::path& folder, std::string_view name,
                                                      const std::vector<uint8_t>& bytes);
// Both: the file in a new folder of its own (the folder stays when the write fails).
std::optional<std::filesystem::path> writeSynthFcs(std::string_view folderPrefix, std::string_view name,
                                                   const std::vector<uint8_t>& bytes);

// The probe fixture as `name` in a new "selfcheck_probe_fcs_<UUID>" folder; each call a new folder.
std::optional<std::filesystem::path> writeProbeFcs(std::string_view name);

// The instrument keywords of a compensation fixture that a stored preset is looked up by.
struct CompFixtureInstrument {
    std::string cyt, cytsn;
    std::string voltage;  // $P1V and $P2V
};
// The keyword text of a compensation fixture: FITC-A and PE-A, two events, the 2 x 2 matrix as its
// $SPILLOVER, and the instrument keywords when given.
std::string compFixtureKeywords(const std::vector<std::vector<double>>& matrix,
                                const std::optional<CompFixtureInstrument>& instrument);
// A compensation fixture (all four values 1000) as `name` in a new "<prefix><UUID>" folder.
std::optional<std::filesystem::path> writeCompFixtureFile(std::string_view folderPrefix, std::string_view name,
                                                          const std::vector<std::vector<double>>& matrix,
                                                          const std::optional<CompFixtureInstrument>& instrument);

}  // namespace sorvane::selfcheck
