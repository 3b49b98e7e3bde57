/*
 * Builds FCS files in memory for tests from a keyword list and encoded event bytes. The editing
 * methods change the list and can be chained, and bytes() lays out a 58-byte header, the TEXT
 * segment, the data and a trailer. The data offset is computed again on each call, so keywords and
 * data may change up to then. Four header fields can be overridden with raw text to produce files
 * whose offsets are wrong. Free functions encode events in either byte order and make a ready
 * float fixture.
 */
#include "FcsFixtureWriter.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <stdexcept>

namespace kestrilo::testing {

namespace {

std::string decimal(int64_t value) { return std::to_string(value); }

std::string headerField(int64_t value) {
    // The field holds eight characters: a value beyond 99999999 or below 0 is written as 0, which
    // also keeps the padding count from going below zero.
    std::string text = value > 99999999 || value < 0 ? "0" : decimal(value);
    return std::string(8 - text.size(), ' ') + text;
}

std::string rawField(const std::string& text) {
    if (text.size() > 8) throw std::invalid_argument("FCS header field longer than 8 characters");
    return std::string(8 - text.size(), ' ') + text;
}

template <class T>
void append(std::vector<uint8_t>& out, T value, bool little) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    const bool hostLittle = std::endian::native == std::endian::little;
    // Bytes are reversed only when the wanted order differs from the host's.
    for (size_t i = 0; i < sizeof(T); ++i) out.push_back(bytes[little == hostLittle ? i : sizeof(T) - 1 - i]);
}

template <class T>
std::vector<uint8_t> encode(const std::vector<std::vector<T>>& events, bool little) {
    std::vector<uint8_t> out;
    for (const auto& event : events)
        for (T value : event) append(out, value, little);
    return out;
}

}  // namespace

FcsFixture& FcsFixture::add(std::string key, std::string value) {
    // The pair is appended even if the key exists, so this can make duplicate keywords; set
    // replaces the first match in place.
    keywords.emplace_back(std::move(key), std::move(value));
    return *this;
}

FcsFixture& FcsFixture::set(const std::string& key, std::string value) {
    for (auto& entry : keywords) {
        if (entry.first != key) continue;
        entry.second = std::move(value);
        return *this;
    }
    return add(key, std::move(value));
}

FcsFixture& FcsFixture::remove(const std::string& key) {
    std::erase_if(keywords, [&](const auto& entry) { return entry.first == key; });
    return *this;
}

std::string FcsFixture::textSegment(int64_t dataStart, int64_t dataEnd) const {
    std::string text(1, delimiter);
    // Delimiters inside a value are written as they are, not doubled.
    for (const auto& [key, value] : keywords) text += key + delimiter + value + delimiter;
    if (dataOffsetsInKeywords) {
        text += std::string("$BEGINDATA") + delimiter + decimal(dataStart) + delimiter;
        text += std::string("$ENDDATA") + delimiter + decimal(dataEnd) + delimiter;
    }
    return text;
}

int64_t FcsFixture::resolvedDataStart() const {
    // The data offsets written into TEXT change its length: settle them by iterating.
    int64_t start = 58;
    // Say TEXT takes 40 bytes and data 100. Start 58 gives next 98; offsets 98 and 197 have as
    // many digits as 58 and 157, so the second round returns 98 and stops.
    for (int round = 0; round < 8; ++round) {
        const int64_t end = data.empty() ? start : start + int64_t(data.size()) - 1;
        const int64_t next = 58 + int64_t(textSegment(start, end).size());
        if (next == start) break;
        start = next;
    }
    return start;
}

int64_t FcsFixture::dataStart() const { return resolvedDataStart(); }

int64_t FcsFixture::textEnd() const { return resolvedDataStart() - 1; }

std::vector<uint8_t> FcsFixture::bytes() const {
    const int64_t start = resolvedDataStart();
    const int64_t end = data.empty() ? start : start + int64_t(data.size()) - 1;
    const std::string text = textSegment(start, end);
    std::string header = version.substr(0, 6);
    // Six characters of version and four spaces, then six fields of eight, make the 58 bytes at
    // which TEXT starts.
    header.resize(10, ' ');
    header += textStartField ? rawField(*textStartField) : headerField(58);
    header += textEndField ? rawField(*textEndField) : headerField(58 + int64_t(text.size()) - 1);
    // With the offsets in TEXT the header states 0, which tells a reader to look for $BEGINDATA
    // and $ENDDATA.
    header += dataStartField ? rawField(*dataStartField) : headerField(dataOffsetsInKeywords ? 0 : start);
    header += dataEndField ? rawField(*dataEndField) : headerField(dataOffsetsInKeywords ? 0 : end);
    header += headerField(0) + headerField(0);
    std::vector<uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

void FcsFixture::write(const std::filesystem::path& path) const { writeFileBytes(path, bytes()); }

std::vector<uint8_t> encodeFloat32(const std::vector<std::vector<float>>& events, bool little) {
    return encode(events, little);
}
std::vector<uint8_t> encodeFloat64(const std::vector<std::vector<double>>& events, bool little) {
    return encode(events, little);
}
std::vector<uint8_t> encodeUInt16(const std::vector<std::vector<uint16_t>>& events, bool little) {
    return encode(events, little);
}
std::vector<uint8_t> encodeUInt32(const std::vector<std::vector<uint32_t>>& events, bool little) {
    return encode(events, little);
}

FcsFixture floatFcs(const std::vector<std::string>& names, const std::vector<std::vector<float>>& events,
                    bool little) {
    FcsFixture fixture;
    fixture.add("$BYTEORD", little ? "1,2,3,4" : "4,3,2,1")
        .add("$DATATYPE", "F")
        .add("$MODE", "L")
        .add("$PAR", decimal(int64_t(names.size())))
        .add("$TOT", decimal(int64_t(events.size())));
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string p = "$P" + decimal(int64_t(i + 1));
        fixture.add(p + "N", names[i]).add(p + "B", "32").add(p + "R", "262144");
    }
    fixture.data = encodeFloat32(events, little);
    return fixture;
}

FCSError fcsErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const FCSError& e) {
        return e;
    }
    // The failure is recorded without stopping the caller, which still needs a value to go on;
    // other exception types pass through.
    ADD_FAILURE() << "no FCSError thrown";
    return FCSError::badHeader();
}

}  // namespace kestrilo::testing
