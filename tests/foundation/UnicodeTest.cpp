/*
 * Checks text conversion, case mapping, normalization, segmentation, collation and trimming
 * through the uc alias. Many tests are tables of input bytes and expected results walked by one
 * loop, with a trace so that a failure names its row; others take ICU, or a second function of the
 * same namespace, as the reference. Ill-formed UTF-8 is expected to come out as U+FFFD, except
 * from trimming, which leaves such bytes alone. The tests can run in any order: the one that
 * changes ICU's process-wide default locale puts it back.
 */
#include "foundation/Unicode.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <random>

namespace uc = kestrilo::Unicode;

namespace {
// Kept as a std::string so that the tables can build expectations with +, as in kFFFD + "(", which
// two plain literals would not allow.
const std::string kFFFD = "\xEF\xBF\xBD";
}  // namespace

// A maximal subpart is the longest run of bytes that could still begin a well-formed sequence, and
// it gives one U+FFFD. E2 82 could begin a three-byte character, so it gives one. E0 80 could not,
// because E0 must be followed by A0 to BF, so E0 80 AF gives three.
TEST(UnicodeUtf8, ValidityAndLossyDecodingFollowMaximalSubparts) {
    const struct {
        // A std::string with an explicit length carries the row with an embedded NUL; a char
        // pointer would end at "a".
        std::string bytes;
        bool valid;
        std::string decoded;
    } rows[] = {
        {"", true, ""},
        {"abc", true, "abc"},
        {"\xC3\xA9", true, "\xC3\xA9"},
        {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},        // U+1F600
        {"\xEF\xBF\xBD", true, kFFFD},                          // U+FFFD itself is valid
        {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},        // U+10FFFF
        {std::string("a\0b", 3), true, std::string("a\0b", 3)},
        {"\x80", false, kFFFD},                                 // stray continuation
        {"\xC3", false, kFFFD},                                 // truncated at the end
        {"\xC3(", false, kFFFD + "("},
        {"\xC0\xAF", false, kFFFD + kFFFD},                     // overlong: C0 is never a lead
        {"\xE0\x80\xAF", false, kFFFD + kFFFD + kFFFD},         // overlong three-byte
        {"\xED\xA0\x80", false, kFFFD + kFFFD + kFFFD},         // a surrogate
        {"\xF4\x90\x80\x80", false, kFFFD + kFFFD + kFFFD + kFFFD},  // past U+10FFFF
        {"\xF5\x80", false, kFFFD + kFFFD},
        {"\xE2\x82", false, kFFFD},                             // one maximal subpart, one U+FFFD
        {"\xE2\x82z", false, kFFFD + "z"},
        {"\xF0\x9F\x98", false, kFFFD},
        {"\xF0\x9F\x98\xC3\xA9", false, kFFFD + "\xC3\xA9"},
        {"\xFF\xFE", false, kFFFD + kFFFD},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.bytes));
        EXPECT_EQ(uc::isValidUtf8(row.bytes), row.valid);
        EXPECT_EQ(uc::decodeUtf8Lossy(row.bytes), row.decoded);
        // Whatever the input, the decoded text has to be well formed, so later code can rely on it
        // without checking again.
        EXPECT_TRUE(uc::isValidUtf8(uc::decodeUtf8Lossy(row.bytes)));
    }
}

TEST(UnicodeUtf8, LossyDecodingAgreesWithIcuOnRandomBytes) {
    // The fixed seed gives the same byte strings on each run, so a failure can be reproduced.
    std::mt19937 random(5);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(size_t(random() % 12), '\0');
        // The sum runs from 0x7F to 0xFF: 128 high bytes and one ASCII value, which can cut a
        // sequence short. Lengths run from 0 to 11, so empty and truncated inputs occur too.
        for (char& c : bytes) c = char(0x7F + random() % 0x81);  // mostly high bytes
        // ICU replaces ill-formed parts with U+FFFD while building UTF-16. Turning that back into
        // UTF-8 loses nothing more, so the result serves as the reference for how many
        // replacements are due.
        const icu::UnicodeString viaIcu = icu::UnicodeString::fromUTF8(bytes);
        std::string expected;
        viaIcu.toUTF8String(expected);
        ASSERT_EQ(uc::decodeUtf8Lossy(bytes), expected) << ::testing::PrintToString(bytes);
    }
}

