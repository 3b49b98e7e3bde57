#include "pptx_import/PPTXMiniZip.h"

#include "foundation/NumberText.h"
#include "foundation/RepairLog.h"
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
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint64_t kZip64EndRecordBytes = 56;
constexpr uint64_t kZip64LocatorBytes = 20;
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

namespace {

struct DirectoryPlace {
    uint64_t total = 0;   // records declared
    uint64_t offset = 0;  // where the first one starts
};

// The ZIP64 end record, when a locator right before the end record leads to one: it holds the
// counts and the offset the classic record has no room for (more than 65,535 entries, 4 GiB).
std::optional<DirectoryPlace> zip64Directory(uint64_t endRecord, ByteView data) {
    if (endRecord < kZip64LocatorBytes) return std::nullopt;
    const auto locator = data.slice(endRecord - kZip64LocatorBytes, kZip64LocatorBytes);
    ByteReader loc(*locator);
    if (loc.u32le() != kZip64LocatorSignature) return std::nullopt;
    loc.skip(4);
    const uint64_t recordAt = loc.u64le();
    const auto record = data.slice(recordAt, kZip64EndRecordBytes);
    if (!record) return std::nullopt;
    ByteReader reader(*record);
    if (reader.u32le() != kZip64EndSignature) return std::nullopt;
    reader.skip(28);
    DirectoryPlace place;
    place.total = reader.u64le();
    reader.skip(8);
    place.offset = reader.u64le();
    return place;
}

// A record's 32-bit sizes and offset of 0xFFFFFFFF stand for 64-bit values in its ZIP64 extra
// field (id 1), in this order, each present only when its 32-bit field is so marked.
void applyZip64Extra(ByteView extra, PPTXMiniZip::Entry& entry, bool uncompMarked, bool compMarked, bool offsetMarked) {
    ByteReader reader(extra);
    while (reader.ok() && reader.remaining() >= 4) {
        const uint16_t id = reader.u16le();
        const uint16_t length = reader.u16le();
        ByteReader field(reader.bytes(length));
        if (!reader.ok()) return;
        if (id != 1) continue;
        if (uncompMarked) entry.uncomp = field.u64le();
        if (compMarked) entry.comp = field.u64le();
        if (offsetMarked) entry.localOffset = field.u64le();
        if (!field.ok()) entry.comp = UINT64_MAX;  // a field too short: the entry gives nothing
        return;
    }
}

}  // namespace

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

    DirectoryPlace place{zipReadUInt16LE(*endRecord + 10, data), readUInt32LE(*endRecord + 16, data)};
    if (const std::optional<DirectoryPlace> wide = zip64Directory(*endRecord, data)) place = *wide;
    uint64_t at = place.offset;
    uint64_t record = 0;
    for (; record < place.total; ++record) {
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

        // `at` lies inside the data, so these sums of 16-bit lengths cannot overflow.
        const auto name = data.slice(at + kZipDirectoryRecordBytes, nameLength);
        if (!name) break;
        constexpr uint64_t kMarked = 0xFFFFFFFF;
        if (entry.comp == kMarked || entry.uncomp == kMarked || entry.localOffset == kMarked) {
            const auto extra = data.slice(at + kZipDirectoryRecordBytes + nameLength, extraLength);
            if (!extra) break;
            applyZip64Extra(*extra, entry, entry.uncomp == kMarked, entry.comp == kMarked, entry.localOffset == kMarked);
        }
        if (Unicode::isValidUtf8(name->asChars())) entries_[std::string(name->asChars())] = entry;
        at += kZipDirectoryRecordBytes + uint64_t(nameLength) + extraLength + commentLength;
    }
    if (record < place.total && !entries_.empty())
        RepairLog::add("PPTXImport", NumberText::integer(int64_t(record)) + " of " +
                                         NumberText::integer(int64_t(std::min<uint64_t>(place.total, INT64_MAX))) +
                                         " package entries read: the rest of the directory is damaged");
    return !entries_.empty();
}

std::optional<std::vector<uint8_t>> PPTXMiniZip::entryData(std::string_view name) const {
    const auto found = entries_.find(std::string(name));
    if (found == entries_.end()) return std::nullopt;
    const Entry& entry = found->second;
    if (entry.encrypted) return std::nullopt;

    const ByteView data = bytes();
    if (readUInt32LE(entry.localOffset, data) != kZipLocalSignature) return std::nullopt;
    // The header lies inside the data, so adding 16-bit lengths to its offset cannot overflow.
    const uint64_t nameLength = zipReadUInt16LE(entry.localOffset + 26, data);
    const uint64_t extraLength = zipReadUInt16LE(entry.localOffset + 28, data);
    const auto payload = data.slice(entry.localOffset + kZipLocalHeaderBytes + nameLength + extraLength, entry.comp);
    if (!payload) return std::nullopt;

    std::optional<std::vector<uint8_t>> out;
    const uint64_t partCap = inflationCeiling(data.size(), kMaxPartBytes);
    const uint64_t size = entry.method == 0 ? payload->size() : entry.uncomp;
    const auto leftOut = [&](const std::string& why) {
        RepairLog::add("PPTXImport", std::string(name) + " left out: " + why);
        return std::nullopt;
    };
    if ((entry.method == 0 || entry.method == 8) && size > partCap)
        return leftOut(NumberText::integer(int64_t(std::min<uint64_t>(size, INT64_MAX))) + " bytes, more than the " +
                       NumberText::integer(int64_t(partCap)) + " a part of a file this size may unpack to");
    if ((entry.method == 0 || entry.method == 8) && size > readBudget_ - std::min(handedOut_, readBudget_))
        return leftOut("the package has already unpacked as much as one import may");
    switch (entry.method) {
    case 0: out = payload->toVector(); break;
    case 8:
        // The recorded size is the most the part may become: a bomb that lies about it stops there.
        out = inflateAllowingZlibHeader(*payload, InflateLimits{.maxOutputBytes = entry.uncomp});
        if (!out) leftOut("its compressed data is damaged");
        break;
    default: return leftOut("stored in a way that cannot be read (compression method " + NumberText::integer(entry.method) + ")");
    }
    // Counted at the recorded size even when inflation stops early: that is the work it may cost.
    handedOut_ += entry.method == 0 ? payload->size() : entry.uncomp;
    return out;
}

}  // namespace kestrilo
