#include "foundation/Preferences.h"

#include "foundation/Base64.h"
#include "foundation/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Log.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <stdexcept>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kestrilo {

namespace {

// Far beyond any real preferences file; a larger one is treated as damaged, not read into memory.
constexpr uint64_t kMaxFileBytes = 64u << 20;

// JSON has no binary type, and its objects would be taken for dictionaries: binary data is written
// as {"$data": "<Base64>"}, and the rare dictionary that would read as such a wrapper is itself
// wrapped as {"$dictionary": {...}}.
constexpr std::string_view kDataTag = "$data";
constexpr std::string_view kDictionaryTag = "$dictionary";

JsonNode encode(const PreferenceValue& value);

JsonNode encodeDictionary(const PreferenceValue::Dictionary& entries) {
    JsonObject object;
    for (const auto& [key, entry] : entries) object.set(key, encode(entry));
    if (entries.size() == 1 && (entries.begin()->first == kDataTag || entries.begin()->first == kDictionaryTag)) {
        JsonObject wrapper;
        wrapper.set(std::string(kDictionaryTag), JsonNode(std::move(object)));
        return JsonNode(std::move(wrapper));
    }
    return JsonNode(std::move(object));
}

JsonNode encode(const PreferenceValue& value) {
    switch (value.kind()) {
        case PreferenceValue::Kind::Text: return JsonNode(*value.text());
        case PreferenceValue::Kind::Number: return JsonNode(*value.number());
        case PreferenceValue::Kind::Boolean: return JsonNode(*value.boolean());
        case PreferenceValue::Kind::Data: {
            JsonObject wrapper;
            wrapper.set(std::string(kDataTag), JsonNode(Base64::encode(*value.data())));
            return JsonNode(std::move(wrapper));
        }
        case PreferenceValue::Kind::List: {
            JsonNode::Array items;
            for (const PreferenceValue& item : *value.list()) items.push_back(encode(item));
            return JsonNode(std::move(items));
        }
        case PreferenceValue::Kind::Dictionary: return encodeDictionary(*value.dictionary());
    }
    return JsonNode();
}

std::optional<PreferenceValue> decodeMembers(const JsonObject& object, int depth);

// nullopt for what encode() never writes (null, a malformed wrapper).
std::optional<PreferenceValue> decode(const JsonNode& json, int depth = 0) {
    if (depth > Json::kMaxDepth) return std::nullopt;
    switch (json.kind()) {
        case JsonNode::Kind::Null: return std::nullopt;
        case JsonNode::Kind::Bool: return PreferenceValue(*json.boolean());
        case JsonNode::Kind::Number: return PreferenceValue(*json.number());
        case JsonNode::Kind::String: return PreferenceValue(*json.string());
        case JsonNode::Kind::Array: {
            PreferenceValue::List items;
            for (const JsonNode& item : *json.array()) {
                std::optional<PreferenceValue> decoded = decode(item, depth + 1);
                if (!decoded) return std::nullopt;
                items.push_back(std::move(*decoded));
            }
            return PreferenceValue(std::move(items));
        }
        case JsonNode::Kind::Object: break;
    }
    const JsonObject& object = *json.object();
    if (object.size() == 1) {
        const JsonMember& only = object.members().front();
        if (only.key == kDataTag) {
            const std::string* text = only.value.string();
            std::optional<std::vector<uint8_t>> bytes = text ? Base64::decode(*text) : std::nullopt;
            if (!bytes) return std::nullopt;
            return PreferenceValue(std::move(*bytes));
        }
        if (only.key == kDictionaryTag) {
            // The wrapped object is read as a plain dictionary, never as a wrapper again.
            if (!only.value.object()) return std::nullopt;
            return decodeMembers(*only.value.object(), depth + 1);
        }
    }
    return decodeMembers(object, depth);
}

std::optional<PreferenceValue> decodeMembers(const JsonObject& object, int depth) {
    PreferenceValue::Dictionary entries;
    for (const JsonMember& member : object) {
        std::optional<PreferenceValue> decoded = decode(member.value, depth + 1);
        if (!decoded) return std::nullopt;
        entries.insert_or_assign(member.key, std::move(*decoded));
    }
    return std::optional<PreferenceValue>(std::in_place, std::move(entries));
}

fs::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return fs::temp_directory_path();
}