// Latin-1 byte values equal their code points, so bytes from 0x80 up need two UTF-8 bytes: B5
// becomes C2 B5 and FF becomes C3 BF.
TEST(UnicodeLegacy, Latin1MapsEachByteToItsCodePoint) {
    EXPECT_EQ(uc::decodeLatin1(std::string_view("\xB5m A\xFF")), "\xC2\xB5m A\xC3\xBF");
    // Both lengths are given because the input and the result contain a NUL, which must be
    // converted like other bytes and not end the text.
    EXPECT_EQ(uc::decodeLatin1(std::string_view("\x80\x00", 2)), std::string("\xC2\x80\0", 3));
    EXPECT_EQ(uc::decodeLatin1(std::string_view("")), "");
}

TEST(UnicodeLegacy, MacRomanEdgeBytes) {
    EXPECT_EQ(uc::decodeMacRoman(std::string_view("\x80")), "\xC3\x84");      // Ä
    EXPECT_EQ(uc::decodeMacRoman(std::string_view("\xA5")), "\xE2\x80\xA2");  // •
    EXPECT_EQ(uc::decodeMacRoman(std::string_view("\xDB")), "\xE2\x82\xAC");  // €
    // This byte maps to a private-use code point, so it has to pass through as U+F8FF and not turn
    // into U+FFFD.
    EXPECT_EQ(uc::decodeMacRoman(std::string_view("\xF0")), "\xEF\xA3\xBF");  // U+F8FF
    EXPECT_EQ(uc::decodeMacRoman(std::string_view("\xFF")), "\xCB\x87");      // ˇ
    EXPECT_EQ(uc::decodeMacRoman(std::string_view("CD4 \xB5")), "CD4 \xC2\xB5");
}

TEST(UnicodeLegacy, MacRomanAgreesWithIcuForEveryByte) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("macintosh", &status);
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    for (int b = 0; b < 256; ++b) {
        // The one-byte array has no terminator, so both converters get its length. That also makes
        // byte 0 a character to convert instead of an empty string.
        const char in[1] = {char(b)};
        UChar out[4];
        // ICU calls return at once when the status they are given already holds a failure, so it
        // is reset before each conversion.
        status = U_ZERO_ERROR;
        const int32_t length = ucnv_toUChars(converter, out, 4, in, 1, &status);
        ASSERT_TRUE(U_SUCCESS(status));
        std::string expected;
        icu::UnicodeString(out, length).toUTF8String(expected);
        EXPECT_EQ(uc::decodeMacRoman(std::string_view(in, 1)), expected) << "byte " << b;
    }
    ucnv_close(converter);
}

TEST(UnicodeUtf16, ConvertsBothWaysAndRepairsLoneSurrogates) {
    const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a é 😀 z
    const std::u16string units = uc::toUtf16(text);
    // U+1F600 minus 0x10000 is 0xF600. Its upper ten bits, 0x3D, give D83D and its lower ten,
    // 0x200, give DE00.
    EXPECT_EQ(units, (std::u16string{u'a', 0x00E9, 0xD83D, 0xDE00, u'z'}));
    EXPECT_EQ(uc::fromUtf16(units), text);
    EXPECT_EQ(uc::fromUtf16(std::u16string{0xD83D, u'x'}), kFFFD + "x");
    // A low surrogate before a high one is no pair, so each is replaced separately. In the case
    // above, the unit after a lone high surrogate must survive.
    EXPECT_EQ(uc::fromUtf16(std::u16string{0xDE00, 0xD83D}), kFFFD + kFFFD);
    EXPECT_EQ(uc::fromUtf16(std::u16string{u'a', 0xD83D}), "a" + kFFFD);
    EXPECT_EQ(uc::toUtf16("\xC3"), std::u16string{0xFFFD});
}

