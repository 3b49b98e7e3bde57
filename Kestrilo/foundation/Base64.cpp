#include "foundation/Base64.h"

#include <array>

namespace kestrilo::Base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t kPad = -2;
constexpr int8_t kUnknown = -1;

constexpr std::array<int8_t, 256> makeValues() {
    std::array<int8_t, 256> values{};
    for (auto& v : values) v = kUnknown;
    for (int i = 0; i < 64; ++i) values[uint8_t(kAlphabet[i])] = int8_t(i);
    values[uint8_t('=')] = kPad;
    return values;
}
constexpr std::array<int8_t, 256> kValues = makeValues();

// Each character's sextet in place for its position in a group of four; characters outside the
// alphabet (padding included) set the top bit.
struct PlacedTables {
    std::array<uint32_t, 256> at[4];
};
constexpr PlacedTables makePlaced() {
    PlacedTables tables{};
    for (int position = 0; position < 4; ++position) {
        for (int c = 0; c < 256; ++c) {
            const int8_t v = kValues[size_t(c)];
            tables.at[position][size_t(c)] = v < 0 ? 0x80000000u : uint32_t(v) << (6 * (3 - position));
        }
    }
    return tables;
}
constexpr PlacedTables kPlaced = makePlaced();

// Whole groups of four alphabet characters from the start, three bytes each, until a group holds
// anything else; returns the characters used. The rules below then go on from a group's start.
size_t decodePlainGroups(std::string_view text, std::vector<uint8_t>& out) {
    const auto* in = reinterpret_cast<const uint8_t*>(text.data());
    const size_t groups = text.size() / 4;
    out.resize(groups * 3);
    uint8_t* to = out.data();
    size_t g = 0;
    for (; g < groups; ++g, in += 4, to += 3) {
        const uint32_t v = kPlaced.at[0][in[0]] | kPlaced.at[1][in[1]] | kPlaced.at[2][in[2]] | kPlaced.at[3][in[3]];
        if (v & 0x80000000u) break;
        to[0] = uint8_t(v >> 16);
        to[1] = uint8_t(v >> 8);
        to[2] = uint8_t(v);
    }
    out.resize(g * 3);
    return g * 4;
}

std::optional<std::vector<uint8_t>> decodeWith(std::string_view text, bool ignoreUnknown) {
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    text.remove_prefix(decodePlainGroups(text, out));
    uint32_t group = 0;
    size_t inGroup = 0;     // sextets gathered in the current group of four
    size_t padding = 0;     // "=" seen; nothing of the alphabet may follow one
    for (const char c : text) {
        const int8_t v = kValues[uint8_t(c)];
        if (v == kUnknown) {
            if (ignoreUnknown) continue;
            return std::nullopt;
        }
        if (v == kPad) {
            ++padding;
            if (padding > 2) return std::nullopt;
            continue;
        }
        if (padding > 0) return std::nullopt;
        group = group << 6 | uint32_t(v);
        if (++inGroup == 4) {
            out.push_back(uint8_t(group >> 16));
            out.push_back(uint8_t(group >> 8));
            out.push_back(uint8_t(group));
            group = 0;
            inGroup = 0;
        }
    }
    // What is left must be exactly what its padding says: two sextets and "==", or three and "=".
    if (inGroup == 0) {
        if (padding != 0) return std::nullopt;
        return out;
    }
    if (inGroup + padding != 4 || inGroup == 1) return std::nullopt;
    group <<= 6 * (4 - inGroup);
    out.push_back(uint8_t(group >> 16));
    if (inGroup == 3) out.push_back(uint8_t(group >> 8));
    return out;
}

}  // namespace

std::string encode(std::span<const uint8_t> bytes) {
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    char* to = out.data();
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3, to += 4) {
        const uint32_t group = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        to[0] = kAlphabet[group >> 18];
        to[1] = kAlphabet[(group >> 12) & 63];
        to[2] = kAlphabet[(group >> 6) & 63];
        to[3] = kAlphabet[group & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest == 0) return out;
    out.resize(size_t(to - out.data()));  // the last group is appended below
    uint32_t group = uint32_t(bytes[i]) << 16;
    if (rest == 2) group |= uint32_t(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[group >> 18]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 63] : '=');
    out.push_back('=');
    return out;
}

std::string encode(std::string_view bytes) {
    return encode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<uint8_t>> decode(std::string_view text) { return decodeWith(text, false); }

std::optional<std::vector<uint8_t>> decodeIgnoringUnknown(std::string_view text) {
    return decodeWith(text, true);
}

}  // namespace kestrilo::Base64
