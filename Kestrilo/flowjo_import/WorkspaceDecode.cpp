/*
 * Sorts a workspace file's bytes by kind and sends .jo and .wsp data to their converters, while
 * the system's own JSON comes back as an unchanged copy.
 */
#include "flowjo_import/WorkspaceDecode.h"

#include "flowjo_import/JoConvert.h"
#include "flowjo_import/JoImportError.h"
#include "flowjo_import/WorkspaceFileKind.h"
#include "foundation/Unicode.h"

#include <string_view>

namespace kestrilo {

std::string decodeWorkspaceToVlox(ByteView data, const ConversionProgress& progress) {
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    switch (workspaceFileKind(data)) {
    case WorkspaceFileKind::jo: return convertJoToVlox(data, progress);
    case WorkspaceFileKind::wsp:
        // Older workspaces are often Latin-1; every byte sequence reads that way.
        return convertWspToVlox(Unicode::isValidUtf8(bytes) ? std::string(bytes) : Unicode::decodeLatin1(bytes),
                                progress);
    case WorkspaceFileKind::vlox: break;
    }
    // Only own JSON gets this far, since both FlowJo cases return from the switch; the check
    // stands before the copy is made.
    if (!Unicode::isValidUtf8(bytes)) throw JoImportError::unsupported("UTF-8 として読めないワークスペースファイル");
    return std::string(bytes);
}

}  // namespace kestrilo
