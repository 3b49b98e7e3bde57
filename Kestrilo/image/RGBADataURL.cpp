/*
 * Writes raw RGBA pixels into a text URL and reads them back. The reader takes width and height
 * from the fields, bounds them, and accepts the payload only if it decodes to exactly the bytes
 * they call for.
 */
#include "image/RGBADataURL.h"

#include "foundation/Base64.h"
#include "foundation/ByteReader.h"
#include "foundation/NumberText.h"

namespace kestrilo::SorPDFImport {

namespace {

constexpr std::string_view kRGBAPrefix = "data:image/x-qv-rgba;";

// The value runs from the first match of key to the next semicolon, or to the end of the text; an
// empty one gives none.
std::optional<int64_t> rgbaUrlField(std::string_view url, std::string_view key) {
    const size_t at = url.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = url.substr(at + key.size());
    rest = rest.substr(0, rest.find(';'));
    if (rest.empty()) return std::nullopt;
    return NumberText::parseInt64(rest);
}

}  // namespace

// Width and height are written as given: unless rgba holds width × height × 4 bytes,
// decodeRGBADataURL refuses the result.
std::string imageDataURL(std::span<const uint8_t> rgba, int64_t width, int64_t height) {
    std::string out = "data:image/x-qv-rgba;w=" + NumberText::integer(width) + ";h=" + NumberText::integer(height) +
                      ";base64,";
    out += Base64::encode(rgba);
    return out;
}

std::optional<RGBAImage> decodeRGBADataURL(std::string_view url) {
    if (!url.starts_with(kRGBAPrefix)) return std::nullopt;
    const size_t payloadAt = url.find("base64,");
    if (payloadAt == std::string_view::npos) return std::nullopt;
    const std::optional<int64_t> w = rgbaUrlField(url, "w=");
    const std::optional<int64_t> h = rgbaUrlField(url, "h=");
    if (!w || !h) return std::nullopt;
    // The size is checked here rather than by each caller: a crafted URL must not drive a reader
    // (texture upload, image dialogs) past the bytes it holds.
    if (*w < 1 || *h < 1) return std::nullopt;
    const std::optional<uint64_t> pixels = checkedMul(uint64_t(*w), uint64_t(*h));
    if (!pixels || *pixels > kMaxRGBAPixels) return std::nullopt;
    const uint64_t bytes = *pixels * 4;
    const std::string_view payload = url.substr(payloadAt + 7);
    // Four characters carry three bytes, and padding adds at most two. One pixel needs 4 bytes: 8
    // characters give 6, within the limit of 7; 12 give 9 and are refused.
    if (payload.size() / 4 * 3 > bytes + 3) return std::nullopt;  // refuse before decoding a huge payload
    std::optional<std::vector<uint8_t>> decoded = Base64::decode(payload);
    if (!decoded || decoded->size() != bytes) return std::nullopt;
    return RGBAImage{std::move(*decoded), *w, *h};
}

}  // namespace kestrilo::SorPDFImport
