#pragma once
// Private to the FCS reader: the text operations its stages share.
#include "foundation/ByteReader.h"
#include "sample_data/FCSParser.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestrilo::FCSParser::detail {

// Full Unicode case mapping.
std::string upperCased(std::string_view text);
std::string lowerCased(std::string_view text);
// One character per byte (ISO 8859-1), as UTF-8.
std::string latin1Text(ByteView bytes);
// Without leading and trailing space separators and tabs; line breaks stay.
std::string trimHorizontalSpace(std::string_view text);

// parseHeaderAndText in two halves. The first (HEADER, keywords, counts, data type, byte order) holds
// every failure of the stage; the second (channels, channel policy, spillover) cannot fail, so
// callers may run the DATA validation between the two and fail before building anything large.
HeaderInfo readHeaderAndKeywords(ByteView bytes);
void buildChannels(HeaderInfo& header, const NameSet& forceKeep);

// Keyword text: UTF-8 when the bytes are well-formed UTF-8, else one character per byte (ISO 8859-1),
// so no malformed UTF-8 leaves the reader.
std::string keywordText(ByteView bytes);

// A $BYTEORD value: the byte positions 1 to count in ascending (little-endian) or descending
// (big-endian) order, blanks around a position allowed; nothing for any other value.
struct ByteOrder {
    bool little = true;
    int64_t count = 4;
};
std::optional<ByteOrder> byteOrder(std::string_view text);

// The value of a keyword, when present.
const std::string* keyword(const HeaderInfo& header, const std::string& key);

// $P<n><letter>.
std::string parameterKey(int64_t n, char letter);

// The fields that ParsedFCS and ParsedFCSMeta share, taken from the header.
template <class Result>
void moveHeaderInto(Result& result, HeaderInfo&& header) {
    result.dateTime = parseDate(header.kv);
    result.version = std::move(header.version);
    result.keywords = std::move(header.kv);
    result.par = header.par;
    result.tot = header.tot;
    result.channels = std::move(header.filteredChannels);
    result.spill = std::move(header.spill);
    result.datatype = std::move(header.datatype);
}

}  // namespace kestrilo::FCSParser::detail
