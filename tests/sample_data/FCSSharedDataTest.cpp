// Every FCS file made by instruments and other programs in ../shared/data/fcs, checked against a
// plain reading of its own TEXT and DATA segments.
#include "sample_data/FCSParser.h"

#include "foundation/NumberText.h"
#include "foundation/Unicode.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

namespace kestrilo {
namespace {

// The TEXT segment split on its delimiter, keys upper-cased (they are ASCII in these files).
std::map<std::string, std::string> plainKeywords(const std::vector<uint8_t>& file) {
    const auto number = [&](size_t at) {
        std::string field(file.begin() + at, file.begin() + at + 8);
        return *NumberText::parseInt64(std::string(Unicode::trimWhitespaces(field)));
    };
    const size_t first = size_t(number(10));
    // The end offset names the last byte of the segment, hence the inclusive loop below. The byte
    // at first is the delimiter itself.
    const size_t last = size_t(number(18));
    const char delimiter = char(file[first]);
    std::vector<std::string> tokens(1);
    for (size_t i = first + 1; i <= last; ++i) {
        // Each delimiter starts a new token; a doubled one gives an empty token, not an escaped
        // character. With "/" as delimiter, "/$PAR/3/" becomes "$PAR", "3" and an empty last
        // token.
        if (char(file[i]) == delimiter) tokens.emplace_back();
        else tokens.back() += char(file[i]);
    }
    std::map<std::string, std::string> keywords;
    // Requiring i + 1 to exist drops that empty last token, which has no value. A repeated key
    // keeps its last value.
    for (size_t i = 0; i + 1 < tokens.size(); i += 2) {
        std::string key(Unicode::trimWhitespaces(tokens[i]));
        for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
        keywords[key] = tokens[i + 1];
    }
    return keywords;
}

int64_t integerOf(const std::map<std::string, std::string>& keywords, const std::string& key) {
    return *NumberText::parseInt64(std::string(Unicode::trimWhitespaces(keywords.at(key))));
}

double doubleOf(std::string_view text) { return NumberText::parseDouble(Unicode::trimWhitespaces(text)).value_or(0); }

std::string p(int64_t n, char letter) { return "$P" + std::to_string(n) + letter; }

// The value of parameter n (from 1) of event e, read straight from the DATA bytes.
double plainValue(const std::vector<uint8_t>& file, const std::map<std::string, std::string>& kw, int64_t e,
                  int64_t n) {
    const int64_t par = integerOf(kw, "$PAR");
    const bool little = kw.at("$BYTEORD").starts_with("1,2");
    const std::string type = kw.at("$DATATYPE");
    // Integer widths come from $PnB in bits; other types are read as four bytes. The offset below
    // multiplies by this one width, so it holds only where all parameters share it.
    const int64_t width = type == "I" ? integerOf(kw, p(n, 'B')) / 8 : 4;
    const int64_t headerStart = *NumberText::parseInt64(
        std::string(Unicode::trimWhitespaces(std::string(file.begin() + 26, file.begin() + 34))));
    // A zero start in the header sends the lookup to $BEGINDATA in TEXT.
    const int64_t start = headerStart != 0 ? headerStart : integerOf(kw, "$BEGINDATA");
    // Events follow one another with their parameters side by side. With $PAR 3 and two-byte
    // values, parameter 2 of event 2 lies (2 * 3 + 2 - 1) * 2 = 14 bytes after the start.
    const size_t at = size_t(start + (e * par + n - 1) * width);
    uint64_t raw = 0;
    for (int64_t i = 0; i < width; ++i) {
        const uint8_t byte = file.at(at + size_t(i));
        // The first byte is the lowest in little-endian data and the highest otherwise, so the
        // result does not depend on the host's byte order.
        raw |= uint64_t(byte) << (8 * (little ? i : width - 1 - i));
    }
    const double range = doubleOf(kw.at(p(n, 'R')));
    double value = 0;
    if (type == "F") {
        value = std::bit_cast<float>(uint32_t(raw));
    } else {
        uint64_t mask = 1;
        while (double(mask) < range) mask <<= 1;  // the next power of two at or above the range
        // Bits above the range are cut off: a range of 1000 gives mask 1024, and & 1023 keeps the
        // low ten bits.
        value = double(raw & (mask - 1));
    }
    const std::string scale = kw.count(p(n, 'E')) ? kw.at(p(n, 'E')) : "0,0";
    const double decades = doubleOf(scale.substr(0, scale.find(',')));
    const double zero = doubleOf(scale.substr(scale.find(',') + 1));
    // Log-stored values are turned linear: with "4,0" and range 1024, a stored 512 becomes 1 *
    // 10^(4 * 512 / 1024) = 100. A zero offset is replaced by 1, since multiplying by it would
    // wipe out every value.
    if (decades > 0) value = (zero > 0 ? zero : 1) * std::pow(10.0, decades * value / range);
    return value;
}

TEST(FCSSharedData, EveryFileParsesAsItsTextSays) {
    const auto folder = testing::sharedDataDir("fcs");
    if (!folder) GTEST_SKIP() << "../shared/data/fcs is not here; the real-file checks did not run";

    // Kept channels, counted by hand from each file's $PnN list and the channel policy.
    const std::map<std::string, size_t> keptCounts = {{"0877408774.B08", 7}, {"3FITC_4PE_004.fcs", 4},
                                                      {"G11.fcs", 10}, {"data_set_simple_line_100.fcs", 2},
                                                      {"test_comp_example.fcs", 18}};
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(*folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        ++files;
        const std::vector<uint8_t> file = testing::readFileBytes(entry.path());
        const auto keywords = plainKeywords(file);
        const ParsedFCS parsed = FCSParser::parse(ByteView(file));

        EXPECT_EQ(parsed.version, std::string(file.begin(), file.begin() + 6));
        EXPECT_EQ(parsed.par, integerOf(keywords, "$PAR"));
        EXPECT_EQ(parsed.tot, integerOf(keywords, "$TOT"));
        EXPECT_EQ(parsed.keywords.size(), keywords.size());
        if (keptCounts.count(name)) {
            EXPECT_EQ(parsed.channels.size(), keptCounts.at(name));
        }
        ASSERT_EQ(parsed.data.size(), parsed.channels.size());
        for (size_t k = 0; k < parsed.channels.size(); ++k) {
            const FCSChannel& channel = parsed.channels[k];
            // idx counts from 0 over the file's parameters and keeps its number when the policy
            // drops channels, so n comes from it and not from k.
            const int64_t n = channel.idx + 1;
            EXPECT_EQ(channel.n, Unicode::decodeLatin1(std::string(Unicode::trimWhitespaces(keywords.at(p(n, 'N'))))));
            ASSERT_EQ(int64_t(parsed.data[k].size()), parsed.tot);
            // The first, middle and last event are compared, so a wrong stride shows up even where
            // event 0 agrees.
            for (int64_t e : {int64_t{0}, parsed.tot / 2, parsed.tot - 1}) {
                const double expected = plainValue(file, keywords, e, n);
                // The tolerance scales with the value, one part in a million; for an expected 0 it
                // is 0, so the match must be exact.
                EXPECT_NEAR(parsed.data[k][size_t(e)], expected, std::abs(expected) * 1e-6) << channel.n << " event " << e;
            }
        }
        EXPECT_EQ(parsed.dateTime.has_value(), keywords.count("$DATE") == 1);

        const ParsedFCSMeta meta = FCSParser::parseMeta(entry.path());
        EXPECT_EQ(meta, (ParsedFCSMeta{parsed.version, parsed.keywords, parsed.par, parsed.tot, parsed.channels,
                                       parsed.spill, parsed.datatype, parsed.dateTime}));
    }
    // An empty folder would pass the loop without a single check; this count catches it.
    EXPECT_GE(files, 5u);
}

TEST(FCSSharedData, SpilloverOfTheCompensationExample) {
    const auto path = testing::sharedDataFile("fcs/test_comp_example.fcs");
    if (!path) GTEST_SKIP() << "../shared/data/fcs/test_comp_example.fcs is not here";
    const std::vector<uint8_t> file = testing::readFileBytes(*path);
    const auto keywords = plainKeywords(file);

    // Read the stored value piece by piece, independently of the reader.
    std::vector<std::string> pieces(1);
    for (char c : keywords.at("SPILL")) {
        if (c == ',') pieces.emplace_back();
        else pieces.back() += c;
    }
    // The stored list is the size k, then k names, then k * k coefficients row by row: for k = 14
    // that is 1 + 14 + 196 = 211 pieces.
    const size_t k = size_t(doubleOf(pieces[0]));
    ASSERT_EQ(k, 14u);
    ASSERT_GE(pieces.size(), 1 + k + k * k);
    Spillover expected;
    for (size_t i = 0; i < k; ++i) expected.names.push_back(pieces[1 + i]);
    expected.mat.assign(k, std::vector<double>(k));
    for (size_t i = 0; i < k; ++i)
        for (size_t j = 0; j < k; ++j) expected.mat[i][j] = doubleOf(pieces[1 + k + i * k + j]);

    const ParsedFCS parsed = FCSParser::parse(ByteView(file));
    ASSERT_TRUE(parsed.spill.has_value());
    EXPECT_EQ(*parsed.spill, expected);
    EXPECT_EQ(parsed.spill->names.front(), "Ax488-A");
    EXPECT_EQ(parsed.spill->names.back(), "Qdot705-A");
    // Read by hand: this file stores the identity matrix.
    for (size_t i = 0; i < k; ++i)
        for (size_t j = 0; j < k; ++j) EXPECT_EQ(parsed.spill->mat[i][j], i == j ? 1.0 : 0.0);
}

}  // namespace
}  // namespace kestrilo
