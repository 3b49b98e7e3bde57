/*
 * Turns the stored bytes of a preset into a spillover laid out in the sample's own channel order,
 * and separately into a status line. Both functions decode the bytes for themselves and keep no
 * state, so neither depends on the other having run. A preset that can't be matched gives no
 * spillover at all, not a partial one.
 */
#include "sample_data/AutoComp.h"

#include "sample_data/CompMath.h"
#include "sample_data/CompensationDetail.h"
#include "sample_data/Localization.h"

#include <unordered_map>

namespace kestrilo {

std::optional<Spillover> AutoComp::applicableSpillover(const std::optional<std::vector<uint8_t>>& presetData,
                                                       const Spillover& current) {
    if (!presetData) return std::nullopt;
    auto preset = CompMath::CompPreset::decode(*presetData);
    if (!preset) return std::nullopt;
    auto& names = preset->spillover.names;
    // Equal counts, with the two duplicate checks further down, make the name mapping one to one,
    // so no preset channel is left over.
    if (names.size() != current.names.size()) return std::nullopt;
    Spillover result{std::move(names), std::move(preset->spillover.mat)};
    if (!result.isValidShape()) return std::nullopt;
    bool inOrder = true;
    for (size_t i = 0; i < result.names.size() && inOrder; ++i)
        inOrder = CompensationDetail::matchKey(result.names[i]) == CompensationDetail::matchKey(current.names[i]);
    if (inOrder) return result;
    // Matched by name: a sample of the same instrument may list the channels in another order, and
    // takes the preset's rows and columns in its own.
    std::unordered_map<std::string, size_t> presetPosition;
    for (size_t i = 0; i < result.names.size(); ++i)
        if (!presetPosition.emplace(CompensationDetail::matchKey(result.names[i]), i).second) return std::nullopt;
    std::vector<size_t> from(current.names.size());
    std::vector<bool> taken(result.names.size(), false);
    for (size_t i = 0; i < current.names.size(); ++i) {
        const auto found = presetPosition.find(CompensationDetail::matchKey(current.names[i]));
        // taken refuses a current list that names one channel twice, which would copy the same
        // preset row two times.
        if (found == presetPosition.end() || taken[found->second]) return std::nullopt;
        from[i] = found->second;
        taken[found->second] = true;
    }
    // Rows and columns move by the same mapping. With preset names A, B, matrix {1, 0.1}, {0.2, 1}
    // and current names B, A, from is {1, 0} and the result is {1, 0.2}, {0.1, 1}.
    Spillover ordered;
    for (size_t i = 0; i < from.size(); ++i) {
        ordered.names.push_back(result.names[from[i]]);
        std::vector<double> row;
        for (size_t k = 0; k < from.size(); ++k) row.push_back(result.mat[from[i]][from[k]]);
        ordered.mat.push_back(std::move(row));
    }
    return ordered;
}

std::string AutoComp::autoCompInfoText(const std::optional<std::vector<uint8_t>>& presetData, bool enabled,
                                       bool hasSpill, const std::optional<std::string>& key) {
    if (!enabled || !hasSpill || !key) return "";
    if (!presetData) return Loc("(保存データなし)");
    const auto preset = CompMath::CompPreset::decode(*presetData);
    if (!preset) return "";
    const auto savedAt = Dates::parseIso8601(preset->savedAt);
    // Stops here because compPresetSavedAtText would put "-" in the text for a missing date.
    if (!savedAt) return "";
    return Loc("適用中: ") + CompMath::compPresetSavedAtText(savedAt) + Loc(" 保存");
}

}  // namespace kestrilo
