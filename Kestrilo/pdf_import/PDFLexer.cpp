/*
 * Moves a position over the bytes, past white space and % comments, and cuts out runs of regular
 * bytes as tokens. Both token readers skip first, so an empty token means the position now rests
 * on a delimiter or at the end.
 */
#include "pdf_import/PDFLexer.h"

#include "foundation/Unicode.h"

#include <cstring>

namespace kestrilo {

void PDFLexer::skipWhitespaceAndComments() {
    const uint64_t n = d.size();
    while (i < n) {
        const uint8_t b = d[i];
        if (PDFBytes::isWhitespace(b)) {
            ++i;
        } else if (b == '%') {
            while (i < n && d[i] != 10 && d[i] != 13) ++i;
        } else {
            return;
        }
    }
}

std::string PDFLexer::readToken() {
    skipWhitespaceAndComments();
    const uint64_t start = i;
    while (i < d.size() && PDFBytes::isRegular(d[i])) ++i;
    const std::string_view raw(reinterpret_cast<const char*>(d.data()) + start, i - start);
    // Pure ASCII is copied as it is; a single byte of 0x80 or more sends the whole token through
    // the UTF-8 repair.
    for (char c : raw) {
        if (static_cast<unsigned char>(c) >= 0x80) return Unicode::decodeUtf8Lossy(raw);
    }
    return std::string(raw);
}

std::string_view PDFLexer::readTokenView() {
    skipWhitespaceAndComments();
    const uint64_t start = i;
    while (i < d.size() && PDFBytes::isRegular(d[i])) ++i;
    return std::string_view(reinterpret_cast<const char*>(d.data()) + start, i - start);
}

bool PDFLexer::lookingAt(std::string_view text) const {
    // The first test keeps the subtraction from wrapping below zero.
    if (i > d.size() || text.size() > d.size() - i) return false;
    return std::memcmp(d.data() + i, text.data(), text.size()) == 0;
}

}  // namespace kestrilo
