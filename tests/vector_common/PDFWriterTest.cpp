/*
 * Checks the PDF writer from single values up to whole files, along with the run-length and
 * WinAnsi encoders. Objects get their numbers first and their contents at once or later; build
 * then writes the bodies, the cross-reference table and the trailer. Because the table holds byte
 * offsets, whole files are compared as exact text. Encoded streams are decoded again, by a small
 * reader here or by zlib, and qpdf judges a complete page where it is installed.
 */
#include "vector_common/PDFWriter.h"
#include "vector_common/RunLengthEncoder.h"
#include "vector_common/WinAnsiEncoding.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include <unistd.h>

namespace kestrilo {
namespace {

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string serialized(const PDFValue& value) {
    std::string out;
    PDFWriter::serialize(value, out);
    return out;
}

// 9 bytes for the version line and 6 for the comment line make 15, the startxref of the empty
// file. Bytes above 127 in that comment mark the file as binary for tools that would otherwise
// treat it as text.
const std::string kHeader = std::string("%PDF-1.4\n") + "\x25\xE2\xE3\xCF\xD3\x0A";

TEST(PDFWriter, EmptyFileIsHeaderXrefAndTrailer) {
    PDFWriter writer;
    // Entry 0 is the head of the free list, and /Size counts it, hence 1 without any object. The
    // blank before each newline belongs to the format: every entry takes exactly 20 bytes.
    EXPECT_EQ(text(writer.build(1)), kHeader + "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 /Root 1 0 R >>"
                                               "\nstartxref\n15\n%%EOF\n");
}

TEST(PDFWriter, ObjectsInNumberOrderWithOffsetsAndFreeEntries) {
    PDFWriter writer;
    // The catalog refers to this number before the object has any content.
    const int64_t pages = writer.newObject();  // reserved early, set last
    // Never set, so it gets no body; its number stays taken and the table lists it as free, which
    // keeps the later entries in their places.
    const int64_t unused = writer.newObject();
    const int64_t catalog = writer.addObject(PDFValue::dict({{"Type", PDFValue::name("Catalog")}, {"Pages", PDFValue::ref(pages)}}));
    writer.setObject(pages, PDFValue::dict({{"Type", PDFValue::name("Pages")}, {"Kids", PDFValue::array({})}, {"Count", PDFValue::integer(0)}}));
    const int64_t info = writer.addObject(PDFValue::dict({{"Producer", PDFValue::string("a(b)c\\d")}}));
    EXPECT_EQ(unused, 2);
    const std::string file = text(writer.build(catalog, info));
    const std::string one = "1 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    const std::string three = "3 0 obj\n<< /Type /Catalog /Pages 1 0 R >>\nendobj\n";
    const std::string four = "4 0 obj\n<< /Producer (a\\(b\\)c\\\\d) >>\nendobj\n";
    // Each object starts where the one before it ends: object 1 at 15, and, being 52 bytes long,
    // object 3 at 67. The table follows the last body.
    const size_t at1 = kHeader.size(), at3 = at1 + one.size(), at4 = at3 + three.size(), xref = at4 + four.size();
    // Offsets are padded to ten digits, so 15 becomes 0000000015.
    const auto entry = [](size_t offset) {
        const std::string digits = std::to_string(offset);
        return std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    };
    EXPECT_EQ(file, kHeader + one + three + four + "xref\n0 5\n0000000000 65535 f \n" + entry(at1) +
                        "0000000000 00000 f \n" + entry(at3) + entry(at4) +
                        "trailer\n<< /Size 5 /Root 3 0 R /Info 4 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
}

TEST(PDFWriter, ValuesSerialiseAsWritten) {
    // In names, blanks, delimiters, # and bytes beyond ASCII become # and two hex digits. In
    // strings a carriage return must be escaped, because a reader would take a bare one as a line
    // feed; the line feed itself can stay. Dictionaries keep the order given. /Length counts the
    // bytes as written: an empty run-length stream still holds its end marker, 128, hence 1.
    // DCTDecode data is taken as already encoded.
    const struct {
        PDFValue value;
        std::string expected;
    } cases[] = {
        {PDFValue::boolean(true), "true"},
        {PDFValue::integer(-42), "-42"},
        {PDFValue::number(0.5), "0.5"},
        {PDFValue::name("Type"), "/Type"},
        {PDFValue::name("Arial Bold#1"), "/Arial#20Bold#231"},  // one token whatever the name holds
        {PDFValue::name("a/b(c)"), "/a#2Fb#28c#29"},
        {PDFValue::name("\xC3\xA9"), "/#C3#A9"},
        {PDFValue::string("line\rnext\n"), "(line\\rnext\n)"},
        {PDFValue::string("\xE6\x97\xA5"), "(\xE6\x97\xA5)"},
        {PDFValue::array({PDFValue::integer(1), PDFValue::number(2.25), PDFValue::ref(7)}), "[1 2.25 7 0 R]"},
        {PDFValue::array({}), "[]"},
        {PDFValue::dict({}), "<< >>"},
        {PDFValue::dict({{"B", PDFValue::integer(1)}, {"A", PDFValue::integer(2)}}), "<< /B 1 /A 2 >>"},
        {PDFValue::stream({{"Type", PDFValue::name("XObject")}}, {'a', 'b'}), "<< /Type /XObject /Length 2 >>\nstream\nab\nendstream"},
        {PDFValue::stream({}, {}, "RunLengthDecode"), std::string("<< /Filter /RunLengthDecode /Length 1 >>\nstream\n") + char(128) + "\nendstream"},
        {PDFValue::stream({}, {0xFF, 0xD8}, "DCTDecode"), "<< /Filter /DCTDecode /Length 2 >>\nstream\n\xFF\xD8\nendstream"},
    };
    for (const auto& c : cases) EXPECT_EQ(serialized(c.value), c.expected);
}

// Integers beyond 32 bits are out of a reader's range, so those magnitudes are reals (a point, no
// exponent), and nothing passes the real range of ±3.4e38. Deliberately changed: 1e20 was once the
// 21-digit integer token 100000000000000000000, which readers refuse.
TEST(PDFWriter, NumberFormat) {
    // Fractions keep at most four decimals and lose trailing zeros. Whole numbers stay integers up
    // to 2147483647 on either side, so -2147483648 already gets a point. A tiny negative value
    // rounds to -0, while a true negative zero prints as 0. Finite values beyond the limit are
    // clamped to 3.4e38, whose nearest double has the long digits seen here; NaN and infinities
    // become 0.
    const struct {
        double value;
        const char* expected;
    } cases[] = {
        {12.0, "12"}, {-3.75, "-3.75"}, {0.5, "0.5"}, {595.5, "595.5"}, {1.23456, "1.2346"}, {0.00001, "0"},
        {-0.00001, "-0"}, {-0.0, "0"}, {1e15, "1000000000000000.0"}, {-1e14, "-100000000000000.0"},
        {1e20, "100000000000000000000.0"}, {1e15 + 0.5, "1000000000000000.5"},
        {2147483647.0, "2147483647"}, {-2147483647.0, "-2147483647"}, {2147483648.0, "2147483648.0"},
        {-2147483648.0, "-2147483648.0"}, {4294967296.25, "4294967296.25"},
        {1e300, "339999999999999996123846586046231871488.0"}, {-1e300, "-339999999999999996123846586046231871488.0"},
        {std::numeric_limits<double>::max(), "339999999999999996123846586046231871488.0"},
        {std::numeric_limits<double>::quiet_NaN(), "0"}, {std::numeric_limits<double>::infinity(), "0"},
        {-std::numeric_limits<double>::infinity(), "0"}, {2.00005, "2"}, {0.12345, "0.1235"},
    };
    for (const auto& c : cases) EXPECT_EQ(PDFWriter::fmt(c.value), c.expected) << c.value;
}

// The /RunLengthDecode filter, as readers apply it.
std::vector<uint8_t> runLengthDecode(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < in.size()) {
        const uint8_t length = in[i++];
        if (length == 128) break;
        // A length below 128 announces length + 1 literal bytes. Above 128 the next byte repeats
        // 257 - length times, so 254, 5 gives three fives and 129 gives the longest run, 128.
        if (length < 128) {
            out.insert(out.end(), in.begin() + ptrdiff_t(i), in.begin() + ptrdiff_t(i + length + 1));
            i += length + 1;
        } else {
            out.insert(out.end(), size_t(257 - length), in[i++]);
        }
    }
    // Nothing may follow the end marker.
    EXPECT_EQ(i, in.size());
    return out;
}

TEST(RunLengthEncoder, EncodesRunsAndLiteralsAsPackBits) {
    using Bytes = std::vector<uint8_t>;
    // Take 1, 2, 3, 3, 3, 4: the literal pair is 1, 1, 2, the run is 254, 3, the lone 4 is 0, 4,
    // and 128 ends the data. Of 130 nines, 128 fill one run and the two left over go out as a
    // literal.
    const struct {
        Bytes in, out;
    } cases[] = {
        {{}, {128}},
        {{7}, {0, 7, 128}},
        {{5, 5}, {1, 5, 5, 128}},                // two equal bytes stay literal
        {{5, 5, 5}, {254, 5, 128}},
        {{1, 2, 3, 3, 3, 4}, {1, 1, 2, 254, 3, 0, 4, 128}},
        {Bytes(128, 9), {129, 9, 128}},
        {Bytes(130, 9), {129, 9, 1, 9, 9, 128}},
    };
    for (const auto& c : cases) EXPECT_EQ(RunLengthEncoder::encode(c.in), c.out);

    Bytes literal(300);
    // Steps of 7 modulo 256 make neighbours differ, so there is no run to encode. The first group
    // takes one length byte and 128 data bytes, which puts the next length byte at index 129.
    for (size_t i = 0; i < literal.size(); ++i) literal[i] = uint8_t(i * 7);
    const Bytes encoded = RunLengthEncoder::encode(literal);
    EXPECT_EQ(encoded[0], 127);  // literal runs stop at 128 bytes
    EXPECT_EQ(encoded[129], 127);

    std::mt19937 random(3);
    for (int trial = 0; trial < 200; ++trial) {
        Bytes in(size_t(random() % 700));
        // Odd trials draw from three values and are rich in runs; even ones use all 256 and are
        // mostly literals. Lengths go from 0 to 699.
        for (auto& b : in) b = uint8_t(random() % (trial % 2 ? 3 : 256));
        EXPECT_EQ(runLengthDecode(RunLengthEncoder::encode(in)), in);
    }
}

TEST(WinAnsiEncoding, MapsLatin1AndTheHighTableOnly) {
    EXPECT_EQ(WinAnsiEncoding::byteFor(U'A'), 0x41);
    EXPECT_EQ(WinAnsiEncoding::byteFor(U'\u00E9'), 0xE9);
    EXPECT_EQ(WinAnsiEncoding::byteFor(U'\u20AC'), 0x80);
    EXPECT_EQ(WinAnsiEncoding::byteFor(U'\u0178'), 0x9F);
    // U+0080 and U+009F share their numbers with bytes of the high table but are control
    // characters, so they have no byte here, just like tab and newline.
    for (const char32_t none : {U'\t', U'\n', U'\x7F', U'\x80', U'\x9F', U'\u0100', U'\u65E5', U'\U0001F600'})
        EXPECT_FALSE(WinAnsiEncoding::byteFor(none).has_value()) << uint32_t(none);
    EXPECT_TRUE(WinAnsiEncoding::canEncode(""));
    EXPECT_TRUE(WinAnsiEncoding::canEncode("Caf\xC3\xA9 \xE2\x80\x94 100\xE2\x80\xB0"));
    EXPECT_FALSE(WinAnsiEncoding::canEncode("a\tb"));
    EXPECT_FALSE(WinAnsiEncoding::remap("\xE6\x97\xA5").has_value());
    EXPECT_FALSE(WinAnsiEncoding::remap("\xFF").has_value());  // not UTF-8
    // remap returns each byte value as a UTF-8 code point: the euro sign is byte 0x80, and U+0080
    // is written C2 80. The next check gets the bare byte instead. The literals are split so that
    // the 5 is not read as one more hex digit.
    EXPECT_EQ(WinAnsiEncoding::remap("\xE2\x82\xAC" "5"), std::optional<std::string>("\xC2\x80" "5"));  // Latin-1 bytes 0x80 0x35
    EXPECT_EQ(WinAnsiEncoding::bytes("\xE2\x82\xAC" "5"), std::optional<std::string>("\x80" "5"));
}

// The bytes between "stream\n" and "\nendstream" of object `id`, with its dictionary.
std::pair<std::string, std::string> streamOf(const std::string& file, int64_t id) {
    const size_t at = file.find(std::to_string(id) + " 0 obj\n");
    const size_t body = file.find(">>\nstream\n", at), end = file.find("\nendstream", body);
    // The 10 skips ">>\nstream\n". The first part stops before ">>" and therefore ends in the
    // blank after the last entry.
    return {file.substr(at, body - at), file.substr(body + 10, end - body - 10)};
}

TEST(PDFWriter, UnfilteredStreamsAreDeflatedWhereThatIsSmaller) {
    std::string content;
    for (int i = 0; i < 2000; ++i) content += std::to_string(i % 97) + " 10 5 5 re f\n";
    // The long content repeats and shrinks well, whereas three bytes could not even pay for zlib's
    // six bytes of header and checksum.
    const std::vector<uint8_t> long_(content.begin(), content.end()), short_{'0', ' ', 'g'};
    for (const bool compress : {true, false}) {
        SCOPED_TRACE(compress);
        PDFWriter writer;
        writer.setCompressStreams(compress);
        const int64_t big = writer.addObject(PDFValue::stream({{"Type", PDFValue::name("XObject")}}, long_));
        const int64_t tiny = writer.addObject(PDFValue::stream({}, short_));
        const int64_t raw = writer.addObject(PDFValue::stream({}, long_, "DCTDecode"));  // passed through as given
        // The root given is a stream and not a catalog, which does not matter here as just the
        // objects' bytes are examined.
        const std::string file = text(writer.build(big));
        const auto [bigDict, bigBytes] = streamOf(file, big);
        if (compress) {
            // The blank after the number ends the token, so a length of 12 could not match 123.
            EXPECT_NE(bigDict.find("<< /Type /XObject /Filter /FlateDecode /Length " + std::to_string(bigBytes.size()) + " "),
                      std::string::npos);
            EXPECT_LT(bigBytes.size(), long_.size() / 5);
            // One spare byte lets an overlong result show up in the comparison.
            std::vector<uint8_t> back(long_.size() + 1);
            uLongf backSize = uLongf(back.size());
            ASSERT_EQ(uncompress(back.data(), &backSize, reinterpret_cast<const Bytef*>(bigBytes.data()), uLong(bigBytes.size())), Z_OK);
            back.resize(backSize);
            EXPECT_EQ(back, long_);
        } else {
            EXPECT_EQ(bigDict.find("/Filter"), std::string::npos);
            EXPECT_EQ(bigBytes, content);
        }
        EXPECT_EQ(streamOf(file, tiny).first.find("/Filter"), std::string::npos) << "deflating 3 bytes would grow them";
        EXPECT_EQ(streamOf(file, tiny).second, "0 g");
        EXPECT_EQ(streamOf(file, raw).second, content);
        EXPECT_NE(streamOf(file, raw).first.find("/Filter /DCTDecode"), std::string::npos);
    }
}

TEST(PDFWriter, QpdfChecksAWrittenPage) {
    // The shell returns 0 when it finds the command.
    if (std::system("command -v qpdf >/dev/null 2>&1") != 0) GTEST_SKIP() << "qpdf is not installed";
    PDFWriter writer;
    // Page and page tree refer to each other, so one of the two numbers must be reserved before
    // its content is known.
    const int64_t pages = writer.newObject();
    // The operators are given in plain form; the writer does the run-length encoding that the
    // filter names.
    const int64_t content = writer.addObject(PDFValue::stream({}, {'0', ' ', '0', ' ', '1', '0', ' ', '1', '0', ' ', 'r', 'e', ' ', 'f'}, "RunLengthDecode"));
    const int64_t page = writer.addObject(PDFValue::dict({
        {"Type", PDFValue::name("Page")}, {"Parent", PDFValue::ref(pages)},
        {"MediaBox", PDFValue::array({PDFValue::integer(0), PDFValue::integer(0), PDFValue::number(595.5), PDFValue::number(842)})},
        {"Contents", PDFValue::ref(content)}, {"Resources", PDFValue::dict({})}}));
    writer.setObject(pages, PDFValue::dict({{"Type", PDFValue::name("Pages")}, {"Kids", PDFValue::array({PDFValue::ref(page)})}, {"Count", PDFValue::integer(1)}}));
    const int64_t catalog = writer.addObject(PDFValue::dict({{"Type", PDFValue::name("Catalog")}, {"Pages", PDFValue::ref(pages)}}));
    const int64_t info = writer.addObject(PDFValue::dict({{"Title", PDFValue::string("Figure (1)\r\\")}}));
    const auto bytes = writer.build(catalog, info);
    // The process id keeps test processes running at the same time off each other's file.
    const auto path = std::filesystem::temp_directory_path() / ("pdfwriter-" + std::to_string(::getpid()) + ".pdf");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // qpdf opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string command = "qpdf --check '" + path.string() + "' >/dev/null 2>&1";
    // A failed expectation does not leave the test, so the file is removed either way.
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace kestrilo
