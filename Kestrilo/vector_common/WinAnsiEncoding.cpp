/*
 * Converts UTF-8 text to single-byte codes through one shared walk, so the check and both
 * conversions accept exactly the same texts. Each scalar is decoded, looked up and handed to a
 * callback, and the first one without a byte ends the walk.
 */
#include "vector_common/WinAnsiEncoding.h"

#include "foundation/Unicode.h"

#include <array>
#include <utility>

namespace kestrilo::WinAnsiEncoding {

namespace {

// The characters code page 1252 places in 0x80-0x9F.
constexpr std::array<std::pair<char32_t, uint8_t>, 27> kHighTable{{
    {U'\u20AC', 0x80}, {U'\u201A', 0x82}, {U'\u0192', 0x83}, {U'\u201E', 0x84}, {U'\u2026', 0x85},
    {U'\u2020', 0x86}, {U'\u2021', 0x87}, {U'\u02C6', 0x88}, {U'\u2030', 0x89}, {U'\u0160', 0x8A},
    {U'\u2039', 0x8B}, {U'\u0152', 0x8C}, {U'\u017D', 0x8E}, {U'\u2018', 0x91}, {U'\u2019', 0x92},
    {U'\u201C', 0x93}, {U'\u201D', 0x94}, {U'\u2022', 0x95}, {U'\u2013', 0x96}, {U'\u2014', 0x97},
    {U'\u02DC', 0x98}, {U'\u2122', 0x99}, {U'\u0161', 0x9A}, {U'\u203A', 0x9B}, {U'\u0153', 0x9C},
    {U'\u017E', 0x9E}, {U'\u0178', 0x9F},
}};

// The callback has already run for the characters before a failure, so callers must drop what they
// collected when this returns false.
template <class F>
bool eachByte(std::string_view utf8, F&& f) {
    size_t pos = 0;
    while (pos < utf8.size()) {
        const auto byte = byteFor(Unicode::nextScalar(utf8, pos));
        if (!byte) return false;
        f(*byte);
    }
    return true;
}

}  // namespace

std::optional<uint8_t> byteFor(char32_t scalar) {
    // Scalars 0x80-0x9F fail here and in the table, so remapped text holding such a scalar cannot
    // be remapped again.
    if ((scalar >= 0x20 && scalar <= 0x7E) || (scalar >= 0xA0 && scalar <= 0xFF)) return uint8_t(scalar);
    for (const auto& [c, byte] : kHighTable)
        if (c == scalar) return byte;
    return std::nullopt;
}

bool canEncode(std::string_view utf8) {
    return eachByte(utf8, [](uint8_t) {});
}

std::optional<std::string> remap(std::string_view utf8) {
    std::string out;
    // The euro sign has byte 0x80, so it is appended as U+0080, two bytes in UTF-8.
    if (!eachByte(utf8, [&out](uint8_t b) { Unicode::appendUtf8(out, char32_t(b)); })) return std::nullopt;
    return out;
}

std::optional<std::string> bytes(std::string_view utf8) {
    std::string out;
    if (!eachByte(utf8, [&out](uint8_t b) { out += char(b); })) return std::nullopt;
    return out;
}

}  // namespace kestrilo::WinAnsiEncoding
