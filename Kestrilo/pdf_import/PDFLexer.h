#pragma once
// Bytes to tokens: the lowest layer of the PDF reader. A lexer is a position over bytes owned
// elsewhere; several lexers may read the same bytes at once.
#include "foundation/ByteReader.h"

#include <cstdint>
#include <string>

namespace kestrilo {

namespace PDFBytes {
inline bool isWhitespace(uint8_t b) { return b == 0 || b == 9 || b == 10 || b == 12 || b == 13 || b == 32; }
inline bool isDelimiter(uint8_t b) {
    return b == '(' || b == ')' || b == '<' || b == '>' || b == '[' || b == ']' || b == '{' || b == '}' ||
           b == '/' || b == '%';
}
inline bool isRegular(uint8_t b) { return !isWhitespace(b) && !isDelimiter(b); }
inline bool isDigit(uint8_t b) { return b >= '0' && b <= '9'; }
inline int hexValue(uint8_t b) {
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    return -1;
}
}  // namespace PDFBytes

class PDFLexer {
public:
    PDFLexer(ByteView data, uint64_t position = 0) : d(data), i(position <= data.size() ? position : data.size()) {}

    void skipWhitespaceAndComments();
    // Regular bytes after white space and comments, as UTF-8 with repair; empty at a delimiter.
    std::string readToken();
    // The same token's raw bytes, without decoding (for numbers and keywords compared as ASCII).
    std::string_view readTokenView();
    // True when the bytes at the position spell `text`.
    bool lookingAt(std::string_view text) const;
    bool atEnd() const { return i >= d.size(); }
    uint8_t peek() const { return d[i]; }  // caller checked !atEnd()

    ByteView d;
    uint64_t i;
};

}  // namespace kestrilo
