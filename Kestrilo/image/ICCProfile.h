#pragma once
// An ICC colour profile read from its bytes, converting device colours of its data space to sRGB.
// Only the device-to-PCS direction exists: a lookup table ("A2B0", else "A2B1"), a matrix with tone
// curves (RGB) or one tone curve (grey), then a fixed D50-to-sRGB matrix.
#include "foundation/ByteReader.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <variant>
#include <vector>

namespace kestrilo {

class ICCProfile {
public:
    enum class DataSpace { gray, rgb, cmyk, other };

    struct RGB {
        double r = 0, g = 0, b = 0;
        bool operator==(const RGB&) const = default;
    };

    // Evenly sampled over 0...1; fewer than two entries evaluate to the input unchanged.
    using Curve = std::vector<double>;

    struct LUT {
        int inputChannels = 0;   // 1...8
        int outputChannels = 0;  // 1...4
        std::vector<int> gridPoints;
        std::vector<Curve> inputTables;
        std::vector<double> clut;  // first input slowest, output channel fastest
        std::vector<Curve> outputTables;
        bool pcsIsLab = false;
        bool legacyLab16 = false;  // Lab PCS, 16-bit table, major version below 4
    };
    struct XYZ {
        double x = 0, y = 0, z = 0;
    };
    struct MatrixTRC {
        XYZ rXYZ, gXYZ, bXYZ;
        Curve rTRC, gTRC, bTRC;
    };
    struct GrayTRC {
        Curve curve;
    };
    using Transform = std::variant<LUT, MatrixTRC, GrayTRC>;

    // The cache stops growing at this many entries; further colours are converted every time.
    static constexpr size_t kCacheLimit = 200'000;

    // nullptr when the bytes are not a profile this reader can use.
    static std::shared_ptr<const ICCProfile> parse(ByteView bytes);

    // (r, g, b) in 0...1, sRGB-encoded; nothing with fewer components than the data space has, or
    // from a lookup table with fewer than three outputs. Safe from several threads at once.
    std::optional<RGB> toSRGB(std::span<const double> components) const;

    // Whole 8-bit rasters: `samples` holds componentCount() bytes a pixel, `rgb` receives three, each
    // round(x * 255) of toSRGB(sample / 255) (8-bit samples never share a cache key, so these are the
    // bytes pixel-by-pixel conversion gives). Large rasters are converted on the worker pool. False,
    // with `rgb` untouched, when the sizes disagree or the profile converts nothing.
    bool toSRGB8(std::span<const uint8_t> samples, std::span<uint8_t> rgb) const;

    DataSpace dataSpace() const { return dataSpace_; }
    int componentCount() const { return componentCount_; }
    const Transform& transform() const { return transform_; }
    size_t cachedColourCount() const;

    // Exposed for tests of the sampled tone curves.
    static double evaluate(const Curve& curve, double x);
    // The last step of every conversion, for other readers of D50 colours (PDF Lab): the fixed
    // D50-to-sRGB matrix, each channel limited to 0...1 (NaN to 1), then the sRGB tone curve.
    static RGB xyzD50ToSRGB(double x, double y, double z);

    ICCProfile(DataSpace space, int components, Transform transform);

private:
    std::optional<RGB> convert(std::span<const double> components) const;
    // The same conversion after the input tone curves: `curved` holds their outputs, one a component.
    std::optional<RGB> convertCurved(const double* curved) const;
    const Curve& inputCurve(int component) const;
    void toSRGB8Rows(const uint8_t* samples, uint8_t* rgb, size_t pixels) const;

    uint64_t serial_;  // names this profile in the threads' lock-free caches; never reused
    DataSpace dataSpace_;
    int componentCount_;
    Transform transform_;
    mutable std::unordered_map<uint64_t, RGB> cache_;
    mutable std::mutex cacheLock_;
};

}  // namespace kestrilo
