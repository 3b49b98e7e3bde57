/*
 * Escapes text for XML and leaves out characters it may not hold. The four escaping functions
 * share append, which copies runs of plain bytes whole and handles other bytes one character at a
 * time; its flag decides whether the apostrophe is escaped. sanitized filters in the same way but
 * escapes nothing. No state is kept between calls.
 */
#include "pptx_svg/XmlText.h"

#include "foundation/Unicode.h"

namespace kestrilo::XmlText {
namespace {

bool allowed(char32_t c) {
    if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
    return c != 0xFFFE && c != 0xFFFF;
}

// Printable ASCII other than the markup characters: the bytes of most texts, written as they are.
bool plain(unsigned char byte, bool apostrophe) {
    return byte >= 0x20 && byte < 0x80 && byte != '&' && byte != '<' && byte != '>' && byte != '"' &&
           (byte != '\'' || !apostrophe);
}

// The bytes from run up to pos are waiting to be copied. For a<b, the sign at 1 first flushes "a",
// then its reference is written and run becomes 2; the append after the loop adds "b".
void append(std::string& out, std::string_view text, bool apostrophe) {
    out.reserve(out.size() + text.size());
    size_t run = 0;  // where the bytes not yet written begin
    for (size_t pos = 0; pos < text.size();) {
        unsigned char byte = static_cast<unsigned char>(text[pos]);
        if (plain(byte, apostrophe)) {
            ++pos;
            continue;
        }
        out.append(text.data() + run, pos - run);
        if (byte < 0x80) {  // the common case, without decoding
            ++pos;
            switch (byte) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&apos;"; break;
                default:
                    if (allowed(byte)) out += char(byte);
            }
        } else {
            // Moves pos past the whole sequence it read, so the loop has no increment of its own
            // here.
            char32_t c = Unicode::nextScalar(text, pos);
            if (allowed(c)) Unicode::appendUtf8(out, c);
        }
        // Done for a dropped character too, which keeps its bytes out of the next run.
        run = pos;
    }
    out.append(text.data() + run, text.size() - run);
}

}  // namespace

std::string sanitized(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        char32_t c = Unicode::nextScalar(text, pos);
        if (allowed(c)) Unicode::appendUtf8(out, c);
    }
    return out;
}

void appendText(std::string& out, std::string_view text) { append(out, text, false); }

std::string text(std::string_view text) {
    std::string out;
    append(out, text, false);
    return out;
}

void appendAttribute(std::string& out, std::string_view text) { append(out, text, true); }

std::string attribute(std::string_view text) {
    std::string out;
    append(out, text, true);
    return out;
}

}  // namespace kestrilo::XmlText
