// Metadata from the first bytes of an FCS file, and the acquisition date.
#include "sample_data/FCSParser.h"

#include "foundation/Files.h"
#include "foundation/Regex.h"
#include "sample_data/FCSParserDetail.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace kestrilo::FCSParser {

namespace {

// The date patterns are anchored at both ends, so extra text around a date makes it fail. The time
// pattern is not, so "12:34:56.78" still matches and gives 12, 34 and 56.
constexpr std::string_view kDayMonthYear = "^([0-9]{1,2})[/\\-]([A-Za-z]{3})[/\\-]([0-9]{2,4})$";
constexpr std::string_view kYearMonthDay = "^([0-9]{4})[/\\-]([0-9]{1,2})[/\\-]([0-9]{1,2})$";
constexpr std::string_view kTime = "([0-9]{1,2}):([0-9]{2})(?::([0-9]{2}))?";

// The groups hold at most four digits.
int32_t groupNumber(const std::string& digits) {
    // Stays 0 when there are no digits to read, which is how a time without seconds comes out as
    // second 0.
    int32_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// Gives 1 to 12 without regard to letter case, or 0 for an unknown name: "mar" becomes "MAR",
// found at index 2, so 3.
int32_t monthNumber(const std::string& name) {
    static constexpr std::array<std::string_view, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const std::string upper = detail::upperCased(name);
    const auto found = std::find(kMonths.begin(), kMonths.end(), upper);
    return found == kMonths.end() ? 0 : int32_t(found - kMonths.begin()) + 1;
}

// Empties the header by moving its contents out, so callers do this as their last step.
ParsedFCSMeta metaOf(HeaderInfo&& header) {
    ParsedFCSMeta meta;
    detail::moveHeaderInto(meta, std::move(header));
    return meta;
}

// Closes the handle on every way out.
struct QuietCloser {
    FileHandle& handle;
    ~QuietCloser() { closeQuietly(handle); }
};

// Clamps instead of casting, because a size above the signed maximum would turn negative.
int64_t asFileLength(uint64_t size) {
    return size > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max() : int64_t(size);
}

}  // namespace

// Reads the TEXT offsets from two 8-byte fields at bytes 10 and 18. The length check comes first
// because both slices are dereferenced without a test of their own.
std::optional<std::pair<int64_t, int64_t>> textRange(ByteView head) {
    if (head.size() < uint64_t(kHeaderBytes)) return std::nullopt;
    const int64_t first = leadingInt(head.slice(10, 8)->asChars());
    const int64_t last = leadingInt(head.slice(18, 8)->asChars());
    if (first < 1 || last < first) return std::nullopt;
    return std::make_pair(first, last);
}

// Reads the file in two steps: the fixed-size HEADER to learn where TEXT ends, then everything up
// to that point. DATA lying after TEXT is not loaded.
ParsedFCSMeta parseMeta(const std::filesystem::path& contentsOf, const NameSet& forceKeep) {
    FileHandle handle = FileHandle::openForReading(contentsOf);
    // Declared after the handle it refers to, so it is destroyed first and closes a handle that
    // still exists.
    QuietCloser closer{handle};
    const uint64_t size = handle.seekToEnd();
    handle.seek(0);
    const std::vector<uint8_t> head = handle.read(uint64_t(kHeaderBytes));
    const auto range = textRange(ByteView(head));
    // An unusable HEADER fails here with the error the whole file would give (too short, or bad
    // TEXT offsets), without reading the rest of it.
    if (!range) {
        (void)detail::readHeaderAndKeywords(ByteView(head));
        // Reached only if the call above returns normally; it guarantees that the range is present
        // from here on.
        throw FCSError::badHeader();
    }

    // TEXT offsets count from the start of the file and the reader needs the HEADER again, so the
    // second read starts over at 0.
    handle.seek(0);
    // The last offset is inclusive, hence the extra byte: TEXT ending at 1023 needs 1024 bytes.
    // The minimum covers a file shorter than its HEADER claims.
    const uint64_t wanted = std::min(uint64_t(range->second) + 1, size);
    const std::vector<uint8_t> text = handle.read(wanted);
    if (text.empty()) throw FCSError::tooShort();
    // Only the leading bytes are in memory, so the layout check below is given the size of the
    // whole file instead of the size of this buffer.
    HeaderInfo header = detail::readHeaderAndKeywords(ByteView(text));
    (void)validateDataLayout(header, asFileLength(size));
    detail::buildChannels(header, forceKeep);
    return metaOf(std::move(header));
}

ParsedFCSMeta parseMeta(ByteView bytes, const NameSet& forceKeep, std::optional<int64_t> fileSize) {
    HeaderInfo header = detail::readHeaderAndKeywords(bytes);
    // Without a file size the layout check is skipped, since the bytes passed in may be just the
    // front of a file.
    if (fileSize) (void)validateDataLayout(header, *fileSize);
    detail::buildChannels(header, forceKeep);
    return metaOf(std::move(header));
}

// A missing, empty or unrecognised $DATE gives no date at all, whereas $BTIM is optional and only
// refines the result.
std::optional<Date> parseDate(const std::unordered_map<std::string, std::string>& keywords) {
    const auto dateEntry = keywords.find("$DATE");
    const auto timeEntry = keywords.find("$BTIM");
    const std::string dateText = dateEntry == keywords.end() ? std::string() : dateEntry->second;
    const std::string timeText = timeEntry == keywords.end() ? std::string() : timeEntry->second;
    if (dateText.empty()) return std::nullopt;

    DateComponents components;
    if (const auto dmy = regexGroups(dateText, kDayMonthYear)) {
        components.day = groupNumber((*dmy)[1]);
        components.month = monthNumber((*dmy)[2]);
        const int32_t year = groupNumber((*dmy)[3]);
        // Values up to 99 are taken as years of this century: 7 gives 2007 and 99 gives 2099,
        // while 1999 stays as it is.
        components.year = year > 99 ? year : 2000 + year;
    } else if (const auto ymd = regexGroups(dateText, kYearMonthDay)) {
        components.year = groupNumber((*ymd)[1]);
        components.month = groupNumber((*ymd)[2]);
        components.day = groupNumber((*ymd)[3]);
    } else {
        return std::nullopt;
    }
    // When the time does not match, the date is still returned, with the time fields left as
    // DateComponents initialises them.
    if (const auto time = regexGroups(timeText, kTime)) {
        components.hour = groupNumber((*time)[1]);
        components.minute = groupNumber((*time)[2]);
        components.second = groupNumber((*time)[3]);  // empty when the group took no part: 0
    }
    return Dates::dateFromLocalComponents(components);
}

// Returns nothing both when the pattern yields no regex and when the text does not match. Callers
// read the captures from index 1.
std::optional<std::vector<std::string>> regexGroups(std::string_view text, std::string_view pattern) {
    const auto regex = Regex::cached(pattern);
    if (!regex) return std::nullopt;
    const auto found = regex->firstMatch(text);
    if (!found.match) return std::nullopt;
    return found.match->texts();
}

// Must not throw: it runs inside a destructor, where an escaping exception would end the program.
void closeQuietly(FileHandle& handle) {
    try {
        handle.close();
    } catch (...) {
        // A failure to close a file that was only read loses nothing.
    }
}

}  // namespace kestrilo::FCSParser
