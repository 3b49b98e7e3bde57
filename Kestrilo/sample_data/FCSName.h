#pragma once
#include <string>
#include <string_view>

namespace kestrilo::FCSName {

// The file name without one ".fcs" or ".lmd" ending (in any letter case).
std::string stripExtension(std::string_view name);

}  // namespace kestrilo::FCSName
