// A polygon gate on arbitrary polygons and events: every event's verdict is pointInPoly's, whether the
// gate's bands, its grid or the parallel pass decide it.
//
// Bytes: [flags] [vertex count, at most 8] then per vertex two coordinates, then up to 64 events as
// coordinate pairs. While an input runs the parallel pass starts at 64 events (on 1, 2, 4 or 8
// workers, as the flags say) and the grid at 64 events a vertex, so every input stays small; one input in four is padded to the grid's size (with
// a point that is not a number, which the grid answers from its ring). A
// coordinate is a marker byte and a 16-bit integer: mostly small whole numbers and fractions, so
// events fall on edges and vertices, sometimes huge, minute or non-finite values.
//
// libFuzzer's check for leaks after each input is off for this target (its .flags file): the worker
// pool can free an input's work after the input returns, so most inputs would set off its scan of
// the whole heap. The replay and test programs still check for leaks at exit.
#include "foundation/ByteReader.h"
#include "gating/GatingThresholds.h"
#include "gating/MetalGating.h"
#include "FuzzCheck.h"

#include <cmath>
#include <limits>

using namespace kestrilo;

namespace {

double coordinate(ByteReader& in) {
    const uint8_t marker = in.u8();
    const int16_t raw = in.i16le();
    switch (marker % 32) {
        case 0: return std::numeric_limits<double>::quiet_NaN();
        case 1: return std::numeric_limits<double>::infinity();
        case 2: return -std::numeric_limits<double>::infinity();
        case 3: return raw * 1e30;
        case 4: return -0.0;
        case 5: return raw * 1e-9;
        case 6: return 1e6 + raw / 1024.0;
        case 7: return raw / 7.0;
        default: return double(raw % 64) / (marker & 1 ? 4 : 1);
    }
}

void addEvent(std::vector<float>& x, std::vector<float>& y, double px, double py) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float fx = float(px), fy = float(py);
    for (const float ex : {fx, std::nextafter(fx, -kInf), std::nextafter(fx, kInf)})
        for (const float ey : {fy, std::nextafter(fy, -kInf), std::nextafter(fy, kInf)}) x.push_back(ex), y.push_back(ey);
}

// The lowered thresholds for one input, the caller's back afterwards (the replay program runs other
// targets in the same process).
class LoweredThresholds {
public:
    explicit LoweredThresholds(const MetalGating::GatingThresholds& lowered) : saved_(MetalGating::gatingThresholds()) {
        MetalGating::setGatingThresholds(lowered);
    }
    ~LoweredThresholds() { MetalGating::setGatingThresholds(saved_); }
    LoweredThresholds(const LoweredThresholds&) = delete;
    LoweredThresholds& operator=(const LoweredThresholds&) = delete;

private:
    MetalGating::GatingThresholds saved_;
};

// Without padding an input holds at most 64 events and 36 a vertex, fewer than the grid's 64 a
// vertex for every polygon that can have one (three vertices or more). The workers (three pieces
// each) are few for most inputs: waking every processor's worker for a few hundred events cost most
// of an input. Eight, in one input in four, give the grid pieces shorter than its steps of four.
constexpr MetalGating::GatingThresholds kThresholds{.parallelMinIndices = 64, .gridEventsPerVertex = 64};
constexpr size_t kWorkers[] = {1, 2, 4, 8};

}  // namespace

#if defined(KESTRILO_FUZZ_PROGRAM)
// An input allocates a few tens of KB, so the allocator's default quarantine (256 MB) is never full
// in a run: every allocation lands on fresh pages, and their faults cost more than the input. Freed
// memory is still held back for the last 16 MB freed (hundreds of inputs), so a use after free, the
// pool's late frees among them, is still caught.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in(ByteView(data, size));
    const uint8_t flags = in.u8();
    MetalGating::GatingThresholds thresholds = kThresholds;
    thresholds.parallelWorkers = kWorkers[(flags >> 3) & 3];
    const LoweredThresholds lowered(thresholds);
    const bool grid = (flags & 5) == 5;
    const size_t n = in.u8() % 9;
    GateDesc gate;
    gate.type = "poly";
    gate.xChan = 0;
    gate.yChan = 1;
    for (size_t i = 0; i < n && in.ok(); ++i) {
        const double vx = coordinate(in), vy = coordinate(in);
        gate.poly.push_back({vx, vy});
    }
    if (!in.ok()) return 0;

    // The events given, then each vertex and points along each edge, with their float neighbours.
    // Room for all of them, and the grid's padding, at once: a growing column costs the sanitizer's
    // allocator more than the gate.
    const size_t gridEvents = kThresholds.gridEventsPerVertex * std::max<size_t>(n, 1);
    std::vector<float> x, y;
    x.reserve(std::max(64 + 36 * n, gridEvents)), y.reserve(x.capacity());
    while (in.remaining() >= 6 && x.size() < 64) {
        const double ex = coordinate(in), ey = coordinate(in);
        x.push_back(float(ex)), y.push_back(float(ey));
    }
    const std::vector<GateDesc::Vertex>& poly = gate.poly;
    for (size_t i = 0, j = poly.empty() ? 0 : poly.size() - 1; i < poly.size(); j = i++)
        for (int k = 0; k < 4; ++k)
            addEvent(x, y, poly[j][0] + (poly[i][0] - poly[j][0]) * k / 4, poly[j][1] + (poly[i][1] - poly[j][1]) * k / 4);
    if (x.empty()) return 0;
    std::vector<int32_t> expected;
    expected.reserve(std::max(gridEvents, x.size()));
    for (size_t i = 0; i < x.size(); ++i)
        if (MetalGating::pointInPoly(double(x[i]), double(y[i]), poly)) expected.push_back(int32_t(i));
    // Enough events for the grid when the flags ask for it: the padding is one point that is not a
    // number (the grid's ring cell), so only the events above cost the gate and pointInPoly much.
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    const size_t given = x.size(), target = grid ? std::max(gridEvents, given) : given;
    x.resize(target, kNan), y.resize(target, kNan);
    if (target > given && MetalGating::pointInPoly(double(kNan), double(kNan), poly))
        for (size_t i = given; i < target; ++i) expected.push_back(int32_t(i));
    std::vector<int32_t> pop(target);
    for (size_t i = 0; i < target; ++i) pop[i] = int32_t(i);
    fuzz::require(MetalGating::applyGate(gate, pop, x, &y, (flags & 2) != 0) == expected, "the gate agrees with pointInPoly");
    return 0;
}
