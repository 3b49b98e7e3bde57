#pragma once
// The object table of one PDF file and its writer: numbered objects kept in memory and written as a
// PDF 1.4 file with a classic cross-reference table. Also the one number format of all PDF text and
// the escaping of literal strings and names. One export uses one writer from one thread.
#include "vector_common/PDFValue.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

class PDFWriter {
public:
    // Reserves the next number for a value set later.
    int64_t newObject() { return nextId_++; }
    // Stores the value under the next number and returns it.
    int64_t addObject(PDFValue value);
    // Stores (or replaces) the value of a number; the next number is unchanged.
    void setObject(int64_t id, PDFValue value);

    // Streams without a filter are written /FlateDecode (zlib level 6) where that makes them smaller;
    // on unless turned off.
    void setCompressStreams(bool on) { compressStreams_ = on; }
    bool compressStreams() const { return compressStreams_; }

    // The whole file: header, the objects with values in number order, xref, trailer.
    std::vector<uint8_t> build(int64_t rootId, std::optional<int64_t> infoId = std::nullopt) const;

    // Non-finite values give "0"; whole values below 1e15 in magnitude as integers; else four
    // decimals with trailing zeros and a final point dropped (0.00001 gives "0", -0.00001 "-0").
    static std::string fmt(double value);
    // "(", ")" and "\" escaped; a carriage return written "\r" so it reads back as itself.
    static std::string escapePdfString(std::string_view text);
    // Bytes outside the regular characters of a name (white space, delimiters, "#", beyond ASCII)
    // written as "#xx", so a name from anywhere stays one token.
    static std::string escapePdfName(std::string_view name);

    // Appends the serialised value.
    static void serialize(const PDFValue& value, std::string& out);

    int64_t nextId() const { return nextId_; }
    const std::map<int64_t, PDFValue>& objects() const { return objects_; }

private:
    std::map<int64_t, PDFValue> objects_;
    int64_t nextId_ = 1;
    bool compressStreams_ = true;
};

}  // namespace kestrilo
