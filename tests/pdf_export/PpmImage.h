/*
 * Reads the text header, then the pixels as one block of three bytes each, which `at` indexes row
 * by row.
 */
#pragma once
// The binary PPM pdftoppm writes, read back for pixel probes.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kestrilo::testing {

struct PpmImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // x and y must lie inside the image. With a width of 300, (1, 2) starts at byte 601 * 3 =
    // 1803.
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

inline PpmImage readPpm(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int max = 0;
    PpmImage image;
    in >> magic >> image.width >> image.height >> max;
    // Takes the one whitespace byte that ends the header; left there, it would shift every colour
    // by a byte.
    in.get();
    image.rgb.resize(size_t(image.width) * size_t(image.height) * 3);
    in.read(reinterpret_cast<char*>(image.rgb.data()), std::streamsize(image.rgb.size()));
    return image;
}

}  // namespace kestrilo::testing
