/*
 * Writes ICC profiles as big-endian bytes for the tests. The put functions append to a buffer,
 * set32 overwrites in place, and the tag functions use them to make complete tag bodies.
 * IccBuilder collects such bodies, and build() lays them out and fills in the offsets and the
 * total size. Nothing checks whether the tags make sense, so a test can also store bodies that a
 * parser should refuse.
 */
#pragma once
// Builds small ICC profiles byte by byte: a 128-byte header, the tag table, then each tag's data.
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrilo::testing {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
inline void put32(Bytes& out, uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}
// Reads exactly four characters, so short signatures must come padded, as in "XYZ ".
inline void putSig(Bytes& out, const std::string& four) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(four[i]));
}
// Signed 16.16 fixed point: 1.0 becomes 00010000 and -0.1 becomes FFFFE666. The step through
// int32_t matters, since converting a negative floating-point value straight to unsigned is
// undefined.
inline void putS15(Bytes& out, double v) { put32(out, uint32_t(int32_t(std::lround(v * 65536.0)))); }
// Does not grow the buffer: at + 3 must already be inside it.
inline void set32(Bytes& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (24 - 8 * i));
}

struct IccBuilder {
    std::string space = "RGB ";
    std::string pcs = "XYZ ";
    uint32_t version = 0x02100000;
    // Kept in the order added, which is also the order in the file; tests change entries by index.
    std::vector<std::pair<std::string, Bytes>> tags;

    IccBuilder& tag(std::string name, Bytes data) {
        tags.emplace_back(std::move(name), std::move(data));
        return *this;
    }

    Bytes build() const {
        Bytes out(128, 0);
        set32(out, 8, version);
        for (int i = 0; i < 4; ++i) out[12 + i] = uint8_t("mntr"[i]);
        for (int i = 0; i < 4; ++i) out[16 + i] = uint8_t(space[i]);
        for (int i = 0; i < 4; ++i) out[20 + i] = uint8_t(pcs[i]);
        for (int i = 0; i < 4; ++i) out[36 + i] = uint8_t("acsp"[i]);  // other readers want the magic
        put32(out, uint32_t(tags.size()));
        // Data starts after the header, the 4-byte count and 12 bytes per tag: 204 for six tags.
        // Offsets count from the start of the file.
        size_t dataAt = 132 + 12 * tags.size();
        Bytes data;
        for (const auto& [name, body] : tags) {
            putSig(out, name);
            put32(out, uint32_t(dataAt + data.size()));
            // The table gets the unpadded size, while the padding counts towards the next offset:
            // a gamma curve of 14 bytes is listed as 14, and the next tag starts 16 bytes on.
            put32(out, uint32_t(body.size()));
            data.insert(data.end(), body.begin(), body.end());
            while (data.size() % 4) data.push_back(0);
        }
        out.insert(out.end(), data.begin(), data.end());
        // Comes last because the total is known only now.
        set32(out, 0, uint32_t(out.size()));
        return out;
    }
};

inline Bytes xyzTag(double x, double y, double z) {
    Bytes b;
    putSig(b, "XYZ ");
    put32(b, 0);
    putS15(b, x);
    putS15(b, y);
    putS15(b, z);
    return b;
}

inline Bytes curvTag(const std::vector<uint16_t>& entries) {
    Bytes b;
    putSig(b, "curv");
    put32(b, 0);
    put32(b, uint32_t(entries.size()));
    for (uint16_t e : entries) put16(b, e);
    return b;
}

// Eight whole bits and eight fraction bits: 0x0180 is 1.5. A curv tag with one entry is read as a
// gamma, not as a table.
inline Bytes curvGammaTag(uint16_t u8Fixed8) { return curvTag({u8Fixed8}); }

// The tag has no parameter count; the function number implies it. A short list just makes a
// shorter tag, which is how tests leave parameters out.
inline Bytes paraTag(uint16_t function, const std::vector<double>& params) {
    Bytes b;
    putSig(b, "para");
    put32(b, 0);
    put16(b, function);
    put16(b, 0);
    for (double p : params) putS15(b, p);
    return b;
}

// An 8-bit ("mft1") or 16-bit ("mft2") lookup table with identity input and output tables and a grid
// filled by `value(gridCoordinates in 0...1, outputChannel)`.
template <class F>
Bytes lutTag(bool wide, int inputs, int outputs, int grid, F value, int tableEntries = 2) {
    Bytes b;
    putSig(b, wide ? "mft2" : "mft1");
    put32(b, 0);
    b.push_back(uint8_t(inputs));
    b.push_back(uint8_t(outputs));
    b.push_back(uint8_t(grid));
    b.push_back(0);
    // Entries 0, 4 and 8 are the diagonal, so this is the 3 × 3 identity matrix.
    for (int i = 0; i < 9; ++i) putS15(b, i % 4 == 0 ? 1.0 : 0.0);
    // The 8-bit form always has 256 entries per table and no count fields, so tableEntries matters
    // for the 16-bit form only.
    const int entries = wide ? tableEntries : 256;
    if (wide) {
        put16(b, uint32_t(entries));
        put16(b, uint32_t(entries));
    }
    const auto putValue = [&](double v) {
        if (wide) put16(b, uint32_t(std::lround(v * 65535.0)));
        else b.push_back(uint8_t(std::lround(v * 255.0)));
    };
    const auto identity = [&] {
        // Needs at least two entries, as the grid needs at least two points; with one the division
        // would be by zero.
        for (int i = 0; i < entries; ++i) putValue(double(i) / double(entries - 1));
    };
    for (int k = 0; k < inputs; ++k) identity();
    size_t cells = 1;
    for (int k = 0; k < inputs; ++k) cells *= size_t(grid);
    std::vector<double> at(inputs);
    // Reads the cell number as digits in base grid. With two inputs and grid 3, cell 5 is 1 × 3 +
    // 2, so the coordinates are 0.5 and 1.0.
    for (size_t cell = 0; cell < cells; ++cell) {
        size_t rest = cell;
        for (int k = inputs - 1; k >= 0; --k) {  // first input varies slowest
            at[k] = double(rest % size_t(grid)) / double(grid - 1);
            rest /= size_t(grid);
        }
        for (int j = 0; j < outputs; ++j) putValue(value(at, j));
    }
    for (int j = 0; j < outputs; ++j) identity();
    return b;
}

// The sRGB primaries adapted to D50, as sRGB profiles carry them.
inline IccBuilder srgbLikeProfile() {
    IccBuilder p;
    const std::vector<double> srgbCurve{2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    // Tests reach these tags by index: 0 to 2 are the colorants, 3 to 5 the curves.
    p.tag("rXYZ", xyzTag(0.4360747, 0.2225045, 0.0139322))
        .tag("gXYZ", xyzTag(0.3850649, 0.7168786, 0.0971045))
        .tag("bXYZ", xyzTag(0.1430804, 0.0606169, 0.7141733))
        .tag("rTRC", paraTag(3, srgbCurve))
        .tag("gTRC", paraTag(3, srgbCurve))
        .tag("bTRC", paraTag(3, srgbCurve));
    return p;
}

}  // namespace kestrilo::testing
