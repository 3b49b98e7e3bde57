#include "pdf_import/SorPDFDecodeAnnots.h"

#include "foundation/Json.h"
#include "foundation/NumberText.h"
#include "pdf_import/ImportedObject.h"
#include "pdf_import/PDFPaint.h"

#include <cmath>
#include <iostream>
#include <map>
#include <string>
#include <string_view>

namespace kestrilo::SorPDFImport {

namespace {

// The importer's flat command list in the dictionary form the workspace's decoding reads; absent
// when there is none to expand.
std::optional<JSONValue> withCommandDictionaries(const JSONValue::Object& object) {
    const auto it = object.find("commands");
    if (it == object.end() || !it->second.asArray() || !isFlatCommandList(*it->second.asArray())) return std::nullopt;
    std::optional<JSONValue::Array> dicts = commandDictionaries(*it->second.asArray());
    if (!dicts) return std::nullopt;  // not a list the importer writes: the decoding refuses it as it stands
    JSONValue::Object copy = object;
    copy["commands"] = std::move(*dicts);
    return JSONValue(std::move(copy));
}

std::optional<Annotation> throughJson(const JSONValue& dict) {
    const JSONValue::Object* object = dict.asObject();
    if (!object) return std::nullopt;
    try {
        if (std::optional<JSONValue> expanded = withCommandDictionaries(*object)) return Annotation::decode(expanded->toJson());
        return Annotation::decode(dict.toJson());  // a non-finite number or a wrong type throws
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What a finite number under a known key reads as; anything else is left to the JSON path, which
// drops a non-finite number and a wrong type as a workspace file's decoding does.
bool readNumber(const JSONValue& value, OptionalNumber& field) {
    const double* number = value.asNumber();
    if (!number || !std::isfinite(*number)) return false;
    field = *number;
    return true;
}

constexpr std::pair<std::string_view, OptionalNumber Annotation::*> kNumberKeys[] = {
    {"x", &Annotation::x},
    {"y", &Annotation::y},
    {"w", &Annotation::w},
    {"h", &Annotation::h},
    {"x2", &Annotation::x2},
    {"y2", &Annotation::y2},
    {"z", &Annotation::z},
    {"size", &Annotation::size},
    {"rotation", &Annotation::rotation},
    {"opacity", &Annotation::opacity},
    {"fillOpacity", &Annotation::fillOpacity},
    {"strokeOpacity", &Annotation::strokeOpacity},
};
constexpr std::pair<std::string_view, OptionalText Annotation::*> kTextKeys[] = {
    {"type", &Annotation::type},
    {"color", &Annotation::color},
    {"fillColor", &Annotation::fillColor},
    {"lineDash", &Annotation::lineDash},
    {"arrowHead", &Annotation::arrowHead},
    {"arrowStyle", &Annotation::arrowStyle},
    {"arrowSize", &Annotation::arrowSize},
    {"shapeKind", &Annotation::shapeKind},
};
constexpr std::pair<std::string_view, OptionalNumber BezierCmd2::*> kCommandNumberKeys[] = {
    {"x", &BezierCmd2::x},   {"y", &BezierCmd2::y},   {"x1", &BezierCmd2::x1},
    {"y1", &BezierCmd2::y1}, {"x2", &BezierCmd2::x2}, {"y2", &BezierCmd2::y2},
};

template <class Table>
auto memberFor(const Table& table, std::string_view key) -> decltype(table[0].second) {
    for (const auto& [name, member] : table)
        if (name == key) return member;
    return nullptr;
}

bool readPoints(const JSONValue& value, SharedOptional<PolygonPoints>& field) {
    const JSONValue::Array* rows = value.asArray();
    if (!rows) return false;
    std::vector<double> coords;
    coords.reserve(2 * rows->size());
    for (const JSONValue& row : *rows) {
        const JSONValue::Array* pair = row.asArray();
        if (!pair || pair->size() != 2) return false;  // other shapes of point: the JSON path
        for (const JSONValue& number : *pair) {
            OptionalNumber v;
            if (!readNumber(number, v)) return false;
            coords.push_back(*v);
        }
    }
    field = PolygonPoints::pairs(std::move(coords));
    return true;
}

bool readFlatCommands(const JSONValue::Array& items, SharedTexts& texts, SharedOptional<std::vector<BezierCmd2>>& field) {
    std::vector<BezierCmd2> commands;
    size_t count = 0;  // a letter a command, so counting them costs less than a second walk
    for (const JSONValue& item : items) count += item.kind() == JSONValue::Kind::String;
    commands.reserve(count);
    bool finite = true;
    static const std::string letters[] = {"M", "L", "C"};
    // Looked up once a path, not once a command; copies, since the pool may hand back a slot it reuses.
    OptionalText shared[3];
    const bool whole = walkFlatCommands(items, [&](const FlatCommand& f) {
        BezierCmd2& c = commands.emplace_back();
        const int k = f.cmd == 'M' ? 0 : f.cmd == 'L' ? 1 : 2;
        if (!shared[k]) shared[k] = texts(letters[k]);
        c.cmd = shared[k];
        c.x = f.x;
        c.y = f.y;
        if (f.cmd == 'C') {
            c.x1 = f.x1; c.y1 = f.y1; c.x2 = f.x2; c.y2 = f.y2;
        }
        for (double v : {f.x, f.y, f.x1, f.y1, f.x2, f.y2}) finite = finite && std::isfinite(v);
    });
    if (!whole || !finite) return false;  // the JSON path drops it, as it drops a non-finite number anywhere
    field = std::move(commands);
    return true;
}

}  // namespace

const OptionalText& SharedTexts::operator()(const std::string& text) {
    for (const auto* entry : recent_)
        if (entry && entry->first == text) return entry->second.text;
    auto found = texts_.find(text);
    if (found == texts_.end()) {
        if (text.size() > kMaxSharedBytes || texts_.size() >= kMaxSharedTexts) {
            unshared_ = text;
            return unshared_;
        }
        found = texts_.emplace(text, Shared{OptionalText(text)}).first;
    }
    recent_[nextRecent_] = &*found;
    nextRecent_ = (nextRecent_ + 1) % kRecent;
    return found->second.text;
}

namespace {

// Fills `a`, which starts with every field absent; false, `a` part-filled, for what the direct way
// does not take.
// With `dataUrl`, a text under "dataUrl" is left for the caller, and said so there.
bool readDirect(const JSONValue::Object& object, SharedTexts& texts, Annotation& a, bool* dataUrl = nullptr) {
    for (const auto& [key, value] : object) {
        // The members every shape has, found without a search of the tables.
        OptionalNumber Annotation::*number = nullptr;
        OptionalText Annotation::*text = nullptr;
        bool other = false;  // a member below the tables'
        switch (key.size()) {
        case 4:
            if (key == "type") text = &Annotation::type;
            else if (key == "size") number = &Annotation::size;
            break;
        case 5:
            if (key == "color") text = &Annotation::color;
            break;
        case 6: other = key == "closed" || key == "points"; break;
        case 7:
            if (dataUrl && key == "dataUrl" && value.asString()) {
                *dataUrl = true;
                continue;
            }
            break;
        case 8: other = key == "commands"; break;
        case 9:
            if (key == "fillColor") text = &Annotation::fillColor;
            break;
        default: break;
        }
        if (!number && !text && !other && !(number = memberFor(kNumberKeys, key))) text = memberFor(kTextKeys, key);
        if (number) {
            if (!readNumber(value, a.*number)) return false;
        } else if (text) {
            const std::string* s = value.asString();
            if (!s) return false;
            a.*text = texts(*s);
        } else if (key == "imgPxW" || key == "imgPxH") {
            AnnotationImageSource& image = a.editImage();
            if (!readNumber(value, key == "imgPxW" ? image.imgPxW : image.imgPxH)) return false;
        } else if (key == "closed") {
            if (value.kind() != JSONValue::Kind::Bool) return false;
            a.closed = *value.asBool();
        } else if (key == "points") {
            if (!readPoints(value, a.points)) return false;
        } else if (key == "commands") {
            const JSONValue::Array* items = value.asArray();
            if (!items) return false;
            if (isFlatCommandList(*items)) {
                if (!readFlatCommands(*items, texts, a.commands)) return false;
                continue;
            }
            std::vector<BezierCmd2> commands;
            commands.reserve(items->size());
            for (const JSONValue& item : *items) {
                const JSONValue::Object* members = item.asObject();
                if (!members) return false;
                BezierCmd2& c = commands.emplace_back();
                for (const auto& [name, v] : *members) {
                    if (name == "cmd") {
                        const std::string* s = v.asString();
                        if (!s) return false;
                        c.cmd = texts(*s);
                    } else if (auto member = memberFor(kCommandNumberKeys, name)) {
                        if (!readNumber(v, c.*member)) return false;
                    } else {
                        return false;
                    }
                }
            }
            a.commands = std::move(commands);
        } else {
            return false;  // gradients, text, unknown keys: the JSON path
        }
    }
    return true;
}

}  // namespace

std::optional<Annotation> directAnnotation(const JSONValue& dict, SharedTexts& texts) {
    const JSONValue::Object* object = dict.asObject();
    Annotation a;
    if (!object || !readDirect(*object, texts, a)) return std::nullopt;
    return a;
}

namespace {

// One dictionary into `out`, or nothing when it does not decode; the dictionary freed.
void decodeInto(JSONValue& dict, SharedTexts& texts, std::vector<Annotation>& out) {
    // A data URL of a large image runs to hundreds of megabytes: it moves into the annotation's
    // shared text uncopied, taken out before the JSON round where the dictionary goes that way.
    JSONValue::Object* object = dict.asObject();
    bool direct = false, dataUrlSeen = false;
    if (object) {
        // Built where it is kept: an annotation is a few hundred bytes to move.
        direct = readDirect(*object, texts, out.emplace_back(), &dataUrlSeen);
        if (direct && dataUrlSeen) out.back().dataUrl = SharedText(std::move(*(*object)["dataUrl"].asString()));
        if (!direct) out.pop_back();
    }
    if (!direct) {
        std::optional<std::string> dataUrl;
        if (object) {
            auto it = object->find("dataUrl");
            if (it != object->end() && it->second.asString()) {
                dataUrl = std::move(*it->second.asString());
                object->erase(it);
            }
        }
        std::optional<Annotation> a = throughJson(dict);
        if (!a) {
            dict = JSONValue();
            return;
        }
        out.push_back(std::move(*a));
        if (dataUrl) out.back().dataUrl = SharedText(std::move(*dataUrl));
    }
    dict = JSONValue();  // read: its memory serves the annotations that follow
}

void reportDropped(size_t total, const std::vector<Annotation>& out) {
    if (out.size() < total) {
        std::cout << "SorPDFDecode: " << NumberText::integer(total - out.size())
                  << " 件の注釈がデコード失敗により脱落 (raw=" << NumberText::integer(total)
                  << " decoded=" << NumberText::integer(out.size()) << ")" << std::endl;
    }
}

}  // namespace

std::vector<Annotation> decodeAnnots(std::vector<JSONValue>&& dicts) {
    std::vector<Annotation> out;
    out.reserve(dicts.size());
    SharedTexts texts;
    for (JSONValue& dict : dicts) decodeInto(dict, texts, out);
    reportDropped(dicts.size(), out);
    dicts.clear();
    return out;
}

std::vector<Annotation> decodeObjects(std::vector<ImportedObject>&& objects) {
    std::vector<Annotation> out;
    out.reserve(objects.size());
    SharedTexts texts;
    for (ImportedObject& object : objects) {
        if (object.shape) {
            out.push_back(std::move(*object.shape));
            object.shape.reset();
        } else {
            decodeInto(object.dict, texts, out);
        }
    }
    reportDropped(objects.size(), out);
    objects.clear();
    return out;
}

std::vector<Annotation> decodeAnnots(const std::vector<JSONValue>& dicts) {
    return decodeAnnots(std::vector<JSONValue>(dicts));
}

}  // namespace kestrilo::SorPDFImport
