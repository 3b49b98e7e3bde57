/*
 * Builds a ZIP archive in one growing byte buffer. Each add writes a local header, the name and
 * the body, and keeps an Entry with the values the central directory must repeat. finalize writes
 * that directory from the entries, closes it with the end record and moves the buffer out, so it
 * is called once, after the last add. Passing a limit goes through fail, whose result sticks:
 * later calls of add and finalize give up at once.
 */
#include "pptx_svg/ZipWriter.h"

#include "foundation/Checksums.h"
#include "vector_common/ZlibDeflate.h"

namespace kestrilo {
namespace {

constexpr uint16_t kVersion = 20;
// The day is 1 and the month 1 shifted left by 5, with year 0 counted from 1980: 32 + 1 = 33. A
// fixed stamp keeps the clock out of the archive's bytes.
constexpr uint16_t kDosDate = 33;  // 1980-01-01
constexpr uint64_t kLocalHeader = 30, kCentralHeader = 46, kEndRecord = 22;

void u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void u32(std::vector<uint8_t>& out, uint32_t v) {
    // Low byte first, as ZIP fields are: 0x04034B50 is written as 50 4B 03 04.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void bytes(std::vector<uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

}  // namespace

uint32_t ZipWriter::crc32(std::span<const uint8_t> data) { return Checksums::crc32(data); }

std::string_view ZipWriter::describe(Failure failure) {
    switch (failure) {
        case Failure::None: return "";
        case Failure::TooManyEntries: return "more entries than a ZIP archive without ZIP64 holds";
        case Failure::NameTooLong: return "an entry name of 64 KiB or more";
        case Failure::TooLarge: return "an archive of 4 GiB or more";
    }
    return "";
}

bool ZipWriter::fail(Failure failure) {
    failure_ = failure;
    out_.clear();
    // clear alone would keep the buffer's capacity allocated.
    out_.shrink_to_fit();
    return false;
}

bool ZipWriter::add(std::string_view name, std::string_view text) {
    return add(name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

bool ZipWriter::add(std::string_view name, std::span<const uint8_t> data) {
    if (failure_ != Failure::None) return false;
    if (entries_.size() >= limits_.maxEntries) return fail(Failure::TooManyEntries);
    if (name.size() > 0xFFFF) return fail(Failure::NameTooLong);
    // Sizes compared by subtraction, so no sum can wrap.
    // The entry's size field holds 32 bits whether stored or not.
    if (data.size() >= 0xFFFFFFFFu) return fail(Failure::TooLarge);
    std::vector<uint8_t> deflated = data.empty() ? std::vector<uint8_t>{} : ZlibDeflate::rawDeflate(data);
    // A tie is stored, as deflating gains nothing then. Empty data is not deflated and is stored
    // with size 0.
    const bool deflate = !deflated.empty() && deflated.size() < data.size();
    const std::span<const uint8_t> body = deflate ? std::span<const uint8_t>(deflated) : data;
    const uint64_t room = limits_.maxArchiveBytes - out_.size();
    // The body is tested first so that room - body.size() cannot wrap. With room 100, a body of 60
    // and a name of 10, the header part is 40 and just fits.
    if (body.size() > room || kLocalHeader + name.size() > room - body.size()) return fail(Failure::TooLarge);

    // cursor_ is still the place where this entry's local header will begin. The checksum covers
    // the data before deflating.
    Entry entry{std::string(name), uint32_t(data.size()), crc32(data), cursor_, uint32_t(body.size()),
                uint16_t(deflate ? 8 : 0)};
    u32(out_, 0x04034B50);
    u16(out_, kVersion);
    u16(out_, 0);  // flags
    u16(out_, entry.method);
    u16(out_, 0);  // time
    u16(out_, kDosDate);
    u32(out_, entry.crc);
    u32(out_, entry.storedSize);
    u32(out_, entry.size);
    u16(out_, uint16_t(name.size()));
    u16(out_, 0);  // extra field
    bytes(out_, name);
    out_.insert(out_.end(), body.begin(), body.end());
    cursor_ = uint32_t(out_.size());
    entries_.push_back(std::move(entry));
    return true;
}

std::optional<std::vector<uint8_t>> ZipWriter::finalize() {
    if (failure_ != Failure::None) return std::nullopt;
    uint64_t directory = 0;
    for (const Entry& e : entries_) directory += kCentralHeader + e.name.size();
    if (directory + kEndRecord > limits_.maxArchiveBytes - out_.size()) {
        fail(Failure::TooLarge);
        return std::nullopt;
    }
    // Taken before the first directory record is appended, since the end record must point to
    // where the directory starts.
    const uint32_t offset = uint32_t(out_.size());
    out_.reserve(out_.size() + directory + kEndRecord);
    for (const Entry& e : entries_) {
        u32(out_, 0x02014B50);
        u16(out_, kVersion);  // made by
        u16(out_, kVersion);  // needed
        u16(out_, 0);           // flags
        u16(out_, e.method);
        u16(out_, 0);           // time
        u16(out_, kDosDate);
        u32(out_, e.crc);
        u32(out_, e.storedSize);
        u32(out_, e.size);
        u16(out_, uint16_t(e.name.size()));
        u16(out_, 0);  // extra
        u16(out_, 0);  // comment
        u16(out_, 0);  // disk
        u16(out_, 0);  // internal attributes
        u32(out_, 0);  // external attributes
        u32(out_, e.localHeaderOffset);
        bytes(out_, e.name);
    }
    u32(out_, 0x06054B50);
    u16(out_, 0);
    u16(out_, 0);
    u16(out_, uint16_t(entries_.size()));
    u16(out_, uint16_t(entries_.size()));
    u32(out_, uint32_t(directory));
    u32(out_, offset);
    u16(out_, 0);
    // The return type is an optional, so without the move the member buffer would be copied.
    return std::move(out_);
}

}  // namespace kestrilo
