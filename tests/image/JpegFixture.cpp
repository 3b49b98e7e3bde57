/*
 * Makes JPEG test data by three routes and decodes it with libjpeg for comparison. The cjpeg route
 * passes through files in a temporary directory and a child process; the libjpeg routes work in
 * memory and turn a fatal library error into an empty result by a long jump. The hand-made route
 * collects entropy bits first, block by block, and build() then wraps them in the marker segments
 * that describe them, so the bits and the tables must agree.
 */
#include "JpegFixture.h"

#include "foundation/NumberText.h"
#include "support/TestSupport.h"

#include <csetjmp>
#include <cstdio>
#include <random>
#include <spawn.h>
#include <sys/wait.h>

#include <jpeglib.h>

// POSIX leaves this declaration to the program. It hands the test's own environment on to the
// child.
extern char** environ;

namespace kestrilo::testing {

RawImage testPicture(int width, int height, int channels, uint32_t seed) {
    RawImage image{width, height, channels, std::vector<uint8_t>(size_t(width) * height * channels)};
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // The picture is split in thirds by x: at width 45, columns 0 to 14 are gradient,
                // 15 to 29 edges and 30 to 44 noise. The edges are cells 5 wide and 3 high that
                // flip between 20 and 235, with neighbouring channels in opposite phase. Random
                // numbers are drawn in the noise third alone, so the loop order is part of what a
                // seed reproduces.
                int v;
                if (x < width / 3) v = (x * 255 / std::max(1, width - 1) + c * 60 + y * 2) % 256;  // gradient
                else if (x < 2 * width / 3) v = ((x / 5 + y / 3 + c) % 2) ? 235 : 20;             // edges
                else v = int(random() % 256);                                                       // noise
                image.pixels[(size_t(y) * width + x) * channels + c] = uint8_t(v);
            }
    return image;
}

std::vector<uint8_t> cjpeg(const RawImage& image, const std::vector<std::string>& options) {
    TempDir dir;
    const auto input = dir / (image.channels == 1 ? "in.pgm" : "in.ppm");
    const auto output = dir / "out.jpg";
    // P5 is binary grey and P6 binary RGB. With a maximum of 255 each sample is one byte, so the
    // interleaved pixels can follow the header unchanged.
    std::string header = std::string(image.channels == 1 ? "P5" : "P6") + "\n" + NumberText::integer(image.width) +
                         " " + NumberText::integer(image.height) + "\n255\n";
    std::vector<uint8_t> file(header.begin(), header.end());
    file.insert(file.end(), image.pixels.begin(), image.pixels.end());
    writeFileBytes(input, file);

    std::vector<std::string> args{KESTRILO_CJPEG};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-outfile", output.string(), input.string()});
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not change from here until the
    // child has been spawned.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    // No shell is involved, so paths and options need no quoting, and PATH is not searched. An
    // error is the return value itself.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {};
    int status = 0;
    // A child ended by a signal has no exit status, hence WIFEXITED before WEXITSTATUS.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return readFileBytes(output);
}

namespace {

struct ErrorJump {
    // Must stay the first member: the handler gets a pointer to the manager and casts it to the
    // whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg's own error_exit ends the process, and a replacement must not return to the library, so
// this one jumps back into the function that made the call.
void jumpOnError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1); }

}  // namespace

std::vector<uint8_t> libjpegEncodeCMYK(const RawImage& cmyk, bool ycck, int quality) {
    jpeg_compress_struct info;
    ErrorJump error;
    info.err = jpeg_std_error(&error.manager);
    // Set after jpeg_std_error, which fills in the default handlers and would overwrite it.
    error.manager.error_exit = jumpOnError;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&info);
    // Given a null buffer, libjpeg allocates the output itself and leaves it to the caller to
    // free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(cmyk.width);
    info.image_height = JDIMENSION(cmyk.height);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    // The defaults depend on in_color_space, so that is set before. They also choose a file colour
    // space and a quality, so the two calls below must come after.
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, ycck ? JCS_YCCK : JCS_CMYK);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&cmyk.pixels[size_t(info.next_scanline) * cmyk.width * 4]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Buffer and size are final only once jpeg_finish_compress has flushed the rest; the bytes are
    // copied before the buffer is freed.
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

std::optional<RawImage> libjpegDecode(const std::vector<uint8_t>& jpeg) {
    RawImage image;
    jpeg_decompress_struct info;
    ErrorJump error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jumpOnError;
    // Returns 0 at first and the decoding below runs; a fatal error comes back here with 1. Lesser
    // damage to the scan data is a mere warning to libjpeg, so a picture may still be returned.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), (unsigned long)jpeg.size());
    jpeg_read_header(&info, TRUE);
    // These settings belong between the header, whose reading resets them to defaults, and the
    // start of decompression, which acts on them.
    info.do_fancy_upsampling = FALSE;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    image.width = int(info.output_width);
    image.height = int(info.output_height);
    image.channels = info.output_components;
    image.pixels.resize(size_t(image.width) * image.height * image.channels);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &image.pixels[size_t(info.output_scanline) * image.width * image.channels];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}

