// SVG bytes into annotations: whatever the bytes, the import ends, and every annotation it gives is
// one of the kinds it makes, with finite geometry and colours of the two accepted forms.
#include "pptx_svg/SVGImport.h"

#include "FuzzCheck.h"

#include <cmath>
#include <string_view>

namespace {

// An absent colour passes, as does "transparent"; anything else must be '#' and exactly six hex
// digits of either case, so "#1a2B3c" passes while "#fff" fails on its length.
bool colourForm(const std::optional<std::string>& c) {
    if (!c) return true;
    if (*c == "transparent") return true;
    if (c->size() != 7 || (*c)[0] != '#') return false;
    // The cast matters: std::isxdigit is undefined for negative values, which bytes from 0x80 up
    // become where char is signed.
    for (size_t i = 1; i < 7; ++i)
        if (!std::isxdigit(static_cast<unsigned char>((*c)[i]))) return false;
    return true;
}

// An unset field counts as finite, so only a stored NaN or infinity fails.
bool finite(const std::optional<double>& v) { return !v || std::isfinite(*v); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using kestrilo::fuzz::require;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto annotations = kestrilo::SVGImport::parseAnnotations(bytes);
    for (const kestrilo::Annotation& a : annotations) {
        // A missing type becomes "", which matches no kind and so fails the check below.
        const std::string type = a.type.value_or("");
        require(type == "rect" || type == "ellipse" || type == "line" || type == "polygon" || type == "bezier" ||
                    type == "text" || type == "image",
                "known kind");
        require(!a.id && !a.z, "no id or z");
        require(colourForm(a.color) && colourForm(a.fillColor), "colour forms");
        for (const auto& v : {a.x, a.y, a.w, a.h, a.x2, a.y2, a.rotation, a.size}) require(finite(v), "finite fields");
        if (a.points) {
            // The minimum of two binds polygons only; the pair check below covers points on every
            // kind.
            require(a.points->size() >= 2 || type != "polygon", "polygon of two points or more");
            for (const auto& p : *a.points) require(p.size() == 2 && std::isfinite(p[0]) && std::isfinite(p[1]), "points");
        }
        // The order of the tests keeps [0] from being read on a missing or empty list.
        if (type == "bezier") require(a.commands && !a.commands->empty() && (*a.commands)[0].cmd == "M", "bezier");
        if (type == "text") require(a.text && !a.text->empty() && a.size && *a.size > 0, "text");
        if (type == "image") require(a.dataUrl && a.dataUrl->str().starts_with("data:image/"), "image");
    }
    return 0;
}
