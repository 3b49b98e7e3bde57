#include "image/JPEGLibraryDecode.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace kestrilo::JPEGLibraryDecode {

namespace {

struct ErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void onError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1); }

// Each scan of a progressive file passes over the whole frame again, so a small file repeating one
// scan would cost time without bound; no encoder writes more than a few dozen.
constexpr int kMaxScans = 500;

void onProgress(j_common_ptr info) {
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans)
        onError(info);
}
void quiet(j_common_ptr, int) {}
void quietOutput(j_common_ptr) {}

// The decoding proper. Only plain C objects live in this frame, as a longjmp out of the library
// skips every destructor between it and here; the pixels belong to the caller.
bool run(ByteView bytes, JPEGDecoder::Image& out) {
    jpeg_decompress_struct info{};
    ErrorExit error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onError;
    error.manager.emit_message = quiet;
    error.manager.output_message = quietOutput;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_progress_mgr progress{};
    progress.progress_monitor = onProgress;
    info.progress = &progress;
    jpeg_mem_src(&info, bytes.bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const uint64_t pixels = uint64_t(info.image_width) * uint64_t(info.image_height);
    if (info.image_width < 1 || info.image_height < 1 || pixels > JPEGDecoder::kMaxPixels) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&info);
    const int channels = info.output_components;
    out.width = info.output_width;
    out.height = info.output_height;
    out.channels = channels;
    out.pixels.resize(uint64_t(out.width) * uint64_t(out.height) * uint64_t(channels));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.pixels.data() + uint64_t(info.output_scanline) * uint64_t(out.width) * uint64_t(channels);
        jpeg_read_scanlines(&info, &row, 1);
    }
    // Adobe's CMYK files store their inks inverted.
    if (cmyk && info.saw_Adobe_marker)
        for (uint8_t& v : out.pixels) v = uint8_t(255 - v);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

std::optional<JPEGDecoder::Image> decode(ByteView bytes) {
    if (bytes.size() < 4 || bytes.size() > (uint64_t(1) << 31)) return std::nullopt;
    JPEGDecoder::Image image;
    if (!run(bytes, image) || image.width < 1 || image.height < 1) return std::nullopt;
    return image;
}

}  // namespace kestrilo::JPEGLibraryDecode
