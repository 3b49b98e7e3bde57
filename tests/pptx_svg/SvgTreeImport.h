#pragma once
// The SVG import the plain way, over the whole document tree: parse, collect the converted tags,
// leave out excluded and hidden elements, and convert each with its element transform worked out
// afresh. The import proper reads the document element by element; the two must agree.
#include "workspace_model/Annotation.h"

#include <string_view>
#include <vector>

namespace kestrilo::svg_tree_import {

std::vector<Annotation> annotationsByTree(std::string_view bytes);

}  // namespace kestrilo::svg_tree_import
