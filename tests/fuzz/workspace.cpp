// Reads arbitrary bytes as a workspace file. A file that decodes must encode, decode again to an equal
// workspace (numbers read from text are finite, so no NaN makes it unequal to itself) and encode to
// the same bytes. Nothing may crash, hang or grow without bound.
#include "workspace_model/VloxCodec.h"

#include <cstdint>
#include <cstdlib>
#include <exception>

using namespace kestrilo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Workspace workspace;
    try {
        workspace = VloxCodec::decode(ByteView(data, size));
    } catch (const JsonParseError&) {
        return 0;
    } catch (const DecodingError&) {
        return 0;
    }
    const std::vector<uint8_t> written = VloxCodec::encode(workspace);  // must not throw
    const Workspace again = VloxCodec::decode(written);
    if (!(again == workspace)) std::abort();
    if (VloxCodec::encode(again) != written) std::abort();
    return 0;
}
