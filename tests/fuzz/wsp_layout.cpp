// FlowJo layout pages from any .wsp bytes: every layout must be writable JSON with the keys it
// always carries, and no working key may be left on a plot item.
#include "flowjo_import/WXNode.h"
#include "flowjo_import/WspLayout.h"
#include "FuzzCheck.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrilo;
    using namespace kestrilo::WspConvert;
    const auto root = parseWspTree(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!root) return 0;
    static const FileBySampleID files{{"1", "a.fcs"}, {"2", "b.fcs"}};
    static const FileChansByFile channels{{"a.fcs", {"FSC-A", "SSC-A", "FITC-A"}}};
    static const PathToGateIdByFile gates{{"a.fcs", {{"P1", "g1"}}}};
    for (const JSONValue::Object& layout : wspLayoutPages(*root, files, channels, gates)) {
        for (const char* key : {"id", "name", "items", "annots", "sel", "selSet", "paper", "printScale"})
            fuzz::require(layout.contains(key), "layout key present");
        const JSONValue::Array* items = layout.at("items").asArray();
        const JSONValue::Array* annots = layout.at("annots").asArray();
        fuzz::require(items && annots && !(items->empty() && annots->empty()), "layout has content");
        for (const JSONValue& item : *items)
            fuzz::require(item.asObject() && !item.asObject()->contains("_stFontPx"), "working key removed");
        (void)JSONValue(layout).write();  // throws, and so stops the fuzzer, on a non-finite number
    }
    return 0;
}
