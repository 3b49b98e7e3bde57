// The PowerPoint import's ZIP reader alone on arbitrary bytes: the directory (classic and ZIP64) and
// every entry it names. No crash, hang or growth: an entry comes back at most as large as its part
// ceiling and its recorded size, a stored one exactly as recorded, and the package's reads stay
// within its budget.
#include "pdf_import/Inflate.h"
#include "pptx_import/PPTXMiniZip.h"
#include "FuzzCheck.h"

#include <memory>
#include <vector>

using namespace kestrilo;
using kestrilo::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr uint64_t kBudget = uint64_t(64) << 20;
    PPTXMiniZip zip(std::make_shared<const std::vector<uint8_t>>(data, data + size), kBudget);
    const bool opened = zip.readCentralDirectory();
    require(opened == !zip.entries().empty(), "opened exactly when an entry was read");
    const uint64_t partCap = inflationCeiling(size, PPTXMiniZip::kMaxPartBytes);
    int read = 0;
    for (const auto& [name, entry] : zip.entries()) {
        if (++read > 64) break;
        const uint64_t before = zip.bytesHandedOut();
        const std::optional<std::vector<uint8_t>> bytes = zip.entryData(name);
        if (!bytes) continue;
        require(bytes->size() <= partCap, "a part within its ceiling");
        if (entry.method == 0) require(bytes->size() == entry.comp, "a stored part as recorded");
        if (entry.method == 8) require(bytes->size() <= entry.uncomp, "an inflated part within its recorded size");
        require(zip.bytesHandedOut() >= before + bytes->size(), "every part counted");
    }
    require(zip.bytesHandedOut() <= kBudget, "reads within the package's budget");
    return 0;
}
