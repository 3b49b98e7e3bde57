/*
 * Writes a preset as indented JSON, reads one back and brings its coefficients into the current
 * matrix. The steps build on each other: decode checks size, form and that names and matrix aren't
 * empty, checkImported adds shape, finite values and known names, and mergeImported then copies
 * cell by cell. compensationUsable tells whether the matched part of a matrix can be inverted.
 */
#include "sample_data/CompMatrixFile.h"

#include "foundation/Json.h"
#include "foundation/Unicode.h"

#include <cmath>

namespace kestrilo::CompMatrixFile {

std::optional<std::string> encode(const CompMath::CompPreset& record) {
    // Going through encoded() keeps one definition of the keys and its refusal of non-finite
    // coefficients; only the layout changes.
    const std::optional<std::string> compact = record.encoded();
    if (!compact) return std::nullopt;
    JsonWriteOptions options;
    options.sortedKeys = true;
    options.prettyPrinted = true;
    try {
        return Json::write(Json::parse(*compact), options);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

// upperName must already be upper-cased, as only the list's side is converted here. The first of
// several equal names wins.
std::optional<size_t> fileIndexByName(const std::vector<std::string>& names, const std::string& upperName) {
    for (size_t i = 0; i < names.size(); ++i)
        if (Unicode::uppercased(names[i]) == upperName) return i;
    return std::nullopt;
}

}  // namespace

std::optional<CompMath::CompPreset> decode(std::span<const uint8_t> bytes) {
    // The size is tested before parsing, so an oversized file costs no parse.
    if (bytes.size() > kMaxFileBytes) return std::nullopt;
    std::optional<CompMath::CompPreset> record = CompMath::CompPreset::decode(bytes);
    if (!record || record->spillover.names.empty() || record->spillover.mat.empty()) return std::nullopt;
    return record;
}

ImportCheck checkImported(const CompMath::CompPreset& record, const std::vector<std::string>& spillNames) {
    const auto& names = record.spillover.names;
    const auto& mat = record.spillover.mat;
    if (names.empty() || mat.empty() || mat.size() != names.size()) return {ImportRefusal::invalid, {}};
    for (const auto& row : mat) {
        if (row.size() != names.size()) return {ImportRefusal::invalid, {}};
        for (double v : row)
            if (!std::isfinite(v)) return {ImportRefusal::invalid, {}};
    }
    // The file may list fewer channels than the sample, but none that the sample lacks; the first
    // such name in file order is reported.
    for (const std::string& name : names)
        if (!fileIndexByName(spillNames, Unicode::uppercased(name))) return {ImportRefusal::unknownName, name};
    return {};
}

CompMath::Matrix mergeImported(const CompMath::Matrix& mat, const std::vector<std::string>& spillNames,
                               const CompMath::CompPreset& record) {
    CompMath::Matrix out = mat;
    const auto& fileNames = record.spillover.names;
    const auto& fileMat = record.spillover.mat;
    // Holds, per current channel, its position in the file. With current names A, B, C and a file
    // listing B, A with {1, 0.2}, {0.1, 1}, it is {1, 0, none}: out[0][1] takes fileMat[1][0] =
    // 0.1, while row and column C keep their old values.
    std::vector<std::optional<size_t>> inFile(spillNames.size());
    for (size_t i = 0; i < spillNames.size(); ++i) inFile[i] = fileIndexByName(fileNames, Unicode::uppercased(spillNames[i]));
    for (size_t i = 0; i < spillNames.size() && i < out.size(); ++i) {
        if (!inFile[i] || *inFile[i] >= fileMat.size()) continue;
        const auto& fileRow = fileMat[*inFile[i]];
        for (size_t j = 0; j < spillNames.size() && j < out[i].size(); ++j)
            if (inFile[j] && *inFile[j] < fileRow.size()) out[i][j] = fileRow[*inFile[j]];
    }
    return out;
}

bool compensationUsable(const CompMath::Matrix& mat, const std::vector<CompMath::ChannelPair>& fluor) {
    // The whole matrix must be finite, not just the matched part. The pivot test below relies on
    // it, since a NaN never compares as less than 1e-12.
    for (const auto& row : mat)
        for (double v : row)
            if (!std::isfinite(v)) return false;
    const size_t n = fluor.size();
    CompMath::Matrix sub(n, std::vector<double>(n, 0.0));
    for (size_t a = 0; a < n; ++a)
        for (size_t b = 0; b < n; ++b) {
            const auto r = static_cast<size_t>(fluor[a].mi), c = static_cast<size_t>(fluor[b].mi);
            if (r >= mat.size() || c >= mat[r].size()) return false;
            sub[a][b] = mat[r][c];
        }
    // Gaussian elimination with partial pivoting; a pivot below 1e-12 is what the inversion skips.
    for (size_t col = 0; col < n; ++col) {
        size_t best = col;
        for (size_t r = col + 1; r < n; ++r)
            if (std::abs(sub[r][col]) > std::abs(sub[best][col])) best = r;
        if (std::abs(sub[best][col]) < 1e-12) return false;
        std::swap(sub[col], sub[best]);
        // Clears the column below the pivot. For {1, 1}, {1, 1} f is 1 and the second row becomes
        // {0, 0}, so the next pivot is 0 and the matrix is refused.
        for (size_t r = col + 1; r < n; ++r) {
            const double f = sub[r][col] / sub[col][col];
            for (size_t c = col; c < n; ++c) sub[r][c] -= f * sub[col][c];
        }
    }
    // Also reached with an empty fluor, so the caller must check the number of pairs itself.
    return true;
}

}  // namespace kestrilo::CompMatrixFile
