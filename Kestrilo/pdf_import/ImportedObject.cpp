/*
 * Turns shapes held as typed annotations into JSON dictionaries, and tests their numbers for
 * infinities and NaN. An object's shape takes precedence over its dictionary: when there is one, a
 * single field-by-field builder makes the result, otherwise the dictionary is passed on as it
 * stands. The conversions do not test for finite numbers themselves, so that check is a separate
 * call.
 */
#include "pdf_import/ImportedObject.h"

#include "pdf_import/FlatCommands.h"

#include <cmath>

namespace kestrilo {

namespace {

// An absent number passes, so a shape is not rejected for a field it does not have.
bool finite(const OptionalNumber& n) { return !n || std::isfinite(*n); }

}  // namespace

bool finiteShape(const Annotation& a) {
    for (const OptionalNumber* n : {&a.x, &a.y, &a.w, &a.h, &a.x2, &a.y2, &a.size, &a.fillOpacity, &a.strokeOpacity})
        if (!finite(*n)) return false;
    if (a.points)
        for (double v : a.points->coords())
            if (!std::isfinite(v)) return false;
    if (a.commands) {
        bool all = true;
        // Joined with & rather than &&, so all six fields are tested without an early exit; one
        // NaN keeps the result false to the end.
        for (const BezierCmd2& c : *a.commands)
            all &= finite(c.x) & finite(c.y) & finite(c.x1) & finite(c.y1) & finite(c.x2) & finite(c.y2);
        return all;
    }
    return true;
}

JSONValue shapeDict(const Annotation& a) {
    JSONValue::Object d;
    const auto text = [&](const char* key, const OptionalText& v) {
        // An absent field gets no key, which keeps unset distinct from empty text or 0.
        if (v) d[key] = *v;
    };
    const auto number = [&](const char* key, const OptionalNumber& v) {
        if (v) d[key] = *v;
    };
    text("type", a.type);
    text("color", a.color);
    text("fillColor", a.fillColor);
    text("lineDash", a.lineDash);
    text("arrowHead", a.arrowHead);
    text("arrowStyle", a.arrowStyle);
    text("arrowSize", a.arrowSize);
    number("x", a.x);
    number("y", a.y);
    number("w", a.w);
    number("h", a.h);
    number("x2", a.x2);
    number("y2", a.y2);
    number("size", a.size);
    number("fillOpacity", a.fillOpacity);
    number("strokeOpacity", a.strokeOpacity);
    if (a.closed) d["closed"] = *a.closed;
    if (a.points) {
        JSONValue::Array points;
        points.reserve(a.points->size());
        for (const auto& p : *a.points) points.emplace_back(JSONValue::Array{p[0], p[1]});
        d["points"] = std::move(points);
    }
    if (a.commands) {
        JSONValue::Array flat;
        for (const BezierCmd2& c : *a.commands) {
            FlatCommand f;
            // A missing or empty letter becomes a move and missing coordinates become 0: "L" with
            // x 5 and no y goes on as "L", 5, 0.
            f.cmd = c.cmd && !c.cmd->empty() ? (*c.cmd)[0] : 'M';
            f.x = c.x.value_or(0), f.y = c.y.value_or(0);
            f.x1 = c.x1.value_or(0), f.y1 = c.y1.value_or(0), f.x2 = c.x2.value_or(0), f.y2 = c.y2.value_or(0);
            appendFlatCommand(flat, f);
        }
        d["commands"] = std::move(flat);
    }
    // The layer a shape belongs to (a file's translucent group).
    text("groupId", a.groupId);
    if (a.groupStack) {
        JSONValue::Array stack;
        for (const std::string& g : *a.groupStack) stack.emplace_back(g);
        d["groupStack"] = std::move(stack);
    }
    return d;
}

// Uses the object up: its shape is released once converted, or its dictionary is moved out.
JSONValue dictOf(ImportedObject&& object) {
    if (object.shape) {
        JSONValue d = shapeDict(*object.shape);
        object.shape.reset();
        return d;
    }
    return std::move(object.dict);
}

std::vector<JSONValue> dictsOf(std::vector<ImportedObject> objects) {
    std::vector<JSONValue> out;
    out.reserve(objects.size());
    for (ImportedObject& o : objects) out.push_back(dictOf(std::move(o)));
    return out;
}

std::vector<ImportedObject> objectsOf(std::vector<JSONValue> dicts) {
    std::vector<ImportedObject> out;
    out.reserve(dicts.size());
    for (JSONValue& d : dicts) out.emplace_back(std::move(d));
    return out;
}

// Leaves the object whole, unlike dictOf. The result refers into `object` or `made`, so both must
// outlive it; `made` is overwritten only when there is a shape.
const JSONValue& dictView(const ImportedObject& object, JSONValue& made) {
    if (!object.shape) return object.dict;
    made = shapeDict(*object.shape);
    return made;
}

}  // namespace kestrilo
