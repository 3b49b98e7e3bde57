#pragma once
// The line layout before its single-pass rewrite, for tests that hold every result against it.
// Widths are summed from the resolver's per-scalar advance() rather than its measuring paths.
#include "text/TextLayout.h"

#include <optional>

namespace kestrilo {
class AnnotFontResolver;
}

namespace kestrilo::testing::reference {

std::optional<TextLayout::Result> layout(const TextLayout::Model& model, AnnotFontResolver& fonts);

}  // namespace kestrilo::testing::reference
