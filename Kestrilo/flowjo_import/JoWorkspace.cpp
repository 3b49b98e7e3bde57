/*
 * Finds samples, gates and layout items in the raw bytes of a .jo file by recognising their byte
 * patterns, without parsing the file from front to back. Samples come first: their channel names
 * decide which tab-separated pairs count as gates, and their names help to place layout items.
 * Gates are then shared out by their position relative to the sample segments. For layouts, an
 * object map gives relative positions, a calibration votes for the base they are counted from, and
 * the item scan reads records at base plus position. A candidate that fails a check is passed
 * over, and nothing is remembered between calls.
 */
#include "flowjo_import/JoWorkspace.h"

#include "flowjo_import/JoByteReader.h"
#include "flowjo_import/JoImportError.h"
#include "foundation/Unicode.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <map>
#include <charconv>
#include <cmath>
#include <optional>

namespace kestrilo::JoWorkspace {
namespace {

constexpr std::string_view kByteOrd = "$BYTEORD";
// Limits the work on a file that repeats the keyword endlessly; occurrences that are skipped count
// too.
constexpr int kMaxByteOrdOccurrences = 100'000;
constexpr int64_t kMaxParameters = 4095;
constexpr uint32_t kMinGatePoints = 2, kMaxGatePoints = 4096;
constexpr double kMaxCoordinate = 1e9;
// The window is how far before a gate a tag may start; the reach is how far after the tag's first
// byte its label's carriage return may lie.
constexpr int64_t kTagWindow = 512, kTagLabelReach = 256;

bool isControl(uint8_t b) { return b < 0x20 || b == 0x7F; }
bool isAsciiDigit(uint8_t b) { return b >= '0' && b <= '9'; }
bool isAsciiLetter(uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }
// Angle brackets, control bytes and bytes from 0x80 up are left out, so a channel name in a gate
// ends at the first of these.
bool isNameByte(uint8_t b) {
    return isAsciiDigit(b) || isAsciiLetter(b) || b == ' ' || b == '%' || b == '-' || b == '.' || b == '/' || b == '_';
}

// The longest 64-bit value takes 20 characters with its sign, so to_chars cannot run out of room
// in 24.
std::string decimal(int64_t v) {
    char digits[24];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

// An optional sign and digits only; nullopt for anything else or a value past 64 bits.
std::optional<int64_t> parseDecimal(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (!isAsciiDigit(uint8_t(text[i]))) return std::nullopt;
        // The digits are summed as a positive number and the sign is applied last, so the most
        // negative 64-bit value is refused as an overflow.
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, text[i] - '0', &value))
            return std::nullopt;
    }
    return negative ? -value : value;
}

// Keeps empty parts, so n delimiters give n + 1 parts and the key and value positions stay in
// step. The delimiter must not be empty: find would then match at the same place for ever.
std::vector<std::string> splitAt(const std::string& text, const std::string& delimiter) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(delimiter, from);
        if (at == std::string::npos) break;
        parts.emplace_back(text, from, at - from);
        from = at + delimiter.size();
    }
    parts.emplace_back(text, from);
    return parts;
}

// Reads parts as key, value, key, value from firstKey on. A last key without a value is dropped,
// and a repeated key keeps its last value. The result is refused unless $BYTEORD lands in a key
// position, which shows that the pairing is not shifted by one.
std::optional<std::unordered_map<std::string, std::string>> keywordsFrom(const std::vector<std::string>& parts,
                                                                         size_t firstKey) {
    std::unordered_map<std::string, std::string> keywords;
    for (size_t i = firstKey; i + 1 < parts.size(); i += 2) keywords[parts[i]] = parts[i + 1];
    if (keywords.empty() || !keywords.contains(std::string(kByteOrd))) return std::nullopt;
    return keywords;
}

// An absent keyword and an empty one look the same to the caller.
std::string keyword(const std::unordered_map<std::string, std::string>& keywords, const std::string& key) {
    const auto it = keywords.find(key);
    return it == keywords.end() ? std::string() : it->second;
}

// The start and end walks of one delimiter value, remembered across occurrences so that a file of
// many occurrences is walked once per delimiter rather than once per occurrence.
struct DelimiterWalks {
    int64_t lastP = -1, lastStart = 0;            // back walk
    int64_t fwdFrom = -1, fwdEnd = -1;            // no stopper in [fwdFrom, fwdEnd); fwdEnd: stopper or size
    int64_t failedStart = -1, failedEnd = -1;     // a segment already decoded and refused
};

