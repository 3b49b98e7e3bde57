#pragma once
// The JSON keys of the geometry's number fields, shared by the workspace reader and writer so the two
// cannot drift apart. Private to gating.
#include "gating/GateModel.h"

namespace kestrilo::GateGeomFields {

struct NumberField {
    const char* key;
    std::optional<double> GateGeom::*field;
};

inline constexpr NumberField kNumbers[] = {
    {"x0", &GateGeom::x0},           {"x1", &GateGeom::x1},     {"y0", &GateGeom::y0},
    {"y1", &GateGeom::y1},           {"cx", &GateGeom::cx},     {"cy", &GateGeom::cy},
    {"rx", &GateGeom::rx},           {"ry", &GateGeom::ry},     {"angle", &GateGeom::angle},
    {"c", &GateGeom::c},             {"gateRes", &GateGeom::gateRes}, {"chCx", &GateGeom::chCx},
    {"chCy", &GateGeom::chCy},       {"chRx", &GateGeom::chRx}, {"chRy", &GateGeom::chRy},
    {"chAngle", &GateGeom::chAngle},
};

}  // namespace kestrilo::GateGeomFields