// The input is written as several adjacent literals because a hex escape takes in all hex digits
// after it: "\x80e" would be read as one number.
TEST(UnicodeUtf16, OffsetsAcrossASurrogatePairAndACombiningMark) {
    // "a", U+1F600 (4 bytes, 2 units), "e" + U+0301 (1 + 2 bytes, 2 units), "b"
    const std::string text = "a\xF0\x9F\x98\x80" "e\xCC\x81" "b";
    // Character starts in bytes are a 0, emoji 1, e 5, accent 6, b 8, end 9; in UTF-16 units they
    // are 0, 1, 3, 4, 5 and 6. Both tables below follow from these two rows.
    EXPECT_EQ(uc::utf16Length(text), 6);
    EXPECT_EQ(uc::utf16Length(""), 0);
    EXPECT_EQ(uc::utf16Length("\xC3"), 1);  // U+FFFD
    const struct {
        // Signed, because callers may pass a negative offset, which is clamped to 0; 99 is clamped
        // to the end at 9. An offset inside the surrogate pair goes back to the start of its
        // character. Offset 4 falls between e and its accent and is kept: code points matter here,
        // not grapheme clusters.
        int64_t utf16;
        size_t utf8;
    } toBytes[] = {
        {-5, 0}, {0, 0}, {1, 1}, {2, 1} /* inside the pair */, {3, 5}, {4, 6}, {5, 8}, {6, 9}, {99, 9},
    };
    for (const auto& row : toBytes) {
        SCOPED_TRACE(row.utf16);
        EXPECT_EQ(uc::utf8OffsetForUtf16(text, row.utf16), row.utf8);
    }
    const struct {
        // Bytes inside a character also round down: 2 and 4 give unit 1, and 7, in the middle of
        // the accent, gives 4. Round trips are therefore exact only at code point boundaries.
        size_t utf8;
        int64_t utf16;
    } toUnits[] = {
        {0, 0}, {1, 1}, {2, 1}, {4, 1} /* inside the emoji */, {5, 3}, {6, 4}, {7, 4}, {8, 5}, {9, 6}, {500, 6},
    };
    for (const auto& row : toUnits) {
        SCOPED_TRACE(row.utf8);
        EXPECT_EQ(uc::utf16OffsetForUtf8(text, row.utf8), row.utf16);
    }
}

