#pragma once
// A ZIP archive built in memory for the PowerPoint package, each entry deflated by zlib (level 6), or
// stored where deflating would not make it smaller. The
// format as written has no ZIP64 records, so an archive that would pass its limits (65,535 entries,
// names below 64 KiB, every size and offset below 4 GiB) fails instead of writing wrong fields.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

class ZipWriter {
public:
    struct Entry {
        std::string name;
        uint32_t size = 0;  // the data's byte count; the bytes themselves live only in the archive
        uint32_t crc = 0;
        uint32_t localHeaderOffset = 0;
        uint32_t storedSize = 0;  // the bytes in the archive: the deflated data, or `size` when stored
        uint16_t method = 0;      // 0 stored, 8 deflated
        bool operator==(const Entry&) const = default;
    };
    enum class Failure { None, TooManyEntries, NameTooLong, TooLarge };
    struct Limits {
        uint64_t maxArchiveBytes = 0xFFFFFFFFu;  // every offset and the whole archive fit 32 bits
        size_t maxEntries = 0xFFFF;
    };

    ZipWriter() = default;
    explicit ZipWriter(Limits limits) : limits_(limits) {}

    // Appends one entry. False, and the writer failed for good, when the entry would pass a
    // limit; nothing of it is written then.
    bool add(std::string_view name, std::span<const uint8_t> data);
    bool add(std::string_view name, std::string_view text);
    // The central directory and end record appended; the whole archive, or none once failed.
    std::optional<std::vector<uint8_t>> finalize();

    Failure failure() const { return failure_; }
    static std::string_view describe(Failure failure);
    const std::vector<Entry>& entries() const { return entries_; }
    uint32_t cursor() const { return cursor_; }

    static uint32_t crc32(std::span<const uint8_t> bytes);

private:
    bool fail(Failure failure);

    Limits limits_;
    std::vector<Entry> entries_;
    uint32_t cursor_ = 0;
    std::vector<uint8_t> out_;
    Failure failure_ = Failure::None;
};

}  // namespace kestrilo
