#pragma once
// The bytes of any accepted workspace file as the system's own workspace JSON text, whichever of the
// three kinds they hold.
#include "flowjo_import/WspConverter.h"
#include "foundation/ByteReader.h"

#include <string>

namespace kestrilo {

// Own JSON is passed through untouched; the FlowJo kinds are converted, with the callback handed to
// their converter. Throws JoImportError (own JSON that is not UTF-8, or any .jo failure),
// WspConverterError, or the JSON writer's own error. Keeps no state; any thread.
std::string decodeWorkspaceToVlox(ByteView data, const ConversionProgress& progress = {});

}  // namespace kestrilo
