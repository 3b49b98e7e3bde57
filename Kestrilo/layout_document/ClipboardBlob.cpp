/*
 * Converts a copied selection to and from JSON. Decoding checks that the root is an object, then
 * fills a fresh blob member by member through two helpers that differ in how they take a missing
 * or null value. Encoding writes the members in a fixed order and leaves out unset optionals. The
 * coders of the field types do the work on the elements.
 */
#include "layout_document/ClipboardBlob.h"

#include "workspace_model/RecordCoding.h"

namespace kestrilo {

namespace {

using RecordCoding::Coder;

template <class T>
void readRequired(T& out, const JsonObject& object, std::string_view key, const CodingPath& top) {
    const JsonNode* value = object.find(key);
    // The path refers to its parent by pointer, so both stay on the stack until the read returns
    // or throws.
    const CodingPath at{&top, key};
    if (!value || value->isNull())
        throw DecodingError(DecodingError::Kind::TypeMismatch, at.text(), "a required value is missing");
    Coder<T>::read(out, *value, at);
}

template <class T>
void readOptional(std::optional<T>& out, const JsonObject& object, std::string_view key, const CodingPath& top) {
    const JsonNode* value = object.find(key);
    // Missing and null both leave the optional unset.
    if (!value || value->isNull()) return;
    // The coder writes into an existing value, so one is made first.
    out.emplace();
    Coder<T>::read(*out, *value, CodingPath{&top, key});
}

}  // namespace

ClipboardBlob ClipboardBlob::decode(const JsonNode& json) {
    const CodingPath top;
    const JsonObject* object = json.object();
    if (!object) RecordCoding::throwTypeMismatch(top, "an object", json);
    ClipboardBlob blob;
    readRequired(blob.kind, *object, "kind", top);
    readRequired(blob.items, *object, "items", top);
    readRequired(blob.annots, *object, "annots", top);
    readRequired(blob.selSet, *object, "selSet", top);
    readOptional(blob.sel, *object, "sel", top);
    readOptional(blob.sourceLayoutId, *object, "sourceLayoutId", top);
    return blob;
}

JsonNode ClipboardBlob::encode() const {
    std::vector<JsonMember> members;
    members.push_back({"kind", Coder<std::string>::encode(kind)});
    members.push_back({"items", Coder<CowList<PlotItem>>::encode(items)});
    members.push_back({"annots", Coder<CowList<Annotation>>::encode(annots)});
    members.push_back({"selSet", Coder<std::vector<std::string>>::encode(selSet)});
    if (sel) members.push_back({"sel", Coder<std::string>::encode(*sel)});
    if (sourceLayoutId) members.push_back({"sourceLayoutId", Coder<std::string>::encode(*sourceLayoutId)});
    return JsonNode(JsonObject(std::move(members)));
}

bool operator==(const ClipboardBlob& a, const ClipboardBlob& b) {
    // Group opacity counts here although encode omits it: a blob with a non-empty map does not
    // equal its own decoded encoding.
    return a.kind == b.kind && Coder<CowList<PlotItem>>::equal(a.items, b.items) &&
           Coder<CowList<Annotation>>::equal(a.annots, b.annots) && a.sel == b.sel && a.selSet == b.selSet &&
           a.sourceLayoutId == b.sourceLayoutId && a.groupOpacity == b.groupOpacity;
}

}  // namespace kestrilo
