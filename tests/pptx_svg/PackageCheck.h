#pragma once
// Reading back what the writers produce, independently of them: the entries of a ZIP archive, stored
// or deflated (every header field cross-checked, deflated data inflated by zlib), and xmllint and unzip as outside oracles when installed.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo::testing {

struct ZipEntryRead {
    std::string name;
    std::string data;
    uint32_t crc = 0;
    uint32_t localHeaderOffset = 0;
    uint16_t method = 0;          // 0 stored, 8 deflated
    uint32_t storedSize = 0;      // the bytes the entry takes in the archive
};

// The entries in central-directory order; none when any field disagrees with another or with the
// bytes (signatures, sizes, offsets, CRC-32 by zlib, entry count, end record).
std::optional<std::vector<ZipEntryRead>> readZip(const std::vector<uint8_t>& archive, std::string* why = nullptr);

inline bool contains(const std::string& s, const std::string& what) { return s.find(what) != std::string::npos; }
inline size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

// True when the tool is on PATH.
bool haveTool(const char* name);
// xmllint --noout over the text; empty when well-formed, else what xmllint said.
std::string xmllintProblems(const std::string& xml);
// unzip -t over the archive written to a file; empty when it tests clean.
std::string unzipProblems(const std::vector<uint8_t>& archive);

}  // namespace kestrilo::testing
