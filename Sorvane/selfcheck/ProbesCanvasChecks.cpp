/*
 * Turns measurements taken elsewhere into verdicts and printable text. The functions share no
 * state and call no windowing code, so they can run in any order; only bandLine builds on another
 * function's verdict, that of bandOrderPasses. Absent measurements arrive as empty optionals and
 * become "nil", -1 or a failed verdict.
 */
#include "selfcheck/ProbesCanvasChecks.h"

#include "selfcheck/SelfCheck.h"

#include <cmath>
#include <cstdlib>

namespace sorvane::selfcheck::canvas {

// The bound is strict: with 29.2 as maximum, 29.1995 passes and 29.202 fails.
bool zoomClampPasses(double magnification) { return std::abs(magnification - kMaxZoom) < 0.001; }

int64_t countMidGreyPixels(const std::optional<std::vector<uint8_t>>& bgra) {
    if (!bgra) return -1;
    int64_t count = 0;
    const std::vector<uint8_t>& px = *bgra;
    // The i + 3 bound drops a trailing partial pixel: 7 bytes count as one pixel, and an empty
    // buffer gives 0, not -1.
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        const int b = px[i], g = px[i + 1], r = px[i + 2];
        // Only blue has the range test; green and red are tied to it by a chain, so (41, 52, 63)
        // still counts.
        if (b >= 41 && b <= 214 && std::abs(b - g) <= 11 && std::abs(g - r) <= 11) ++count;
    }
    return count;
}

bool msaaPipelinesPass(int64_t sampleCount, bool created) { return !(sampleCount >= 2 && !created); }

bool msaaEdgesPass(int64_t drawItems, int64_t withoutMSAA, int64_t withMSAA) {
    // With 50 edge pixels before, 101 is enough; with 60, at least 121 are needed.
    return drawItems > 0 && withMSAA >= 101 && withMSAA > 2 * withoutMSAA;
}

std::string boxText(const std::optional<Box>& box) {
    if (!box) return "nil";
    return "(" + num(box->l) + "," + num(box->t) + ")-(" + num(box->r) + "," + num(box->b) + ")";
}

bool vertexNear(double x, double y, double expectX, double expectY) {
    return std::abs(x - expectX) < 0.6 && std::abs(y - expectY) < 0.6;
}

bool onGrid(double x, double y, double step) {
    // Halves away from zero, as the grid's own rounding.
    const double m = std::round(x / step), n = std::round(y / step);
    // At a step of 37.795, x = 75.59 rounds to m = 2 and lies 0.0006 off, so it passes. A zero
    // step yields NaN, which fails the comparison.
    return std::abs(x - m * step) < 0.01 && std::abs(y - n * step) < 0.01;
}

std::string readoutText(const std::optional<std::string>& text) {
    if (!text) return "nil";
    std::string out;
    for (size_t i = 0; i < text->size(); ++i) {
        const char c = (*text)[i];
        if (c == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n') continue;  // one break, not two
        if (c == '\n' || c == '\r') out += " / ";
        else out += c;
    }
    return out;
}

bool readoutPasses(bool switchOn, bool textRead) { return switchOn == textRead; }

bool bandOrderPasses(std::optional<int64_t> bandCount, const BandPositions& p) {
    // An empty bandCount also compares unequal to 2, and this line must come first because the
    // next one dereferences all four positions.
    if (bandCount != 2 || !p.i1 || !p.band0 || !p.i2 || !p.band1) return false;
    return *p.i1 < *p.band0 && *p.band0 < *p.i2 && *p.i2 < *p.band1;
}

std::string bandLine(std::optional<int64_t> bandCount, const BandPositions& p) {
    const auto position = [](const std::optional<int64_t>& v) { return v ? integer(*v) : std::string("nil"); };
    return "zorderbands bandCount=" + integer(bandCount.value_or(-1)) + " (expect 2) order i1=" + position(p.i1) +
           " band0=" + position(p.band0) + " i2=" + position(p.i2) + " band1=" + position(p.band1) +
           " (expect strictly increasing) " + (bandOrderPasses(bandCount, p) ? "OK" : "NG");
}

bool sameAccent(const std::optional<uint32_t>& bezelRGBA, const std::optional<uint32_t>& accentRGBA) {
    return bezelRGBA == accentRGBA;
}

}  // namespace sorvane::selfcheck::canvas
