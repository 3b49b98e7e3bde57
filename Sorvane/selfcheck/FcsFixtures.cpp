/*
 * Builds small FCS files in memory and writes each into a folder of its own. Keyword text and
 * float values go through synthFcsBytes, which puts the header with its offsets in front, and
 * writeSynthFcs then makes the folder and writes the bytes. The probe and compensation fixtures
 * differ only in the text and values they feed into that path. Failures to make the folder or
 * write the file come back as an empty optional.
 */
#include "selfcheck/FcsFixtures.h"

#include "selfcheck/SelfCheck.h"

#include "foundation/Files.h"

#include <QUuid>

#include <bit>
#include <system_error>

namespace sorvane::selfcheck {

namespace fs = std::filesystem;

std::string fcsOffsetField(uint64_t n) {
    std::string digits = std::to_string(n);  // digits only: no locale reaches an unsigned integer
    // 58 becomes six blanks and "58"; the nine digits 123456789 would be cut to 12345678.
    if (digits.size() < 8) digits.insert(0, 8 - digits.size(), ' ');
    return digits.substr(0, 8);
}

std::vector<uint8_t> utf8Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> synthFcsBytes(std::string_view keywordText, const std::vector<float>& values) {
    const uint64_t t = keywordText.size();
    const uint64_t d = 4 * static_cast<uint64_t>(values.size());
    std::string header = "FCS3.0    ";
    // The header is 6 + 4 + 6 × 8 = 58 bytes, so the text starts at 58. End offsets name the last
    // byte itself, hence the - 1: 100 bytes of text and 12 values (48 bytes) give 58, 157, 158,
    // 205, 0, 0.
    for (const uint64_t field : {uint64_t{58}, 58 + t - 1, 58 + t, 58 + t + d - 1, uint64_t{0}, uint64_t{0}})
        header += fcsOffsetField(field);
    std::vector<uint8_t> bytes = utf8Bytes(header);
    bytes.reserve(58 + t + d);
    bytes.insert(bytes.end(), keywordText.begin(), keywordText.end());
    for (const float value : values) {
        const uint32_t bits = std::bit_cast<uint32_t>(value);
        // Shifting makes the byte order independent of the host and matches $BYTEORD 1,2,3,4:
        // 1.0f, 0x3F800000, is written as 00 00 80 3F.
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(bits >> shift));
    }
    return bytes;
}

std::optional<fs::path> newFixtureFolder(std::string_view folderPrefix) {
    const std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    const fs::path folder = tempFolder() / (std::string(folderPrefix) + uuid);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder, error)) return std::nullopt;
    return folder;
}

std::optional<fs::path> writeFixtureFile(const fs::path& folder, std::string_view name, const std::vector<uint8_t>& bytes) {
    const fs::path fileName(name);
    // "a/b.fcs" differs from its filename part "b.fcs" and is refused. "." and ".." equal their
    // own filename part, so they need a test of their own.
    if (name.empty() || fileName != fileName.filename() || name == "." || name == "..") return std::nullopt;
    const fs::path file = folder / fileName;
    try {
        kestrilo::writeFileAtomically(file, bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return file;
}

std::optional<fs::path> writeSynthFcs(std::string_view folderPrefix, std::string_view name,
                                      const std::vector<uint8_t>& bytes) {
    const std::optional<fs::path> folder = newFixtureFolder(folderPrefix);
    return folder ? writeFixtureFile(*folder, name, bytes) : std::nullopt;
}

std::optional<fs::path> writeProbeFcs(std::string_view name) {
    const std::vector<float> values(std::begin(kProbeFcsValues), std::end(kProbeFcsValues));
    return writeSynthFcs(kProbeFcsFolderPrefix, name, synthFcsBytes(kProbeFcsKeywords, values));
}

std::string compFixtureKeywords(const std::vector<std::vector<double>>& matrix,
                                const std::optional<CompFixtureInstrument>& instrument) {
    // $PAR 2 and $TOT 2 announce 2 × 2 = 4 floats, the number writeCompFixtureFile passes; change
    // them together.
    std::string text = "/$BEGINANALYSIS/0/$ENDANALYSIS/0/$DATATYPE/F/$MODE/L/$BYTEORD/1,2,3,4/$PAR/2/$TOT/2/";
    if (instrument) text += "$CYT/" + instrument->cyt + "/$CYTSN/" + instrument->cytsn + "/";
    // The leading 2 and the two names fix the matrix size, so the rows must supply exactly four
    // numbers. They follow row by row: {{1, 0.1}, {0.05, 1}} is written in the order 1, 0.1, 0.05,
    // 1.
    text += "$SPILLOVER/2,FITC-A,PE-A";
    for (const std::vector<double>& row : matrix)
        for (const double value : row) text += "," + num(value);
    text += "/";
    const char* names[] = {"FITC-A", "PE-A"};
    for (int i = 0; i < 2; ++i) {
        const std::string p = "$P" + integer(i + 1);
        text += p + "N/" + names[i] + "/" + p + "B/32/" + p + "R/262144/";
        if (instrument) text += p + "V/" + instrument->voltage + "/";
    }
    return text;
}

std::optional<fs::path> writeCompFixtureFile(std::string_view folderPrefix, std::string_view name,
                                             const std::vector<std::vector<double>>& matrix,
                                             const std::optional<CompFixtureInstrument>& instrument) {
    return writeSynthFcs(folderPrefix, name, synthFcsBytes(compFixtureKeywords(matrix, instrument), {1000, 1000, 1000, 1000}));
}

}  // namespace sorvane::selfcheck
