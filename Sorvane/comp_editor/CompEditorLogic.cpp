#include "comp_editor/CompEditorLogic.h"

#include "foundation/Json.h"
#include "foundation/NumberText.h"
#include "foundation/Unicode.h"
#include "gating/GateModel.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace sorvane::CompEditorLogic {

std::vector<int32_t> samplePopulation(const std::vector<int32_t>* population, int64_t tot) {
    std::vector<int32_t> all;
    if (!population) {
        all.resize(static_cast<size_t>(std::max<int64_t>(tot, 0)));
        for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int32_t>(i);
        population = &all;
    }
    const size_t count = population->size();
    if (count <= kMaxPlottedEvents) return population == &all ? std::move(all) : *population;
    std::vector<int32_t> kept(kMaxPlottedEvents);
    const double stride = static_cast<double>(count) / static_cast<double>(kMaxPlottedEvents);
    for (size_t k = 0; k < kMaxPlottedEvents; ++k) kept[k] = (*population)[static_cast<size_t>(stride * static_cast<double>(k))];
    return kept;
}

std::string channelTitle(const std::string& name) {
    if (name.size() >= 2 && name.ends_with("-A")) return name.substr(0, name.size() - 2);
    return name;
}

std::vector<std::string> popMenuTitles(const std::vector<kestrilo::GateObj>& gates) {
    std::unordered_map<std::string, const kestrilo::GateObj*> byId;
    for (const kestrilo::GateObj& gate : gates) byId.emplace(gate.id, &gate);
    std::vector<std::string> titles;
    titles.reserve(gates.size());
    for (const kestrilo::GateObj& gate : gates) {
        size_t depth = 0;
        std::optional<std::string> parent = gate.parentId;
        // A parent cycle would never end the walk: no chain is longer than the gate count.
        while (parent && depth <= gates.size()) {
            ++depth;
            const auto it = byId.find(*parent);
            if (it == byId.end()) break;
            parent = it->second->parentId;
        }
        std::string title;
        for (size_t i = 0; i < depth; ++i) title += "\u3000";
        titles.push_back(title + (gate.name ? *gate.name : gate.id));
    }
    return titles;
}

FlowLayout flowLayout(const std::vector<double>& fittingWidths, double availableWidth) {
    FlowLayout layout;
    if (fittingWidths.empty()) return layout;
    const double width = std::max(availableWidth, 1.0);
    double x = 0, y = 0;
    for (double fitting : fittingWidths) {
        const double w = std::ceil(fitting);
        if (x > 0 && x + w > width) {
            y += 24;
            x = 0;
        }
        layout.places.push_back({x, y, w});
        x += w + 8;
    }
    layout.height = y + 20;
    return layout;
}

std::optional<double> parseDecimalField(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    size_t i = 0;
    const auto digits = [&] {
        const size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    // parseDouble takes no leading "+".
    const std::optional<double> value = kestrilo::NumberText::parseDouble(text.front() == '+' ? text.substr(1) : text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::optional<char> dragDirection(double dx, double dy) {
    if (std::abs(dx) < 3 && std::abs(dy) < 3) return std::nullopt;
    return std::abs(dy) < std::abs(dx) ? 'h' : 'v';
}

double cellSide(double editorWidth, int64_t visible) {
    if (visible <= 0) return 70;
    return std::max(70.0, std::min(160.0, std::floor((editorWidth - 32 - 16) / static_cast<double>(visible))));
}

double preferredContentWidth(int64_t visible) {
    return visible > 0 ? static_cast<double>(visible) * 160 + 32 + 16 : 400;
}

double windowContentSide(double minimum, double target, double preferred) {
    return std::min(std::max(minimum, std::round(target)), std::max(minimum, preferred));
}

Matrix identity(size_t n) {
    Matrix m(n, std::vector<double>(n, 0.0));
    for (size_t i = 0; i < n; ++i) m[i][i] = 1.0;
    return m;
}

// --- The matrix file -------------------------------------------------------------------------------------

std::optional<std::string> encodeMatrixFile(const kestrilo::CompMath::CompPreset& record) {
    const std::optional<std::string> compact = record.encoded();
    if (!compact) return std::nullopt;
    kestrilo::JsonWriteOptions options;
    options.sortedKeys = true;
    options.prettyPrinted = true;
    try {
        return kestrilo::Json::write(kestrilo::Json::parse(*compact), options);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

std::optional<size_t> indexByName(const std::vector<std::string>& names, const std::string& upperName) {
    for (size_t i = 0; i < names.size(); ++i)
        if (kestrilo::Unicode::uppercased(names[i]) == upperName) return i;
    return std::nullopt;
}

}  // namespace

ImportCheck checkImported(const kestrilo::CompMath::CompPreset& record, const std::vector<std::string>& spillNames) {
    const auto& names = record.spillover.names;
    const auto& mat = record.spillover.mat;
    if (names.empty() || mat.empty() || mat.size() != names.size()) return {ImportRefusal::invalid, {}};
    for (const auto& row : mat) {
        if (row.size() != names.size()) return {ImportRefusal::invalid, {}};
        for (double v : row)
            if (!std::isfinite(v)) return {ImportRefusal::invalid, {}};
    }
    for (const std::string& name : names)
        if (!indexByName(spillNames, kestrilo::Unicode::uppercased(name))) return {ImportRefusal::unknownName, name};
    return {};
}

Matrix mergeImported(const Matrix& mat, const std::vector<std::string>& spillNames,
                     const kestrilo::CompMath::CompPreset& record) {
    Matrix out = mat;
    const auto& fileNames = record.spillover.names;
    const auto& fileMat = record.spillover.mat;
    std::vector<std::optional<size_t>> inFile(spillNames.size());
    for (size_t i = 0; i < spillNames.size(); ++i) inFile[i] = indexByName(fileNames, kestrilo::Unicode::uppercased(spillNames[i]));
    for (size_t i = 0; i < spillNames.size() && i < out.size(); ++i) {
        if (!inFile[i] || *inFile[i] >= fileMat.size()) continue;
        const auto& fileRow = fileMat[*inFile[i]];
        for (size_t j = 0; j < spillNames.size() && j < out[i].size(); ++j)
            if (inFile[j] && *inFile[j] < fileRow.size()) out[i][j] = fileRow[*inFile[j]];
    }
    return out;
}

bool compensationUsable(const Matrix& mat, const std::vector<kestrilo::CompMath::ChannelPair>& fluor) {
    for (const auto& row : mat)
        for (double v : row)
            if (!std::isfinite(v)) return false;
    const size_t n = fluor.size();
    Matrix sub(n, std::vector<double>(n, 0.0));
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
        for (size_t r = col + 1; r < n; ++r) {
            const double f = sub[r][col] / sub[col][col];
            for (size_t c = col; c < n; ++c) sub[r][c] -= f * sub[col][c];
        }
    }
    return true;
}

}  // namespace sorvane::CompEditorLogic
