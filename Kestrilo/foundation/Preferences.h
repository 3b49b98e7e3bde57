#pragma once
// The user's preferences: typed values under text keys, kept in one JSON file that every window of
// the process shares and that survives restarts.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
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

// One store per folder. A change is seen by every reader of the store at once and written to disk by a
// background writer soon after: a burst of changes is one write of the newest state, a write never
// replaces a newer one, and each write goes to a temporary file renamed over the old one. A change made
// by another process to the file is picked up by the next call (changes not yet written stay on top).
// A file that cannot be read is kept as "preferences.json.damaged" (or ".damaged-2", ...) before the
// first write replaces it, so no setting is lost unseen. All members are thread-safe.
class Preferences {
public:
    static constexpr std::string_view kFileName = "preferences.json";
    // Told of a write that failed (from the thread that tried it); the changes stay in the store and the
    // next write tries them again.
    using FailureHandler = std::function<void(const std::string& message)>;

    // The user's store, in standardFolder() as it was on the first call. Flush it before the process ends.
    static Preferences& standard();
    // $XDG_CONFIG_HOME/sorvane when that is an absolute path, else ~/.config/sorvane.
    static std::filesystem::path standardFolder();

    explicit Preferences(std::filesystem::path folder);  // nothing is read before the first call
    ~Preferences();  // writes what is pending
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    std::filesystem::path filePath() const { return folder_ / kFileName; }

    std::optional<PreferenceValue> value(std::string_view key) const;
    // The value when it has that kind; nullopt when absent or of another kind.
    std::optional<std::vector<uint8_t>> data(std::string_view key) const;
    std::optional<std::string> text(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;

    // Both return before the file is written. A value holding a number that is not finite or text that
    // is not UTF-8 throws std::invalid_argument and changes nothing.
    void set(std::string key, PreferenceValue value);
    bool remove(std::string_view key);  // false when the key was absent (nothing is written then)
    // Writes what is not yet on disk and returns once it is; throws FileError when it cannot be written
    // (the changes stay in the store).
    void flush();

    std::vector<std::string> keys(std::string_view prefix = {}) const;  // sorted
    PreferenceValue::Dictionary dictionaryRepresentation() const;

    // Replaces the handler; the default writes a log line "preferences: <message>".
    void setFailureHandler(FailureHandler handler);
    // Called on the writing thread before each write. For tests.
    void setWriteHookForTesting(std::function<void()> hook);

private:
    struct FileIdentity {
        bool exists = false;
        uint64_t device = 0, inode = 0, size = 0;
        int64_t modifiedNanos = 0;
        friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    };
    // A change not yet known to be on disk: the value set (nullopt: removed) and when.
    struct Unsaved {
        std::optional<PreferenceValue> value;
        uint64_t generation = 0;
    };

    FileIdentity currentIdentity() const;
    void syncLocked() const;  // reloads when the file is not the one last read or written
    void loadLocked() const;
    void readFileLocked() const;  // into values_; marks the store damaged when the file does not read
    void changedLocked(std::string key, std::optional<PreferenceValue> value);
    // Writes the newest state when it is not on disk yet; throws FileError. Queued: the background write.
    void writePending(bool queued);
    void backUpDamaged();
    void reportFailure(const std::string& message);

    std::filesystem::path folder_;
    mutable std::mutex mutex_;
    mutable bool loaded_ = false;
    mutable bool damaged_ = false;  // the file on disk holds more than values_ shows
    mutable FileIdentity identity_;
    mutable PreferenceValue::Dictionary values_;
    std::map<std::string, Unsaved, std::less<>> unsaved_;
    uint64_t generation_ = 0, savedGeneration_ = 0;
    bool writeQueued_ = false;
    int writesInFlight_ = 0;  // background writes queued or running; they use this store
    std::condition_variable writesDone_;
    FailureHandler failureHandler_;
    std::function<void()> writeHook_;
    std::mutex writeMutex_;  // one write at a time, so they reach the disk in the order of their states
};

}  // namespace kestrilo
