// The rich text of layout text boxes on any UTF-8 text: the first byte picks the sample name and the
// page scale; every result stays UTF-8 and an annotation always has visible text.
#include "flowjo_import/WXNode.h"
#include "flowjo_import/WspRichText.h"
#include "foundation/Unicode.h"
#include "FuzzCheck.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrilo;
    using namespace kestrilo::WspConvert;
    if (size < 1) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!Unicode::isValidUtf8(text)) return 0;  // box contents come from the XML reader as UTF-8
    const std::string_view sampleName = (data[0] & 1) ? "tube.fcs" : "";

    fuzz::require(Unicode::isValidUtf8(decodeHtmlEntities(text)), "decoded text is UTF-8");
    fuzz::require(Unicode::isValidUtf8(cleanStyledHtml(text, sampleName)), "cleaned text is UTF-8");
    if (const auto decoded = percentDecoded(text)) fuzz::require(Unicode::isValidUtf8(*decoded), "percent UTF-8");

    WXNode box;
    box.tag = "StyledText";
    box.attrs = {{"x", "12"}, {"y", "30"}, {"width", "90"}, {"fill", "#80FFEE00"}};
    TextBoxContext page;
    page.scale = 1.0 + (data[0] >> 1);
    int64_t counter = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const auto annotation = textBoxAnnotation(box, text, page, counter);
        if (!annotation) continue;
        const std::string* plain = annotation->at("text").asString();
        fuzz::require(plain && !plain->empty(), "annotation has text");
        (void)JSONValue(*annotation).write();
    }
    fuzz::require(counter <= 1, "a repeated box is kept once");
    return 0;
}
