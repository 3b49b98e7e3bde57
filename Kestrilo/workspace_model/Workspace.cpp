#include "workspace_model/Workspace.h"

#include "workspace_model/RecordCoding.h"

namespace kestrilo {

using RecordCoding::field;

namespace {

// The keys come from KnownKeys so that the list and the record cannot disagree. An empty font
// dictionary is read as present but never written.
constexpr auto kWorkspaceFields = std::make_tuple(
    field(Workspace::KnownKeys[0], &Workspace::version), field(Workspace::KnownKeys[1], &Workspace::layouts),
    field(Workspace::KnownKeys[2], &Workspace::activeLayout),
    RecordCoding::fieldOmittedWhenEmpty(Workspace::KnownKeys[3], &Workspace::embeddedFonts));

}  // namespace

KESTRILO_RECORD_CODING_WITH_EXTRA(Workspace, kWorkspaceFields, extras)

}  // namespace kestrilo
