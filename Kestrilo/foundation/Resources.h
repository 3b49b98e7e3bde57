#pragma once
// The files compiled in from Kestrilo/resources, resource bundles over them or over a folder on
// disk, their ".strings" localisation tables, and the user's preferred languages.
#include "foundation/ByteReader.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

namespace Resources {

// A compiled-in file by its path below Kestrilo/resources ("en.lproj/Localizable.strings").
// The bytes live for the whole process.
std::optional<ByteView> embedded(std::string_view relativePath);

// Every compiled-in path, sorted.
std::vector<std::string> embeddedPaths();

}  // namespace Resources

// A ".strings" table: `"key" = "value";` entries, /* */ and // comments, the escapes \" \\ \n \t
// \r and \U+hex (UTF-16 units, pairs joined), unquoted words of [A-Za-z0-9_$+/:.-], and `"key";`
// for a key that maps to itself. UTF-8 (a byte order mark is skipped) or UTF-16 with a byte order
// mark. A later entry of a key replaces an earlier one.
struct StringsTable {
    std::map<std::string, std::string, std::less<>> entries;
    std::string error;  // empty when the whole text was read; else what and where ("line 3: ...")
    bool ok() const { return error.empty(); }
};
// Damaged text gives no entries at all, with the error.
StringsTable parseStringsTable(ByteView bytes);

// A folder of resources: the compiled-in files (path "embedded:/...") or a folder on disk.
class ResourceBundle {
public:
    static constexpr std::string_view kEmbeddedScheme = "embedded:/";

    // The core's bundle: the compiled-in files.
    static std::shared_ptr<const ResourceBundle> core();
    // The bundle at a path that path(forResource:ofType:) gave, or at any folder on disk; nullptr
    // when there is no such folder.
    static std::shared_ptr<const ResourceBundle> open(const std::string& path);

    const std::string& bundlePath() const { return path_; }

    // The path of "<name>.<type>" (just name when type is empty) in this bundle, file or folder;
    // nullopt when absent.
    std::optional<std::string> path(std::string_view forResource, std::string_view ofType) const;

    // The bytes of a file of the bundle by relative path; nullopt when absent or unreadable.
    std::optional<std::vector<uint8_t>> contents(std::string_view relativePath) const;

    // The entry for key in the table "<table>.strings" ("Localizable" when table is empty); when
    // there is none, value, or key when value is empty. A table is read once and kept; a missing or
    // damaged one counts as empty.
    std::string localizedString(std::string_view key, std::string_view value, std::string_view table) const;

private:
    ResourceBundle(std::string path, bool embedded, std::string root)
        : path_(std::move(path)), embedded_(embedded), root_(std::move(root)) {}
    std::shared_ptr<const StringsTable> table(std::string_view name) const;

    std::string path_;   // as given to open()
    bool embedded_;      // root_ is then a prefix of compiled-in paths ("" or "en.lproj/")
    std::string root_;   // else the folder on disk
    mutable std::mutex mutex_;
    mutable std::map<std::string, std::shared_ptr<const StringsTable>, std::less<>> tables_;
};

// The user's languages, most preferred first, as tags ("ja-JP"): the entries of LANGUAGE (a colon
// list), then the first set of LC_ALL, LC_MESSAGES and LANG ("ja_JP.UTF-8" gives "ja-JP"; "C" and
// "POSIX" give nothing). ["en"] when none of them names a language.
std::vector<std::string> preferredLanguages();

}  // namespace kestrilo
