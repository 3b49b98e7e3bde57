// The HEADER and TEXT stage of the FCS reader, and the text readers every stage uses.
#include "sample_data/FCSParser.h"

#include "foundation/NumberText.h"
#include "foundation/RepairLog.h"
#include "sample_data/FCSChannelPolicy.h"
#include "sample_data/FCSParserDetail.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace kestrilo::FCSParser {

namespace {

// Also stands in for a $PnR that is not a number, since buildChannels reads that as 0. The
// logarithmic test uses the raw value, so this default cannot make a parameter logarithmic.
constexpr double kDefaultRange = 262144;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Returns text.size() when nothing but blanks is left, so callers test the index before they use
// it.
size_t skipBlanks(std::string_view text, size_t i) {
    while (i < text.size() && isBlank(text[i])) ++i;
    return i;
}

size_t skipDigits(std::string_view text, size_t i) {
    while (i < text.size() && isDigit(text[i])) ++i;
    return i;
}

// Calls visit(piece) for each piece of text between commas, empty pieces included.
template <class Visit>
void forEachCommaPiece(std::string_view text, Visit&& visit) {
    // "a,,b" gives "a", "" and "b", and empty text gives one empty piece. A visitor that returns
    // false ends the walk; its answer for the last piece is ignored.
    size_t begin = 0;
    while (true) {
        const size_t comma = text.find(',', begin);
        if (comma == std::string_view::npos) {
            visit(text.substr(begin));
            return;
        }
        if (!visit(text.substr(begin, comma - begin))) return;
        begin = comma + 1;
    }
}

// The value of the spillover keyword: a count k, k names, then k rows of k coefficients.
std::optional<Spillover> parseSpillover(std::string_view value) {
    const uint64_t pieces = uint64_t(std::count(value.begin(), value.end(), ',')) + 1;
    const int64_t k = leadingInt(value.substr(0, value.find(',')));
    // Bounding k by the number of pieces comes before the arithmetic and the allocations, so a
    // huge count in a short value sizes nothing.
    if (k < 1 || uint64_t(k) > pieces) return std::nullopt;
    const uint64_t side = uint64_t(k);
    const auto square = checkedMul(side, side);
    const auto needed = square ? checkedAdd(*square, side + 1) : std::nullopt;
    // A count of 3 needs 1 + 3 + 9 = 13 pieces. Fewer refuse the whole matrix; extra ones are
    // tolerated and left unread.
    if (!needed || pieces < *needed) return std::nullopt;

    Spillover spill;
    spill.names.reserve(side);
    spill.mat.assign(side, std::vector<double>(side, 0.0));
    uint64_t index = 0;
    forEachCommaPiece(value, [&](std::string_view piece) {
        if (index >= 1 && index <= side) {
            spill.names.push_back(detail::trimHorizontalSpace(piece));
        } else if (index > side) {
            // Index 0 is the count and 1 to side are the names, so the cells start at side + 1.
            // With side 2, index 3 is cell 0 (row 0, column 0) and index 6 is cell 3 (row 1,
            // column 1).
            const uint64_t cell = index - side - 1;
            const std::optional<double> value = leadingDouble(piece);
            if (!value)
                RepairLog::add("FCSParser", "spillover cell without a number read as 0: row " +
                                                NumberText::integer(int64_t(cell / side + 1)) + ", column " +
                                                NumberText::integer(int64_t(cell % side + 1)));
            spill.mat[cell / side][cell % side] = value.value_or(0.0);
        }
        // Stopping after the last coefficient keeps trailing pieces from indexing past the matrix.
        return ++index < *needed;
    });
    return spill;
}

// leadingInt, but nothing when the text holds no digits where the number should begin.
std::optional<int64_t> readInt(std::string_view text) {
    // Follows the same blank and sign steps as leadingInt, whose 0 could mean either "0" or no
    // number; $TOT needs the two told apart.
    size_t i = skipBlanks(text, 0);
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == text.size() || !isDigit(text[i])) return std::nullopt;
    return leadingInt(text);
}