// The file's text for these values; std::invalid_argument for a value JSON cannot hold.
std::string fileText(const PreferenceValue::Dictionary& values) {
    JsonObject root;
    for (const auto& [key, value] : values) root.set(key, encode(value));
    try {
        return Json::write(JsonNode(std::move(root)), {.sortedKeys = true, .prettyPrinted = true}) + '\n';
    } catch (const JsonWriteError& e) {
        throw std::invalid_argument(e.what());
    }
}

}  // namespace

std::optional<double> PreferenceValue::number() const {
    if (const double* n = std::get_if<double>(&value_)) return *n;
    return std::nullopt;
}

std::optional<bool> PreferenceValue::boolean() const {
    if (const bool* b = std::get_if<bool>(&value_)) return *b;
    return std::nullopt;
}

Preferences& Preferences::standard() {
    static Preferences* const store = new Preferences(standardFolder());  // never destroyed: used at exit
    return *store;
}

fs::path Preferences::standardFolder() {
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base-directory rules say.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') return fs::path(config) / "sorvane";
    return homeFolder() / ".config" / "sorvane";
}

Preferences::Preferences(fs::path folder) : folder_(std::move(folder)) {}

Preferences::~Preferences() {
    try {
        flush();
    } catch (const std::exception& error) {
        reportFailure(error.what());
    }
    std::unique_lock lock(mutex_);
    writesDone_.wait(lock, [this] { return writesInFlight_ == 0; });
}

Preferences::FileIdentity Preferences::currentIdentity() const {
    struct stat info {};
    if (::stat(filePath().c_str(), &info) != 0) return {};
    return {true, static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
            static_cast<uint64_t>(info.st_size), int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
}

void Preferences::syncLocked() const {
    if (!loaded_ || currentIdentity() != identity_) loadLocked();
}

void Preferences::loadLocked() const {
    loaded_ = true;
    damaged_ = false;
    values_.clear();
    identity_ = currentIdentity();
    if (identity_.exists) readFileLocked();
    // What this store changed and has not written yet stays on top of what the file holds.
    for (const auto& [key, change] : unsaved_) {
        if (change.value) values_.insert_or_assign(key, *change.value);
        else if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
    }
}

void Preferences::readFileLocked() const {
    try {
        const std::vector<uint8_t> bytes = readFile(filePath(), kMaxFileBytes);
        const JsonNode root = Json::parse(ByteView(bytes));
        const JsonObject* entries = root.object();
        if (!entries) {
            damaged_ = true;
            return;
        }
        // An entry that does not read is left out, but the file counts as damaged so that it is
        // backed up before it is replaced: the other settings stay usable meanwhile.
        for (const JsonMember& member : *entries) {
            if (std::optional<PreferenceValue> value = decode(member.value)) values_.insert_or_assign(member.key, std::move(*value));
            else damaged_ = true;
        }
    } catch (const FileError&) {
        damaged_ = true;
    } catch (const JsonParseError&) {
        damaged_ = true;
    }
}

void Preferences::backUpDamaged() {
    const fs::path file = filePath();
    for (int n = 1; n <= 1000; ++n) {
        fs::path backup = file;
        backup += n == 1 ? std::string(".damaged") : ".damaged-" + std::to_string(n);
        std::error_code error;
        if (fs::symlink_status(backup, error).type() != fs::file_type::not_found) continue;
        // A copy leaves the damaged file in place until the atomic replacement, so a crash between
        // the two loses nothing; when it cannot be copied (unreadable), it is moved aside instead.
        if (fs::copy_file(file, backup, fs::copy_options::none, error)) return;
        fs::remove(backup, error);
        if (::rename(file.c_str(), backup.c_str()) == 0) return;
        throw FileError("back up", file, errno);
    }
    throw FileError("back up", file, EEXIST);
}

void Preferences::writePending(bool queued) {
    std::lock_guard writing(writeMutex_);
    PreferenceValue::Dictionary snapshot;
    uint64_t generation = 0;
    bool backUp = false;
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        // Cleared only once this write holds the writer: changes made while another write is on its way
        // join this one, and at most one queued write waits, not one worker per change.
        if (queued) writeQueued_ = false;
        syncLocked();
        if (savedGeneration_ == generation_) return;
        generation = generation_;
        snapshot = values_;
        backUp = damaged_;
        hook = writeHook_;
    }
    if (hook) hook();
    const std::string text = fileText(snapshot);  // every value was checked when it was set

    std::error_code error;
    fs::create_directories(folder_, error);
    if (error) throw FileError("create folder", folder_, error.value());
    if (backUp && currentIdentity().exists) backUpDamaged();
    if (backUp) {
        std::lock_guard lock(mutex_);
        damaged_ = false;  // backed up: from here on the file may be replaced
    }
    writeFileAtomically(filePath(), {reinterpret_cast<const uint8_t*>(text.data()), text.size()});

    std::lock_guard lock(mutex_);
    identity_ = currentIdentity();
    savedGeneration_ = generation;
    std::erase_if(unsaved_, [generation](const auto& entry) { return entry.second.generation <= generation; });
}

