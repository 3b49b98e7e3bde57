/*
 * Converts JSON trees into PlotValue and reads numbers and dictionary entries back out. The
 * readers report a missing key or an unsuitable kind as nullopt or nullptr. Those in plotvalue
 * find their entry through get and leave the kind test to PlotValue's own accessors. Pointers they
 * return refer into the dictionary itself, so they last only while that entry exists.
 */
#include "plot_axes/PlotValue.h"

#include "workspace_model/JSONValue.h"

#include <cmath>

namespace kestrilo {

PlotValue PlotValue::fromJSON(const JSONValue& json) {
    switch (json.kind()) {
    case JSONValue::Kind::Bool: return PlotValue(*json.asBool());
    case JSONValue::Kind::Number: return PlotValue(*json.asDouble());
    case JSONValue::Kind::String: return PlotValue(*json.asString());
    case JSONValue::Kind::Array: {
        List items;
        items.reserve(json.asArray()->size());
        for (const auto& item : *json.asArray()) items.push_back(fromJSON(item));
        return PlotValue(std::move(items));
    }
    case JSONValue::Kind::Object: {
        Dict members;
        // emplace keeps the member already stored if a key comes up again.
        for (const auto& [key, member] : *json.asObject()) members.emplace(key, fromJSON(member));
        return PlotValue(std::move(members));
    }
    case JSONValue::Kind::Null: break;
    }
    return PlotValue();
}

std::optional<double> PlotValue::number() const {
    if (auto* d = asDouble()) return *d;
    // An integer beyond 2^53 in magnitude may be rounded here, because a double cannot hold each
    // of them exactly.
    if (auto* i = asInt()) return static_cast<double>(*i);
    if (auto* b = asBool()) return *b ? 1.0 : 0.0;
    return std::nullopt;
}

std::optional<int64_t> PlotValue::integer() const {
    if (auto* i = asInt()) return *i;
    if (auto* b = asBool()) return *b ? 1 : 0;
    if (auto* d = asDouble()) {
        // 2^63 itself is out of range; every double below it converts exactly after truncation.
        if (!std::isfinite(*d) || *d >= 9223372036854775808.0 || *d < -9223372036854775808.0) return std::nullopt;
        // The range test has to come first, since casting a double outside the range is undefined
        // behaviour. The cast drops the fraction: 2.7 gives 2 and -2.7 gives -2.
        return static_cast<int64_t>(*d);
    }
    return std::nullopt;
}

const PlotValue* PlotValue::find(std::string_view key) const {
    auto* d = asDict();
    if (!d) return nullptr;
    // The map's std::less<> comparator allows a lookup by string_view without building a
    // std::string.
    auto it = d->find(key);
    return it == d->end() ? nullptr : &it->second;
}

namespace plotvalue {

const PlotValue* get(const PlotValue::Dict& dict, std::string_view key) {
    auto it = dict.find(key);
    return it == dict.end() ? nullptr : &it->second;
}

std::optional<double> number(const PlotValue::Dict& d, std::string_view key) {
    auto* v = get(d, key);
    return v ? v->number() : std::nullopt;
}

std::optional<int64_t> integer(const PlotValue::Dict& d, std::string_view key) {
    auto* v = get(d, key);
    return v ? v->integer() : std::nullopt;
}

std::optional<bool> boolean(const PlotValue::Dict& d, std::string_view key) {
    auto* v = get(d, key);
    // Only the exact kind counts, so an integer 1 gives nothing here, although number() does read
    // a Boolean as 1.
    if (!v || !v->asBool()) return std::nullopt;
    return *v->asBool();
}

const std::string* text(const PlotValue::Dict& d, std::string_view key) {
    auto* v = get(d, key);
    return v ? v->asString() : nullptr;
}

const PlotValue::Dict* dict(const PlotValue::Dict& d, std::string_view key) {
    auto* v = get(d, key);
    return v ? v->asDict() : nullptr;
}

const PlotValue::List* list(const PlotValue::Dict& d, std::string_view key) {
    auto* v = get(d, key);
    return v ? v->asList() : nullptr;
}

const PlotValue::List* dictList(const PlotValue::Dict& d, std::string_view key) {
    auto* items = list(d, key);
    if (!items) return nullptr;
    // One element of another kind rejects the whole list, so a caller may use asDict() of each
    // element without a null check.
    for (const auto& item : *items)
        if (!item.asDict()) return nullptr;
    return items;
}

}  // namespace plotvalue
}  // namespace kestrilo
