#pragma once
// The text functions of the .wsp converter. Every pattern is compiled case-insensitively, once per
// process, through the shared pattern cache; a pattern that does not compile never matches.
#include "foundation/Regex.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

std::optional<Regex> cachedRegex(std::string_view pattern);
// Group 0 first, then each capture group ("" for one that took no part); nothing without a match.
std::optional<std::vector<std::string>> firstMatchGroups(std::string_view text, std::string_view pattern);
// A pattern with a regular-expression character is searched for; any other is a case-insensitive
// containment test.
bool containsOrMatches(std::string_view text, std::string_view pattern);
std::string replaceMatches(std::string_view text, std::string_view pattern,
                           const std::function<std::string(const std::vector<std::string>&)>& transform);
std::string removeMatches(std::string_view text, std::string_view pattern);

}  // namespace kestrilo
