#include "pptx_import/PPTXMiniZip.h"

#include "foundation/Unicode.h"
#include "pdf_import/Inflate.h"

#include <algorithm>

namespace kestrilo {

namespace {

constexpr uint32_t kZipEndSignature = 0x06054b50;
constexpr uint32_t kZipDirectorySignature = 0x02014b50;
constexpr uint32_t kZipLocalSignature = 0x04034b50;
constexpr uint64_t kZipEndRecordBytes = 22;
constexpr uint64_t kZipDirectoryRecordBytes = 46;
constexpr uint64_t kZipLocalHeaderBytes = 30;
// A record followed by the longest comment, plus one byte.
constexpr uint64_t kZipEndSearchWindow = 65558;

uint16_t zipReadUInt16LE(uint64_t offset, ByteView data) {
    const auto slice = data.slice(offset, 2);
    if (!slice) return 0;
    return ByteReader(*slice).u16le();
}

}  // namespace

PPTXMiniZip::PPTXMiniZip(std::shared_ptr<const std::vector<uint8_t>> data, uint64_t readBudget)
    : data_(data ? std::move(data) : std::make_shared<const std::vector<uint8_t>>()), readBudget_(readBudget) {}

uint32_t PPTXMiniZip::readUInt32LE(uint64_t offset, ByteView data) {
    const auto slice = data.slice(offset, 4);
    if (!slice) return 0;
    return ByteReader(*slice).u32le();
}

bool PPTXMiniZip::readCentralDirectory() {
    entries_.clear();
    const ByteView data = bytes();
    const uint64_t n = data.size();
    if (n <= kZipEndRecordBytes) return false;

    const uint64_t lowest = n > kZipEndSearchWindow ? n - kZipEndSearchWindow : 0;
    std::optional<uint64_t> endRecord;
    for (uint64_t at = n - kZipEndRecordBytes;; --at) {
        if (readUInt32LE(at, data) == kZipEndSignature) {
            endRecord = at;
            break;
        }
        if (at == lowest) break;
    }
    if (!endRecord) return false;

    const uint16_t total = zipReadUInt16LE(*endRecord + 10, data);
    uint64_t at = readUInt32LE(*endRecord + 16, data);
    for (uint32_t record = 0; record < total; ++record) {
        const auto header = data.slice(at, kZipDirectoryRecordBytes);
        if (!header) break;
        ByteReader reader(*header);
        if (reader.u32le() != kZipDirectorySignature) break;
        reader.skip(4);
        const uint16_t flags = reader.u16le();
        Entry entry;
        entry.method = reader.u16le();
        reader.skip(8);
        entry.comp = reader.u32le();
        entry.uncomp = reader.u32le();
        const uint16_t nameLength = reader.u16le();
        const uint16_t extraLength = reader.u16le();
        const uint16_t commentLength = reader.u16le();
        reader.skip(8);
        entry.localOffset = reader.u32le();
        entry.encrypted = (flags & 1) != 0;

        const auto name = data.slice(at + kZipDirectoryRecordBytes, nameLength);
        if (!name) break;
        if (Unicode::isValidUtf8(name->asChars())) entries_[std::string(name->asChars())] = entry;
        at += kZipDirectoryRecordBytes + uint64_t(nameLength) + extraLength + commentLength;
    }
    return !entries_.empty();
}

std::optional<std::vector<uint8_t>> PPTXMiniZip::entryData(std::string_view name) const {
    const auto found = entries_.find(std::string(name));
    if (found == entries_.end()) return std::nullopt;
    const Entry& entry = found->second;
    if (entry.encrypted) return std::nullopt;

    const ByteView data = bytes();
    if (readUInt32LE(entry.localOffset, data) != kZipLocalSignature) return std::nullopt;
    // Offsets are at most 2^32 and lengths 2^16 each: 64-bit sums cannot overflow.
    const uint64_t nameLength = zipReadUInt16LE(entry.localOffset + 26, data);
    const uint64_t extraLength = zipReadUInt16LE(entry.localOffset + 28, data);
    const auto payload = data.slice(entry.localOffset + kZipLocalHeaderBytes + nameLength + extraLength, entry.comp);
    if (!payload) return std::nullopt;

    std::optional<std::vector<uint8_t>> out;
    switch (entry.method) {
    case 0:
        if (payload->size() > kMaxPartBytes || handedOut_ + payload->size() > readBudget_) return std::nullopt;
        out = payload->toVector();
        break;
    case 8:
        // The recorded size is the most the part may become: a bomb that lies about it stops there.
        if (entry.uncomp > kMaxPartBytes || handedOut_ + entry.uncomp > readBudget_) return std::nullopt;
        out = inflateAllowingZlibHeader(*payload, InflateLimits{.maxOutputBytes = entry.uncomp});
        break;
    default:
        return std::nullopt;
    }
    // Counted at the recorded size even when inflation stops early: that is the work it may cost.
    handedOut_ += entry.method == 0 ? payload->size() : entry.uncomp;
    return out;
}

}  // namespace kestrilo
