#pragma once
// Writes small .jo files for the tests: FlowJo's magic, embedded FCS TEXT segments and gate records.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrilo::testing {

class JoFixture {
public:
    std::vector<uint8_t> bytes;

    JoFixture& raw(const std::string& text);
    JoFixture& byte(uint8_t b);
    JoFixture& u32(uint32_t v);
    JoFixture& f32(float v);
    // d, then key d value d ... for every pair (the segment ends with a delimiter).
    JoFixture& fcsText(char d, const std::vector<std::pair<std::string, std::string>>& keywords);
    // "T" tag, label, carriage return, filler; then x tab y CR, count and the points.
    JoFixture& gate(const std::string& tag, const std::string& label, const std::string& x, const std::string& y,
                    const std::vector<std::pair<float, float>>& pts);
    int64_t size() const { return int64_t(bytes.size()); }
};

// A sample's TEXT keywords with $BYTEORD, $PAR and $PnN for the given channel names.
std::vector<std::pair<std::string, std::string>> fcsKeywords(const std::string& fil,
                                                             const std::vector<std::string>& channels);

}  // namespace kestrilo::testing
