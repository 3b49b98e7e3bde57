/*
 * Finds width and height by two routes. A URL in the raw form is answered from its header
 * parameters, with the payload left unread. Any other data URL has its payload decoded in full and
 * handed to the byte overload, which chooses PNG, JPEG or GIF by the leading bytes.
 */
#include "image/ImagePixelSize.h"

#include "foundation/Base64.h"
#include "foundation/NumberText.h"
#include "image/JPEGInfo.h"

#include <vector>

namespace kestrilo::ImagePixelSize {

namespace {

constexpr std::string_view kRawHeader = "data:image/x-qv-rgba";

// Empty parts are kept, so "a;;b" gives "a", "", "b" and empty text gives one empty part. The
// parts are views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

std::optional<Size> ofRawHeader(std::string_view header) {
    std::optional<std::string_view> w, h;
    for (std::string_view parameter : split(header, ';')) {
        const auto keyValue = split(parameter, '=');
        // Skips the leading media type, which has no '=', and malformed parameters such as
        // "w=1=2", which split in three. If a name repeats, the last value wins.
        if (keyValue.size() != 2) continue;
        if (keyValue[0] == "w") w = keyValue[1];
        if (keyValue[0] == "h") h = keyValue[1];
    }
    if (!w || !h) return std::nullopt;
    // Whole-text integers: digits beyond the 64-bit range give nothing instead of wrapping.
    const auto width = NumberText::parseInt64(*w), height = NumberText::parseInt64(*h);
    if (!width || !height || *width < 1 || *height < 1) return std::nullopt;
    return Size{*width, *height};
}

}  // namespace

uint32_t readBE32(ByteView bytes, uint64_t offset) {
    const auto view = bytes.slice(offset, 4);
    return view ? ByteReader(*view).u32be() : 0;
}

std::optional<Size> of(std::optional<std::string_view> dataUrl) {
    if (!dataUrl || !dataUrl->starts_with("data:")) return std::nullopt;
    const size_t comma = dataUrl->find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    if (dataUrl->starts_with(kRawHeader)) return ofRawHeader(dataUrl->substr(0, comma));
    const auto bytes = Base64::decodeIgnoringUnknown(dataUrl->substr(comma + 1));
    if (!bytes) return std::nullopt;
    return of(ByteView(*bytes));
}

std::optional<Size> of(ByteView bytes) {
    // The GIF branch reads up to bytes[9] with no further check, so it relies on this minimum.
    if (bytes.size() < 10) return std::nullopt;
    if (bytes[0] == 0x89) {
        static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        // The height field ends at byte 24, so this length check also makes the unchecked
        // dereference of the slice below valid.
        if (bytes.size() < 24 || !bytes.startsWith(std::string_view(reinterpret_cast<const char*>(kSignature), 8)))
            return std::nullopt;
        if (bytes.slice(12, 4)->asChars() != "IHDR") return std::nullopt;
        const int64_t w = readBE32(bytes, 16), h = readBE32(bytes, 20);
        if (w < 1 || h < 1) return std::nullopt;
        return Size{w, h};
    }
    if (bytes[0] == 0xFF && bytes[1] == 0xD8) {
        const auto info = JPEGInfo::parse(bytes);
        if (!info) return std::nullopt;
        return Size{info->width, info->height};
    }
    if (bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F') {
        // GIF stores both sizes low byte first: 0x40 0x01 gives 64 + 256 = 320.
        const int64_t w = bytes[6] | bytes[7] << 8, h = bytes[8] | bytes[9] << 8;
        if (w == 0 || h == 0) return std::nullopt;
        return Size{w, h};
    }
    return std::nullopt;
}

}  // namespace kestrilo::ImagePixelSize
