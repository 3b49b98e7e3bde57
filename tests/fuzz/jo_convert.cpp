// The .jo conversion on arbitrary bytes: it either fails with the import's own error or gives workspace
// JSON that the workspace reader and the gate model read back, every gate on a kept channel.
#include "flowjo_import/JoConvert.h"
#include "flowjo_import/JoImportError.h"
#include "gating/FlowWorkspace.h"
#include "workspace_model/VloxCodec.h"
#include "FuzzCheck.h"

using namespace kestrilo;
using kestrilo::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text;
    double last = 0;
    try {
        text = convertJoToVlox(ByteView(data, size), [&](double v) {
            require(v > last, "progress rises");
            last = v;
        });
    } catch (const JoImportError&) {
        return 0;
    }
    require(last == 1.0, "progress ends at 1");
    const Workspace ws = VloxCodec::decode(ByteView::of(text));
    require(ws.layouts && !ws.layouts->empty(), "at least one layout");
    const FlowWorkspace flow(ws);
    const JSONValue* files = ws.extras.contains("files") ? &ws.extras.at("files") : nullptr;
    require(files && files->asObject(), "files");
    for (const auto& [name, file] : flow.files) {
        const JSONValue* chans = (*files)[name] ? (*(*files)[name])["chans"] : nullptr;
        require(chans && chans->asArray(), "chans");
        require(file.gateOrder.size() == file.gates.size(), "gate order lists every gate");
        for (const auto& [id, gate] : file.gates) {
            require(gate.xChan >= 0 && size_t(gate.xChan) < chans->asArray()->size(), "x channel kept");
            require(gate.yChan && *gate.yChan >= 0 && size_t(*gate.yChan) < chans->asArray()->size(), "y channel kept");
            require(!gate.parentId || file.gates.contains(*gate.parentId), "parent written");
        }
    }
    return 0;
}
