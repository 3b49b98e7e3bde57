#include "sample_data/FCSName.h"

#include <algorithm>

namespace kestrilo::FCSName {

namespace {

// The extensions are ASCII, and only ASCII letters lower-case to ASCII letters, so comparing the
// last bytes without case is the same as comparing the end of the lower-cased name.
bool endsWithNoCase(std::string_view text, std::string_view lowerSuffix) {
    if (text.size() < lowerSuffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - lowerSuffix.size());
    return std::equal(tail.begin(), tail.end(), lowerSuffix.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
    });
}

}  // namespace

std::string stripExtension(std::string_view name) {
    if (endsWithNoCase(name, ".fcs") || endsWithNoCase(name, ".lmd"))
        return std::string(name.substr(0, name.size() - 4));
    return std::string(name);
}

}  // namespace kestrilo::FCSName
