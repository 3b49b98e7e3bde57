#include "workspace_model/VloxCodec.h"

#include "foundation/JsonCursor.h"
#include "foundation/JsonWriter.h"
#include "workspace_model/RecordCoding.h"

#include <exception>

namespace kestrilo::VloxCodec {

namespace {

// The tree is ours: the records take its text and free it as they go.
Workspace decodeOnce(ByteView bytes) {
    JsonNode tree = Json::parse(bytes);
    const RecordCoding::ListBudget::Scope budget;
    Workspace workspace;
    Workspace::decodeTaking(workspace, tree, {});
    return workspace;
}

// Straight from the text; nullopt at anything unusual or wrong, which the ordinary way then reads
// (and reports) as ever.
std::optional<Workspace> decodeStraight(ByteView bytes) {
    std::string_view body = bytes.asChars();
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    try {
        const RecordCoding::ListBudget::Scope budget;
        JsonCursor cursor(body);
        Workspace workspace;
        Workspace::decodeFrom(workspace, cursor);
        cursor.finish();
        return workspace;
    } catch (const JsonCursor::GiveUp&) {
        return std::nullopt;
    }
}

}  // namespace

Workspace decode(ByteView bytes) {
    if (std::optional<Workspace> workspace = decodeStraight(bytes)) return std::move(*workspace);
    std::exception_ptr first;
    try {
        return decodeOnce(bytes);
    } catch (const std::exception&) {
        // Too many objects stay too many after the repair: no second reading of a huge file.
        if (RecordCoding::ListBudget::refused) throw;
        first = std::current_exception();
    }
    std::optional<std::vector<uint8_t>> repaired = repairJSON(bytes);
    if (!repaired) std::rethrow_exception(first);
    return decodeOnce(*repaired);  // the one retry; its error replaces the first
}

// Straight to text; should that fail, the tree is built and written so that the error is the one it
// gives (its checks come in another order: numbers while building, then text while writing).
std::vector<uint8_t> encode(const Workspace& workspace) {
    std::string text;
    try {
        JsonWriter writer;
        workspace.encodeTo(writer);
        text = writer.take();
    } catch (const JsonWriteError&) {
        text = Json::write(workspace.encode());
    } catch (const EncodingError&) {
        text = Json::write(workspace.encode());
    }
    const auto* first = reinterpret_cast<const uint8_t*>(text.data());
    return std::vector<uint8_t>(first, first + text.size());  // same type: one memcpy
}

JsonNode dropNullGroupStacks(const JsonNode& value) {
    if (const JsonObject* object = value.object()) {
        std::vector<JsonMember> members;
        members.reserve(object->size());
        for (const JsonMember& member : *object) {
            if (member.key == "groupStack" && member.value.array()) {
                JsonNode::Array kept;
                for (const JsonNode& item : *member.value.array())
                    if (!item.isNull()) kept.push_back(item);
                members.push_back({member.key, JsonNode(std::move(kept))});
            } else {
                members.push_back({member.key, dropNullGroupStacks(member.value)});
            }
        }
        return JsonNode(JsonObject(std::move(members)));
    }
    if (const JsonNode::Array* items = value.array()) {
        JsonNode::Array cleaned;
        cleaned.reserve(items->size());
        for (const JsonNode& item : *items) cleaned.push_back(dropNullGroupStacks(item));
        return JsonNode(std::move(cleaned));
    }
    return value;
}

std::optional<std::vector<uint8_t>> repairJSON(ByteView bytes) {
    JsonNode tree;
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
