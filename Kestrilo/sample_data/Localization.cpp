#include "sample_data/Localization.h"

#include "foundation/NumberText.h"
#include "foundation/Resources.h"
#include "sample_data/LocalizationDetail.h"

namespace kestrilo {

LocArg::LocArg(double value) : text_(NumberText::description(value)) {}
LocArg::LocArg(float value) : text_(NumberText::description(value)) {}

namespace {

std::shared_ptr<const ResourceBundle> openEnglishBundle() {
    if (AppLocalizationConfig::enBundleOverride) return AppLocalizationConfig::enBundleOverride;
    const auto core = ResourceBundle::core();
    return core ? AppLocalization::englishFolder(*core) : nullptr;
}

}  // namespace

std::shared_ptr<const ResourceBundle> AppLocalization::englishFolder(const ResourceBundle& bundle) {
    const std::optional<std::string> path = bundle.path("en", "lproj");
    if (!path) return nullptr;
    return ResourceBundle::open(*path);
}

bool AppLocalization::prefersJapanese(const std::vector<std::string>& preferredLanguages) {
    if (preferredLanguages.empty()) return true;
    return preferredLanguages.front().starts_with("ja");
}

const AppLocalization& AppLocalization::shared() {
    // A function-local static: made once, thread-safely, and never destroyed before last use.
    static const AppLocalization* const instance = [] {
        const bool japanese = AppLocalizationConfig::isJapaneseOverride
                                  ? *AppLocalizationConfig::isJapaneseOverride
                                  : prefersJapanese(preferredLanguages());
        return new AppLocalization(japanese, openEnglishBundle());
    }();
    return *instance;
}

std::string AppLocalization::localized(std::string_view key) const {
    if (!isJapanese && enBundle) return enBundle->localizedString(key, key, "Localizable");
    return std::string(key);
}

std::string AppLocalization::formatted(std::string_view key, std::initializer_list<LocArg> args) const {
    return substituteLocArgs(localized(key), args);
}

std::string substituteLocArgs(std::string text, std::initializer_list<LocArg> args) {
    for (const LocArg& arg : args) {
        const size_t at = text.find("%@");
        if (at == std::string::npos) break;
        text.replace(at, 2, arg.text());
    }
    return text;
}

std::string Loc(std::string_view key) { return AppLocalization::shared().localized(key); }

std::string LocF(std::string_view key, std::initializer_list<LocArg> args) {
    return AppLocalization::shared().formatted(key, args);
}

}  // namespace kestrilo
