// Reads arbitrary bytes as a workspace file. A file that decodes must encode, and what it writes must
// read back to a workspace that writes the very same bytes. The first read may hold more than is
// written (an empty "embeddedFonts" is not written), so the check is on the written form. Nothing may
// crash, hang or grow without bound.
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
    if (VloxCodec::encode(again) != written) std::abort();
    if (!(VloxCodec::decode(VloxCodec::encode(again)) == again)) std::abort();
    return 0;
}
