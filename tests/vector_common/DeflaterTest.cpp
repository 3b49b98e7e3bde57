/*
 * Checks the compressor against zlib as an independent reader: whatever goes in must come back
 * byte for byte. The inputs are built to reach the format's limits, such as the longest match, the
 * farthest distance and data that does not shrink. The zlib-wrapped form and the bare DEFLATE form
 * are read back separately, so a fault in the wrapper can be told from one in the blocks. Further
 * tests bound the compressed size, and one uses a real font where it is installed.
 */
#include "vector_common/Deflater.h"

#include "foundation/Checksums.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace kestrilo {
namespace {

using Bytes = std::vector<uint8_t>;

// zlib's reading of a zlib stream, checksum included; none when it refuses the stream.
std::optional<Bytes> zlibInflate(const Bytes& compressed, size_t expectedSize) {
    // The 16 spare bytes let a slightly overlong result come back and fail the comparison, and
    // they keep the buffer non-empty when nothing is expected.
    Bytes out(expectedSize + 16);
    uLongf size = uLongf(out.size());
    if (uncompress(out.data(), &size, compressed.data(), uLong(compressed.size())) != Z_OK) return std::nullopt;
    out.resize(size);
    return out;
}

// zlib's reading of raw DEFLATE data, which must end exactly at the last block.
std::optional<Bytes> zlibInflateRaw(const Bytes& compressed, size_t expectedSize) {
    z_stream s{};
    // Negative window bits tell zlib to expect no header and no checksum; 15 stands for the full
    // 32 KB window.
    if (inflateInit2(&s, -15) != Z_OK) return std::nullopt;
    Bytes out(expectedSize + 16);
    s.next_in = const_cast<Bytef*>(compressed.data());
    s.avail_in = uInt(compressed.size());
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    // One call has the whole input and enough room, so Z_STREAM_END is reached just when the final
    // block ends. Bytes behind that block would stay in avail_in.
    const int rc = inflate(&s, Z_FINISH);
    const bool consumedAll = s.avail_in == 0;
    out.resize(s.total_out);
    inflateEnd(&s);
    if (rc != Z_STREAM_END || !consumedAll) return std::nullopt;
    return out;
}

// Values run from 0 to alphabet - 1, so the alphabet must lie between 1 and 256. The fixed seed
// makes a failing input repeatable.
Bytes randomBytes(size_t n, uint32_t seed, int alphabet) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, alphabet - 1);
    Bytes b(n);
    for (uint8_t& v : b) v = uint8_t(byte(rng));
    return b;
}

// A file that cannot be opened reads as empty, which the font test takes as not installed.
Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Deflater, ZlibReadsBackEveryKindOfInput) {
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "/F1 12 Tf 1 0 0 1 " + std::to_string(i * 7 % 613) + " 20 Tm (Label) Tj\n";
    Bytes farRepeat = randomBytes(20000, 7, 256);  // repeated 32,000 bytes later: the window's far end
    // Growing the vector fills the gap of 12,768 bytes with zeros. The copy then starts at 32,768,
    // so each repeated byte lies exactly at DEFLATE's greatest distance.
    farRepeat.resize(32768 + 20000);
    std::copy(farRepeat.begin(), farRepeat.begin() + 20000, farRepeat.begin() + 32768);
    Bytes ramp;  // an INDEX-like run of growing offsets
    // Three big-endian bytes per value; going past 65,535 makes the top byte change as well.
    for (uint32_t i = 0; i < 70000; ++i) ramp.insert(ramp.end(), {uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)});
    const struct {
        const char* what;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"two bytes", {0, 0}},
        {"a long run of one byte (overlapping matches)", Bytes(100000, 0xAB)},
        {"258 and 259 repeats", Bytes(3 + 259, 'x')},
        {"random bytes (stored blocks)", randomBytes(200000, 1, 256)},
        {"few symbols", randomBytes(150000, 2, 3)},
        {"content-stream text", Bytes(text.begin(), text.end())},
        {"repeat at distance 32768", farRepeat},
        {"offset ramp", ramp},
    };
    for (const auto& c : cases) {
        const Bytes z = Deflater::zlibCompress(c.data);
        // Two header bytes and four of Adler-32 are the least a zlib stream needs; stopping here
        // also protects the two reads below.
        ASSERT_GE(z.size(), 6u) << c.what;
        EXPECT_EQ(z[0], 0x78) << c.what;
        // The header read as a big-endian number must divide by 31: 0x78 0x01 is 30,721, or 31 *
        // 991.
        EXPECT_EQ((z[0] * 256 + z[1]) % 31, 0) << c.what;
        const auto back = zlibInflate(z, c.data.size());
        ASSERT_TRUE(back.has_value()) << c.what;
        EXPECT_EQ(*back, c.data) << c.what;
        const auto raw = zlibInflateRaw(Deflater::deflate(c.data), c.data.size());
        ASSERT_TRUE(raw.has_value()) << c.what;
        EXPECT_EQ(*raw, c.data) << c.what;
    }
}

TEST(Deflater, CompressesWhatRepeatsAndBoundsWhatDoesNot) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "0 0 0 rg /CF1 9 Tf <0041004200430044> Tj\n";
    const Bytes textBytes(text.begin(), text.end());
    EXPECT_LT(Deflater::zlibCompress(textBytes).size(), textBytes.size() / 20);
    // With fixed Huffman codes the 388 or so longest matches would cost 13 bits each, over 600
    // bytes, so this bound also requires codes fitted to the data.
    EXPECT_LT(Deflater::zlibCompress(Bytes(100000, 0)).size(), 300u);
    // Incompressible data grows only by the stored blocks' headers.
    const Bytes noise = randomBytes(300000, 3, 256);
    // Six bytes for the wrapper and five per stored block: 300,000 / 16,384 + 1 allows 19 blocks,
    // 101 bytes in all.
    EXPECT_LE(Deflater::zlibCompress(noise).size(), noise.size() + 6 + 5 * (noise.size() / 16384 + 1));
}

TEST(Deflater, RoundTripsAnInstalledFontFile) {
    const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const Bytes font = fileBytes(path);
    if (font.empty()) GTEST_SKIP() << path << " is not installed";
    const Bytes z = Deflater::zlibCompress(font);
    EXPECT_LT(z.size(), font.size() * 3 / 4);
    const auto back = zlibInflate(z, font.size());
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(*back == font);
}

}  // namespace
}  // namespace kestrilo