// Without $TOT the event count is what the DATA segment holds, when it holds a whole number of
// events; anything else would give a sample of made-up size.
int64_t eventsInDataSegment(const HeaderInfo& header) {
    // Only the first parameter's width is looked at here; validateDataLayout later checks that
    // integer parameters all share it. A missing or zero $P1B counts as 32 bits.
    const std::string* p1b = detail::keyword(header, detail::parameterKey(1, 'B'));
    const int64_t bits = p1b ? leadingInt(*p1b) : 0;
    const std::string& type = header.datatype;
    int64_t width = 0;
    if (type == "F") width = 4;
    else if (type == "D") width = 8;
    else if (type == "I" && (bits == 16 || bits == 32 || bits == 0)) width = bits == 16 ? 2 : 4;
    int64_t eventBytes = 0;
    // The caller has already refused par below 1, so once width is known eventBytes is positive
    // and the remainder and division below are defined.
    if (width == 0 || __builtin_mul_overflow(header.par, width, &eventBytes)) throw FCSError::badEventCount(0);
    const int64_t first = header.datStart, last = header.datEnd;
    if (first < 1 || last < first || last == std::numeric_limits<int64_t>::max()) throw FCSError::badEventCount(0);
    // Both offsets are inclusive. Bytes 1000 to 1999 with 5 float parameters are 1000 bytes at 20
    // per event, so 50 events.
    const int64_t length = last - first + 1;
    if (length % eventBytes != 0) throw FCSError::badEventCount(0);
    return length / eventBytes;
}

std::string missingName(int64_t n) {
    std::string name = "P";
    name += NumberText::integer(n);
    return name;
}

}  // namespace

// Reads blanks, one optional sign and digits, and ignores what follows: " 42abc" gives 42. Text
// with no digits in that place gives 0, so a blank HEADER field reads as 0.
int64_t leadingInt(std::string_view text) {
    size_t i = skipBlanks(text, 0);
    if (i == text.size()) return 0;
    const bool negative = text[i] == '-';
    if (text[i] == '+' || text[i] == '-') ++i;
    // Saturates: no header field or keyword of a real file comes near the limit.
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t value = 0;
    const size_t digitsBegin = i;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        const uint64_t digit = uint64_t(text[i] - '0');
        // The test is rearranged so that value * 10 + digit is not computed when it would pass the
        // limit. Once value equals the limit it stays there through the remaining digits.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    if (i == digitsBegin) return 0;
    if (!negative) return int64_t(value);
    // The magnitude of the smallest int64 has no positive int64 counterpart, so negating it would
    // overflow; it is returned directly.
    return value == limit ? std::numeric_limits<int64_t>::min() : -int64_t(value);
}

// Copies the longest numeric prefix into a normalized string and hands that to NumberText:
// "1.5e3x" is passed on as "1.5e3".
std::optional<double> leadingDouble(std::string_view text) {
    size_t i = skipBlanks(text, 0);
    if (i == text.size()) return std::nullopt;
    std::string number;
    if (text[i] == '+' || text[i] == '-') number += text[i++];
    const size_t intBegin = i;
    i = skipDigits(text, i);
    const std::string_view intDigits = text.substr(intBegin, i - intBegin);
    std::string_view fracDigits;
    if (i < text.size() && text[i] == '.') {
        const size_t fracBegin = ++i;
        i = skipDigits(text, i);
        fracDigits = text.substr(fracBegin, i - fracBegin);
    }
    // A lone sign or a lone "." ends here as no number.
    if (intDigits.empty() && fracDigits.empty()) return std::nullopt;
    // Written in the plain form every decimal reader takes: "-.5" as "-0.5", "1." as "1".
    number += intDigits.empty() ? std::string_view("0") : intDigits;
    if (!fracDigits.empty()) {
        number += '.';
        number += fracDigits;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        const size_t expEnd = skipDigits(text, j);
        // The exponent is taken only when it has digits, so "2e+" is read as 2 instead of failing.
        if (expEnd > j) number += text.substr(i, expEnd - i);
    }
    return NumberText::parseDouble(number);
}

