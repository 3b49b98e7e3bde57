/*
 * Builds byte images in memory by appending to one growing vector; the writers return the fixture,
 * so calls chain and bytes land in call order. Numbers go out most significant byte first. The
 * segment and gate writers are put together from the byte, text and number writers, and
 * fcsKeywords supplies the pairs that fcsText writes.
 */
#include "JoFixture.h"

#include <charconv>
#include <cstring>

namespace kestrilo::testing {

JoFixture& JoFixture::raw(const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
}

JoFixture& JoFixture::byte(uint8_t b) {
    bytes.push_back(b);
    return *this;
}

JoFixture& JoFixture::u32(uint32_t v) {
    // The cast keeps the low 8 bits of each shift, so 0xDEADBEEF becomes DE AD BE EF on any host.
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(v >> shift));
    return *this;
}

JoFixture& JoFixture::f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return u32(bits);
}

JoFixture& JoFixture::fcsText(char d, const std::vector<std::pair<std::string, std::string>>& keywords) {
    byte(uint8_t(d));
    for (const auto& [key, value] : keywords) raw(key).byte(uint8_t(d)).raw(value).byte(uint8_t(d));
    return *this;
}

JoFixture& JoFixture::gate(const std::string& tag, const std::string& label, const std::string& x,
                           const std::string& y, const std::vector<std::pair<float, float>>& pts) {
    // An empty tag drops the label too, so the record starts at x.
    if (!tag.empty()) raw(tag).raw(label).byte(0x0D).byte(0).byte(0);
    raw(x).byte(0x09).raw(y).byte(0x0D).u32(uint32_t(pts.size()));
    for (const auto& [px, py] : pts) f32(px).f32(py);
    return byte(0);
}

std::vector<std::pair<std::string, std::string>> fcsKeywords(const std::string& fil,
                                                             const std::vector<std::string>& channels) {
    std::vector<std::pair<std::string, std::string>> keywords = {{"$BYTEORD", "4,3,2,1"}, {"$FIL", fil}};
    char digits[12];
    // to_chars writes no terminating zero; its end pointer marks where the digits stop.
    keywords.emplace_back("$PAR", std::string(digits, std::to_chars(digits, digits + 12, channels.size()).ptr));
    for (size_t i = 0; i < channels.size(); ++i) {
        const std::string n(digits, std::to_chars(digits, digits + 12, i + 1).ptr);
        keywords.emplace_back("$P" + n + "N", channels[i]);
    }
    return keywords;
}

}  // namespace kestrilo::testing
