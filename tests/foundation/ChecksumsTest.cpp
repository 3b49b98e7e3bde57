/*
 * Compares the CRC-32 and Adler-32 code with known values and with zlib, both over a whole buffer
 * and with the result for a first part passed on as the start for the rest.
 */
#include "foundation/Checksums.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string_view>

namespace kestrilo {
namespace {

std::span<const uint8_t> bytesOf(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(Checksums, KnownValues) {
    EXPECT_EQ(Checksums::crc32({}), 0u);
    EXPECT_EQ(Checksums::crc32(bytesOf("123456789")), 0xCBF43926u);
    EXPECT_EQ(Checksums::adler32({}), 1u);
    EXPECT_EQ(Checksums::adler32(bytesOf("Wikipedia")), 0x11E60398u);
}

TEST(Checksums, AgreeWithZlibInOneCallAndInParts) {
    std::mt19937 random(9);
    // Lengths step over 8 and 5552 by one on either side, where a block-wise loop could go wrong.
    for (const size_t size : {size_t(1), size_t(7), size_t(8), size_t(9), size_t(5551), size_t(5552), size_t(5553), size_t(100'003)}) {
        std::vector<uint8_t> data(size);
        // Odd sizes get bytes from the full range, even sizes just 254 and 255, which drive the
        // Adler sums up fastest.
        for (auto& b : data) b = uint8_t(random() % (size % 2 ? 256 : 2) + (size % 2 ? 0 : 254));  // also long runs of 0xFF
        const uint32_t crc = uint32_t(::crc32(0, data.data(), uInt(data.size())));
        const uint32_t adler = uint32_t(::adler32(1, data.data(), uInt(data.size())));
        EXPECT_EQ(Checksums::crc32(data), crc) << size;
        EXPECT_EQ(Checksums::adler32(data), adler) << size;
        // For size 1 the cut is 0, so the first part is empty and its result must be a neutral
        // start.
        const size_t cut = size / 3;
        const std::span<const uint8_t> all(data);
        EXPECT_EQ(Checksums::crc32(all.subspan(cut), Checksums::crc32(all.first(cut))), crc);
        EXPECT_EQ(Checksums::adler32(all.subspan(cut), Checksums::adler32(all.first(cut))), adler);
    }
}

}  // namespace
}  // namespace kestrilo
