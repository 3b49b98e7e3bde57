#pragma once
// The gradient editor's recently used gradients: a default per kind, a normal form in which equal
// gradients compare equal, and the list update (most recent first, at most eight). Pure.
#include "workspace_model/StyleRecords.h"

#include <string>
#include <vector>

namespace kestrilo::GradientRecents {

inline constexpr size_t maxCount = 8;

Gradient defaultGradient(const std::string& kind);
Gradient normalize(const Gradient& gradient);
std::vector<Gradient> updated(const std::vector<Gradient>& list, const Gradient& adding);

}  // namespace kestrilo::GradientRecents
