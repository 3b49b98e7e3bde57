#include "pptx_svg/XmlText.h"

#include "foundation/Unicode.h"

namespace kestrilo::XmlText {
namespace {

bool allowed(char32_t c) {
    if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
    return c != 0xFFFE && c != 0xFFFF;
}

void append(std::string& out, std::string_view text, bool apostrophe) {
    out.reserve(out.size() + text.size());
    for (size_t pos = 0; pos < text.size();) {
        unsigned char byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {  // the common case, without decoding
            ++pos;
            switch (byte) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'':
                    if (apostrophe) out += "&apos;";
                    else out += '\'';
                    break;
                default:
                    if (allowed(byte)) out += char(byte);
            }
            continue;
        }
        char32_t c = Unicode::nextScalar(text, pos);
        if (allowed(c)) Unicode::appendUtf8(out, c);
    }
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
