#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace kestrilo {

// One kept parameter of an FCS file.
struct FCSChannel {
    int64_t idx = 0;     // the parameter's position in the file (n - 1), not in the kept list
    std::string n;       // $PnN trimmed of spaces and tabs; "P<n>" when missing
    std::string s;       // $PnS trimmed the same way; empty when missing
    int64_t bits = 32;   // $PnB; 32 when missing or 0
    double range = 0;    // $PnR (262144 by default), or 10^decades x zero for a logarithmic parameter
    std::string name;    // display name: s unless empty or "NA", else n; a trailing "-A" removed
    std::string full;    // "s :: n", or n alone when s is empty or "NA"; never shortened

    FCSChannel() = default;
    // A missing name or full is set to n.
    FCSChannel(int64_t idx, std::string n, std::string s, int64_t bits, double range,
               std::optional<std::string> name = std::nullopt, std::optional<std::string> full = std::nullopt);

    // The display and full names that a file's $PnN and $PnS give.
    static std::string displayName(const std::string& n, const std::string& s);
    static std::string fullName(const std::string& n, const std::string& s);

    bool operator==(const FCSChannel&) const = default;
};

}  // namespace kestrilo
