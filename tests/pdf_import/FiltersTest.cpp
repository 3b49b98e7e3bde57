// The LZW, ASCII85, ASCIIHex and RunLength decoders and the predictors, case by case.
#include "pdf_import/SorPDFFilters.h"
#include "pdf_import/SorPDFPredictor.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace kestrilo;

namespace {

std::vector<uint8_t> v(std::initializer_list<int> list) {
    std::vector<uint8_t> out;
    for (int b : list) out.push_back(static_cast<uint8_t>(b));
    return out;
}
std::vector<uint8_t> v(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Codes packed most significant bit first at the given widths.
std::vector<uint8_t> packCodes(const std::vector<std::pair<uint32_t, int>>& codes) {
    std::vector<uint8_t> out;
    uint64_t acc = 0;
    int bits = 0;
    for (auto [c, w] : codes) {
        acc = acc << w | c;
        bits += w;
        while (bits >= 8) { out.push_back(static_cast<uint8_t>(acc >> (bits - 8))); bits -= 8; }
    }
    if (bits > 0) out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
    return out;
}

// A plain LZW encoder (9 to 12 bits, clear when full) to round-trip through the decoder.
std::vector<uint8_t> lzwEncode(const std::vector<uint8_t>& data, int earlyChange) {
    std::vector<std::pair<uint32_t, int>> codes;
    std::map<std::string, uint32_t> table;
    const auto reset = [&] { table.clear(); for (int b = 0; b < 256; ++b) table[std::string(1, char(b))] = b; };
    reset();
    uint32_t next = 258;
    int width = 9;
    codes.push_back({256, width});
    std::string w;
    for (uint8_t byte : data) {
        std::string wc = w + char(byte);
        if (table.count(wc)) { w = wc; continue; }
        codes.push_back({table[w], width});
        table[wc] = next++;
        if (next + earlyChange > (1u << width) && width < 12) ++width;
        if (next >= 4094) {
            codes.push_back({256, width});
            reset(); next = 258; width = 9;
        }
        w = std::string(1, char(byte));
    }
    if (!w.empty()) codes.push_back({table[w], width});
    codes.push_back({257, width});
    return packCodes(codes);
}

}  // namespace

TEST(SorPDFFilters, LzwRoundTripsAndEdges) {
    std::string text;
    for (int k = 0; k < 20000; ++k) text += static_cast<char>("abcab cabbage\n"[k % 14] + (k / 997) % 3);
    for (int early : {1, 0}) {
        SCOPED_TRACE(early);
        const auto out = SorPDFFilters::lzwDecode(ByteView(lzwEncode(v(text), early)), early);
        ASSERT_TRUE(out);
        EXPECT_EQ(std::string(out->begin(), out->end()), text);
    }
    // No end-of-data code: what was decoded is returned.
    EXPECT_EQ(SorPDFFilters::lzwDecode(ByteView(packCodes({{'A', 9}, {'B', 9}}))).value(), v("AB"));
    // A first code of 258 has no previous string.
    EXPECT_FALSE(SorPDFFilters::lzwDecode(ByteView(packCodes({{258, 9}}))));
    // A code beyond the table.
    EXPECT_FALSE(SorPDFFilters::lzwDecode(ByteView(packCodes({{'A', 9}, {300, 9}}))));
    // Fewer than nine bits give nothing.
    EXPECT_EQ(SorPDFFilters::lzwDecode(ByteView(v({0xFF}))).value(), v(std::string()));
    // The output cap stops a repeating stream.
    const auto capped = SorPDFFilters::lzwDecode(ByteView(lzwEncode(std::vector<uint8_t>(100000, 'z'), 1)), 1, 1000);
    EXPECT_FALSE(capped);
}

TEST(SorPDFFilters, Ascii85) {
    const struct { std::string in; std::optional<std::vector<uint8_t>> out; } cases[] = {
        {"!!!!!", v({0, 0, 0, 0})},
        {"z", v({0, 0, 0, 0})},
        {"<~!!~>", v({0})},
        {"s8W-!", v({0xFF, 0xFF, 0xFF, 0xFF})},
        {"87cURD]i,\"Ebo80~>", v("Hello World!")},
        {"87cU RD]i\n,\"Ebo80", v("Hello World!")},
        {"!", std::nullopt},
        {"!!z", std::nullopt},
        {"!!!!!~ garbage {", v({0, 0, 0, 0})},
        {"!!!!!{", std::nullopt},
        {"", v(std::string())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(SorPDFFilters::ascii85Decode(ByteView::of(c.in)), c.out);
    }
}

TEST(SorPDFFilters, AsciiHexAndRunLength) {
    EXPECT_EQ(SorPDFFilters::asciiHexDecode(ByteView::of("4142>")), v("AB"));
    EXPECT_EQ(SorPDFFilters::asciiHexDecode(ByteView::of("414>")), v({0x41, 0x40}));
    EXPECT_EQ(SorPDFFilters::asciiHexDecode(ByteView::of("4 1\n4 2")), v("AB"));
    EXPECT_FALSE(SorPDFFilters::asciiHexDecode(ByteView::of("4G")));

    EXPECT_EQ(SorPDFFilters::runLengthDecode(ByteView(v({0xFE, 0x41, 0x80}))), v("AAA"));
    EXPECT_EQ(SorPDFFilters::runLengthDecode(ByteView(v({0x01, 'h', 'i', 0xFF, 'x'}))), v("hixx"));
    EXPECT_FALSE(SorPDFFilters::runLengthDecode(ByteView(v({0x02, 0x41, 0x42}))));
    EXPECT_FALSE(SorPDFFilters::runLengthDecode(ByteView(v({0x81}))));
    EXPECT_EQ(SorPDFFilters::runLengthDecode(ByteView()), v(std::string()));
    std::vector<uint8_t> bomb;
    for (int k = 0; k < 10000; ++k) { bomb.push_back(0x81); bomb.push_back(0); }  // 1.28 MB
    EXPECT_FALSE(SorPDFFilters::runLengthDecode(ByteView(bomb), 1u << 20));
}

TEST(SorPDFPredictor, Tiff) {
    EXPECT_FALSE(SorPDFPredictor::undo(ByteView(v({1, 2})), {2, 1, 16, 1}));
    // Three colours: each byte adds the one three earlier in its row; the first three stay.
    EXPECT_EQ(SorPDFPredictor::undo(ByteView(v({1, 2, 3, 1, 1, 1, 9, 9, 9, 1, 1, 1, 7})), {2, 3, 8, 2}),
              v({1, 2, 3, 2, 3, 4, 9, 9, 9, 10, 10, 10, 7}));
    EXPECT_EQ(SorPDFPredictor::undo(ByteView(), {2, 1, 8, 1}), v(std::string()));
    EXPECT_FALSE(SorPDFPredictor::undo(ByteView(v({1})), {5, 1, 8, 1}));
    EXPECT_FALSE(SorPDFPredictor::undo(ByteView(v({1})), {12, 1, 8, 0}));
    EXPECT_EQ(SorPDFPredictor::undo(ByteView(v({7, 8})), {1, 0, 0, 0}), v({7, 8}));
    // Products beyond 64 bits fail instead of wrapping.
    EXPECT_FALSE(SorPDFPredictor::undo(ByteView(v({0, 1})), {12, int64_t(1) << 40, 8, int64_t(1) << 40}));
}

TEST(SorPDFPredictor, Png) {
    // 5 columns, 1 colour, 8 bits: rows of 6 bytes; 13 bytes give 10 (the partial row is dropped).
    const std::vector<uint8_t> in = {2, 1, 2, 3, 4, 5, 2, 1, 1, 1, 1, 1, 0};
    EXPECT_EQ(SorPDFPredictor::undo(ByteView(in), {12, 1, 8, 5}), v({1, 2, 3, 4, 5, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(SorPDFPredictor::undo(ByteView(v({5, 1, 2})), {12, 1, 8, 2}));
    EXPECT_FALSE(SorPDFPredictor::undo(ByteView(v({0, 1, 2, 5, 1, 2})), {12, 1, 8, 2}));
    EXPECT_EQ(SorPDFPredictor::undo(ByteView(), {12, 1, 8, 5}), v(std::string()));
    // Sub with 1 bit per component: left distance one byte.
    EXPECT_EQ(SorPDFPredictor::undo(ByteView(v({1, 0x10, 0x01})), {10, 1, 1, 16}), v({0x10, 0x11}));
    // Average takes the sum without overflow: (200 + 200) / 2 = 200, not 72.
    EXPECT_EQ(SorPDFPredictor::undo(ByteView(v({0, 200, 200, 3, 100, 0})), {10, 1, 8, 2}), v({200, 200, 200, 200}));
    // Paeth with left 0, up 6, upleft 2: p = 4 ties up and upleft at distance 2; up wins.
    EXPECT_EQ(SorPDFPredictor::undo(ByteView(v({0, 2, 6, 4, 254, 0})), {10, 1, 8, 2}), v({2, 6, 0, 6}));
}

TEST(SorPDFFilters, OutputCapsAndHostileParameters) {
    // "z" makes four bytes of one: ASCII85 stops at the cap as LZW and RunLength do.
    const std::string zs(1000, 'z');
    EXPECT_FALSE(SorPDFFilters::ascii85Decode(ByteView::of(zs), 3999));
    EXPECT_EQ(SorPDFFilters::ascii85Decode(ByteView::of(zs), 4000).value().size(), 4000u);
    EXPECT_FALSE(SorPDFFilters::ascii85Decode(ByteView::of("!!!!!!!!"), 4));  // the tail's two bytes pass it
    // Any EarlyChange other than 0 is the usual early change: a huge one must neither overflow nor
    // keep the codes at nine bits.
    std::string text;
    for (int k = 0; k < 20000; ++k) text += static_cast<char>("abcab cabbage\n"[k % 14] + (k / 997) % 3);
    const std::vector<uint8_t> encoded = lzwEncode(v(text), 1);
    for (int64_t early : {int64_t(2), INT64_MAX, INT64_MIN + 1}) {
        SCOPED_TRACE(early);
        const auto out = SorPDFFilters::lzwDecode(ByteView(encoded), early);
        ASSERT_TRUE(out);
        EXPECT_EQ(std::string(out->begin(), out->end()), text);
    }
}
