/*
 * Reads, converts, measures, compares and trims UTF-8 text. The scalar loops here all step with
 * nextScalar, so they agree on where a scalar ends and on what ill-formed bytes become. ICU
 * supplies the tables for case, normal forms, character boundaries, collation and scalar
 * properties, and its 32-bit lengths are guarded by fitsIcu, with a plain fallback when a text is
 * too long or ICU fails. Break iterators and collators are costly to make and hold state, so each
 * thread keeps its own and no locks are needed.
 */
#include "foundation/Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>

namespace kestrilo::Unicode {
namespace {

// The top two bits must be 10, which covers 0x80 to 0xBF. 0xC2 & 0xC0 is 0xC0, so a lead byte does
// not pass.
bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

bool isAscii(std::string_view text) {
    for (char c : text) {
        // The cast matters where char is signed: byte 0xC3 would be negative there and pass for
        // ASCII.
        if (uint8_t(c) >= 0x80) return false;
    }
    return true;
}

// Mac OS Roman 0x80...0xFF (the Unicode mapping of the encoding, with the euro at 0xDB).
constexpr std::array<char16_t, 128> kMacRomanHigh = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

// Copies nothing, so the span is valid only as long as the storage behind text.
std::span<const uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The length is narrowed to 32 bits, so callers check fitsIcu first.
icu::UnicodeString toIcu(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
}

std::string fromIcu(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// ICU's text APIs take 32-bit lengths (and UTF-16 may double the size); a longer text takes the
// plain fallback of each caller rather than a wrapped length.
bool fitsIcu(std::string_view utf8) { return utf8.size() < size_t(INT32_MAX) / 2; }

using CaseMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// Each scalar is mapped on its own: context (final sigma) plays no part.
std::string mapEachScalar(std::string_view utf8, CaseMapping map, bool upper) {
    std::string out;
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t scalar = nextScalar(utf8, pos);
        // ASCII is mapped here without a call into ICU. This branch obeys upper and the rest obeys
        // map, so the two arguments must name the same direction.
        if (scalar < 0x80) {
            char c = char(scalar);
            if (upper && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            if (!upper && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            out.push_back(c);
            continue;
        }
        UChar source[2];
        int32_t sourceLength = 0;
        // Writes one unit, or two for a scalar past U+FFFF, and advances sourceLength to match.
        U16_APPEND_UNSAFE(source, sourceLength, UChar32(scalar));
        UChar mapped[32];  // full mappings are at most three scalars
        UErrorCode status = U_ZERO_ERROR;
        // The empty locale name selects ICU's root rules; a null pointer would select the default
        // locale and make the result depend on the user's settings.
        const int32_t length = map(mapped, 32, source, sourceLength, "", &status);
        // A scalar that ICU cannot map is kept as it is, so no text is lost.
        if (U_FAILURE(status)) {
            appendUtf8(out, scalar);
            continue;
        }
        out += fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(mapped), size_t(length)));
    }
    return out;
}

std::string normalize(std::string_view utf8, bool composed) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer =
        composed ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
    // Both tests come before toIcu: the normalizer is usable only if status is good, and the
    // length must fit. The fallback is not normalized, but its ill-formed bytes are still
    // replaced, as on the ICU path.
    if (U_FAILURE(status) || !fitsIcu(utf8)) return decodeUtf8Lossy(utf8);
    const icu::UnicodeString result = normalizer->normalize(toIcu(utf8), status);
    if (U_FAILURE(status)) return decodeUtf8Lossy(utf8);
    return fromIcu(result);
}

// Gives null when ICU cannot make a collator; collatedCompare then falls back to byte order.
std::unique_ptr<icu::Collator> makeCollator() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::getDefault();
    // The C and POSIX locales say nothing about the user's language; their collation would be
    // code-point order, which no user expects in a sorted list.
    const std::string_view name = locale.getName();
    // name points into the locale's own storage, so it must not be read once locale has been
    // assigned.
    if (name.empty() || name == "c" || name == "C" || name.starts_with("en_US_POSIX")) locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status)) collator.reset();
    return collator;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    size_t pos = 0;
    while (pos < bytes.size()) {
        const uint8_t lead = uint8_t(bytes[pos]);
        if (lead < 0x80) {
            ++pos;
            continue;
        }
        const size_t start = pos;
        // nextScalar returns U+FFFD both for an error and for a properly encoded U+FFFD, so the
        // bytes decide. The length alone is not enough: F0 90 80 at the end of the text is also a
        // run of three bytes, but a truncated one.
        if (nextScalar(bytes, pos) == kReplacement) {
            // U+FFFD itself is valid: EF BF BD.
            if (pos - start != 3 || bytes.compare(start, 3, "\xEF\xBF\xBD") != 0) return false;
        }
    }
    return true;
}

