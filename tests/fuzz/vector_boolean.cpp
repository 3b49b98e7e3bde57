// The exact boolean of a shape pair on shapes made from arbitrary bytes: no crash, hang or growth;
// every result is a closed bezier, and every new outline starts with "M" and has only finite
// coordinates (so it can be saved).
//
// Bytes: [mode and kinds] then per shape a frame (x, y, w, h, rotation) and, for a bezier, up to 48
// commands of a letter byte and six coordinates. A coordinate is a 16-bit integer scaled to about
// +-1000, or, when its marker byte says so, a special value (NaN, +-infinity, 1e300, -0).
#include "foundation/ByteReader.h"
#include "vector_geometry/VectorBoolean.h"
#include "FuzzCheck.h"

#include <cmath>
#include <limits>

using namespace kestrilo;
using kestrilo::fuzz::require;

namespace {

double coordinate(ByteReader& in) {
    const uint8_t marker = in.u8();
    const int16_t raw = in.i16le();
    switch (marker % 32) {
        case 0: return std::numeric_limits<double>::quiet_NaN();
        case 1: return std::numeric_limits<double>::infinity();
        case 2: return -std::numeric_limits<double>::infinity();
        case 3: return raw * 1e296;
        case 4: return -0.0;
        case 5: return raw * 1e-9;
        default: return raw / 32.0;
    }
}

Annotation shape(ByteReader& in, uint8_t kind) {
    Annotation a;
    static const char* const kTypes[] = {"bezier", "rect", "ellipse", "bezier"};
    a.type = kTypes[kind % 4];
    a.x = coordinate(in);
    a.y = coordinate(in);
    a.w = coordinate(in);
    a.h = coordinate(in);
    if (kind & 4) a.rotation = coordinate(in);
    a.closed = (kind & 8) == 0;
    a.color = "#000000";
    if (*a.type != "bezier") return a;
    const size_t count = in.u8() % 49;
    std::vector<BezierCmd2> commands;
    static const char* const kLetters[] = {"M", "L", "C", "Q", "Z", "l", "c"};
    for (size_t i = 0; i < count && in.ok(); ++i) {
        BezierCmd2 c;
        c.cmd = kLetters[in.u8() % 7];
        c.x = coordinate(in);
        c.y = coordinate(in);
        c.x1 = coordinate(in);
        c.y1 = coordinate(in);
        c.x2 = coordinate(in);
        c.y2 = coordinate(in);
        commands.push_back(c);
    }
    a.commands = commands;
    return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in(ByteView(data, size));
    const uint8_t head = in.u8();
    const char* mode = (head & 1) ? "union" : "decompose";
    const Annotation a = shape(in, uint8_t(head >> 1));
    const Annotation b = shape(in, uint8_t(head >> 5));
    const auto result = VectorBoolean::exactBezierPairBoolean(mode, {a, b});
    if (!result) return 0;
    for (const Annotation& r : *result) {
        require(r.type == "bezier", "results are beziers");
        require(r.closed == true, "results are closed");
        require(r.commands && !r.commands->empty(), "results have commands");
        if (r.id) continue;  // a shape passed through keeps its own commands
        require((*r.commands)[0].cmd == "M", "a new outline starts with M");
        for (const BezierCmd2& c : *r.commands)
            for (const auto& v : {c.x, c.y, c.x1, c.y1, c.x2, c.y2})
                require(!v || std::isfinite(*v), "every coordinate finite");
    }
    return 0;
}
