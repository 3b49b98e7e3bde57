#pragma once
// The small ZIP reader of the PowerPoint import: the central directory indexed once, then one
// entry's bytes by name, stored or deflated. ZIP64 end records and extra fields are read (decks of
// more than 65,535 parts need them); no split archives, no CRC checks. Every size and offset is the
// file's word, so each is checked in 64 bits before use, and inflation is held to the recorded size
// and a ceiling per part that grows with the file's own size.
#include "foundation/ByteReader.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrilo {

class PPTXMiniZip {
public:
    struct Entry {
        uint16_t method = 0;       // 0 stored, 8 deflated
        uint64_t comp = 0;         // compressed size
        uint64_t uncomp = 0;       // uncompressed size: the inflater's cap
        uint64_t localOffset = 0;  // local header offset in the file
        bool encrypted = false;    // general-purpose flag bit 0: never handed out
        bool operator==(const Entry&) const = default;
    };

    // A part larger than this, or than inflationCeiling of the file's size, is treated as missing,
    // whatever its header says.
    static constexpr uint64_t kMaxPartBytes = uint64_t(256) << 20;
    // All parts handed out by one package together: a slide that points a thousand times at one
    // large part must not unpack it a thousand times.
    static constexpr uint64_t kMaxPackageReadBytes = uint64_t(4) << 30;

    explicit PPTXMiniZip(std::shared_ptr<const std::vector<uint8_t>> data, uint64_t readBudget = kMaxPackageReadBytes);

    // Fills the entry table; true when at least one entry was read.
    bool readCentralDirectory();
    // The unpacked bytes of an entry, or none (missing, damaged, encrypted, too large, other method,
    // or the package's read budget spent).
    std::optional<std::vector<uint8_t>> entryData(std::string_view name) const;
    uint64_t bytesHandedOut() const { return handedOut_; }

    const std::unordered_map<std::string, Entry>& entries() const { return entries_; }
    ByteView bytes() const { return ByteView(*data_); }

    // Little-endian 32 bits at offset, or 0 when the four bytes are not all inside.
    static uint32_t readUInt32LE(uint64_t offset, ByteView data);

private:
    std::shared_ptr<const std::vector<uint8_t>> data_;
    std::unordered_map<std::string, Entry> entries_;
    uint64_t readBudget_;
    mutable uint64_t handedOut_ = 0;
};

}  // namespace kestrilo