void Preferences::changedLocked(std::string key, std::optional<PreferenceValue> value) {
    unsaved_.insert_or_assign(std::move(key), Unsaved{std::move(value), ++generation_});
    if (writeQueued_) return;  // the queued write takes this change with the rest
    writeQueued_ = true;
    ++writesInFlight_;
    DispatchQueue::global(QualityOfService::utility).async([this] {
        try {
            writePending(true);
        } catch (const std::exception& error) {
            reportFailure(error.what());
        }
        std::lock_guard lock(mutex_);
        --writesInFlight_;
        writesDone_.notify_all();
    });
}

void Preferences::flush() { writePending(false); }

void Preferences::reportFailure(const std::string& message) {
    FailureHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = failureHandler_;
    }
    if (handler) handler(message);
    else Log::write("preferences: " + message);
}

void Preferences::setFailureHandler(FailureHandler handler) {
    std::lock_guard lock(mutex_);
    failureHandler_ = std::move(handler);
}

void Preferences::setWriteHookForTesting(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    writeHook_ = std::move(hook);
}

std::optional<PreferenceValue> Preferences::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    syncLocked();
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> Preferences::data(std::string_view key) const {
    const std::optional<PreferenceValue> found = value(key);
    if (!found || !found->data()) return std::nullopt;
    return *found->data();
}

std::optional<std::string> Preferences::text(std::string_view key) const {
    const std::optional<PreferenceValue> found = value(key);
    if (!found || !found->text()) return std::nullopt;
    return *found->text();
}

std::optional<double> Preferences::number(std::string_view key) const {
    const std::optional<PreferenceValue> found = value(key);
    return found ? found->number() : std::nullopt;
}

std::optional<bool> Preferences::boolean(std::string_view key) const {
    const std::optional<PreferenceValue> found = value(key);
    return found ? found->boolean() : std::nullopt;
}

void Preferences::set(std::string key, PreferenceValue value) {
    (void)fileText(PreferenceValue::Dictionary{{key, value}});  // refused here, where the caller can be told, not in the writer
    std::lock_guard lock(mutex_);
    syncLocked();
    values_.insert_or_assign(key, value);
    changedLocked(std::move(key), std::move(value));
}

bool Preferences::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    syncLocked();
    auto it = values_.find(key);
    if (it == values_.end()) return false;
    std::string removedKey = it->first;
    values_.erase(it);
    changedLocked(std::move(removedKey), std::nullopt);
    return true;
}

std::vector<std::string> Preferences::keys(std::string_view prefix) const {
    std::lock_guard lock(mutex_);
    syncLocked();
    std::vector<std::string> found;
    for (auto it = values_.lower_bound(prefix); it != values_.end() && it->first.starts_with(prefix); ++it)
        found.push_back(it->first);
    return found;
}

PreferenceValue::Dictionary Preferences::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    syncLocked();
    return values_;
}

}  // namespace kestrilo
