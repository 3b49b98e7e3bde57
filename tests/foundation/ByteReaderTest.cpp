/*
 * Exercises bounds-checked reading: ByteReader moves through a ByteView and remembers its first
 * failure, so a caller may do several reads and test ok() once at the end.
 */
#include "foundation/ByteReader.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrilo;

TEST(ByteReader, ReadsBothByteOrders) {
    // The last eight bytes hold 0x3f800000, the float 1.0, first in big-endian and then in
    // little-endian order.
    const std::vector<uint8_t> bytes = {0x01, 0x02, 0x03, 0x04, 0x3f, 0x80, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3f};
    ByteReader r{ByteView(bytes)};
    EXPECT_EQ(r.u16be(), 0x0102);
    EXPECT_EQ(r.u16le(), 0x0403);
    EXPECT_EQ(r.f32be(), 1.0f);
    EXPECT_EQ(r.f32le(), 1.0f);
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.atEnd());
}

TEST(ByteReader, FailureIsStickyAndReadsGiveZero) {
    const std::vector<uint8_t> bytes = {0xAA, 0xBB, 0xCC};
    ByteReader r{ByteView(bytes)};
    EXPECT_EQ(r.u32be(), 0u);  // one byte short
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.u8(), 0u);  // would fit, but the reader has failed
    // The failed read consumed nothing, so the position still names where the trouble began.
    EXPECT_EQ(r.position(), 0u);
    EXPECT_TRUE(r.bytes(1).empty());
}

TEST(ByteReader, HugeCountsNeverWrap) {
    const std::vector<uint8_t> bytes(16, 0);
    ByteReader r{ByteView(bytes)};
    r.skip(8);
    // Position 8 plus this count would wrap around to 7, which looks like a valid position in 16
    // bytes.
    r.skip(std::numeric_limits<uint64_t>::max());
    EXPECT_FALSE(r.ok());

    ByteView v(bytes);
    EXPECT_FALSE(v.slice(8, std::numeric_limits<uint64_t>::max()).has_value());
    EXPECT_FALSE(v.slice(std::numeric_limits<uint64_t>::max(), 1).has_value());
    EXPECT_FALSE(v.from(17).has_value());
    // An empty slice exactly at the end is allowed; one starting past it isn't.
    ASSERT_TRUE(v.slice(16, 0).has_value());
    EXPECT_EQ(v.slice(4, 12)->size(), 12u);
    EXPECT_FALSE(v.slice(4, 13).has_value());
}

TEST(ByteReader, CheckedArithmeticCatchesOverflow) {
    EXPECT_EQ(checkedAdd(1, 2), 3u);
    EXPECT_FALSE(checkedAdd(std::numeric_limits<uint64_t>::max(), 1).has_value());
    EXPECT_EQ(checkedMul(1u << 31, 1u << 30), uint64_t{1} << 61);
    // The product is 2 to the 64th, which would wrap to 0.
    EXPECT_FALSE(checkedMul(uint64_t{1} << 32, uint64_t{1} << 32).has_value());
}
