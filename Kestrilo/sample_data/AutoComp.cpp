#include "sample_data/AutoComp.h"

#include "sample_data/CompMath.h"
#include "sample_data/CompensationDetail.h"
#include "sample_data/Localization.h"

namespace kestrilo {

std::optional<Spillover> AutoComp::applicableSpillover(const std::optional<std::vector<uint8_t>>& presetData,
                                                       const Spillover& current) {
    if (!presetData) return std::nullopt;
    auto preset = CompMath::CompPreset::decode(*presetData);
    if (!preset) return std::nullopt;
    auto& names = preset->spillover.names;
    if (names.size() != current.names.size()) return std::nullopt;
    for (size_t i = 0; i < names.size(); ++i)
        if (CompensationDetail::matchKey(names[i]) != CompensationDetail::matchKey(current.names[i]))
            return std::nullopt;
    Spillover result{std::move(names), std::move(preset->spillover.mat)};
    if (!result.isValidShape()) return std::nullopt;
    return result;
}

std::string AutoComp::autoCompInfoText(const std::optional<std::vector<uint8_t>>& presetData, bool enabled,
                                       bool hasSpill, const std::optional<std::string>& key) {
    if (!enabled || !hasSpill || !key) return "";
    if (!presetData) return Loc("(保存データなし)");
    const auto preset = CompMath::CompPreset::decode(*presetData);
    if (!preset) return "";
    const auto savedAt = Dates::parseIso8601(preset->savedAt);
    if (!savedAt) return "";
    return Loc("適用中: ") + CompMath::compPresetSavedAtText(savedAt) + Loc(" 保存");
}

}  // namespace kestrilo
