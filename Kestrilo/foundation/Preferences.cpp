#include "foundation/Preferences.h"

#include "foundation/Base64.h"
#include "foundation/Files.h"
#include "foundation/Json.h"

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
    if (!identity_.exists) return;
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

void Preferences::backUpDamagedLocked() {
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

void Preferences::saveLocked() {
    JsonObject root;
    for (const auto& [key, value] : values_) root.set(key, encode(value));
    std::string text;
    try {
        text = Json::write(JsonNode(std::move(root)), {.sortedKeys = true, .prettyPrinted = true});
    } catch (const JsonWriteError& e) {
        throw std::invalid_argument(e.what());
    }
    text += '\n';

    std::error_code error;
    fs::create_directories(folder_, error);
    if (error) throw FileError("create folder", folder_, error.value());
    if (damaged_ && currentIdentity().exists) backUpDamagedLocked();
    damaged_ = false;  // backed up: from here on the file may be replaced
    writeFileAtomically(filePath(), {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    identity_ = currentIdentity();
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
    std::lock_guard lock(mutex_);
    syncLocked();
    std::optional<PreferenceValue> previous;
    if (auto it = values_.find(key); it != values_.end()) previous = std::move(it->second);
    const std::string keyCopy = key;
    values_.insert_or_assign(std::move(key), std::move(value));
    try {
        saveLocked();
    } catch (...) {
        if (previous) values_.insert_or_assign(keyCopy, std::move(*previous));
        else values_.erase(keyCopy);
        throw;
    }
}

bool Preferences::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    syncLocked();
    auto it = values_.find(key);
    if (it == values_.end()) return false;
    std::string removedKey = it->first;
    PreferenceValue removed = std::move(it->second);
    values_.erase(it);
    try {
        saveLocked();
    } catch (...) {
        values_.insert_or_assign(std::move(removedKey), std::move(removed));
        throw;
    }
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