// Finds where the segment around p begins: just after the nearest control byte that is not the
// delimiter, or at 0. Calls for one delimiter must come with growing p, because only bytes not yet
// walked are read. With lastP 100 and p 500, bytes 498 down to 99 are checked, and if none stops
// the walk the earlier start still holds.
int64_t walkBack(ByteView file, uint8_t d, int64_t p, DelimiterWalks& w) {
    const int64_t lowest = w.lastP >= 0 ? w.lastP - 1 : 0;
    int64_t start = w.lastP >= 0 ? w.lastStart : 0;
    for (int64_t q = p - 2; q >= lowest && q >= 0; --q) {
        const uint8_t b = file[uint64_t(q)];
        // The delimiter may itself be a control byte, so it must not end its own segment.
        if (isControl(b) && b != d) { start = q + 1; break; }
    }
    w.lastP = p;
    w.lastStart = start;
    return start;
}

// Finds the first control byte at or after from that is not the delimiter, or the file size. A
// start inside the stretch already walked has the same end, so it is answered from memory.
int64_t walkForward(ByteView file, uint8_t d, int64_t from, DelimiterWalks& w) {
    if (w.fwdFrom >= 0 && w.fwdFrom <= from && from <= w.fwdEnd) return w.fwdEnd;
    const int64_t size = int64_t(file.size());
    int64_t end = size;
    for (int64_t q = from; q < size; ++q) {
        const uint8_t b = file[uint64_t(q)];
        if (isControl(b) && b != d) { end = q; break; }
    }
    w.fwdFrom = from;
    w.fwdEnd = end;
    return end;
}

// Turns one segment into a sample, or gives nullopt when no pairing has $BYTEORD as a key.
// foundSoFar serves only to number a sample that has no name of its own.
std::optional<JoSample> sampleAt(ByteView file, int64_t start, int64_t end, uint8_t d, size_t foundSoFar) {
    int64_t begin = start;
    while (begin < end && file[uint64_t(begin)] != d) ++begin;
    // The text starts on a delimiter, so parts[0] is empty and keys normally start at part 1:
    // "/$BYTEORD/1,2/$PAR/2/" splits into "", "$BYTEORD", "1,2", "$PAR", "2", "". If $BYTEORD is
    // not a key that way, the pairing is tried again from part 2.
    const std::string text = decodeJoText(*file.slice(uint64_t(begin), uint64_t(end - begin)));
    std::string delimiter;
    Unicode::appendUtf8(delimiter, char32_t(d));
    const std::vector<std::string> parts = splitAt(text, delimiter);
    auto keywords = keywordsFrom(parts, 1);
    if (!keywords) keywords = keywordsFrom(parts, 2);
    if (!keywords) return std::nullopt;

    JoSample sample;
    sample.keywords = std::move(*keywords);
    const std::optional<int64_t> par = parseDecimal(keyword(sample.keywords, "$PAR"));
    // A missing, unreadable or out-of-range $PAR leaves the sample without channels but does not
    // refuse it.
    if (par && *par >= 1 && *par <= kMaxParameters) {
        for (int64_t n = 1; n <= *par; ++n) {
            // A missing name is stored as an empty string, so that index n - 1 stays parameter n
            // in both lists.
            sample.channels.push_back(keyword(sample.keywords, "$P" + decimal(n) + "N"));
            sample.channelsS.push_back(keyword(sample.keywords, "$P" + decimal(n) + "S"));
        }
    }
    sample.name = keyword(sample.keywords, "$FIL");
    if (sample.name.empty()) sample.name = keyword(sample.keywords, "$SRC");
    if (sample.name.empty()) sample.name = "Sample " + decimal(int64_t(foundSoFar) + 1);
    sample.textRange = JoByteRange{begin, end};
    return sample;
}

