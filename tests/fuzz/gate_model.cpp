// Reads arbitrary JSON as a workspace's extras into the gate model, writes every sample back and reads
// it again: nothing may crash, hang or grow without bound, and a model whose document can be written
// must read back equal.
#include "gating/FlowWorkspace.h"
#include "gating/VloxWrite.h"
#include "workspace_model/VloxCodec.h"
#include "workspace_model/Workspace.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace kestrilo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JSONValue value;
    try {
        value = JSONValue::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception&) {
        return 0;
    }
    const JSONValue::Object* object = value.asObject();
    if (!object) return 0;
    Workspace workspace;
    workspace.extras = *object;
    const FlowWorkspace model(workspace);

    for (const auto& [channel, kind] : model.axisTrans) (void)model.axisParams(channel, 262144);
    for (const auto& [channel, params] : model.biexParams) (void)model.axisParams(channel, 0);

    JSONValue::Object files;
    for (const auto& [fileId, file] : model.files) {
        files[fileId] = VloxWrite::fileEntryJSON(file.gates, file.gateOrder, file.spilloverNames,
                                                 file.spilloverMat, file.compHiddenChans, file.forceKeepChannels);
    }
    Workspace saved;
    saved.extras["files"] = JSONValue(std::move(files));
    std::vector<uint8_t> bytes;
    try {
        bytes = VloxCodec::encode(saved);
    } catch (const EncodingError&) {
        return 0;  // a number that is not finite: the save fails, as it should
    }
    const FlowWorkspace again(VloxCodec::decode(ByteView{{bytes.data(), bytes.size()}}));
    if (again.files.size() != model.files.size()) std::abort();
    for (const auto& [fileId, file] : model.files) {
        const FileWs& other = again.files.at(fileId);
        // Half a spillover and an empty force-kept list are not written, by design.
        FileWs expected = file;
        if (!expected.spilloverNames || !expected.spilloverMat) {
            expected.spilloverNames.reset();
            expected.spilloverMat.reset();
        }
        if (!(other == expected)) std::abort();
    }
    return 0;
}
