/*
 * Searches and rewrites text by pattern, with each regular expression obtained through
 * cachedRegex. Removal is a replacement by empty text, and the yes-or-no test uses the group
 * search unless the pattern is plain text.
 */
#include "flowjo_import/WspRegex.h"

#include "foundation/Unicode.h"

namespace kestrilo {

std::optional<Regex> cachedRegex(std::string_view pattern) {
    return Regex::cached(pattern, RegexOptions{.caseInsensitive = true});
}

std::optional<std::vector<std::string>> firstMatchGroups(std::string_view text, std::string_view pattern) {
    const auto regex = cachedRegex(pattern);
    if (!regex) return std::nullopt;
    const auto found = regex->firstMatch(text);
    if (!found.match) return std::nullopt;
    return found.match->texts();
}

bool containsOrMatches(std::string_view text, std::string_view pattern) {
    // One special character anywhere sends the whole pattern to the regex, so a literal "+" or "."
    // must be escaped. "hist" has none and is compared in lower case.
    if (pattern.find_first_of("^$.*+?{}[]|()\\") != std::string_view::npos)
        return firstMatchGroups(text, pattern).has_value();
    if (pattern.empty()) return false;  // the empty text is found nowhere
    return Unicode::lowercased(text).find(Unicode::lowercased(pattern)) != std::string::npos;
}

std::string replaceMatches(std::string_view text, std::string_view pattern,
                           const std::function<std::string(const std::vector<std::string>&)>& transform) {
    const auto regex = cachedRegex(pattern);
    // A pattern that does not compile leaves the text unchanged.
    if (!regex) return std::string(text);
    return regex->replaceAll(text, [&](const RegexMatch& match) { return transform(match.texts()); }).text;
}

std::string removeMatches(std::string_view text, std::string_view pattern) {
    return replaceMatches(text, pattern, [](const std::vector<std::string>&) { return std::string(); });
}

}  // namespace kestrilo
