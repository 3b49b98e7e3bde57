#pragma once
// Regular expressions: PCRE2 in UTF mode with Unicode properties (\d, \w, \s, \b follow Unicode, so a
// digit or word letter of any script counts), bounded so that no pattern or subject can hang a thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

struct RegexOptions {
    bool caseInsensitive = false;  // Unicode simple case folding
    bool operator==(const RegexOptions&) const = default;
};

struct RegexCompileError {
    std::string message;
    size_t offset = 0;  // byte offset in the pattern where compiling stopped
};

// How a search ended. LimitReached: the match or backtracking budget ran out; the search counts as
// "no match" from that point on. InvalidSubject: the subject is not valid UTF-8; nothing was searched.
enum class RegexStatus { Ok, LimitReached, InvalidSubject };

// A location and a length, counted in UTF-8 bytes or in UTF-16 code units.
struct RegexRange {
    size_t location = 0;
    size_t length = 0;
    bool operator==(const RegexRange&) const = default;
};

// One match: group 0 is the whole match, then each capture group. A group that took no part in the
// match is absent, which is not the same as a group that matched the empty text. Views into the
// subject: a match is valid only while the subject it was found in lives.
class RegexMatch {
public:
    size_t groupCount() const { return groups_.size(); }  // capture groups + 1
    bool matched(size_t group) const { return group < groups_.size() && groups_[group].has_value(); }
    std::optional<std::string_view> group(size_t group) const;   // absent when it did not take part
    std::string_view text(size_t group) const;                   // empty when absent
    std::optional<RegexRange> byteRange(size_t group) const;
    std::optional<RegexRange> utf16Range(size_t group) const;    // counted over the whole subject
    // Every group's text, group 0 first; an absent group gives the empty text.
    std::vector<std::string> texts() const;

private:
    friend class Regex;
    std::string_view subject_;
    std::vector<std::optional<RegexRange>> groups_;  // byte ranges
};

struct RegexFirstMatch {
    std::optional<RegexMatch> match;
    RegexStatus status = RegexStatus::Ok;
};

struct RegexAllMatches {
    std::vector<RegexMatch> matches;  // left to right, not overlapping
    RegexStatus status = RegexStatus::Ok;
};

struct RegexReplaced {
    std::string text;
    size_t replacements = 0;
    RegexStatus status = RegexStatus::Ok;
};

// A compiled pattern; copies share it. Safe to use from several threads at once.
class Regex {
public:
    // Empty when the pattern does not compile (error filled when given).
    static std::optional<Regex> compile(std::string_view pattern, RegexOptions options = {},
                                        RegexCompileError* error = nullptr);
    // Through the process-wide cache keyed by pattern text and options; failures are not cached.
    static std::optional<Regex> cached(std::string_view pattern, RegexOptions options = {});

    const std::string& pattern() const;
    RegexOptions options() const;
    size_t captureCount() const;

    RegexFirstMatch firstMatch(std::string_view subject) const;
    bool matches(std::string_view subject) const { return firstMatch(subject).match.has_value(); }
    RegexAllMatches allMatches(std::string_view subject) const;
    // Each match, left to right, replaced by what the callback builds from it; the text between
    // matches is kept. When the limit is reached, the text from that point on is kept unchanged.
    RegexReplaced replaceAll(std::string_view subject,
                             const std::function<std::string(const RegexMatch&)>& replacement) const;

    // Budgets of every search: matcher steps, backtracking depth, heap for backtracking (KiB).
    static constexpr uint32_t kMatchLimit = 5'000'000;
    static constexpr uint32_t kDepthLimit = 100'000;
    static constexpr uint32_t kHeapLimitKiB = 64 * 1024;
    static constexpr size_t kCacheCapacity = 512;  // patterns kept before the cache starts over

private:
    struct Compiled;
    explicit Regex(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
    RegexAllMatches search(std::string_view subject, size_t maxMatches) const;
    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace kestrilo
