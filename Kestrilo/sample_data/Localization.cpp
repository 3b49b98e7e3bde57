/*
 * Looks up display texts by their Japanese key and fills in arguments. Loc and LocF go through one
 * shared instance, whose language and English bundle are settled at first use. A formatted text is
 * looked up, then has its plural forms chosen, then its "%@" replaced, in that order.
 */
#include "sample_data/Localization.h"

#include "foundation/NumberText.h"
#include "foundation/Resources.h"
#include "sample_data/LocalizationDetail.h"

namespace kestrilo {

LocArg::LocArg(double value) : text_(NumberText::description(value)) {}
LocArg::LocArg(float value) : text_(NumberText::description(value)) {}

namespace {

std::shared_ptr<const ResourceBundle> openEnglishBundle() {
    // The override wins over the core bundle. With neither an override nor an English folder the
    // result is null, and lookups then return the key itself.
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
        // Tests whether the override is set, not its value, so an override of false forces
        // English.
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
    // Plural forms are chosen while every "%@" is still in place, because the choice counts them.
    // Braces inside an argument are therefore never read as a plural form.
    return substituteLocArgs(choosePluralForms(localized(key), args), args);
}

// Scans once from left to right. "%@ %{file|files}" becomes "%@ file" for the argument 1 and "%@
// files" for 2.
std::string choosePluralForms(std::string_view text, std::initializer_list<LocArg> args) {
    std::string out;
    out.reserve(text.size());
    size_t argumentsSoFar = 0;  // "%@" passed so far: the last of them is the count a choice follows
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, 2, "%@") == 0) {
            ++argumentsSoFar;
            out.append("%@");
            at += 2;
            continue;
        }
        const bool opens = text.compare(at, 2, "%{") == 0;
        const size_t close = opens ? text.find('}', at + 2) : std::string_view::npos;
        const size_t bar = close == std::string_view::npos ? close : text.find('|', at + 2);
        // Without a closing brace, or a bar before it, this is ordinary text: one character is
        // copied and the scan goes on.
        if (bar == std::string_view::npos || bar > close) {
            out.push_back(text[at++]);
            continue;
        }
        // The second form is used when no "%@" came before or when there are fewer arguments than
        // "%@" so far. The comparison is on text, so 1.0, held as "1.0", also takes the second
        // form.
        const bool one = argumentsSoFar > 0 && argumentsSoFar <= args.size() &&
                         args.begin()[argumentsSoFar - 1].text() == "1";
        out.append(one ? text.substr(at + 2, bar - at - 2) : text.substr(bar + 1, close - bar - 1));
        // Jumps past the whole choice, so a "%@" within the chosen form is not counted for later
        // choices.
        at = close + 1;
    }
    return out;
}

std::string substituteLocArgs(std::string text, std::initializer_list<LocArg> args) {
    for (const LocArg& arg : args) {
        const size_t at = text.find("%@");
        // Surplus arguments are ignored; with too few, the remaining "%@" stay in the text.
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