// The lead byte gives the number of further bytes and the top bits of the scalar; each further
// byte adds six bits. E3 81 82 starts with 3, becomes 0xC1 and then 0x3042. At least one byte is
// consumed on every call, which is what lets the callers' loops end.
char32_t nextScalar(std::string_view bytes, size_t& pos) {
    const size_t size = bytes.size();
    const uint8_t lead = uint8_t(bytes[pos++]);
    if (lead < 0x80) return lead;
    int more = 0;
    uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    char32_t scalar = 0;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        scalar = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        scalar = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;        // no overlong forms
        if (lead == 0xED) high = 0x9F;       // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        scalar = lead & 0x07;
        if (lead == 0xF0) low = 0x90;        // no overlong forms
        if (lead == 0xF4) high = 0x8F;       // nothing past U+10FFFF
    } else {
        return kReplacement;                 // a stray continuation byte or an impossible lead
    }
    for (int i = 0; i < more; ++i) {
        // The text ends inside a sequence: the bytes read so far count as one ill-formed run.
        if (pos >= size) return kReplacement;
        const uint8_t b = uint8_t(bytes[pos]);
        // The offending byte is not consumed, so it starts the next scalar: E3 41 reads as U+FFFD
        // and then "A". Only the second byte has a narrowed range.
        if (i == 0 ? (b < low || b > high) : !isContinuation(b)) return kReplacement;
        scalar = scalar << 6 | (b & 0x3F);
        ++pos;
    }
    return scalar;
}

