#pragma once
// Lookups the editing tests share.
#include "layout_document/LayoutDoc.h"

#include <string>

namespace kestrilo::layout_test {

inline const Annotation& annot(LayoutDoc& doc, const std::string& id) { return doc.activeRef().annots[*doc.annotIndex(id)]; }

}  // namespace kestrilo::layout_test
