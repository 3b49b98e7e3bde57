/*
 * Compiles patterns with PCRE2 and runs bounded searches over UTF-8 subjects. compile() fills one
 * reference-counted Compiled, which copies of a Regex then share read-only; cached() puts a
 * process-wide, mutex-guarded map in front of it. The public searches go through search(), which
 * checks the subject, allocates match data for that call and repeats searchAt() from the end of
 * the previous match. Results hold byte ranges, which RegexMatch cuts out or converts on demand.
 */
#include "foundation/Regex.h"

#include "foundation/Unicode.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace kestrilo {

// Owns both PCRE2 handles; the last Regex sharing it frees them. It is const once compile()
// returns, so threads can search with it at once, each call bringing its own match data.
struct Regex::Compiled {
    std::string pattern;
    RegexOptions options;
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;
    uint32_t captures = 0;

    Compiled() = default;
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;
    ~Compiled() {
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }
};

namespace {

struct MatchData {
    // Sized from the pattern, so the offsets of every group fit and a successful pcre2_match never
    // returns 0, which would leave group 0 unset in searchAt().
    explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
    ~MatchData() { pcre2_match_data_free(data); }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
    pcre2_match_data* data;
};

enum class SearchResult { Found, NotFound, Limit };

}  // namespace

std::optional<std::string_view> RegexMatch::group(size_t index) const {
    if (!matched(index)) return std::nullopt;
    const RegexRange& r = *groups_[index];
    return subject_.substr(r.location, r.length);
}

std::string_view RegexMatch::text(size_t index) const { return group(index).value_or(std::string_view{}); }

std::optional<RegexRange> RegexMatch::byteRange(size_t index) const {
    if (!matched(index)) return std::nullopt;
    return groups_[index];
}

// Both ends are converted from the start of the subject. In "é😀", a match of the emoji has byte
// range {2, 4} and UTF-16 range {1, 2}.
std::optional<RegexRange> RegexMatch::utf16Range(size_t index) const {
    if (!matched(index)) return std::nullopt;
    const RegexRange& r = *groups_[index];
    const auto start = size_t(Unicode::utf16OffsetForUtf8(subject_, r.location));
    const auto end = size_t(Unicode::utf16OffsetForUtf8(subject_, r.location + r.length));
    return RegexRange{start, end - start};
}

std::vector<std::string> RegexMatch::texts() const {
    std::vector<std::string> out;
    out.reserve(groups_.size());
    for (size_t i = 0; i < groups_.size(); ++i) out.emplace_back(text(i));
    return out;
}

std::optional<Regex> Regex::compile(std::string_view pattern, RegexOptions options, RegexCompileError* error) {
    uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C;  // \C could split a code point
    if (options.caseInsensitive) flags |= PCRE2_CASELESS;
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                                         &code, &offset, nullptr);
    if (!compiled) {
        if (error) {
            PCRE2_UCHAR buffer[256];
            const int len = pcre2_get_error_message(code, buffer, sizeof buffer);
            // A negative length means PCRE2 had no message for the code or it did not fit the
            // buffer.
            error->message = len > 0 ? std::string(reinterpret_cast<const char*>(buffer), size_t(len))
                                     : std::string("invalid pattern");
            error->offset = offset;
        }
        return std::nullopt;
    }
    auto result = std::make_shared<Compiled>();
    result->pattern = std::string(pattern);
    result->options = options;
    // From here the handle belongs to result, so the early return below frees it too.
    result->code = compiled;
    result->context = pcre2_match_context_create(nullptr);
    if (!result->context) {
        if (error) *error = {"out of memory", 0};
        return std::nullopt;
    }
    pcre2_set_match_limit(result->context, kMatchLimit);
    pcre2_set_depth_limit(result->context, kDepthLimit);
    pcre2_set_heap_limit(result->context, kHeapLimitKiB);
    pcre2_pattern_info(compiled, PCRE2_INFO_CAPTURECOUNT, &result->captures);
    return Regex(std::move(result));
}

std::optional<Regex> Regex::cached(std::string_view pattern, RegexOptions options) {
    static std::mutex mutex;
    static std::unordered_map<std::string, Regex> cache;
    std::string key;
    key.reserve(pattern.size() + 1);
    // The option goes into the key as one leading character: "a" is stored as "-a" or "ia". An
    // option added to RegexOptions must be added here, or patterns differing only in it would
    // share an entry.
    key.push_back(options.caseInsensitive ? 'i' : '-');
    key.append(pattern);
    {
        std::lock_guard lock(mutex);
        if (auto it = cache.find(key); it != cache.end()) return it->second;
    }
    // Compiled outside the lock: two threads missing at once both compile, one result is kept.
    std::optional<Regex> regex = compile(pattern, options);
    if (!regex) return std::nullopt;
    std::lock_guard lock(mutex);
    // Clearing does not disturb callers: each holds a copy that keeps its Compiled alive.
    if (cache.size() >= kCacheCapacity) cache.clear();
    // emplace leaves an existing entry alone, so a thread that compiled second returns the first
    // one's result.
    return cache.emplace(std::move(key), *regex).first->second;
}