void appendUtf8(std::string& out, char32_t scalar) {
    // Replaced before the length is chosen, so U+FFFD takes the three-byte branch. fromUtf16
    // relies on this for lone surrogates.
    if ((scalar >= 0xD800 && scalar <= 0xDFFF) || scalar > 0x10FFFF) scalar = kReplacement;
    if (scalar < 0x80) {
        out.push_back(char(scalar));
    } else if (scalar < 0x800) {
        out.push_back(char(0xC0 | (scalar >> 6)));
        out.push_back(char(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        // For example U+20AC gives E2 (0x20AC >> 12 is 2), then 82, then AC.
        out.push_back(char(0xE0 | (scalar >> 12)));
        out.push_back(char(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(char(0x80 | (scalar & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (scalar >> 18)));
        out.push_back(char(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(char(0x80 | (scalar & 0x3F)));
    }
}

std::string decodeUtf8Lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t start = pos;
        const char32_t scalar = nextScalar(bytes, pos);
        // Well-formed scalars are copied as their original bytes. An encoded U+FFFD takes the
        // other path but yields the same three bytes. The output can outgrow the input, since one
        // bad byte becomes three.
        if (scalar == kReplacement) appendUtf8(out, scalar);
        else out.append(bytes, start, pos - start);
    }
    return out;
}

std::string decodeLatin1(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    // A Latin-1 byte is its own code point: 0xE9 becomes U+00E9, written as C3 A9.
    for (const uint8_t b : bytes) appendUtf8(out, b);
    return out;
}

std::string decodeLatin1(std::string_view bytes) { return decodeLatin1(asBytes(bytes)); }

std::string decodeMacRoman(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    // The table starts at byte 0x80, so 0x80 reads entry 0 (U+00C4); lower bytes are ASCII and
    // must not index it.
    for (const uint8_t b : bytes) appendUtf8(out, b < 0x80 ? char32_t(b) : char32_t(kMacRomanHigh[b - 0x80]));
    return out;
}

std::string decodeMacRoman(std::string_view bytes) { return decodeMacRoman(asBytes(bytes)); }

std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input, since no byte yields more than one unit.
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t scalar = nextScalar(utf8, pos);
        if (scalar < 0x10000) {
            out.push_back(char16_t(scalar));
        } else {
            // For U+1F600 the remainder is 0xF600: its upper ten bits (0x3D) give D83D and its
            // lower ten (0x200) give DE00.
            out.push_back(char16_t(0xD800 + ((scalar - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((scalar - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

std::string fromUtf16(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        const char16_t unit = utf16[i];
        // A high surrogate counts as a pair only with a low one right after it; at the end of the
        // text the length test keeps the read in range.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(utf16[i + 1]) - 0xDC00));
            ++i;
            continue;
        }
        appendUtf8(out, unit);  // a lone surrogate becomes U+FFFD
    }
    return out;
}

// Counts as toUtf16 writes, so the result equals the length of its output, ill-formed input
// included.
int64_t utf16Length(std::string_view utf8) {
    int64_t units = 0;
    size_t pos = 0;
    while (pos < utf8.size()) units += nextScalar(utf8, pos) >= 0x10000 ? 2 : 1;
    return units;
}

// In "a", U+1F600, "b" (six bytes) offset 1 gives byte 1, offset 3 gives byte 5, and offset 2,
// between the surrogates, goes back to byte 1.
size_t utf8OffsetForUtf16(std::string_view utf8, int64_t utf16Offset) {
    if (utf16Offset <= 0) return 0;
    int64_t units = 0;
    size_t pos = 0;
    while (pos < utf8.size()) {
        const size_t start = pos;
        units += nextScalar(utf8, pos) >= 0x10000 ? 2 : 1;
        if (units == utf16Offset) return pos;
        if (units > utf16Offset) return start;  // inside a surrogate pair
    }
    return utf8.size();
}

// In the same six-byte text, byte 5 gives 3 units, while byte 3, inside the four-byte scalar,
// gives 1. An offset past the end counts the whole text.
int64_t utf16OffsetForUtf8(std::string_view utf8, size_t byteOffset) {
    int64_t units = 0;
    size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t scalar = nextScalar(utf8, pos);
        if (pos > byteOffset) break;  // the scalar ends past the offset: it is not before it
        units += scalar >= 0x10000 ? 2 : 1;
    }
    return units;
}

std::string uppercased(std::string_view utf8) { return mapEachScalar(utf8, u_strToUpper, true); }

std::string lowercased(std::string_view utf8) { return mapEachScalar(utf8, u_strToLower, false); }

// Equal bytes settle it without normalizing; different bytes do not, since C3 A9 and 65 CC 81
// share the decomposed form 65 CC 81. Ill-formed bytes compare as U+FFFD, so "\xFF" equals "\xFE".
bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) return true;
    return toNFD(a) == toNFD(b);
}

std::string toNFC(std::string_view utf8) { return normalize(utf8, true); }

std::string toNFD(std::string_view utf8) { return normalize(utf8, false); }

int64_t characterCount(std::string_view utf8) {
    if (isAscii(utf8)) {  // every ASCII scalar is a character of its own, except CR LF
        int64_t count = int64_t(utf8.size());
        // Takes one off for each CR LF pair: "a\r\nb" has four bytes and three characters.
        for (size_t i = 1; i < utf8.size(); ++i) count -= utf8[i - 1] == '\r' && utf8[i] == '\n';
        return count;
    }
    if (isValidUtf8(utf8)) {
        int64_t scalars = 0;
        bool alone = true;
        // Stops at the first scalar that may join a neighbour; the partial count is then dropped
        // and ICU segments the whole text.
        for (size_t pos = 0; pos < utf8.size() && alone; ++scalars) alone = standsAlone(nextScalar(utf8, pos));
        if (alone) return scalars;
    }
    const std::string text = decodeUtf8Lossy(utf8);
    if (text.empty()) return 0;
    UErrorCode status = U_ZERO_ERROR;
    // Made on the thread's first call that gets this far. If that fails the pointer stays null for
    // the thread, so later calls must test the pointer, not status.
    thread_local std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (!iterator || !fitsIcu(text)) return utf16Length(text);
    // The UText refers to the bytes without copying them, so text has to outlive the walk below.
    UText* ut = utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status);
    if (U_FAILURE(status)) return utf16Length(text);
    iterator->setText(ut, status);
    int64_t count = 0;
    if (U_SUCCESS(status)) {
        // Starts at boundary 0, so each further boundary closes one character: "e" with U+0301 has
        // its next boundary at 3 and counts once.
        iterator->first();
        while (iterator->next() != icu::BreakIterator::DONE) ++count;
    }
    utext_close(ut);
    return count;
}

std::vector<std::string> characters(std::string_view utf8) {
    std::vector<std::string> out;
    if (isAscii(utf8)) {
        for (size_t i = 0; i < utf8.size(); ++i) {
            // n is 2 for CR LF, which stays one piece; adding n - 1 below skips the LF, as the
            // loop itself adds the other step.
            const size_t n = utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n' ? 2 : 1;
            out.emplace_back(utf8.substr(i, n));
            i += n - 1;
        }
        return out;
    }
    const std::string text = decodeUtf8Lossy(utf8);
    if (text.empty()) return out;
    UErrorCode status = U_ZERO_ERROR;
    thread_local std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText* ut = nullptr;
    if (iterator && fitsIcu(text)) ut = utext_openUTF8(nullptr, text.data(), int64_t(text.size()), &status);
    if (ut && U_SUCCESS(status)) iterator->setText(ut, status);
    // ut may be open even though setText failed, so it is closed before the fallback.
    if (!ut || U_FAILURE(status)) {  // no break data: one scalar per character
        if (ut) utext_close(ut);
        for (size_t pos = 0; pos < text.size();) {
            const size_t start = pos;
            (void)nextScalar(text, pos);
            out.emplace_back(text.substr(start, pos - start));
        }
        return out;
    }
    // Over UTF-8 text the iterator's boundaries are byte offsets.
    int32_t start = iterator->first();
    // Each piece runs from one boundary to the next: 65 CC 81 78 has boundaries 0, 3 and 4, giving
    // "e" with its accent and then "x". The offsets belong to the decoded text, not to utf8.
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
        out.emplace_back(text.substr(size_t(start), size_t(end - start)));
        start = end;
    }
    utext_close(ut);
    return out;
}

bool isNumeric(char32_t scalar) {
    if (scalar < 0x80) return scalar >= U'0' && scalar <= U'9';
    // Any numeric type counts, not just decimal digits, so U+00BD (one half) is numeric.
    return u_getIntPropertyValue(UChar32(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isMark(char32_t scalar) {
    // The first combining mark is U+0300, so Latin text is answered without a property lookup.
    if (scalar < 0x300) return false;
    const int8_t type = u_charType(UChar32(scalar));
    return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

bool isLetterOrNumber(char32_t scalar) {
    if (scalar < 0x80) {
        return (scalar >= U'0' && scalar <= U'9') || (scalar >= U'a' && scalar <= U'z') || (scalar >= U'A' && scalar <= U'Z');
    }
    return u_isalpha(UChar32(scalar)) || isNumeric(scalar);
}

namespace {

// Byte order when there is no collator or a text is too long for ICU.
int collatedCompare(icu::Collator* collator, std::string_view a, std::string_view b) {
    // Tested before the lengths are narrowed below. string_view compares bytes as unsigned, which
    // for well-formed UTF-8 is code-point order.
    if (!collator || !fitsIcu(a) || !fitsIcu(b)) return a < b ? -1 : (a == b ? 0 : 1);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = collator->compareUTF8(
        icu::StringPiece(a.data(), int32_t(a.size())), icu::StringPiece(b.data(), int32_t(b.size())), status);
    if (U_FAILURE(status)) return a < b ? -1 : (a == b ? 0 : 1);
    return result == UCOL_LESS ? -1 : (result == UCOL_EQUAL ? 0 : 1);
}

}  // namespace

int localizedCompare(std::string_view a, std::string_view b) {
    // Made once per thread from the default locale at that moment; a later change of the default
    // does not reach a thread that has already compared.
    thread_local std::unique_ptr<icu::Collator> collator = makeCollator();
    return collatedCompare(collator.get(), a, b);
}

int localizedCompare(std::string_view a, std::string_view b, const std::string& localeName) {
    // One collator per locale and thread: ICU collators are not safe to share while comparing.
    thread_local std::map<std::string, std::unique_ptr<icu::Collator>> collators;
    auto found = collators.find(localeName);
    if (found == collators.end()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale(localeName.c_str()), status));
        if (U_FAILURE(status)) made.reset();
        // A failed locale is stored as null too, so it is not tried again and its comparisons on
        // this thread use byte order.
        found = collators.emplace(localeName, std::move(made)).first;
    }
    return collatedCompare(found->second.get(), a, b);
}

bool isWhitespace(char32_t scalar) {
    if (scalar < 0x80) return scalar == U' ' || scalar == U'\t';
    // Takes in U+00A0 and the ideographic space U+3000, but not U+0085, which is a control
    // character.
    return scalar == U'\t' || u_charType(UChar32(scalar)) == U_SPACE_SEPARATOR;
}

bool isWhitespaceOrNewline(char32_t scalar) {
    if (scalar < 0x80) return scalar == U' ' || (scalar >= U'\t' && scalar <= U'\r');
    return u_isUWhiteSpace(UChar32(scalar));
}

namespace {

// Trims whole scalars from both ends and returns a view into the caller's storage, which must
// outlive it. Ill-formed bytes read as U+FFFD, which is in neither set used here, so they stop the
// trimming.
template <class Predicate>
std::string_view trimScalars(std::string_view utf8, Predicate inSet) {
    size_t begin = 0;
    while (begin < utf8.size()) {
        // Decodes with a copy of the position, so begin does not move past the first scalar to
        // keep.
        size_t next = begin;
        if (!inSet(nextScalar(utf8, next))) break;
        begin = next;
    }
    size_t end = utf8.size();
    while (end > begin) {
        size_t start = end - 1;  // back to the lead byte of the last scalar (at most three steps)
        while (start > begin && end - start < 4 && isContinuation(uint8_t(utf8[start]))) --start;
        size_t next = start;
        const char32_t scalar = nextScalar(utf8, next);
        // If decoding forward from start does not land on end, the tail is not one whole scalar
        // and stays. For "x" and then E3 80 80, start steps back from 3 to 1, U+3000 decodes up to
        // 4, and end becomes 1.
        if (next != end || !inSet(scalar)) break;
        end = start;
    }
    // When every scalar is in the set, begin has reached the end, the backward loop does not run
    // and the view is empty.
    return utf8.substr(begin, end - begin);
}

}  // namespace

std::string_view trimWhitespaces(std::string_view utf8) { return trimScalars(utf8, isWhitespace); }

// " a \n" gives "a" here, while trimWhitespaces stops at the line break and gives "a \n".
std::string_view trimWhitespacesAndNewlines(std::string_view utf8) {
    return trimScalars(utf8, isWhitespaceOrNewline);
}

}  // namespace kestrilo::Unicode
