// Linked into a program, this makes every session it creates edit its pages on the layout document,
// as the application does; the session library cannot name the document, which sits above it.
#include "layout_document/LayoutDoc.h"

namespace {

[[maybe_unused]] const bool kInstalled = (kestrilo::LayoutDoc::installAsSessionDocument(), true);

}  // namespace
