// The inflater held against zlib on a random corpus, and its own tolerances and failures.
#include "pdf_import/Inflate.h"

#include "PdfFixtureWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>

using namespace kestrilo;
using kestrilo::testing::rawDeflate;
using kestrilo::testing::zlibCompress;

namespace inflate_test {

std::vector<uint8_t> randomCorpusEntry(std::mt19937_64& rng, size_t size) {
    // Mixtures of text-like runs, repeats and noise, so every block kind and long matches occur.
    std::vector<uint8_t> out;
    out.reserve(size);
    std::uniform_int_distribution<int> kind(0, 3), byte(0, 255), small(0, 15);
    while (out.size() < size) {
        switch (kind(rng)) {
        case 0: for (int k = 0; k < 64; ++k) out.push_back(static_cast<uint8_t>(byte(rng))); break;
        case 1: out.insert(out.end(), 300, static_cast<uint8_t>(byte(rng))); break;
        case 2: for (int k = 0; k < 200; ++k) out.push_back(static_cast<uint8_t>('a' + small(rng))); break;
        default:
            if (out.size() > 100) {
                const size_t from = out.size() - 1 - static_cast<size_t>(rng() % std::min<size_t>(out.size() - 1, 30000));
                const size_t len = std::min<size_t>(rng() % 400, out.size() - from);
                for (size_t k = 0; k < len; ++k) out.push_back(out[from + k]);
            }
        }
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> zlibInflate(const std::vector<uint8_t>& packed, size_t size) {
    std::vector<uint8_t> out(size);
    uLongf outSize = size;
    EXPECT_EQ(uncompress(out.data(), &outSize, packed.data(), packed.size()), Z_OK);
    out.resize(outSize);
    return out;
}

std::vector<uint8_t> bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> out;
    for (int b : list) out.push_back(static_cast<uint8_t>(b));
    return out;
}

TEST(Inflate, AgreesWithZlibOnARandomCorpus) {
    std::mt19937_64 rng(20261216);
    for (int round = 0; round < 60; ++round) {
        const size_t size = round < 10 ? static_cast<size_t>(round) : static_cast<size_t>(rng() % 200'000);
        const std::vector<uint8_t> original = randomCorpusEntry(rng, size);
        const int level = round % 10;  // 0 stores, 1 and up use fixed and dynamic codes
        SCOPED_TRACE("round " + std::to_string(round) + " size " + std::to_string(size));
        const std::vector<uint8_t> packed = zlibCompress(original, level);
        ASSERT_EQ(zlibInflate(packed, size), original);
        const auto ours = inflateAllowingZlibHeader(ByteView(packed));
        ASSERT_TRUE(ours);
        EXPECT_EQ(*ours, original);
        const auto raw = inflateAllowingZlibHeader(ByteView(rawDeflate(original, level)));
        ASSERT_TRUE(raw);
        EXPECT_EQ(*raw, original);
    }
}

// Streams whose decoding crosses from the quick reading to the careful one at awkward places: codes
// longer than the quick table (byte k written 2^(15-k) times gives code lengths up to 15), matches
// overlapping at every distance below eight, and runs.
TEST(Inflate, LongCodesAndCloseOverlapsAgreeWithZlib) {
    std::vector<uint8_t> skewed;
    for (int k = 0; k < 16; ++k) skewed.insert(skewed.end(), size_t(1) << (15 - k), static_cast<uint8_t>('a' + k));
    std::mt19937_64 rng(7);
    std::shuffle(skewed.begin(), skewed.end(), rng);
    std::vector<uint8_t> overlaps;
    for (int distance = 1; distance <= 9; ++distance) {
        for (int k = 0; k < distance; ++k) overlaps.push_back(static_cast<uint8_t>(rng()));
        for (int k = 0; k < 300 + distance * 7; ++k) overlaps.push_back(overlaps[overlaps.size() - distance]);
    }
    for (const std::vector<uint8_t>* original : {&skewed, &overlaps}) {
        for (int level : {1, 6, 9}) {
            const auto ours = inflateAllowingZlibHeader(ByteView(zlibCompress(*original, level)));
            ASSERT_TRUE(ours);
            EXPECT_EQ(*ours, *original) << "level " << level;
        }
    }
}

// Cut anywhere, a raw stream fails (its last byte always holds bits of the final code), however near
// the end the cut falls; and the output cap holds exactly: the whole output fits, a byte less does not.
TEST(Inflate, EveryCutFailsAndTheCapIsExact) {
    std::mt19937_64 rng(11);
    const std::vector<uint8_t> original = randomCorpusEntry(rng, 3000);
    const std::vector<uint8_t> packed = rawDeflate(original, 6);
    for (size_t cut = 1; cut < packed.size(); ++cut) {
        const std::vector<uint8_t> part(packed.begin(), packed.begin() + static_cast<long>(cut));
        EXPECT_FALSE(inflate(ByteView(part), 0)) << "cut at " << cut << " of " << packed.size();
    }
    for (const std::vector<uint8_t>& data : {original, randomCorpusEntry(rng, 100'000), std::vector<uint8_t>(70'000, 'z')}) {
        const std::vector<uint8_t> stream = zlibCompress(data, 6);
        const auto whole = inflateAllowingZlibHeader(ByteView(stream), InflateLimits{data.size()});
        ASSERT_TRUE(whole);
        EXPECT_EQ(*whole, data);
        EXPECT_FALSE(inflateAllowingZlibHeader(ByteView(stream), InflateLimits{data.size() - 1}));
    }
}

TEST(Inflate, HeaderChecksumAndTrailingBytes) {
    const std::vector<uint8_t> original = kestrilo::testing::bytesOf("the quick brown fox, the quick brown fox");
    std::vector<uint8_t> packed = zlibCompress(original);
    packed.back() ^= 0xFF;  // Adler-32 is not checked
    packed.push_back(0x00);
    EXPECT_EQ(inflateAllowingZlibHeader(ByteView(packed)).value(), original);
    EXPECT_EQ(inflateAllowingZlibHeader(ByteView(bytes({0x78, 0x9C}))).value(), std::vector<uint8_t>{});
    EXPECT_EQ(inflateAllowingZlibHeader(ByteView()).value(), std::vector<uint8_t>{});
}

TEST(Inflate, StoredBlocks) {
    // LEN 3 with a wrong NLEN still decodes.
    EXPECT_EQ(inflate(ByteView(bytes({0x01, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'})), 0).value(),
              kestrilo::testing::bytesOf("abc"));
    // Announcing more bytes than remain fails.
    EXPECT_FALSE(inflate(ByteView(bytes({0x01, 0x05, 0x00, 0xFA, 0xFF, 'a', 'b'})), 0));
    // A complete non-final stored block, cut exactly after it, succeeds with its bytes.
    EXPECT_EQ(inflate(ByteView(bytes({0x00, 0x02, 0x00, 0xFD, 0xFF, 'h', 'i'})), 0).value(),
              kestrilo::testing::bytesOf("hi"));
}

TEST(Inflate, FixedBlockLongOverlappingCopy) {
    // Fixed block: literal 'a', then length 258 (symbol 285, 8 bits 11000101), distance 1 (5 bits 00000), end.
    // Bits, least significant first: BFINAL 1, BTYPE 01.
    std::vector<int> bitsList = {1, 1, 0};
    const auto code = [&](uint32_t c, int n) { for (int k = n - 1; k >= 0; --k) bitsList.push_back((c >> k) & 1); };
    code(0x30 + 'a', 8);   // literal 'a'
    code(0xC5, 8);         // 285
    code(0, 5);            // distance symbol 0
    code(0, 7);            // end of block
    std::vector<uint8_t> packed((bitsList.size() + 7) / 8, 0);
    for (size_t k = 0; k < bitsList.size(); ++k) packed[k / 8] |= static_cast<uint8_t>(bitsList[k] << (k % 8));
    const auto out = inflate(ByteView(packed), 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, std::vector<uint8_t>(259, 'a'));
}

TEST(Inflate, Failures) {
    // Distance beyond the output: a copy as the very first symbol.
    std::vector<int> bitsList = {1, 1, 0};
    const auto code = [&](uint32_t c, int n) { for (int k = n - 1; k >= 0; --k) bitsList.push_back((c >> k) & 1); };
    code(1, 7);  // length 3 (symbol 257)
    code(0, 5);  // distance 1 with nothing produced
    code(0, 7);
    std::vector<uint8_t> packed((bitsList.size() + 7) / 8, 0);
    for (size_t k = 0; k < bitsList.size(); ++k) packed[k / 8] |= static_cast<uint8_t>(bitsList[k] << (k % 8));
    EXPECT_FALSE(inflate(ByteView(packed), 0));
    EXPECT_FALSE(inflate(ByteView(bytes({0x07})), 0));  // BTYPE 3
    EXPECT_FALSE(inflate(ByteView(bytes({0x01})), 0));  // header cut short inside the stored length
    // A stream cut inside a block fails.
    const std::vector<uint8_t> full = rawDeflate(std::vector<uint8_t>(5000, 'x'), 9);
    const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(full.size() / 2));
    EXPECT_FALSE(inflate(ByteView(cut), 0));
}

TEST(Inflate, DynamicBlockOpeningWithRepeat) {
    // Literals 'A' and end-of-block, one bit each; the code lengths open with symbol 16, which at
    // the start repeats the length 0.
    std::vector<int> bitsList = {1, 0, 1};  // final, dynamic
    const auto field = [&](uint32_t v, int n) { for (int k = 0; k < n; ++k) bitsList.push_back((v >> k) & 1); };
    const auto code = [&](uint32_t c, int n) { for (int k = n - 1; k >= 0; --k) bitsList.push_back((c >> k) & 1); };
    field(0, 5);   // HLIT 257
    field(0, 5);   // HDIST 1
    field(14, 4);  // HCLEN 18
    const int order[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    for (int s : order) field(s == 16 ? 2 : s == 18 ? 1 : s == 1 ? 2 : 0, 3);
    // Code-length codes: 18 -> 0, 1 -> 10, 16 -> 11.
    code(3, 2); field(3, 2);    // 16: six zeros
    code(0, 1); field(48, 7);   // 18: 59 zeros (65 in all)
    code(2, 2);                 // 'A' has length 1
    code(0, 1); field(127, 7);  // 138 zeros
    code(0, 1); field(41, 7);   // 52 zeros (190)
    code(2, 2);                 // end of block has length 1
    code(2, 2);                 // the distance code
    code(0, 1); code(0, 1); code(0, 1); code(1, 1);  // A A A, end
    std::vector<uint8_t> packed((bitsList.size() + 7) / 8, 0);
    for (size_t k = 0; k < bitsList.size(); ++k) packed[k / 8] |= static_cast<uint8_t>(bitsList[k] << (k % 8));
    const auto out = inflate(ByteView(packed), 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, kestrilo::testing::bytesOf("AAA"));
}

TEST(Inflate, OutputCapStopsABomb) {
    // 16 MiB of zeros compress to about 16 KiB; a 1 MiB cap refuses them quickly.
    const std::vector<uint8_t> packed = zlibCompress(std::vector<uint8_t>(16u << 20, 0), 9);
    EXPECT_FALSE(inflateAllowingZlibHeader(ByteView(packed), InflateLimits{1u << 20}));
    const auto whole = inflateAllowingZlibHeader(ByteView(packed), InflateLimits{16u << 20});
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), 16u << 20);
}

// Past 64 MiB the inflater holds only a window and counts: a stream that passes the cap is refused
// holding no more than that, and one within it is decoded again into storage of its exact length,
// its matches reaching back across the point where the window moved.
TEST(Inflate, LargeOutputsHoldAWindowUntilTheirLengthIsKnown) {
    std::mt19937_64 rng(7);
    std::vector<uint8_t> block(4096);
    for (uint8_t& b : block) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> source;
    source.reserve(80u << 20);
    for (uint32_t k = 0; source.size() < (80u << 20); ++k) {
        block[k % block.size()] ^= static_cast<uint8_t>(k);
        source.insert(source.end(), block.begin(), block.end());
    }
    const std::vector<uint8_t> packed = zlibCompress(source, 6);
    struct Case {
        uint64_t cap;
        bool taken;
        uint64_t mostHeld;
    };
    const Case cases[] = {
        {uint64_t(96) << 20, true, source.size() + (4u << 20)},
        {uint64_t(72) << 20, false, uint64_t(66) << 20},
        {uint64_t(1) << 30, true, source.size() + (4u << 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cap >> 20);
        uint64_t held = 0;
        const auto out = inflateAllowingZlibHeader(ByteView(packed), InflateLimits{c.cap, &held});
        ASSERT_EQ(out.has_value(), c.taken);
        if (out) EXPECT_TRUE(*out == source);
        EXPECT_LE(held, c.mostHeld);
    }
    // A bomb far past its cap is refused holding the window's storage, not the cap's.
    const std::vector<uint8_t> zeros = zlibCompress(std::vector<uint8_t>(128u << 20, 0), 9);
    uint64_t held = 0;
    EXPECT_FALSE(inflateAllowingZlibHeader(ByteView(zeros), InflateLimits{uint64_t(100) << 20, &held}));
    EXPECT_LE(held, uint64_t(66) << 20);
}

}  // namespace inflate_test