// The alphabetic property covers letters of all scripts; the three number types are added because
// digits do not have it.
bool isLetterOrNumber(char32_t c) {
    if (u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC)) return true;
    const int8_t type = u_charType(UChar32(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool allLettersOrNumbers(const std::string& text) {
    for (size_t pos = 0; pos < text.size();)
        if (!isLetterOrNumber(Unicode::nextScalar(text, pos))) return false;
    return true;
}

// NaN and infinities fail, as does a size of a thousand million or more; random bytes read as
// floats often fall there.
bool coordinateOk(float v) { return std::isfinite(v) && std::fabs(double(v)) < kMaxCoordinate; }

// Which 4-byte floats of the file are acceptable coordinates, learnt lazily along each of the four
// byte alignments. Gate candidates start at growing positions, so every float is judged at most once.
class CoordinateChains {
public:
    explicit CoordinateChains(ByteView file) : file_(file) {}

    // All floats at from, from + 4, ... below end (end <= size, end - from a multiple of 4) are acceptable.
    bool allOk(uint64_t from, uint64_t end) {
        Chain& c = chains_[from % 4];
        if (from < c.from || from > c.until) c = Chain{from, from, false};
        while (c.until < end) {
            if (c.badAtUntil) return false;
            ByteReader r(*file_.slice(c.until, 4));
            if (!coordinateOk(r.f32be())) { c.badAtUntil = true; return false; }
            c.until += 4;
        }
        return true;
    }

private:
    struct Chain {
        uint64_t from = 0, until = 0;  // floats in [from, until) are acceptable
        bool badAtUntil = false;       // the float at until is not
    };
    ByteView file_;
    std::array<Chain, 4> chains_{};
};

// The tagged label nearest before a gate: a "T" and three letters or numbers, then the label up to a
// carriage return. The nearest taken pair wins, so the window is walked from its end.
std::pair<std::string, std::string> tagBefore(ByteView file, int64_t offset) {
    const int64_t lo = std::max<int64_t>(offset - kTagWindow, 0);
    // nextCr[j - lo]: the first carriage return at or after j and before offset, or -1.
    std::vector<int64_t> nextCr(size_t(offset - lo) + 1, -1);
    // Filled from the back, so each entry copies its right neighbour unless it is a carriage
    // return itself; the extra last entry stays -1 and ends the chain.
    for (int64_t j = offset - 1; j >= lo; --j)
        nextCr[size_t(j - lo)] = file[uint64_t(j)] == 0x0D ? j : nextCr[size_t(j - lo + 1)];
    // Six bytes before the gate is the latest start that leaves room for a four-byte tag, one
    // label byte and the carriage return. For a gate at 1000 the tag starts at 994 at the latest,
    // with its label at 998 and the return at 999.
    for (int64_t i = offset - 6; i >= lo; --i) {
        if (file[uint64_t(i)] != 'T') continue;
        const int64_t k = nextCr[size_t(i + 4 - lo)];
        // Refuses a tag with no return before the gate, one whose return is too far off, and one
        // with an empty label.
        if (k < 0 || k > i + kTagLabelReach || k <= i + 4) continue;
        std::string tag = decodeJoText(*file.slice(uint64_t(i), 4));
        std::string label = decodeJoText(*file.slice(uint64_t(i + 4), uint64_t(k - i - 4)));
        if (allLettersOrNumbers(tag) && !label.empty()) return {std::move(tag), std::move(label)};
    }
    return {};
}

constexpr std::string_view kTextBoxPrefix = "LE Text Box, contents: ";
constexpr std::string_view kAnnotationItemPrefix = "Annotation Item";

// Every position p in [lo, to) where the needle starts and ends by to.
template <class F>
void forEachMatch(ByteView file, std::string_view needle, int64_t lo, int64_t to, F&& onMatch) {
    to = std::min<int64_t>(to, int64_t(file.size()));
    if (needle.empty() || lo < 0 || lo >= to) return;
    const std::string_view range = file.asChars().substr(size_t(lo), size_t(to - lo));
    for (size_t at = range.find(needle); at != std::string_view::npos; at = range.find(needle, at + 1))
        onMatch(lo + int64_t(at));
}

// The base with the most votes, or nullopt when nobody voted.
std::optional<int64_t> winner(const std::map<int64_t, int64_t>& votes) {
    std::optional<int64_t> best;
    int64_t most = 0;
    for (const auto& [base, count] : votes)  // ascending: ties keep the smallest base
        if (count > most) { most = count; best = base; }
    return best;
}

constexpr std::string_view kPseudocolorMark = "<PolyChromaticPlot";
constexpr int kMaxSampleLines = 64;

bool isAsciiLetterOrSpace(uint8_t b) { return isAsciiLetter(b) || b == ' '; }

// The nearest carriage-return-terminated line before p, within the item, that names a sample.
// crs: the item's carriage returns, ascending. Lines longer than every name cannot match and are
// not decoded, so a record costs at most 64 short decodes.
std::optional<std::string> sampleLineBefore(ByteView file, const std::vector<int64_t>& crs, int64_t itemStart,
                                            int64_t p, const std::unordered_set<std::string>& sampleNames,
                                            size_t longestName) {
    // Only returns before p count, so the line must have ended before the record starts.
    const int64_t from = std::min<int64_t>(p, int64_t(file.size())) - 1;
    auto it = std::upper_bound(crs.begin(), crs.end(), from);  // first CR past `from`
    for (int lines = 0; lines < kMaxSampleLines && it != crs.begin(); ++lines) {
        --it;
        const int64_t cr = *it;
        // The item's first line has no return before it, so it runs from the item start.
        const int64_t lineStart = it == crs.begin() ? itemStart : *(it - 1) + 1;
        const int64_t length = cr - lineStart;
        // Comparing raw bytes with the longest name is enough because decoding never shortens a
        // line: one Mac Roman byte becomes at least one UTF-8 byte. Skipped lines still use up the
        // allowance of 64.
        if (length <= 0 || size_t(length) > longestName) continue;
        std::string line = decodeJoText(*file.slice(uint64_t(lineStart), uint64_t(length)));
        if (sampleNames.contains(line)) return line;
    }
    return std::nullopt;
}

// A length byte in lo...hi and that many bytes, stripped of angle brackets, naming a channel.
std::optional<std::string> channelNameAt(ByteView file, int64_t i, int64_t limit, bool strictEnd,
                                         const std::unordered_set<std::string>& channelNames) {
    const int64_t length = file[uint64_t(i)];
    if (length < 2 || length > 32) return std::nullopt;
    // The strict form leaves at least one byte below limit after the name, where a second name's
    // length byte could stand.
    if (strictEnd ? i + 1 + length >= limit : i + 1 + length > limit) return std::nullopt;
    std::string name = stripAngles(decodeJoText(*file.slice(uint64_t(i + 1), uint64_t(length))));
    if (!channelNames.contains(name)) return std::nullopt;
    return name;
}

// Looks for two channel names close together and takes them as x and y. The second's length byte
// must lie at most 16 bytes past the end of the first: a length byte of 5 at 10 ends its name at
// 15, so 16 to 32 are tried.
void plotChannels(ByteView file, int64_t p, int64_t limit, const std::unordered_set<std::string>& channelNames,
                  JoLayoutItem& item) {
    for (int64_t i = p; i + 2 < limit; ++i) {
        const std::optional<std::string> first = channelNameAt(file, i, limit, true, channelNames);
        if (!first) continue;
        const int64_t after = i + 1 + int64_t(file[uint64_t(i)]);
        for (int64_t j = after; j <= after + 16 && j < limit; ++j) {
            if (std::optional<std::string> second = channelNameAt(file, j, limit, false, channelNames)) {
                item.xChan = *first;
                item.yChan = std::move(*second);
                return;
            }
        }
        // A name without a partner is kept as x in case no pair follows; a later pair overwrites
        // it.
        if (item.xChan.empty()) item.xChan = *first;
    }
}

// Recognises a font name by its length byte and its letters or spaces, and takes the 16-bit number
// 16 bytes before that length byte as the size. A length byte at 216 has its size at 200. Names
// with an implausible size are passed over, and 0 means none was found.
double fontSizeIn(ByteView file, int64_t p, int64_t limit) {
    for (int64_t i = std::max<int64_t>(p, 16); i + 2 <= limit; ++i) {
        const int64_t length = file[uint64_t(i)];
        if (length < 3 || length > 31 || i + 1 + length > limit) continue;
        bool fontName = true;
        for (int64_t k = i + 1; k <= i + length && fontName; ++k) fontName = isAsciiLetterOrSpace(file[uint64_t(k)]);
        if (!fontName) continue;
        JoByteReader reader(file, i - 16);
        const uint16_t size = reader.u16();  // i >= 16: inside the file
        if (size >= 1 && size <= 500) return size;
    }
    return 0;
}

// Reads the record at p, which must start with a four-byte tag inside the file. The fields up to
// the next record belong to it. A plot is accepted even without channels, whereas a text record
// needs a text box that yields text.
std::optional<JoLayoutItem> parseRecord(ByteView file, int64_t p, int64_t recordEnd, std::optional<int64_t> textBox,
                                        const std::unordered_set<std::string>& channelNames) {
    JoLayoutItem item;
    item.kind = std::string(file.slice(uint64_t(p), 4)->asChars());
    JoByteReader reader(file, p + 4);
    JoRect rect;
    try {
        item.population = reader.cstr(512);
        rect = reader.rect();
    } catch (const JoImportError&) {
        return std::nullopt;
    }
    item.rect = JoIntRect{int64_t(rect.x), int64_t(rect.y), int64_t(rect.w), int64_t(rect.h)};
    // Tag bytes can turn up by chance in other data; a rectangle with an absurd width or height
    // gives such a record away.
    if (item.rect.w < 1 || item.rect.w > 19999 || item.rect.h < 1 || item.rect.h > 19999) return std::nullopt;
    const int64_t limit = std::min<int64_t>(recordEnd, int64_t(file.size()));
    if (item.kind == "T2dg") {
        plotChannels(file, p, limit, channelNames, item);
        if (limit - p >= int64_t(kPseudocolorMark.size()))
            item.pseudocolor = file.asChars().substr(size_t(p), size_t(limit - p)).find(kPseudocolorMark) !=
                               std::string_view::npos;
        return item;
    }
    if (textBox && *textBox > 0) {
        // The text box position is that of the first character, and its length is in the byte
        // before, hence the test for a position above 0. The length is checked against the file
        // size, not against the record's end.
        const int64_t tb = *textBox;
        const int64_t length = file[uint64_t(tb - 1)];
        if (length >= 1 && tb + length <= int64_t(file.size())) {
            item.text = decodeJoText(*file.slice(uint64_t(tb), uint64_t(length)));
            std::replace(item.text.begin(), item.text.end(), '\r', '\n');
        }
    }
    item.fontSize = fontSizeIn(file, p, limit);
    if (item.text.empty()) return std::nullopt;
    return item;
}

}  // namespace

bool isJoFile(ByteView data) { return data.startsWith("FlowJo"); }

// Valid UTF-8 is kept as it is unless it holds U+FFFD, the replacement character; anything else is
// read as Mac Roman. A lone byte 8E is not UTF-8 and becomes "é".
std::string decodeJoText(ByteView bytes) {
    const std::string_view raw = bytes.asChars();
    if (Unicode::isValidUtf8(raw) && raw.find("\xEF\xBF\xBD") == std::string_view::npos) return std::string(raw);
    return Unicode::decodeMacRoman(raw);
}

// The two ends are handled independently, and one bracket at most goes from each: "<FL1-H>" and
// "FL1-H>" both give "FL1-H".
std::string stripAngles(std::string_view text) {
    if (!text.empty() && text.front() == '<') text.remove_prefix(1);
    if (!text.empty() && text.back() == '>') text.remove_suffix(1);
    return std::string(text);
}

// Returns the samples in file order, which gatesBySampleName relies on for its binary search. The
// byte before $BYTEORD is taken as the delimiter, and the segment is widened from there in both
// directions.
std::vector<JoSample> scanSamples(ByteView file) {
    std::vector<JoSample> samples;
    const std::string_view chars = file.asChars();
    std::array<DelimiterWalks, 256> walks{};
    int examined = 0;
    size_t from = 0;
    for (;;) {
        const size_t found = chars.find(kByteOrd, from);
        if (found == std::string_view::npos || examined == kMaxByteOrdOccurrences) break;
        ++examined;
        const int64_t p = int64_t(found);
        from = found + kByteOrd.size();
        if (p == 0) continue;
        const uint8_t d = file[uint64_t(p - 1)];
        // A zero, digit or letter before the keyword cannot be a delimiter here, so such a hit is
        // ignored.
        if (d == 0 || isAsciiDigit(d) || isAsciiLetter(d)) continue;
        DelimiterWalks& w = walks[d];
        const int64_t start = walkBack(file, d, p, w);
        const int64_t end = walkForward(file, d, p + int64_t(kByteOrd.size()), w);
        if (end - start < 33) continue;
        // The refusal would repeat for every later $BYTEORD in the segment, and decoding a long
        // one each time would be costly.
        if (start == w.failedStart && end == w.failedEnd) continue;  // the same segment, refused before
        std::optional<JoSample> sample = sampleAt(file, start, end, d, samples.size());
        if (!sample) {
            w.failedStart = start;
            w.failedEnd = end;
            continue;
        }
        samples.push_back(std::move(*sample));
        // Going on from the segment's end keeps one segment from giving several samples.
        from = size_t(end);
    }
    return samples;
}

// Short and long names go into one set without their angle brackets, because gates and plots are
// matched against names in that form.
std::unordered_set<std::string> channelNameSet(const std::vector<JoSample>& samples) {
    std::unordered_set<std::string> names;
    for (const JoSample& sample : samples) {
        for (const auto* list : {&sample.channels, &sample.channelsS})
            for (const std::string& name : *list)
                if (!name.empty()) names.insert(stripAngles(name));
    }
    return names;
}

// A gate is two known channel names joined by a tab and closed by a carriage return, then a point
// count and that many pairs of big-endian floats. The search hangs on the tab: names are widened
// from it both ways, and the cheap checks come before any points are read.
std::vector<JoGate> scanGates(ByteView file, const std::unordered_set<std::string>& channelNames) {
    std::vector<JoGate> gates;
    if (channelNames.empty()) return gates;
    const std::string_view chars = file.asChars();
    const int64_t size = int64_t(file.size());
    CoordinateChains chains(file);
    size_t from = 0;
    for (;;) {
        const size_t found = chars.find('\t', from);
        if (found == std::string_view::npos) break;
        const int64_t t = int64_t(found);
        from = found + 1;

        int64_t offset = t;
        while (offset > 0 && isNameByte(file[uint64_t(offset - 1)])) --offset;
        int64_t e = t + 1;
        while (e < size && isNameByte(file[uint64_t(e)])) ++e;
        if (e >= size || file[uint64_t(e)] != 0x0D) continue;
        std::string xName = decodeJoText(*file.slice(uint64_t(offset), uint64_t(t - offset)));
        std::string yName = decodeJoText(*file.slice(uint64_t(t + 1), uint64_t(e - t - 1)));
        if (!channelNames.contains(xName) || !channelNames.contains(yName)) continue;

        JoByteReader reader(file, e + 1);
        uint32_t count = 0;
        try {
            count = reader.u32();
            // The count is still unchecked here; widening it to 64 bits first keeps the product
            // with 8 from wrapping.
            reader.need(int64_t(count) * 8, "points");
        } catch (const JoImportError&) {
            continue;
        }
        if (count < kMinGatePoints || count > kMaxGatePoints) continue;
        const uint64_t pointsAt = uint64_t(reader.pos), pointsEnd = pointsAt + uint64_t(count) * 8;
        // The whole range is known to lie in the file by now, which allOk needs.
        if (!chains.allOk(pointsAt, pointsEnd)) continue;

        JoGate gate;
        gate.offset = offset;
        gate.xName = std::move(xName);
        gate.yName = std::move(yName);
        ByteReader points(*file.slice(pointsAt, pointsEnd - pointsAt));
        gate.pts.reserve(count);
        for (uint32_t k = 0; k < count; ++k) {
            const double x = points.f32be();
            const double y = points.f32be();
            gate.pts.emplace_back(x, y);
        }
        std::tie(gate.type, gate.name) = tagBefore(file, offset);
        gates.push_back(std::move(gate));
        // Skips the points, so that a tab byte inside a float is not taken for another gate.
        from = size_t(pointsEnd);
    }
    return gates;
}

// Collects lines made of a decimal number, a tab, the same number as 0x and six capital hex
// digits, a tab and a label up to a carriage return, such as 255, 0x0000FF and a label. The number
// appearing twice in agreement is what tells a map line from other digits.
std::vector<ObjectMap> scanObjectMaps(ByteView file) {
    const uint64_t size = file.size();
    std::vector<std::pair<int64_t, MapEntry>> lines;
    uint64_t i = 0;
    while (i < size) {
        if (!isAsciiDigit(file[i])) { ++i; continue; }
        uint64_t e = i;
        while (e < size && isAsciiDigit(file[e])) ++e;
        // A run of digits too long for 64 bits gives nullopt and is passed over like any other
        // mismatch.
        const std::optional<int64_t> n = parseDecimal(file.slice(i, e - i)->asChars());
        bool line = n && e + 9 < size && file[e] == 0x09 && file[e + 1] == '0' && file[e + 2] == 'x' &&
                    file[e + 9] == 0x09;
        int64_t hex = 0;
        for (uint64_t h = e + 3; line && h < e + 9; ++h) {
            const uint8_t b = file[h];
            if (isAsciiDigit(b)) hex = hex * 16 + (b - '0');
            else if (b >= 'A' && b <= 'F') hex = hex * 16 + (b - 'A' + 10);
            else line = false;
        }
        if (!line || hex != *n) { i = e + 1; continue; }
        uint64_t cr = e + 10;
        while (cr < size && file[cr] != 0x0D) ++cr;
        // A label with no return before the file ends is dropped, and no later line could be
        // closed either.
        if (cr >= size) break;
        lines.emplace_back(int64_t(i), MapEntry{*n, decodeJoText(*file.slice(e + 10, cr - e - 10))});
        i = cr + 1;
    }
    std::vector<ObjectMap> maps;
    for (size_t k = 0; k < lines.size(); ++k) {
        // Positions grow within one map, so a number that does not grow starts the next: 10, 40,
        // 90, 10, 30 makes two maps. The entry before has already been moved from, but its rel is
        // an integer and keeps its value.
        if (k == 0 || lines[k].second.rel <= lines[k - 1].second.rel) maps.push_back(ObjectMap{lines[k].first, {}});
        maps.back().entries.push_back(std::move(lines[k].second));
    }
    return maps;
}

std::vector<PageName> scanPageNames(ByteView file) {
    std::vector<PageName> names;
    const uint64_t size = file.size();
    // The shortest match takes 7 bytes: four before the name, two of name and the tab.
    if (size < 7) return names;
    for (uint64_t i = 0; i + 7 <= size; ++i) {
        if (file[i] != 0x00 || file[i + 1] != '3' || file[i + 2] != 0x00 || file[i + 3] > 0x10) continue;
        // Stops at a control byte or after 60 bytes of name; the byte it stops on must be the tab.
        uint64_t j = i + 4;
        while (j < i + 64 && j < size && file[j] >= 0x20) ++j;
        if (j >= size || file[j] != 0x09 || j - (i + 4) < 2) continue;
        std::string name = decodeJoText(*file.slice(i + 4, j - i - 4));
        bool hasLetterOrDigit = false;
        for (size_t pos = 0; pos < name.size() && !hasLetterOrDigit;)
            hasLetterOrDigit = isLetterOrNumber(Unicode::nextScalar(name, pos));
        if (hasLetterOrDigit) names.push_back(PageName{int64_t(i), std::move(name)});
    }
    return names;
}

// Finds the base by matching known text. Each place where a box's contents occur votes for that
// place minus the box's rel. Hits at 5300 for rel 300 and at 5900 for rel 900 both vote 5000,
// while a stray hit at 5700 for rel 900 gives 4800 a single vote.
std::optional<int64_t> calibrateByTextBoxes(ByteView file, const std::vector<MapEntry>& entries, int64_t from,
                                            int64_t to) {
    std::map<int64_t, int64_t> votes;
    for (const MapEntry& entry : entries) {
        if (!entry.label.starts_with(kTextBoxPrefix)) continue;
        const std::string_view contents = std::string_view(entry.label).substr(kTextBoxPrefix.size());
        // One character would occur nearly everywhere and flood the vote.
        if (contents.size() < 2) continue;
        int64_t lo = std::max<int64_t>(from, 0);
        int64_t least;  // p - rel >= from
        // Starting the search at from + rel keeps a base below from out of the vote; a sum that
        // overflows drops the entry.
        if (__builtin_add_overflow(from, entry.rel, &least)) continue;
        lo = std::max(lo, least);
        forEachMatch(file, contents, lo, to, [&](int64_t p) { ++votes[p - entry.rel]; });
    }
    return winner(votes);
}

// Votes on the base by sample names instead of text boxes. It is not known which item a name
// belongs to, so a hit votes once for every annotation item; the right base gathers votes from
// several items while wrong ones scatter.
std::optional<int64_t> calibrateBySampleNames(ByteView file, const std::vector<MapEntry>& entries, int64_t from,
                                              int64_t to, const std::unordered_set<std::string>& sampleNames) {
    std::vector<int64_t> rels;
    for (const MapEntry& entry : entries)
        if (entry.label.starts_with(kAnnotationItemPrefix)) rels.push_back(entry.rel);
    std::map<int64_t, int64_t> votes;
    if (rels.empty()) return std::nullopt;
    for (const std::string& name : sampleNames) {
        // Very short names would match by chance.
        if (Unicode::characterCount(name) <= 2) continue;
        forEachMatch(file, name + "\r", std::max<int64_t>(from, 0), to, [&](int64_t p) {
            for (const int64_t rel : rels)
                if (p - rel >= from) ++votes[p - rel];
        });
    }
    return winner(votes);
}

// Needs entries in ascending order, as scanObjectMaps gives them, because an item ends where the
// next one starts and the last one ends at the map itself.
std::vector<JoLayoutItem> scanLayoutItems(ByteView file, const std::vector<MapEntry>& entries, int64_t base,
                                          int64_t mapPosition, const std::unordered_set<std::string>& sampleNames,
                                          const std::unordered_set<std::string>& channelNames) {
    std::vector<JoLayoutItem> items;
    const int64_t size = int64_t(file.size());
    std::vector<int64_t> itemStarts, textBoxes;
    for (const MapEntry& entry : entries) {
        int64_t at;
        if (__builtin_add_overflow(base, entry.rel, &at)) continue;
        if (entry.label.starts_with(kAnnotationItemPrefix)) itemStarts.push_back(at);
        else if (entry.label.starts_with(kTextBoxPrefix)) textBoxes.push_back(at);
    }
    // Sorted for the binary search that finds the first text box in a record.
    std::sort(textBoxes.begin(), textBoxes.end());
    size_t longestName = 0;
    for (const std::string& name : sampleNames) longestName = std::max(longestName, name.size());

    for (size_t k = 0; k < itemStarts.size(); ++k) {
        const int64_t start = itemStarts[k];
        const int64_t limit = std::min(k + 1 < itemStarts.size() ? itemStarts[k + 1] : mapPosition, size);
        if (start >= limit || start < 0) continue;
        std::string fallback;
        try {
            JoByteReader reader(file, start);
            // The item's opening string stands in as the sample name when no line before a record
            // names a sample; if it cannot be read, it stays empty.
            fallback = reader.cstr(256);
        } catch (const JoImportError&) {
        }
        std::vector<int64_t> records, crs;
        for (int64_t p = start; p < limit; ++p) {
            const uint8_t b = file[uint64_t(p)];
            if (b == 0x0D) crs.push_back(p);
            if (b != 'T' || p + 4 > limit) continue;
            const std::string_view tag = file.asChars().substr(size_t(p), 4);
            if (tag == "T2dg" || tag == "Ttxt") records.push_back(p);
        }
        for (size_t r = 0; r < records.size(); ++r) {
            const int64_t p = records[r];
            const int64_t recordEnd = r + 1 < records.size() ? records[r + 1] : limit;
            const auto tb = std::lower_bound(textBoxes.begin(), textBoxes.end(), p);
            // A box past the record's end belongs to a later record and must not lend its text to
            // this one.
            const std::optional<int64_t> textBox =
                tb != textBoxes.end() && *tb < recordEnd ? std::optional<int64_t>(*tb) : std::nullopt;
            std::optional<JoLayoutItem> item = parseRecord(file, p, recordEnd, textBox, channelNames);
            if (!item) continue;
            item->sample = sampleLineBefore(file, crs, start, p, sampleNames, longestName).value_or(fallback);
            items.push_back(std::move(*item));
        }
    }
    return items;
}

// Gives a gate to the first sample whose segment starts at or after it. With segments at 1000 and
// 5000, a gate at 3000 goes to the second sample and one at 6000 to none. Samples that share a
// name share one list.
std::unordered_map<std::string, std::vector<JoGate>> gatesBySampleName(const std::vector<JoSample>& samples,
                                                                       const std::vector<JoGate>& gates) {
    std::unordered_map<std::string, std::vector<JoGate>> byName;
    if (samples.empty()) return byName;
    for (const JoGate& gate : gates) {
        // Samples are in file order, so their segment starts grow.
        const auto owner = std::lower_bound(samples.begin(), samples.end(), gate.offset,
                                            [](const JoSample& s, int64_t off) { return s.textRange.lowerBound < off; });
        if (owner == samples.end()) continue;
        byName[owner->name].push_back(gate);
    }
    const std::string& firstName = samples.front().name;
    const auto firstIt = byName.find(firstName);
    if (firstIt == byName.end() || firstIt->second.empty()) return byName;
    std::vector<JoGate>& first = firstIt->second;

    // The first sample also collects whatever gates lie ahead of it, so its list is cut to the
    // gate count most common among the other samples. A single sample keeps all of its gates.
    size_t keep = first.size();
    if (samples.size() > 1) {
        std::unordered_map<size_t, int64_t> frequency;
        for (size_t i = 1; i < samples.size(); ++i) {
            const auto it = byName.find(samples[i].name);
            ++frequency[it == byName.end() ? 0 : it->second.size()];
        }
        int64_t best = -1;
        for (const auto& [count, times] : frequency)
            if (times > best || (times == best && count < keep)) { keep = count; best = times; }
    }
    // The last gates are kept, being nearest to the sample: with 7 gates and the others at 3, 3
    // and 2, the first 4 go. A count of 0 or one above the list's size leaves the list alone.
    if (keep >= 1 && keep <= first.size()) first.erase(first.begin(), first.end() - int64_t(keep));
    return byName;
}

}  // namespace kestrilo::JoWorkspace
