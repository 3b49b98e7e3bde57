/*
 * Reads big-endian numbers, text ended by a carriage return, and rectangles at a cursor. Each
 * numeric read goes through need(), which checks the range before a slice is taken, and moves pos
 * only once the value is in hand.
 */
#include "flowjo_import/JoByteReader.h"

#include "flowjo_import/JoImportError.h"
#include "flowjo_import/JoWorkspace.h"

#include <charconv>

namespace kestrilo {
namespace {

[[noreturn]] void fail(const char* what, int64_t pos) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, pos).ptr;
    throw JoImportError::truncated(std::string(what) + " @" + std::string(digits, end));
}

}  // namespace

void JoByteReader::need(int64_t count, const char* what) const {
    const uint64_t size = bytes.size();
    // Negatives are tested first, since the casts would turn them into huge values, and
    // subtracting avoids an overflowing pos + count. With size 10 and pos 8, count 2 passes and 3
    // fails.
    if (pos < 0 || count < 0 || uint64_t(pos) > size || uint64_t(count) > size - uint64_t(pos)) fail(what, pos);
}

ByteReader JoByteReader::readerAt(int64_t count, const char* what) const {
    need(count, what);
    return ByteReader(*bytes.slice(uint64_t(pos), uint64_t(count)));
}

uint16_t JoByteReader::u16() {
    ByteReader r = readerAt(2, "u16");
    const uint16_t v = r.u16be();
    pos += 2;
    return v;
}

uint32_t JoByteReader::u32() {
    ByteReader r = readerAt(4, "u32");
    const uint32_t v = r.u32be();
    pos += 4;
    return v;
}

int16_t JoByteReader::s16() {
    const uint16_t v = u16();
    // 65534 becomes 65534 - 65536 = -2.
    return int16_t(int32_t(v) - (v >= 32768 ? 65536 : 0));
}

std::string JoByteReader::cstr(int64_t maxLen) {
    const uint64_t size = bytes.size();
    if (pos < 0 || maxLen < 0 || uint64_t(pos) >= size) fail("cstr", pos);
    const uint64_t start = uint64_t(pos);
    // The last position examined is start + maxLen itself, or the final byte of the file if that
    // is nearer.
    const uint64_t reach = uint64_t(maxLen) < size - start ? start + uint64_t(maxLen) : size - 1;
    for (uint64_t i = start; i <= reach; ++i) {
        if (bytes[i] != 0x0D) continue;
        std::string text = JoWorkspace::decodeJoText(*bytes.slice(start, i - start));
        pos = int64_t(i + 1);
        return text;
    }
    fail("cstr", pos);
}

JoRect JoByteReader::rect() {
    const int64_t start = pos;
    try {
        const int16_t top = s16(), left = s16(), bottom = s16(), right = s16();
        return JoRect{double(left), double(top), double(right) - left, double(bottom) - top};
    } catch (const JoImportError&) {
        // Earlier s16 calls may already have moved pos.
        pos = start;
        throw;
    }
}

}  // namespace kestrilo
