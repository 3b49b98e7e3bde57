#pragma once
// Which of the three workspace kinds a file's bytes hold, judged from their first few bytes.
#include "foundation/ByteReader.h"

namespace kestrilo {

enum class WorkspaceFileKind { vlox, wsp, jo };

// Never fails; anything neither FlowJo form is handed on as the system's own JSON.
WorkspaceFileKind workspaceFileKind(ByteView data);

}  // namespace kestrilo
