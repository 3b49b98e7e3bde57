/*
 * Keeps numbered PDF objects in a map and turns them into one complete file in memory. A number
 * can be taken before its value exists, so objects can refer to each other in a circle and be
 * filled in afterwards. The build step walks the map, notes the byte offset at which each object
 * starts, and writes the cross-reference table and trailer from those offsets. The static text
 * helpers hold no state, and serialising calls itself for nested arrays and dictionaries.
 */
#include "vector_common/PDFWriter.h"

#include "foundation/NumberText.h"
#include "vector_common/RunLengthEncoder.h"
#include "vector_common/ZlibDeflate.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {

namespace {

void append(std::vector<uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// Pads with zeros on the left, 1234 to "0000001234", because a cross-reference entry has a fixed
// width and readers find entries by position. The size test keeps the unsigned subtraction from
// wrapping for longer numbers.
std::string tenDigits(size_t offset) {
    std::string digits = NumberText::integer(offset);
    return std::string(digits.size() < 10 ? 10 - digits.size() : 0, '0') + digits;
}

void appendEntries(const PDFDict& dict, std::string& out) {
    for (const auto& [key, value] : dict) {
        out += '/';
        out += PDFWriter::escapePdfName(key);
        out += ' ';
        PDFWriter::serialize(value, out);
        out += ' ';
    }
}

void serializeDict(const PDFDict& dict, std::string& out) {
    out += "<< ";
    appendEntries(dict, out);
    out += ">>";
}

// Expects bytes that are already encoded: the filter is only named here, and /Length counts the
// bytes as written. The line break before "endstream" is not part of that length.
void serializeStream(const PDFDict& entries, std::span<const uint8_t> written, const std::optional<std::string>& filter,
                     std::string& out) {
    out += "<< ";
    appendEntries(entries, out);
    if (filter) {
        out += "/Filter /";
        out += PDFWriter::escapePdfName(*filter);
        out += ' ';
    }
    out += "/Length ";
    out += NumberText::integer(int64_t(written.size()));
    out += " >>\nstream\n";
    out.append(reinterpret_cast<const char*>(written.data()), written.size());
    out += "\nendstream";
}

}  // namespace

int64_t PDFWriter::addObject(PDFValue value) {
    const int64_t id = newObject();
    objects_.insert_or_assign(id, std::move(value));
    return id;
}

void PDFWriter::setObject(int64_t id, PDFValue value) { objects_.insert_or_assign(id, std::move(value)); }

// Readers hold integers in 32 bits and reals in about single precision. A magnitude past the integer
// range is written as a real, with its point, within the real range: PDF has no exponent form.
std::string PDFWriter::fmt(double value) {
    constexpr double kIntegerLimit = 2147483648.0, kRealLimit = 3.4e38;
    if (!std::isfinite(value)) return "0";
    if (std::fabs(value) >= kIntegerLimit) {
        // The loop keeps one zero after the point so the number still reads as a real: 3000000000
        // becomes "3000000000.0000" and then "3000000000.0".
        std::string text = NumberText::fixed(std::clamp(value, -kRealLimit, kRealLimit), 4);
        while (text.size() >= 2 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
        return text;
    }
    // The range test above has already run, so the cast to an integer cannot overflow.
    if (value == std::trunc(value)) return NumberText::integer(int64_t(value));
    // 12.5 becomes "12.5000" and then "12.5". A value that rounds to a whole number loses its
    // point as well.
    std::string text = NumberText::fixed(value, 4);
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

std::string PDFWriter::escapePdfString(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

std::string PDFWriter::escapePdfName(std::string_view name) {
    static constexpr std::string_view kDelimiters = "()<>[]{}/%#";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        // Plain char may be signed; without the cast, bytes from 0x80 up would be negative and the
        // shift below would give a bad index into the digits. A space becomes "#20".
        const auto byte = uint8_t(c);
        if (byte < 0x21 || byte > 0x7E || kDelimiters.find(c) != std::string_view::npos) {
            out += '#';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// The branch is chosen at compile time for each alternative of the variant. The last else stands
// for Stream, so a new alternative needs its own branch before it.
void PDFWriter::serialize(const PDFValue& value, std::string& out) {
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, int64_t>) {
                out += NumberText::integer(v);
            } else if constexpr (std::is_same_v<T, double>) {
                out += fmt(v);
            } else if constexpr (std::is_same_v<T, PDFValue::Name>) {
                out += '/';
                out += escapePdfName(v.value);
            } else if constexpr (std::is_same_v<T, PDFValue::String>) {
                out += '(';
                out += escapePdfString(v.value);
                out += ')';
            } else if constexpr (std::is_same_v<T, PDFValue::Array>) {
                out += '[';
                for (size_t i = 0; i < v.size(); ++i) {
                    if (i) out += ' ';
                    serialize(v[i], out);
                }
                out += ']';
            } else if constexpr (std::is_same_v<T, PDFDict>) {
                serializeDict(v, out);
            } else if constexpr (std::is_same_v<T, PDFValue::Ref>) {
                out += NumberText::integer(v.id);
                out += " 0 R";
            } else {
                const bool runLength = v.filter && *v.filter == "RunLengthDecode";
                // Kept in a named local because the call below only takes a view of these bytes.
                const std::vector<uint8_t> encoded = runLength ? RunLengthEncoder::encode(v.bytes) : std::vector<uint8_t>{};
                serializeStream(v.dict, runLength ? encoded : v.bytes, v.filter, out);
            }
        },
        value.value);
}

std::vector<uint8_t> PDFWriter::build(int64_t rootId, std::optional<int64_t> infoId) const {
    std::vector<uint8_t> out;
    append(out, "%PDF-1.4\n");
    // A comment line with four bytes above 127, the customary sign to other tools that the file is
    // binary.
    out.insert(out.end(), {0x25, 0xE2, 0xE3, 0xCF, 0xD3, 0x0A});
    // Indexed directly by object number, so slot 0 exists but is not used for an object.
    std::vector<size_t> offsets(size_t(nextId_ > 0 ? nextId_ : 1), 0);
    std::vector<bool> written(offsets.size(), false);
    std::string body;
    for (const auto& [id, value] : objects_) {  // the map keeps number order
        // setObject accepts any number, so one that was not handed out can be in the map. It would
        // index past these tables, and is left out of the file.
        if (id < 1 || id >= nextId_) continue;
        offsets[size_t(id)] = out.size();
        written[size_t(id)] = true;
        body.clear();
        body += NumberText::integer(id);
        body += " 0 obj\n";
        const auto* stream = std::get_if<PDFValue::Stream>(&value.value);
        std::vector<uint8_t> deflated;
        if (compressStreams_ && stream && !stream->filter && !stream->bytes.empty())
            deflated = ZlibDeflate::zlibStream(stream->bytes);
        // Bytes are only deflated for a stream, so a non-empty result also proves that the pointer
        // is not null. If deflating gains nothing, the value is written unchanged, without a
        // filter.
        if (!deflated.empty() && deflated.size() < stream->bytes.size())
            serializeStream(stream->dict, deflated, std::string("FlateDecode"), body);
        else
            serialize(value, body);
        body += "\nendobj\n";
        append(out, body);
    }
    // The table's own offset, taken before any of it is appended; startxref repeats it at the end
    // so readers can find the table.
    const size_t xref = out.size();
    append(out, "xref\n0 " + NumberText::integer(nextId_) + "\n0000000000 65535 f \n");
    // Numbers without a value still get an entry, marked free, since the table is one unbroken
    // run. With objects 1 and 3 set and the next number 4, the heading is "0 4" and entry 2 is
    // free.
    for (int64_t id = 1; id < nextId_; ++id)
        append(out, written[size_t(id)] ? tenDigits(offsets[size_t(id)]) + " 00000 n \n" : "0000000000 00000 f \n");
    // Size is one more than the highest number handed out, because it counts entry 0.
    PDFDict trailer{{"Size", PDFValue::integer(nextId_)}, {"Root", PDFValue::ref(rootId)}};
    if (infoId) trailer.emplace_back("Info", PDFValue::ref(*infoId));
    std::string tail = "trailer\n";
    serialize(PDFValue::dict(std::move(trailer)), tail);
    tail += "\nstartxref\n" + NumberText::integer(xref) + "\n%%EOF\n";
    append(out, tail);
    return out;
}

}  // namespace kestrilo
