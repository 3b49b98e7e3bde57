// Picture recolouring: duotone, black and white by threshold, greyscale and a fixed opacity factor.
#include "pptx_import/SorPPTXImport.h"

#include "pptx_import/PptxXml.h"
#include "vector_common/PPTXVectorMath.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {

using namespace PptxXml;

// Recolours a copy of a picture's RGBA bytes as its blip element asks. The effects are collected
// first; then one pass over the pixels applies at most one recolouring, with duotone ahead of
// threshold and threshold ahead of greyscale, while opacity is scaled independently. An empty
// result means that there was no effect to apply or that the buffer is too short for the given
// size, so the caller still has only its original bytes.
std::optional<std::vector<uint8_t>> SorPPTXImport::applyBlipEffects(std::span<const uint8_t> rgba, int64_t width,
                                                                    int64_t height, XmlElement blip) const {
    std::optional<std::pair<PPTXVectorMath::RGB, PPTXVectorMath::RGB>> duotone;
    if (const XmlElement element = firstChildElement(blip, "duotone")) {
        std::vector<std::string> colors;
        for (const XmlElement& child : element.children()) {
            if (auto hex = resolveDrawingColor(child).hex) colors.push_back(*hex);
        }
        // The first colour is the dark end and the second the light end; further ones are ignored.
        if (colors.size() >= 2) {
            const auto dark = PPTXVectorMath::rgb(colors[0]), light = PPTXVectorMath::rgb(colors[1]);
            if (dark && light) duotone = std::pair{*dark, *light};
        }
    }
    const bool greyscale = bool(firstChildElement(blip, "grayscl"));
    const std::optional<double> threshold = numberAttribute(firstChildElement(blip, "biLevel"), "thresh");
    std::optional<double> opacity;
    if (auto amount = numberAttribute(firstChildElement(blip, "alphaModFix"), "amt")) opacity = *amount / 100000.0;
    if (!duotone && !greyscale && !threshold && !opacity) return std::nullopt;

    if (width < 1 || height < 1) return std::nullopt;
    uint64_t bytes = 0;
    // The multiplications are checked because a wrapped product could pass the size test. Bytes
    // beyond the last pixel are copied unchanged.
    if (__builtin_mul_overflow(uint64_t(width), uint64_t(height), &bytes) || __builtin_mul_overflow(bytes, 4u, &bytes) ||
        bytes > rgba.size())
        return std::nullopt;

    auto toByte = [](double value) { return uint8_t(std::round(std::clamp(value, 0.0, 1.0) * 255.0)); };
    std::vector<uint8_t> out(rgba.begin(), rgba.end());
    for (uint64_t i = 0; i < bytes; i += 4) {
        double r = out[i] / 255.0, g = out[i + 1] / 255.0, b = out[i + 2] / 255.0;
        const double a = out[i + 3] / 255.0;
        // The weights add up to 1, so white stays 1; pure red gives 0.299.
        const double y = 0.299 * r + 0.587 * g + 0.114 * b;
        if (duotone) {
            const auto& [dark, light] = *duotone;
            r = dark.r + (light.r - dark.r) * y;
            g = dark.g + (light.g - dark.g) * y;
            b = dark.b + (light.b - dark.b) * y;
        } else if (threshold) {
            // The threshold is in thousandths of a percent: pure red scores 29900, black under a
            // threshold of 50000. Equality gives white.
            r = g = b = y * 100000.0 < *threshold ? 0.0 : 1.0;
        } else if (greyscale) {
            r = g = b = y;
        }
        out[i] = toByte(r);
        out[i + 1] = toByte(g);
        out[i + 2] = toByte(b);
        out[i + 3] = toByte(opacity ? a * *opacity : a);
    }
    return out;
}

}  // namespace kestrilo
