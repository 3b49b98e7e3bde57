#include "pdf_import/SorPDFDecodeAnnots.h"

#include "foundation/Json.h"
#include "foundation/NumberText.h"

#include <cmath>
#include <iostream>
#include <string>

namespace kestrilo::SorPDFImport {

namespace {

std::optional<Annotation> throughJson(const JSONValue& dict) {
    if (!dict.asObject()) return std::nullopt;
    try {
        return Annotation::decode(dict.toJson());  // a non-finite number or a wrong type throws
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<double> annotDouble(const JSONValue* value) {
    if (!value || value->kind() != JSONValue::Kind::Number) return std::nullopt;
    return value->asDouble();
}

std::optional<Annotation> annotationFromRectOrEllipse(const JSONValue& dict) {
    const JSONValue::Object* object = dict.asObject();
    if (!object) return std::nullopt;
    const JSONValue* type = dict["type"];
    if (!type || !type->asString() || (*type->asString() != "rect" && *type->asString() != "ellipse")) return std::nullopt;
    for (const char* key : {"fillGradient", "strokeGradient", "gloss", "_roundRect"}) {
        if (object->count(key)) return std::nullopt;
    }
    Annotation a;
    a.type = *type->asString();
    const auto number = [&](const char* key, auto& field) {
        field = annotDouble(dict[key]);
        // A value JSON could not carry is left to the JSON path, which drops the dictionary.
        return !field || std::isfinite(*field);
    };
    if (!(number("x", a.x) && number("y", a.y) && number("w", a.w) && number("h", a.h) && number("z", a.z) &&
          number("rotation", a.rotation) && number("opacity", a.opacity) && number("size", a.size) &&
          number("fillOpacity", a.fillOpacity) && number("strokeOpacity", a.strokeOpacity))) {
        return std::nullopt;
    }
    const auto text = [&](const char* key, OptionalText& field) {
        const JSONValue* v = dict[key];
        if (v && v->asString()) field = *v->asString();
    };
    text("color", a.color);
    text("fillColor", a.fillColor);
    text("lineDash", a.lineDash);
    if (const JSONValue* closed = dict["closed"]; closed && closed->kind() == JSONValue::Kind::Bool) a.closed = closed->asBool();
    return a;
}

std::vector<Annotation> decodeAnnots(std::vector<JSONValue>&& dicts) {
    std::vector<Annotation> out;
    out.reserve(dicts.size());
    const size_t total = dicts.size();
    const bool direct = total >= kDirectDecodeThreshold;
    for (JSONValue& dict : dicts) {
        // A data URL of a large image runs to hundreds of megabytes: it is taken out before the JSON
        // round and put back as the annotation's shared text.
        std::optional<std::string> dataUrl;
        if (JSONValue::Object* object = dict.asObject()) {
            auto it = object->find("dataUrl");
            if (it != object->end() && it->second.asString()) {
                dataUrl = std::move(*it->second.asString());
                object->erase(it);
            }
        }
        std::optional<Annotation> a = direct ? annotationFromRectOrEllipse(dict) : std::nullopt;
        if (!a) a = throughJson(dict);
        if (!a) continue;
        if (dataUrl) a->dataUrl = SharedText(std::move(*dataUrl));
        out.push_back(std::move(*a));
    }
    if (out.size() < total) {
        std::cout << "SorPDFDecode: " << NumberText::integer(total - out.size())
                  << " 件の注釈がデコード失敗により脱落 (raw=" << NumberText::integer(total)
                  << " decoded=" << NumberText::integer(out.size()) << ")" << std::endl;
    }
    dicts.clear();
    return out;
}

std::vector<Annotation> decodeAnnots(const std::vector<JSONValue>& dicts) {
    return decodeAnnots(std::vector<JSONValue>(dicts));
}

}  // namespace kestrilo::SorPDFImport
