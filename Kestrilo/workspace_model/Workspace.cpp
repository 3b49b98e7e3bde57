#include "workspace_model/Workspace.h"

#include "workspace_model/RecordCoding.h"

namespace kestrilo {

using RecordCoding::field;

namespace {

// An empty font dictionary is read as present but never written.
constexpr auto kWorkspaceFields = std::make_tuple(
    field("version", &Workspace::version), field("layouts", &Workspace::layouts),
    field("activeLayout", &Workspace::activeLayout),
    RecordCoding::fieldOmittedWhenEmpty("embeddedFonts", &Workspace::embeddedFonts));

}  // namespace

KESTRILO_RECORD_CODING_WITH_EXTRA(Workspace, kWorkspaceFields, extras)

}  // namespace kestrilo
