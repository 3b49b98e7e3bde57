/*
 * Accepts a URL in stages: scheme, comma, base64 mark, strict decoding, signature. The first stage
 * that fails returns nothing, so decoded bytes never leave here without a kind.
 */
#include "image/ImageDataUrlBytes.h"

#include "foundation/Base64.h"
#include "image/ImageFormatSniff.h"

namespace kestrilo::ImageDataUrlBytes {

std::optional<Decoded> decode(std::string_view url) {
    constexpr std::string_view kScheme = "data:";
    if (!url.starts_with(kScheme)) return std::nullopt;
    const size_t comma = url.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    // Searched only between scheme and comma, so a match inside the payload does not count.
    if (url.substr(kScheme.size(), comma - kScheme.size()).find(";base64") == std::string_view::npos) return std::nullopt;
    auto bytes = Base64::decode(url.substr(comma + 1));
    if (!bytes) return std::nullopt;
    const auto kind = ImageFormatSniff::kind(ByteView(*bytes));
    if (!kind) return std::nullopt;
    return Decoded{std::move(*bytes), std::string(*kind)};
}

}  // namespace kestrilo::ImageDataUrlBytes
