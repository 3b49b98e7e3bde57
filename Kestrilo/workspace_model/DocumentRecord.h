#pragma once
// What every document record declares: decoding from a JSON object (throws DecodingError), encoding
// to one (throws EncodingError) and equality by the record rules (numbers by IEEE-754, text by
// canonical equivalence, dictionaries in any order).
#include "foundation/Json.h"
#include "workspace_model/JSONValue.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrilo {

class JsonCursor;
class JsonWriter;

// Where a value sits in the document, for error messages; lives on the decoder's stack.
struct CodingPath {
    const CodingPath* parent = nullptr;
    std::string_view key;
    size_t index = kNoIndex;
    static constexpr size_t kNoIndex = static_cast<size_t>(-1);

    std::string text() const;  // "layouts[0].items[2].xChan"
};

// The frame of a placed object as plain numbers: an absent x, y, w or h reads 0; setting one makes
// it present. For records with those four optional number fields.
template <class Record>
struct FrameNumberViews {
    double xv() const { return self().x.value_or(0); }
    double yv() const { return self().y.value_or(0); }
    double wv() const { return self().w.value_or(0); }
    double hv() const { return self().h.value_or(0); }
    void setXv(double value) { self().x = value; }
    void setYv(double value) { self().y = value; }
    void setWv(double value) { self().w = value; }
    void setHv(double value) { self().h = value; }

private:
    const Record& self() const { return static_cast<const Record&>(*this); }
    Record& self() { return static_cast<Record&>(*this); }
};

// decodeInto reads into a record just constructed; decodeTaking does the same from a tree the caller
// gives up, moving its text out and freeing what has been read (the tree is left in pieces).
// decodeFrom reads straight from the text under a cursor and throws JsonCursor::GiveUp at anything
// unexpected, bad types included (the caller then decodes the ordinary way, for the usual errors).
// encodeTo writes the text of encode() straight to a writer, without building the tree.
#define KESTRILO_DOCUMENT_RECORD(Record)                                                  \
    static Record decode(const ::kestrilo::JsonNode& json, const ::kestrilo::CodingPath& path = {}); \
    static void decodeInto(Record& out, const ::kestrilo::JsonNode& json, const ::kestrilo::CodingPath& path); \
    static void decodeTaking(Record& out, ::kestrilo::JsonNode& json, const ::kestrilo::CodingPath& path); \
    static void decodeFrom(Record& out, ::kestrilo::JsonCursor& cursor);          \
    ::kestrilo::JsonNode encode() const;                                                 \
    void encodeTo(::kestrilo::JsonWriter& writer) const;                                  \
    friend bool operator==(const Record& a, const Record& b)

}  // namespace kestrilo
