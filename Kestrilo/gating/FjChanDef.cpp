#include "gating/FjChanDef.h"

#include "plot_axes/FjBiexTable.h"

#include <cmath>
#include <limits>
#include <memory>

namespace kestrilo {
namespace {

// A dictionary value is a number when it is a number or a Boolean; text is not.
std::optional<double> dictNumber(const FjChanDef::Dict& dict, std::string_view key) {
    return plotvalue::number(dict, key);
}

std::optional<double> dictNumber(const JSONValue::Object& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->second.kind() != JSONValue::Kind::Number && it->second.kind() != JSONValue::Kind::Bool) {
        return std::nullopt;
    }
    return it->second.asDouble();
}

struct OptionalField {
    const char* key;
    std::optional<double> FjChanDef::*field;
};

constexpr OptionalField kOptionalFields[] = {
    {"offset", &FjChanDef::offset}, {"decades", &FjChanDef::decades}, {"pos", &FjChanDef::pos},
    {"neg", &FjChanDef::neg},       {"width", &FjChanDef::width},     {"length", &FjChanDef::length},
};

// FlowJo's biexponential table has 16 channels to each channel of the scale: the table it writes for a
// scale of length 256 has 4096 rows, and counts on such an axis follow that table's channels.
constexpr double kTableChannelsPerChannel = 16;
// Tables are built with floor(16 length) + 1 entries and kept for the life of the process, so a scale
// read from a file gets a table only within these bounds (the table builder's own limit is 2^20).
constexpr double kMaxTableLength = 65536;

bool tableBuildable(double length, double maxValue, double pos, double neg, double width) {
    if (!std::isfinite(length) || length < 1 || length > kMaxTableLength) return false;
    if (!std::isfinite(maxValue) || !std::isfinite(pos) || !std::isfinite(neg) || !std::isfinite(width)) {
        return false;
    }
    return pos + (neg >= 0 ? neg : 0) > 0;
}

}  // namespace

FjChanDef::FjChanDef(std::string kind, double minRange, double maxRange, std::optional<double> offset,
                     std::optional<double> decades, std::optional<double> pos, std::optional<double> neg,
                     std::optional<double> width, std::optional<double> length)
    : kind(std::move(kind)),
      minRange(minRange),
      maxRange(maxRange),
      offset(offset),
      decades(decades),
      pos(pos),
      neg(neg),
      width(width),
      length(length) {}

template <class Map>
void readDictionary(FjChanDef& def, const Map& dict) {
    if (const auto it = dict.find("kind"); it != dict.end() && it->second.asString()) def.kind = *it->second.asString();
    def.minRange = dictNumber(dict, "minRange").value_or(0);
    def.maxRange = dictNumber(dict, "maxRange").value_or(1048576);
    for (const OptionalField& f : kOptionalFields) def.*f.field = dictNumber(dict, f.key);
}

FjChanDef::FjChanDef(const Dict& dict) { readDictionary(*this, dict); }

FjChanDef::FjChanDef(const JSONValue::Object& object) { readDictionary(*this, object); }

std::optional<FjChanDef> FjChanDef::fromDict(const Dict* dict) {
    if (!dict) return std::nullopt;
    const auto it = dict->find("kind");
    if (it == dict->end() || !it->second.asString()) return std::nullopt;
    return FjChanDef(*dict);
}

std::optional<FjChanDef> FjChanDef::fromJSON(const JSONValue* json) {
    const JSONValue::Object* object = json ? json->asObject() : nullptr;
    if (!object) return std::nullopt;
    const auto kind = object->find("kind");
    if (kind == object->end() || !kind->second.asString()) return std::nullopt;
    return FjChanDef(*object);
}

template <class Map>
Map writeDictionary(const FjChanDef& def) {
    Map out;
    out.emplace("kind", def.kind);
    out.emplace("minRange", def.minRange);
    out.emplace("maxRange", def.maxRange);
    for (const OptionalField& f : kOptionalFields) {
        if (const auto& value = def.*f.field) out.emplace(f.key, *value);
    }
    return out;
}

FjChanDef::Dict FjChanDef::dict() const { return writeDictionary<Dict>(*this); }

JSONValue FjChanDef::json() const { return JSONValue(writeDictionary<JSONValue::Object>(*this)); }

namespace {

struct Position {
    double operator()(double v) const { return v; }
};
struct WholePart {
    double operator()(double v) const { return std::floor(v); }
};
struct Nearest {
    double operator()(double v) const { return std::round(v); }
};

// The scale's function with its last step, `biexStep` on a biexponential scale and `otherStep` on the
// others, inside the one call each event makes.
template <class BiexStep, class OtherStep>
std::function<double(double)> scaleFunction(const FjChanDef& def, double r, BiexStep biexStep, OtherStep otherStep) {
    if (def.kind == "biex") {
        const double l = def.length.value_or(256);
        const double p = def.pos.value_or(4.5);
        const double n = def.neg.value_or(0);
        const double w = def.width.value_or(-100);
        // A table that cannot be built (too short, too long, non-finite parameters) maps nothing into
        // channel space: every value gives NaN, which no gate grid contains.
        if (!tableBuildable(l, def.maxRange, p, n, w)) {
            return [](double) { return std::numeric_limits<double>::quiet_NaN(); };
        }
        auto table = FjBiexTable::getShared(kTableChannelsPerChannel * l, def.maxRange, p, n, w);
        return [table, r, biexStep](double v) { return biexStep(r * (table->interp(v) / table->cr)); };
    }
    if (def.kind == "log") {
        const double storedOffset = def.offset.value_or(1);
        const double o = storedOffset > 1 ? storedOffset : 1;  // NaN gives 1
        const double storedDecades = def.decades.value_or(6);
        const double d = storedDecades > 0.000001 ? storedDecades : 0.000001;  // NaN gives the floor
        return [o, d, r, otherStep](double v) {
            const double m = v <= o ? o : v;  // a NaN v stays NaN
            return otherStep(r * (std::log10(m / o) / d));
        };
    }
    double span = def.maxRange - def.minRange;
    if (span == 0) span = 1;
    const double lo = def.minRange;
    return [lo, span, r, otherStep](double v) { return otherStep((v - lo) / span * r); };
}

}  // namespace

std::function<double(double)> FjChanDef::toChannel(double resolution) const {
    return scaleFunction(*this, resolution, Position{}, Position{});
}

// A biexponential pixel spans whole channels of FlowJo's table, [16 k, 16 k + 16) at 256 pixels, so its
// value is the integer part of the position; the nearest pixel would move every pixel edge by half a
// pixel and change FlowJo's counts.
std::function<double(double)> FjChanDef::toPixel(double resolution) const {
    return scaleFunction(*this, resolution, WholePart{}, Nearest{});
}

}  // namespace kestrilo
