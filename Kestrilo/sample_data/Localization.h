#pragma once
// Every user-visible text is written in Japanese and passes through Loc or LocF, which show the
// English entry of the table "Localizable" unless the user's first preferred language is Japanese.
#include <charconv>
#include <concepts>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

class ResourceBundle;

// One argument of LocF, already in its plain text form: integers in decimal, floating-point
// numbers in their shortest round-trip form with a fractional part ("3.0"), strings unchanged.
class LocArg {
public:
    LocArg(std::string_view text) : text_(text) {}
    LocArg(const char* text) : text_(text) {}
    LocArg(const std::string& text) : text_(text) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    LocArg(T value) {
        char buffer[24];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        text_.assign(buffer, result.ptr);
    }
    LocArg(bool value) : text_(value ? "true" : "false") {}
    LocArg(double value);
    LocArg(float value);
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// The language decision and the English bundle, fixed when the shared instance is made.
class AppLocalization {
public:
    AppLocalization(bool isJapanese, std::shared_ptr<const ResourceBundle> enBundle)
        : isJapanese(isJapanese), enBundle(std::move(enBundle)) {}

    // Made once, on the first lookup, from the overrides (LocalizationDetail.h), the preferred languages and the core's
    // resource bundle; read-only afterwards.
    static const AppLocalization& shared();

    // An empty list counts as Japanese; otherwise the first tag decides by the prefix "ja".
    static bool prefersJapanese(const std::vector<std::string>& preferredLanguages);
    // The English localisation folder ("en" of type "lproj") of a bundle, or null.
    static std::shared_ptr<const ResourceBundle> englishFolder(const ResourceBundle& bundle);

    std::string localized(std::string_view key) const;
    std::string formatted(std::string_view key, std::initializer_list<LocArg> args) const;

    const bool isJapanese;
    const std::shared_ptr<const ResourceBundle> enBundle;
};

// Each "%@" from the left replaced by the next argument, always searching from the start; no other
// directive is read.
std::string substituteLocArgs(std::string text, std::initializer_list<LocArg> args);

// English needs a singular where a count is 1: each "%{one|other}" of a looked-up text becomes its
// first form when the argument of the nearest "%@" before it is "1", else its second. Japanese
// texts have none.
std::string choosePluralForms(std::string_view text, std::initializer_list<LocArg> args);

// The display text of a Japanese key.
std::string Loc(std::string_view key);
// Loc(key), its plural forms chosen, then each "%@" from the left replaced by the next argument.
std::string LocF(std::string_view key, std::initializer_list<LocArg> args);

}  // namespace kestrilo
