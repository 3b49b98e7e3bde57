#pragma once
// Text as it may stand in the XML the writers build. Every piece of outside text (labels, colours,
// data URLs) passes through here: characters XML 1.0 forbids are dropped, ill-formed UTF-8 becomes
// U+FFFD, and the markup characters are written as references.
#include <string>
#include <string_view>

namespace kestrilo::XmlText {

// Drops controls other than tab, line feed and carriage return, and U+FFFE and U+FFFF; ill-formed
// UTF-8 becomes U+FFFD.
std::string sanitized(std::string_view text);

// Element content: "&", "<", ">" and the double quote as references (the apostrophe stays).
void appendText(std::string& out, std::string_view text);
std::string text(std::string_view text);

// Attribute values: as element content, and the apostrophe as well.
void appendAttribute(std::string& out, std::string_view text);
std::string attribute(std::string_view text);

// Markup the writer made itself, appended piece after piece with room made once for all of them:
// an element joined with + grows and copies its temporaries again and again.
template <class... Pieces>
void appendPieces(std::string& out, const Pieces&... pieces) {
    const std::string_view views[] = {std::string_view(pieces)...};
    size_t size = out.size();
    for (std::string_view v : views) size += v.size();
    out.reserve(size);
    for (std::string_view v : views) out.append(v);
}

}  // namespace kestrilo::XmlText