const std::string& Regex::pattern() const { return compiled_->pattern; }
RegexOptions Regex::options() const { return compiled_->options; }
size_t Regex::captureCount() const { return compiled_->captures; }

namespace {

// One search from offset; fills match on success. The subject was checked as UTF-8 by the caller.
SearchResult searchAt(const pcre2_code* code, pcre2_match_context* context, pcre2_match_data* data,
                      std::string_view subject, size_t offset, uint32_t captures,
                      std::vector<std::optional<RegexRange>>& groups) {
    // The whole subject is passed with an offset, not a substring, so that lookbehind and \b still
    // see the text before it. The offset must lie on a character boundary, as PCRE2's check is
    // off.
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset,
                               PCRE2_NO_UTF_CHECK, data, context);
    if (rc == PCRE2_ERROR_NOMATCH) return SearchResult::NotFound;
    if (rc < 0) return SearchResult::Limit;  // limits, and nothing else a checked subject can cause
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    groups.assign(size_t(captures) + 1, std::nullopt);
    // rc is one more than the highest group that matched. For (a)|(b), "a" gives rc 2, so group 2
    // keeps its nullopt; "b" gives rc 3 with group 1 unset, which is skipped below.
    for (uint32_t i = 0; i <= captures && i < uint32_t(rc); ++i) {
        const PCRE2_SIZE start = ovector[2 * i], end = ovector[2 * i + 1];
        if (start == PCRE2_UNSET || end == PCRE2_UNSET) continue;
        // Where PCRE2 permits \K in a lookahead, the start can lie past the end; the unsigned
        // subtraction would then wrap.
        groups[i] = RegexRange{start, end >= start ? end - start : 0};
    }
    return SearchResult::Found;
}

}  // namespace

RegexAllMatches Regex::search(std::string_view subject, size_t maxMatches) const {
    RegexAllMatches result;
    // Checked once here, so that each search can skip PCRE2's own check of the rest of the subject.
    if (!Unicode::isValidUtf8(subject)) {
        result.status = RegexStatus::InvalidSubject;
        return result;
    }
    MatchData data(compiled_->code);
    if (!data.data) {
        result.status = RegexStatus::LimitReached;
        return result;
    }
    size_t offset = 0;
    // An offset equal to the size is still searched, since an empty match can sit at the end: x*
    // on "ax" gives {0, 0}, {1, 1} and {2, 0}.
    while (offset <= subject.size() && result.matches.size() < maxMatches) {
        RegexMatch match;
        match.subject_ = subject;
        const SearchResult found = searchAt(compiled_->code, compiled_->context, data.data, subject, offset,
                                            compiled_->captures, match.groups_);
        // Matches found before the limit stay in the result.
        if (found == SearchResult::Limit) result.status = RegexStatus::LimitReached;
        if (found != SearchResult::Found) break;
        const RegexRange whole = *match.groups_[0];
        offset = whole.location + whole.length;
        result.matches.push_back(std::move(match));
        if (whole.length == 0) {
            // After an empty match the next search starts one character later, so it cannot loop.
            if (offset >= subject.size()) break;
            (void)Unicode::nextScalar(subject, offset);
        }
    }
    return result;
}

RegexFirstMatch Regex::firstMatch(std::string_view subject) const {
    RegexAllMatches found = search(subject, 1);
    RegexFirstMatch result;
    result.status = found.status;
    if (!found.matches.empty()) result.match = std::move(found.matches.front());
    return result;
}

RegexAllMatches Regex::allMatches(std::string_view subject) const { return search(subject, SIZE_MAX); }

RegexReplaced Regex::replaceAll(std::string_view subject,
                                const std::function<std::string(const RegexMatch&)>& replacement) const {
    RegexReplaced result;
    RegexAllMatches all = allMatches(subject);
    result.status = all.status;
    size_t kept = 0;  // end of the last match copied
    for (const RegexMatch& match : all.matches) {
        const RegexRange whole = *match.byteRange(0);
        // With \d+ replaced by "#" in "a1b22", the matches {1, 1} and {3, 2} move kept from 0 to 2
        // to 5, giving "a#b#". Without matches, the append after the loop copies the whole
        // subject.
        result.text.append(subject.substr(kept, whole.location - kept));
        result.text.append(replacement(match));
        kept = whole.location + whole.length;
    }
    result.text.append(subject.substr(kept));
    result.replacements = all.matches.size();
    return result;
}

}  // namespace kestrilo
