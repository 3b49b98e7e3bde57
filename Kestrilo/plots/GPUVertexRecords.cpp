/*
 * Converts float colours to the packed four bytes of a vertex record and back, in steps of 1/255
 * per channel.
 */
#include "plots/GPUVertexRecords.h"

#include <cmath>

namespace kestrilo {

namespace {

// A channel of 0.5 gives 127.5 and so byte 128.
uint32_t channelByte(float c) {
    // The negated test also catches not-a-number, which must not reach the integer cast.
    if (!(c < 1.0f)) return 255;  // also not-a-number
    return static_cast<uint32_t>(std::round(std::fmax(c, 0.0f) * 255.0f));
}

}  // namespace

uint32_t packColor(ColorRGBA color) {
    return channelByte(color.r) | channelByte(color.g) << 8 | channelByte(color.b) << 16 |
           channelByte(color.a) << 24;
}

ColorRGBA GeomVertexGPU::color() const {
    constexpr float kScale = 1.0f / 255.0f;
    return {float(packedColor & 0xFF) * kScale, float(packedColor >> 8 & 0xFF) * kScale,
            float(packedColor >> 16 & 0xFF) * kScale, float(packedColor >> 24 & 0xFF) * kScale};
}

}  // namespace kestrilo
