/*
 * Builds and reads the one value type that all PDF objects share. Each factory sets the kind and
 * just the members that kind uses, and the accessors test the kind before they follow a shared
 * pointer, so asking a value for the wrong kind gives something empty instead of a null
 * dereference. A stream uses two of the pointers, one for its dictionary and one for its bytes.
 */
#include "pdf_import/PDFObj.h"

#include <cmath>

namespace kestrilo {

namespace {
// Handed out by reference when the kind does not match, so they have to live as long as the
// program.
const std::string kEmptyName;
const PDFObj::Bytes kEmptyBytes;
const PDFObj::Array kEmptyArray;
}  // namespace

std::optional<int64_t> checkedInt64(double v) {
    // Casting NaN, an infinity or an out-of-range double to an integer is undefined, so all of
    // them are refused before the cast. 1.9 gives 1 and -1.9 gives -1.
    if (!std::isfinite(v)) return std::nullopt;
    const double t = std::trunc(v);
    // 2^63 is exact as a double; every double below it converts.
    if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) return std::nullopt;
    return static_cast<int64_t>(t);
}

PDFObj PDFObj::makeBool(bool v) { PDFObj o; o.kind_ = Kind::boolean; o.boolean_ = v; return o; }
PDFObj PDFObj::makeName(std::string v) {
    PDFObj o; o.kind_ = Kind::name; o.name_ = std::make_shared<const std::string>(std::move(v)); return o;
}
PDFObj PDFObj::makeString(Bytes v) {
    PDFObj o; o.kind_ = Kind::string; o.bytes_ = std::make_shared<const Bytes>(std::move(v)); return o;
}
PDFObj PDFObj::makeArray(Array v) {
    PDFObj o; o.kind_ = Kind::array; o.array_ = std::make_shared<const Array>(std::move(v)); return o;
}
PDFObj PDFObj::makeDict(Dict v) {
    PDFObj o; o.kind_ = Kind::dict; o.dict_ = std::make_shared<const Dict>(std::move(v)); return o;
}
PDFObj PDFObj::makeRef(int64_t num, int64_t gen) { PDFObj o; o.kind_ = Kind::ref; o.ref_ = {num, gen}; return o; }
PDFObj PDFObj::makeStream(Dict dict, Bytes data) {
    return makeStream(std::make_shared<const Dict>(std::move(dict)), std::make_shared<const Bytes>(std::move(data)));
}
// Shares blocks that already exist instead of copying them. Both pointers must be set:
// streamData() and the comparison dereference them without a test.
PDFObj PDFObj::makeStream(std::shared_ptr<const Dict> dict, std::shared_ptr<const Bytes> data) {
    PDFObj o; o.kind_ = Kind::stream; o.dict_ = std::move(dict); o.bytes_ = std::move(data); return o;
}

const std::string& PDFObj::name() const { return kind_ == Kind::name ? *name_ : kEmptyName; }
const PDFObj::Bytes& PDFObj::stringBytes() const { return kind_ == Kind::string ? *bytes_ : kEmptyBytes; }
const PDFObj::Array& PDFObj::array() const { return kind_ == Kind::array ? *array_ : kEmptyArray; }
const PDFObj::Bytes& PDFObj::streamData() const { return kind_ == Kind::stream ? *bytes_ : kEmptyBytes; }

const PDFObj::Dict* PDFObj::dictValue() const {
    return (kind_ == Kind::dict || kind_ == Kind::stream) ? dict_.get() : nullptr;
}

std::optional<int64_t> PDFObj::intValue() const {
    if (kind_ != Kind::number) return std::nullopt;
    return checkedInt64(number_);
}

// A missing key and a value without a dictionary both give the shared null, so lookups can be
// chained without checks. The reference to a found entry lasts only while some copy still holds
// the dictionary.
const PDFObj& PDFObj::operator[](std::string_view key) const {
    const Dict* d = dictValue();
    if (!d) return nullObject();
    auto it = d->find(key);
    return it == d->end() ? nullObject() : it->second;
}

const PDFObj& PDFObj::nullObject() {
    static const PDFObj null;
    return null;
}

// Containers compare by content, down through nested values; a reference compares by its two
// numbers and is not followed.
bool PDFObj::operator==(const PDFObj& o) const {
    if (kind_ != o.kind_) return false;
    switch (kind_) {
    case Kind::boolean: return boolean_ == o.boolean_;
    case Kind::number: return number_ == o.number_;
    case Kind::name: return *name_ == *o.name_;
    case Kind::string: return *bytes_ == *o.bytes_;
    case Kind::array: return *array_ == *o.array_;
    case Kind::dict: return *dict_ == *o.dict_;
    case Kind::ref: return ref_ == o.ref_;
    case Kind::stream: return *dict_ == *o.dict_ && *bytes_ == *o.bytes_;
    case Kind::null: return true;
    }
    return false;
}

}  // namespace kestrilo
