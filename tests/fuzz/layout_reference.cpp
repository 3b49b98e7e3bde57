// The line layout against the implementation it replaced, on arbitrary markup or plain text and box
// settings: both must give the same result to the last bit. Fake faces with uneven advances show a
// change in the order widths are summed in.
//
// Bytes: [flags] [width] [size] then the text, which is markup when the first flag bit is set.
#include "../text/FakeFonts.h"
#include "../text/ReferenceLayout.h"
#include "foundation/Unicode.h"
#include "text/TextLayout.h"
#include "FuzzCheck.h"

#include <string_view>

using namespace kestrilo;

namespace {

// Each side has its own resolver, so neither sees what the other's caches hold.
struct Fonts {
    testing::FakeFonts fonts;
    Fonts() {
        testing::makeUneven(*fonts.backend);
        fonts.resolver.registerEmbeddedFont("QVembedded", testing::fakeFontBytes('a'));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static Fonts production, reference;
    const uint8_t flags = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);
    if (!Unicode::isValidUtf8(text)) return 0;  // stored text is UTF-8
    TextLayout::Model model;
    if (flags & 1) {
        model.html = std::string(text);
        model.text = "plain";
    } else {
        model.text = std::string(text);
    }
    model.w = data[1] * 1.5;
    model.sizePt = data[2] % 64 == 0 ? 0 : (data[2] % 64) * 0.75;
    model.noWrap = flags & 2;
    model.autoWidth = flags & 4;
    model.bold = flags & 8;
    model.italic = flags & 16;
    model.mono = (flags & 96) == 32;
    if ((flags & 96) == 64) model.embeddedFontId = "QVembedded";
    model.align = flags & 128 ? (data[2] & 64 ? "right" : "center") : "left";
    model.color = "#336699";

    const std::optional<TextLayout::Result> got = TextLayout::layout(model, production.fonts.resolver);
    const std::optional<TextLayout::Result> want = testing::reference::layout(model, reference.fonts.resolver);
    fuzz::require(got.has_value() == want.has_value(), "both lay out or neither");
    fuzz::require(!got || *got == *want, "the same result as the reference layout");
    return 0;
}
