// The CFF subsetter on any bytes: the first byte picks the glyphs to keep. A subset is a CID-keyed
// font of the kept glyphs, and it can be subset again.
#include "FuzzCheck.h"
#include "text/CFFSubsetter.h"

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace kestrilo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::set<uint16_t> keep = fuzz::glyphSelection(data[0]);
    std::map<std::string, std::vector<uint8_t>> tables;
    tables["CFF "].assign(data + 1, data + size);
    tables["head"].assign(54, 0);
    tables["head"][19] = 100;
    tables["hhea"].assign(36, 0);
    tables["hhea"][35] = 1;
    tables["hmtx"] = {0x01, 0xF4, 0, 0};

    (void)CFFSubsetter::isCIDKeyed(tables["CFF "]);
    const auto result = CFFSubsetter::subset(tables, keep);
    if (!result) return 0;
    fuzz::require(CFFSubsetter::isCIDKeyed(result->fontData), "a subset is CID-keyed");
    // DICT integers grow to five bytes and dropped glyphs take one, but no block is copied twice.
    fuzz::require(result->fontData.size() <= 8 * size + (size_t{1} << 20), "no larger than its font can justify");
    fuzz::require(result->advanceWidth(7) == 500, "widths come from hmtx");
    std::map<std::string, std::vector<uint8_t>> again = tables;
    again["CFF "] = result->fontData;
    const auto second = CFFSubsetter::subset(again, keep);
    fuzz::require(second.has_value(), "a subset can be subset again");
    fuzz::require(CFFSubsetter::isCIDKeyed(second->fontData), "so is the subset of a subset");
    return 0;
}