TEST(UnicodeCase, FullLocaleIndependentMapping) {
    const struct {
        const char* text;
        const char* upper;
        const char* lower;
    } rows[] = {
        {"abcXYZ09", "ABCXYZ09", "abcxyz09"},
        {"stra\xC3\x9F" "e", "STRASSE", "stra\xC3\x9F" "e"},                     // ß
        {"\xEF\xAC\x81", "FI", "\xEF\xAC\x81"},                                 // ﬁ ligature
        {"i", "I", "i"},                                                        // no Turkish dotless forms
        {"\xC4\xB0", "\xC4\xB0", "i\xCC\x87"},                                  // İ lowers to i + U+0307
        {"\xCE\xA3\xCE\xA3", "\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x83"},           // ΣΣ: no final-sigma context
        {"cd4 \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", "CD4 \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88",
         "cd4 \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"},                           // Japanese unchanged
        {"\xC3\xA9", "\xC3\x89", "\xC3\xA9"},
        {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},           // Deseret, beyond the BMP
        {"\xFF" "a", "\xEF\xBF\xBD" "A", "\xEF\xBF\xBD" "a"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(uc::uppercased(row.text), row.upper);
        EXPECT_EQ(uc::lowercased(row.text), row.lower);
    }
}

TEST(UnicodeCase, IgnoresATurkishUserLocale) {
    icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr_TR"), status);
    // EXPECT and not ASSERT: a failed ASSERT would leave the function before the previous locale
    // is restored, and later tests would run under Turkish rules.
    EXPECT_EQ(uc::uppercased("i"), "I");
    EXPECT_EQ(uc::lowercased("I"), "i");
    icu::Locale::setDefault(previous, status);
}

// Equality is judged after normalization, not byte by byte. Normalization also sorts combining
// marks by class, so the dot below (220) comes before the dot above (230) whichever was typed
// first.
TEST(UnicodeEquivalence, CanonicalFormsCompareEqual) {
    const std::string precomposed = "caf\xC3\xA9";
    const std::string decomposed = "cafe\xCC\x81";
    EXPECT_TRUE(uc::canonicallyEqual(precomposed, decomposed));
    EXPECT_TRUE(uc::canonicallyEqual("", ""));
    EXPECT_FALSE(uc::canonicallyEqual(precomposed, "cafe"));
    EXPECT_FALSE(uc::canonicallyEqual("\xEF\xAC\x81", "fi"));  // compatibility only, not canonical
    // Combining marks of different classes in either order are equivalent.
    EXPECT_TRUE(uc::canonicallyEqual("q\xCC\xA3\xCC\x87", "q\xCC\x87\xCC\xA3"));
    EXPECT_EQ(uc::toNFC(decomposed), precomposed);
    EXPECT_EQ(uc::toNFD(precomposed), decomposed);
    EXPECT_EQ(uc::toNFC("\xC3"), kFFFD);
}

// Counts what a reader sees as one character, whatever its size: the family row is five code
// points in 18 bytes and counts as 1. A stray FF counts as the one U+FFFD that replaces it.
TEST(UnicodeCharacters, CountsGraphemeClusters) {
    const struct {
        const char* text;
        int64_t count;
    } rows[] = {
        {"", 0},
        {"abc", 3},
        {"cafe\xCC\x81", 4},                                                // e + combining acute
        {"\r\n", 1},
        {"\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", 1},                            // flag: two regional indicators
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},  // ZWJ family
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1},                            // thumbs up + skin tone
        {"\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", 3},                        // テスト
        {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", 1},                        // Hangul jamo L V T
        {"a\xFF" "b", 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(uc::characterCount(row.text), row.count);
    }
}

TEST(UnicodeCharacters, CountAgreesWithTheBreakIteratorAcrossTheBasicPlane) {
    // Counting skips the break iterator for scalars that always stand alone; every scalar of the
    // plane, doubled and then followed by a kana voicing mark and a combining acute, must count
    // as the iterator splits it.
    for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
        // Surrogates are not scalar values and have no UTF-8 form.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string text;
        uc::appendUtf8(text, c);
        uc::appendUtf8(text, c);
        ASSERT_EQ(uc::characterCount(text), int64_t(uc::characters(text).size())) << std::hex << uint32_t(c);
        // Both marks attach to an ordinary character before them, so a shortcut that judged only
        // the first characters would count one too many.
        for (char32_t mark : {char32_t(0x3099), char32_t(0x301)}) {
            std::string marked = text;
            uc::appendUtf8(marked, mark);
            ASSERT_EQ(uc::characterCount(marked), int64_t(uc::characters(marked).size())) << std::hex << uint32_t(c);
        }
    }
}

TEST(UnicodeCharacters, SplitsIntoTheSameClustersItCounts) {
    const std::vector<std::string> family = {"a", "cafe\xCC\x81", "\r\n",
                                             "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", "\xE3\x83\x86"};
    std::string joined;
    for (const std::string& piece : family) joined += piece;
    const std::vector<std::string> pieces = uc::characters(joined);
    EXPECT_EQ(int64_t(pieces.size()), uc::characterCount(joined));
    // The five inputs give eight clusters, as "cafe" with its accent splits into four. The e keeps
    // its separate accent: splitting does not compose.
    EXPECT_EQ(pieces, (std::vector<std::string>{"a", "c", "a", "f", "e\xCC\x81", "\r\n",
                                                "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", "\xE3\x83\x86"}));
    EXPECT_TRUE(uc::characters("").empty());
    EXPECT_EQ(uc::characters("a\xFF"), (std::vector<std::string>{"a", "\xEF\xBF\xBD"}));  // ill-formed: U+FFFD
}

