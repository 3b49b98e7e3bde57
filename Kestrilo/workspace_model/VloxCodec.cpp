#include "workspace_model/VloxCodec.h"

#include <exception>

namespace kestrilo::VloxCodec {

namespace {

Workspace decodeOnce(ByteView bytes) { return Workspace::decode(Json::parse(bytes)); }

}  // namespace

Workspace decode(ByteView bytes) {
    std::exception_ptr first;
    try {
        return decodeOnce(bytes);
    } catch (const std::exception&) {
        first = std::current_exception();
    }
    std::optional<std::vector<uint8_t>> repaired = repairJSON(bytes);
    if (!repaired) std::rethrow_exception(first);
    return decodeOnce(*repaired);  // the one retry; its error replaces the first
}

std::vector<uint8_t> encode(const Workspace& workspace) {
    std::string text = Json::write(workspace.encode());
    return std::vector<uint8_t>(text.begin(), text.end());
}

JsonValue dropNullGroupStacks(const JsonValue& value) {
    if (const JsonObject* object = value.object()) {
        std::vector<JsonMember> members;
        members.reserve(object->size());
        for (const JsonMember& member : *object) {
            if (member.key == "groupStack" && member.value.array()) {
                JsonValue::Array kept;
                for (const JsonValue& item : *member.value.array())
                    if (!item.isNull()) kept.push_back(item);
                members.push_back({member.key, JsonValue(std::move(kept))});
            } else {
                members.push_back({member.key, dropNullGroupStacks(member.value)});
            }
        }
        return JsonValue(JsonObject(std::move(members)));
    }
    if (const JsonValue::Array* items = value.array()) {
        JsonValue::Array cleaned;
        cleaned.reserve(items->size());
        for (const JsonValue& item : *items) cleaned.push_back(dropNullGroupStacks(item));
        return JsonValue(std::move(cleaned));
    }
    return value;
}

std::optional<std::vector<uint8_t>> repairJSON(ByteView bytes) {
    JsonValue tree;
    try {
        tree = Json::parse(bytes);
    } catch (const JsonParseError&) {
        return std::nullopt;
    }
    if (!tree.object() && !tree.array()) return std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size());
    try {
        std::string text = Json::write(dropNullGroupStacks(tree));
        return std::vector<uint8_t>(text.begin(), text.end());
    } catch (const JsonWriteError&) {
        return std::nullopt;
    }
}

}  // namespace kestrilo::VloxCodec
