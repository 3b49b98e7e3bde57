/*
 * Tests for the .jo form first, then lets the first byte that is neither whitespace nor part of a
 * byte-order mark decide.
 */
#include "flowjo_import/WorkspaceFileKind.h"

#include "flowjo_import/JoWorkspace.h"

namespace kestrilo {

WorkspaceFileKind workspaceFileKind(ByteView data) {
    if (JoWorkspace::isJoFile(data)) return WorkspaceFileKind::jo;
    // A "<" counts only within eight bytes: after a three-byte mark, at most four blanks may
    // precede it.
    const ByteView head = data.prefix(8);
    for (uint64_t i = 0; i < head.size(); ++i) {
        switch (head[i]) {
        case 0x09: case 0x0A: case 0x0D: case 0x20:
        case 0xEF: case 0xBB: case 0xBF:  // the byte-order mark's bytes, each on its own
            continue;
        case '<': return WorkspaceFileKind::wsp;
        default: return WorkspaceFileKind::vlox;
        }
    }
    return WorkspaceFileKind::vlox;
}

}  // namespace kestrilo