// Walks from segment to segment, so `from` must be the position of a marker. The wanted marker is
// tested before the stop at SOS or EOI, so SOS itself can be found. A length field counts its own
// two bytes: with length 4 at position 2 the next marker is at 8. The loop needs four bytes, so an
// EOI that ends the file is not reported.
size_t findMarker(const std::vector<uint8_t>& jpeg, uint8_t marker, size_t from) {
    for (size_t i = from; i + 3 < jpeg.size();) {
        if (jpeg[i] != 0xFF) return std::string::npos;
        const uint8_t m = jpeg[i + 1];
        if (m == marker) return i;
        if (m == 0xDA || m == 0xD9) return std::string::npos;
        i += 2 + (size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]);
    }
    return std::string::npos;
}

void HandJpeg::bits(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) entropyBits.push_back((value >> i) & 1);
}

// The category is the bit length of the magnitude, and a negative difference is stored as diff +
// 2^category − 1. For 5 that is category 3 and bits 101; for −5 it is 3 and −5 + 8 − 1 = 2, or
// 010. Zero has category 0 and no further bits. This relies on dcSymbols[c] being c and on
// acSymbols beginning with EOB.
void HandJpeg::dcOnlyBlock(int diff) {
    int category = 0;
    for (int magnitude = diff < 0 ? -diff : diff; magnitude; magnitude >>= 1) ++category;
    bits(uint32_t(category), 4);
    if (category) bits(uint32_t(diff < 0 ? diff + (1 << category) - 1 : diff), category);
    bits(0, 1);  // EOB
}

std::vector<uint8_t> HandJpeg::build() const {
    std::vector<uint8_t> out{0xFF, 0xD8};
    const auto segment = [&](uint8_t marker, const std::vector<uint8_t>& body) {
        out.insert(out.end(), {0xFF, marker, uint8_t((body.size() + 2) >> 8), uint8_t(body.size() + 2)});
        out.insert(out.end(), body.begin(), body.end());
    };
    std::vector<uint8_t> dqt{0x00};
    dqt.insert(dqt.end(), quant.begin(), quant.end());
    segment(0xDB, dqt);
    std::vector<uint8_t> sof{8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width),
                             uint8_t(components)};
    for (int c = 0; c < components; ++c) sof.insert(sof.end(), {uint8_t(c + 1), 0x11, 0x00});
    segment(0xC0, sof);
    std::vector<uint8_t> dht{0x00};
    // Huffman codes of one length are numbered upwards from 0, so the symbol at index k gets the
    // 4-bit code k.
    for (int length = 1; length <= 16; ++length) dht.push_back(length == 4 ? uint8_t(dcSymbols.size()) : 0);
    dht.insert(dht.end(), dcSymbols.begin(), dcSymbols.end());
    dht.push_back(0x10);
    // One code per length yields 0, 10, 110 and so on, in the order of acSymbols.
    for (int length = 1; length <= 16; ++length) dht.push_back(length <= int(acSymbols.size()) ? 1 : 0);
    dht.insert(dht.end(), acSymbols.begin(), acSymbols.end());
    segment(0xC4, dht);
    if (restartInterval) segment(0xDD, {uint8_t(restartInterval >> 8), uint8_t(restartInterval)});
    // Copied as it stands, so it must bring its own markers and lengths. Coming after the tables
    // above, a table defined here replaces the one with the same destination.
    out.insert(out.end(), extraBeforeScan.begin(), extraBeforeScan.end());
    std::vector<uint8_t> sos{uint8_t(components)};
    for (int c = 0; c < components; ++c) sos.insert(sos.end(), {uint8_t(c + 1), scanTables});
    sos.insert(sos.end(), {0, 63, 0});
    segment(0xDA, sos);
    // Padding goes into a copy, which leaves entropyBits open for more blocks after a build.
    std::vector<bool> padded = entropyBits;
    while (padded.size() % 8) padded.push_back(true);
    for (size_t i = 0; i < padded.size(); i += 8) {
        uint8_t b = 0;
        for (int k = 0; k < 8; ++k) b = uint8_t(b << 1 | padded[i + k]);
        out.push_back(b);
        // An FF in scan data needs a 00 after it, or a decoder would take it for a marker.
        if (b == 0xFF) out.push_back(0x00);
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

}  // namespace kestrilo::testing