TEST(UnicodeCharacters, NumericAndLetterProperties) {
    // The last one, the ideograph for seven, is a letter by general category and numeric only by
    // its numeric value, so a test for digit categories would miss it.
    for (char32_t c : {U'7', U'\u0663', U'\u00BD', U'\u2167', U'\u4E03'}) EXPECT_TRUE(uc::isNumeric(c)) << uint32_t(c);
    for (char32_t c : {U'a', U'.', U'-', U' ', U'%'}) EXPECT_FALSE(uc::isNumeric(c)) << uint32_t(c);
    for (char32_t c : {U'a', U'\u00E9', U'\u65E5', U'3'}) EXPECT_TRUE(uc::isLetterOrNumber(c)) << uint32_t(c);
    for (char32_t c : {U'>', U' ', U'/', U'\u0301'}) EXPECT_FALSE(uc::isLetterOrNumber(c)) << uint32_t(c);
}

// Results are compared with exactly -1, 0 and 1, not just by sign. Base letters decide first, then
// accents, then case, so "café" comes before "cafz" because e precedes z, whatever the accent.
TEST(UnicodeCollation, LocalizedCompareOrdersAsAUserExpects) {
    EXPECT_EQ(uc::localizedCompare("apple", "Banana"), -1);   // letters before case
    EXPECT_EQ(uc::localizedCompare("banana", "Apple"), 1);
    EXPECT_EQ(uc::localizedCompare("a", "A"), -1);            // lower case first at the tertiary level
    EXPECT_EQ(uc::localizedCompare("same", "same"), 0);
    EXPECT_EQ(uc::localizedCompare("caf\xC3\xA9", "cafe\xCC\x81"), 0);
    EXPECT_EQ(uc::localizedCompare("cafe", "caf\xC3\xA9"), -1);
    EXPECT_EQ(uc::localizedCompare("caf\xC3\xA9", "cafz"), -1);  // the accent is secondary
    EXPECT_EQ(uc::localizedCompare("Sample10", "Sample9"), -1);  // digits as characters
    EXPECT_EQ(uc::localizedCompare("", "a"), -1);
}

// The first set holds the tab and the space characters; the second adds line and paragraph breaks.
// Trimming stops at the first character outside the set, so " \r\n a \n" loses just its leading
// space under the first set.
TEST(UnicodeWhitespace, TrimsTheTwoCharacterSets) {
    const struct {
        const char* text;
        const char* whitespaces;
        const char* whitespacesAndNewlines;
    } rows[] = {
        {"", "", ""},
        {"  a b  ", "a b", "a b"},
        {"\ta\t", "a", "a"},
        {"\na\n", "\na\n", "a"},
        {" \r\n a \n", "\r\n a \n", "a"},
        {"\xC2\xA0" "a" "\xE3\x80\x80", "a", "a"},                 // no-break space, ideographic space
        {"\xE2\x80\xA8" "a", "\xE2\x80\xA8" "a", "a"},             // line separator
        {"\xC2\x85" "a", "\xC2\x85" "a", "a"},                     // NEL
        {"\x0B" "a" "\x0C", "\x0B" "a" "\x0C", "a"},               // vertical tab, form feed
        {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},  // zero-width space is not white space
        {"    ", "", ""},
        {" \xFF ", "\xFF", "\xFF"},
        {" \xE3\x80", "\xE3\x80", "\xE3\x80"},                     // truncated ideographic space stays
    };
    for (const auto& row : rows) {
        // Wrapped in a std::string because a bare char pointer would be printed with its address
        // as well.
        SCOPED_TRACE(::testing::PrintToString(std::string(row.text)));
        EXPECT_EQ(uc::trimWhitespaces(row.text), row.whitespaces);
        EXPECT_EQ(uc::trimWhitespacesAndNewlines(row.text), row.whitespacesAndNewlines);
    }
}
