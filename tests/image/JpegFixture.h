#pragma once
// JPEG files for the tests, made in the run: by cjpeg from images the tests write, by libjpeg's encoder
// (CMYK and YCCK, which cjpeg cannot read), or by hand, bit by bit, for the cases an encoder never writes.
// libjpeg's decoder is the oracle the decoder is held against.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo::testing {

struct RawImage {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> pixels;
};

// A test picture with smooth gradients, hard edges and noise, so every coefficient size and long
// Huffman codes occur.
RawImage testPicture(int width, int height, int channels, uint32_t seed = 1);

// cjpeg on `image` (written as PGM or PPM) with the given options; the JPEG bytes, empty on failure.
std::vector<uint8_t> cjpeg(const RawImage& image, const std::vector<std::string>& options);

// libjpeg's encoder from CMYK input, written as CMYK (Adobe transform 0) or YCCK (transform 2).
std::vector<uint8_t> libjpegEncodeCMYK(const RawImage& cmyk, bool ycck, int quality = 90);

// libjpeg's decoder with chroma replicated (no fancy upsampling), in the file's natural colour space.
std::optional<RawImage> libjpegDecode(const std::vector<uint8_t>& jpeg);

// Byte positions of the markers FF xx in the bytes, from `from` on (not inside entropy data after SOS).
size_t findMarker(const std::vector<uint8_t>& jpeg, uint8_t marker, size_t from = 2);

// A grey baseline file of 8 × 8·blocks pixels, coded by hand: DC categories 0...11 have 4-bit codes
// (category c is the code c), the AC table holds only EOB (code 0) and ZRL and a run/size symbol
// chosen by the test. `blockBits` is appended per block after its DC code.
struct HandJpeg {
    int width = 8, height = 8;
    int components = 1;
    std::vector<uint8_t> quant = std::vector<uint8_t>(64, 1);
    std::vector<uint8_t> dcSymbols = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};  // all of length 4
    std::vector<uint8_t> acSymbols = {0x00};                                     // all of length 1 then 2 ...
    std::vector<uint8_t> extraBeforeScan;  // whole segments inserted before SOS
    int restartInterval = 0;
    uint8_t scanTables = 0x00;  // DC and AC destinations of every component in the scan
    std::vector<bool> entropyBits;  // the scan's bits; padded with 1s to a byte

    void bits(uint32_t value, int count);  // appends count bits of value, most significant first
    // One DC difference of `diff` (category computed), then EOB.
    void dcOnlyBlock(int diff);
    std::vector<uint8_t> build() const;
};

}  // namespace kestrilo::testing