std::string trimBlanks(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

namespace detail {

// "1,2,3,4" gives little-endian with count 4 and "4,3,2,1" big-endian; a mixed order such as
// "3,4,1,2" gives nothing.
std::optional<ByteOrder> byteOrder(std::string_view text) {
    std::vector<int64_t> positions;
    bool readable = true;
    forEachCommaPiece(text, [&](std::string_view piece) {
        const std::string digits = trimBlanks(piece);
        // Overwritten for each piece, but the first unreadable piece ends the walk, so the value
        // left afterwards tells whether all visited pieces were good.
        readable = !digits.empty() && digits.size() <= 2 &&
                   std::all_of(digits.begin(), digits.end(), [](char c) { return isDigit(c); });
        if (readable) positions.push_back(leadingInt(digits));
        return readable && positions.size() <= 8;
    });
    const int64_t count = int64_t(positions.size());
    // A single position would pass as both ascending and descending, so at least two are required.
    // The walk stops at nine positions, enough to fail here without storing a long list.
    if (!readable || count < 2 || count > 8) return std::nullopt;
    bool ascending = true, descending = true;
    for (int64_t i = 0; i < count; ++i) {
        ascending = ascending && positions[size_t(i)] == i + 1;
        descending = descending && positions[size_t(i)] == count - i;
    }
    if (!ascending && !descending) return std::nullopt;
    return ByteOrder{ascending, count};
}

const std::string* keyword(const HeaderInfo& header, const std::string& key) {
    const auto found = header.kv.find(key);
    return found == header.kv.end() ? nullptr : &found->second;
}

std::string parameterKey(int64_t n, char letter) {
    std::string key = "$P";
    key += NumberText::integer(n);
    key += letter;
    return key;
}

HeaderInfo readHeaderAndKeywords(ByteView bytes) {
    // This check is what lets the fixed HEADER slices below be dereferenced without a test; the
    // last field read ends at byte 42.
    if (bytes.size() < uint64_t(kHeaderBytes)) throw FCSError::tooShort();
    HeaderInfo header;
    header.version = latin1Text(*bytes.slice(0, 6));
    const auto field = [&](uint64_t offset) { return leadingInt(bytes.slice(offset, 8)->asChars()); };
    const int64_t textStart = field(10);
    const int64_t textEnd = field(18);
    int64_t dataStart = field(26);
    int64_t dataEnd = field(34);
    // textEnd is the offset of the last TEXT byte, not one past it, so it must be strictly below
    // the size.
    if (textStart < 1 || textEnd < textStart || uint64_t(textEnd) >= bytes.size()) throw FCSError::badHeader();

    // Keys and values alternate between delimiter bytes; a doubled delimiter is an empty token,
    // not an escape, and an unpaired last token is dropped.
    const uint8_t delimiter = bytes[uint64_t(textStart)];
    // With TEXT at 58 to 157, the delimiter is byte 58 and this slice is the 99 bytes from 59 to
    // 157.
    const ByteView text = *bytes.slice(uint64_t(textStart) + 1, uint64_t(textEnd - textStart));
    std::optional<ByteView> pendingKey;
    const auto token = [&](ByteView piece) {
        if (!pendingKey) {
            pendingKey = piece;
            return;
        }
        // Keys are trimmed and upper-cased, while values keep their blanks for each reader to
        // handle. A repeated key replaces the earlier value.
        header.kv.insert_or_assign(upperCased(trimBlanks(keywordText(*pendingKey))), keywordText(piece));
        pendingKey.reset();
    };
    uint64_t begin = 0;
    while (true) {
        const void* hit = text.size() > begin
                              ? std::memchr(text.data() + begin, delimiter, text.size() - begin)
                              : nullptr;
        if (!hit) {
            // The rest after the last delimiter is a token too. After a closing delimiter it is
            // empty and normally becomes the unpaired key that is dropped.
            token(*text.from(begin));
            break;
        }
        const uint64_t at = uint64_t(static_cast<const uint8_t*>(hit) - text.data());
        token(*text.slice(begin, at - begin));
        begin = at + 1;
    }

    // An eight-character field cannot hold an offset above 99999999, so 0 there defers to the
    // keyword. Each end is resolved on its own.
    if (dataStart == 0) {
        const std::string* value = keyword(header, "$BEGINDATA");
        dataStart = value ? leadingInt(*value) : 0;
    }
    if (dataEnd == 0) {
        const std::string* value = keyword(header, "$ENDDATA");
        dataEnd = value ? leadingInt(*value) : 0;
    }
    const std::string* parValue = keyword(header, "$PAR");
    header.par = parValue ? leadingInt(*parValue) : 0;
    // Must come before the event count is derived, because eventsInDataSegment divides by a
    // multiple of par.
    if (header.par < 1) throw FCSError::badParameterCount(header.par);
    const std::string* datatype = keyword(header, "$DATATYPE");
    header.datatype = upperCased(datatype ? std::string_view(*datatype) : std::string_view("F"));
    // The offsets, like par and datatype, are stored before $TOT is looked up: eventsInDataSegment
    // reads them from header.
    header.datStart = dataStart;
    header.datEnd = dataEnd;

    const std::string* totValue = keyword(header, "$TOT");
    if (!totValue) {
        header.tot = eventsInDataSegment(header);
    } else if (const auto tot = readInt(*totValue)) {
        header.tot = *tot;
    } else {
        throw FCSError::badEventCount(0);
    }
    // Only the overflow test matters; the product itself is not used. Zero events are accepted.
    int64_t values = 0;
    if (header.tot < 0 || __builtin_mul_overflow(header.par, header.tot, &values))
        throw FCSError::badEventCount(header.tot);
    // Bounds par by the TEXT length and the fixed maximum before buildChannels reserves space for
    // that many channels.
    if (header.par > std::max<int64_t>(textEnd - textStart, 1) || header.par > kMaxParameters)
        throw FCSError::badParameterCount(header.par);

    if (const std::string* byteord = keyword(header, "$BYTEORD")) header.byteord = *byteord;
    const auto order = detail::byteOrder(header.byteord);
    // A missing $BYTEORD keeps the default order and an unreadable one falls back to
    // little-endian. When there are events, validateDataLayout refuses both before decoding.
    header.little = !order || order->little;
    return header;
}

// Expects a header fresh from readHeaderAndKeywords: par is already bounded, and the lists are
// appended to, so a second call would duplicate their entries.
void buildChannels(HeaderInfo& header, const NameSet& forceKeep) {
    std::vector<FCSChannel> all;
    all.reserve(size_t(header.par));
    header.pnR.reserve(size_t(header.par));
    for (int64_t n = 1; n <= header.par; ++n) {
        const std::string* nValue = keyword(header, parameterKey(n, 'N'));
        const std::string* sValue = keyword(header, parameterKey(n, 'S'));
        const std::string* bValue = keyword(header, parameterKey(n, 'B'));
        const std::string* rValue = keyword(header, parameterKey(n, 'R'));
        const std::string* eValue = keyword(header, parameterKey(n, 'E'));
        std::string name = nValue ? trimBlanks(*nValue) : missingName(n);
        std::string stain = sValue ? trimBlanks(*sValue) : std::string();
        int64_t bits = bValue ? leadingInt(*bValue) : 0;
        if (bits == 0) bits = 32;
        const double r = rValue ? leadingDouble(*rValue).value_or(0.0) : 0.0;
        header.pnR.push_back(r == 0 ? kDefaultRange : r);

        double decades = 0;
        double zero = 0;
        int piece = 0;
        // "4,1" gives 4 decades and zero 1; further pieces are ignored. A missing $PnE is visited
        // as one empty piece and leaves both at 0, which means linear.
        forEachCommaPiece(eValue ? std::string_view(*eValue) : std::string_view(), [&](std::string_view text) {
            (piece == 0 ? decades : zero) = leadingDouble(text).value_or(0.0);
            return ++piece < 2;
        });
        double range = header.pnR.back();
        if (decades > 0 && r > 0) {
            // "4,0" has no usable zero point, since scaling by 0 would flatten the column, so 1 is
            // used. With $PnR 1024 the range becomes 10000, and applyLogScales later maps 512 to
            // 100.
            if (!(zero > 0)) zero = 1;
            // Keywords count parameters from 1, while these maps and the columns count from 0.
            header.logScale[n - 1] = {decades, zero};
            header.logChannelRange[n - 1] = r;
            range = std::pow(10.0, decades) * zero;
        }
        // Both labels are made before name and stain are moved into the channel.
        std::string display = FCSChannel::displayName(name, stain);
        std::string full = FCSChannel::fullName(name, stain);
        all.emplace_back(n - 1, std::move(name), std::move(stain), bits, range, std::move(display), std::move(full));
    }

    // The area bases are worked out from the names of all parameters, so filtering has to wait
    // until the full list exists.
    std::vector<std::string> names;
    names.reserve(all.size());
    for (const FCSChannel& channel : all) names.push_back(channel.n);
    const auto bases = FCSChannelPolicy::areaBases(names);
    for (FCSChannel& channel : all) {
        if (FCSChannelPolicy::shouldExclude(channel.n, bases, forceKeep)) continue;
        // Appended in step with filteredChannels, so entry k of both lists is the same parameter;
        // assemble uses this order for the data columns.
        header.keptOriginalIndices.push_back(channel.idx);
        header.filteredChannels.push_back(std::move(channel));
    }

    for (const char* key : {"$SPILLOVER", "SPILLOVER", "$SPILL", "SPILL"}) {
        const std::string* value = keyword(header, key);
        if (!value) continue;
        // The first key present decides, even when its value cannot be parsed; later spellings are
        // then not tried.
        header.spill = parseSpillover(*value);
        break;
    }
}

}  // namespace detail

// Makes no DATA checks. parse and parseFile call the two steps themselves so that
// validateDataLayout can run between them.
HeaderInfo parseHeaderAndText(ByteView bytes, const NameSet& forceKeep) {
    HeaderInfo header = detail::readHeaderAndKeywords(bytes);
    detail::buildChannels(header, forceKeep);
    return header;
}

}  // namespace kestrilo::FCSParser
