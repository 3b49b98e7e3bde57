// Strict and lenient decoding of texts whose damage comes after many whole groups, against a
// character-by-character model of the rules.
#include "foundation/Base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace Base64 = kestrilo::Base64;

namespace {

// Collects 6 bits per character and emits three bytes for each four characters. It is deliberately
// plain, so that it can be checked by reading. nullopt means refused; an empty text is accepted
// and gives an empty vector.
std::optional<std::vector<uint8_t>> modelDecode(const std::string& text, bool lenient) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> out;
    uint32_t group = 0;
    int inGroup = 0, padding = 0;
    for (const char c : text) {
        const size_t v = alphabet.find(c);
        if (c == '=') {
            // Counting and going on lets lenient input have unknown characters between two padding
            // signs.
            if (++padding > 2) return std::nullopt;
            continue;
        }
        if (v == std::string::npos) {
            if (lenient) continue;
            return std::nullopt;
        }
        if (padding > 0) return std::nullopt;
        group = group << 6 | uint32_t(v);
        if (++inGroup == 4) {
            out.insert(out.end(), {uint8_t(group >> 16), uint8_t(group >> 8), uint8_t(group)});
            group = 0;
            inGroup = 0;
        }
    }
    // The text ended on a whole group, where a padding sign has nothing to fill: "Zm9v=" is
    // refused.
    if (inGroup == 0) return padding == 0 ? std::optional(out) : std::nullopt;
    if (inGroup + padding != 4 || inGroup == 1) return std::nullopt;
    // Moves the leftover bits to the top of the 24-bit group. For "Zg==" the sextets 25 and 32
    // make 1632; shifted by 12 and read from bit 16 that is 102, the letter f.
    group <<= 6 * (4 - inGroup);
    out.push_back(uint8_t(group >> 16));
    if (inGroup == 3) out.push_back(uint8_t(group >> 8));
    return out;
}

}  // namespace

// Takes valid encodings, inserts up to two pieces of damage at random places and requires both
// decoders to agree with the model. The fixed seed makes a failure repeatable.
TEST(Base64Groups, DamageAnywhereAfterWholeGroupsDecodesAsTheRulesSay) {
    std::mt19937 random(9);
    // The NUL needs the sized constructor, as a literal "\0" would become an empty string. "A" and
    // "AB" are valid characters that shift the grouping.
    const std::string damage[] = {"=", "==", "===", " ", "\n", "*", "\xC3\xA9", "A", "AB", std::string(1, '\0')};
    int accepted = 0, refused = 0;
    for (int round = 0; round < 4000; ++round) {
        std::vector<uint8_t> bytes(random() % 64);
        for (uint8_t& b : bytes) b = uint8_t(random());
        std::string text = Base64::encode(bytes);
        const int edits = int(random() % 3);
        for (int e = 0; e < edits; ++e) {
            // The added 1 makes the end of the text a possible position too.
            const size_t at = text.empty() ? 0 : random() % (text.size() + 1);
            text.insert(at, damage[random() % std::size(damage)]);
        }
        for (const bool lenient : {false, true}) {
            const auto got = lenient ? Base64::decodeIgnoringUnknown(text) : Base64::decode(text);
            const auto expected = modelDecode(text, lenient);
            ASSERT_EQ(got, expected) << (lenient ? "lenient " : "strict ") << text;
            (expected ? accepted : refused) += 1;
        }
    }
    // Both outcomes occur, so neither branch goes untested.
    EXPECT_GT(accepted, 1000);
    EXPECT_GT(refused, 1000);
}
