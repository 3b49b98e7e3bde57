// Any workspace file's bytes through the conversion entry: a result or one of the named errors, never
// a crash or a hang. Own JSON comes back unchanged; a converted workspace is JSON holding every key a
// workspace load reads.
#include "flowjo_import/JoImportError.h"
#include "flowjo_import/WorkspaceDecode.h"
#include "flowjo_import/WorkspaceFileKind.h"
#include "foundation/Json.h"
#include "workspace_model/JSONValue.h"
#include "FuzzCheck.h"

#include <string_view>

using namespace kestrilo;
using kestrilo::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteView file(data, size);
    const WorkspaceFileKind kind = workspaceFileKind(file);
    std::string text;
    double last = -1;
    bool ordered = true;
    try {
        text = decodeWorkspaceToVlox(file, [&](double f) {
            ordered = ordered && f > last && f >= 0 && f <= 1;
            last = f;
        });
    } catch (const JoImportError&) {
        return 0;
    } catch (const WspConverterError& e) {
        require(kind == WorkspaceFileKind::wsp, "converter error only for .wsp");
        return 0;
    } catch (const JsonWriteError&) {
        return 0;
    }
    require(ordered, "progress rises within 0...1");
    if (kind == WorkspaceFileKind::vlox) {
        require(text == std::string_view(reinterpret_cast<const char*>(data), size), "own JSON unchanged");
        return 0;
    }
    const JSONValue out = JSONValue::parse(text);  // throws, and so stops the fuzzer, on bad JSON
    require(out.asObject() && out["files"] && out["files"]->asObject(), "files object");
    require(out["layouts"] && out["layouts"]->asArray() && !out["layouts"]->asArray()->empty(), "layouts");
    if (kind == WorkspaceFileKind::wsp) {
        require(last == 1.0, "progress ends at 1");
        require(out["groups"] && out["groups"]->asArray() && !out["groups"]->asArray()->empty(), "groups");
    }
    return 0;
}
