#pragma once
// The user's preferences: typed values under text keys, kept in one JSON file that every window of
// the process shares and that survives restarts.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace kestrilo {

class PreferenceValue {
public:
    enum class Kind { Text, Number, Boolean, Data, List, Dictionary };
    using Data = std::vector<uint8_t>;
    using List = std::vector<PreferenceValue>;
    using Dictionary = std::map<std::string, PreferenceValue, std::less<>>;

    PreferenceValue() = default;  // the empty text
    PreferenceValue(std::string text) : value_(std::move(text)) {}
    PreferenceValue(std::string_view text) : value_(std::string(text)) {}
    PreferenceValue(const char* text) : value_(std::string(text)) {}
    template <class T>
        requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
    PreferenceValue(T number) : value_(static_cast<double>(number)) {}
    PreferenceValue(bool flag) : value_(flag) {}
    PreferenceValue(Data bytes) : value_(std::move(bytes)) {}
    PreferenceValue(List items) : value_(std::move(items)) {}
    PreferenceValue(Dictionary entries) : value_(std::move(entries)) {}

    Kind kind() const { return static_cast<Kind>(value_.index()); }

    // The payload when the kind fits, else nullopt or nullptr. No conversion between kinds.
    const std::string* text() const { return std::get_if<std::string>(&value_); }
    std::optional<double> number() const;
    std::optional<bool> boolean() const;
    const Data* data() const { return std::get_if<Data>(&value_); }
    const List* list() const { return std::get_if<List>(&value_); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&value_); }

    friend bool operator==(const PreferenceValue& a, const PreferenceValue& b) { return a.value_ == b.value_; }

private:
    // Alternatives in the order of Kind.
    std::variant<std::string, double, bool, Data, List, Dictionary> value_;
};

// One store per folder. Every change is written to disk at once (a temporary file renamed over
// the old one); a change made by another process to the file is picked up by the next call.
// A file that cannot be read is kept as "preferences.json.damaged" (or ".damaged-2", ...) before
// the first write replaces it, so no setting is lost unseen. All members are thread-safe.
class Preferences {
public:
    static constexpr std::string_view kFileName = "preferences.json";

    // The user's store, in standardFolder() as it was on the first call.
    static Preferences& standard();
    // $XDG_CONFIG_HOME/sorvane when that is an absolute path, else ~/.config/sorvane.
    static std::filesystem::path standardFolder();

    explicit Preferences(std::filesystem::path folder);  // nothing is read before the first call
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    std::filesystem::path filePath() const { return folder_ / kFileName; }

    std::optional<PreferenceValue> value(std::string_view key) const;
    // The value when it has that kind; nullopt when absent or of another kind.
    std::optional<std::vector<uint8_t>> data(std::string_view key) const;
    std::optional<std::string> text(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;

    // Both write the file before they return. When it cannot be written they throw FileError and the
    // store is left as it was; a value holding a number that is not finite or text that is not UTF-8
    // throws std::invalid_argument.
    void set(std::string key, PreferenceValue value);
    bool remove(std::string_view key);  // false when the key was absent (nothing is written then)

    std::vector<std::string> keys(std::string_view prefix = {}) const;  // sorted
    PreferenceValue::Dictionary dictionaryRepresentation() const;

private:
    struct FileIdentity {
        bool exists = false;
        uint64_t device = 0, inode = 0, size = 0;
        int64_t modifiedNanos = 0;
        friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    };

    FileIdentity currentIdentity() const;
    void syncLocked() const;  // reloads when the file is not the one last read or written
    void loadLocked() const;
    void saveLocked();
    void backUpDamagedLocked();

    std::filesystem::path folder_;
    mutable std::mutex mutex_;
    mutable bool loaded_ = false;
    mutable bool damaged_ = false;  // the file on disk holds more than values_ shows
    mutable FileIdentity identity_;
    mutable PreferenceValue::Dictionary values_;
};

}  // namespace kestrilo
