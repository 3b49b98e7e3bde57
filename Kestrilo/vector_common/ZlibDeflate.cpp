/*
 * Compresses a whole buffer in memory with one zlib loop; the two entry points differ only in the
 * window setting that selects wrapped or raw output. Failures are thrown, after the stream state
 * has been released.
 */
#include "vector_common/ZlibDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace kestrilo::ZlibDeflate {

namespace {

// windowBits 15 writes the zlib wrapping, -15 raw data.
std::vector<uint8_t> run(std::span<const uint8_t> data, int level, int windowBits) {
    z_stream z{};
    // The clamp turns zlib's default-level value of -1 into 0, which stores without compressing.
    if (deflateInit2(&z, std::clamp(level, 0, 9), Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    std::vector<uint8_t> out(deflateBound(&z, uLong(std::min<size_t>(data.size(), UINT32_MAX))) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    size_t fed = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        // zlib counts in 32 bits: feed at most 1 GiB a call.
        if (z.avail_in == 0 && fed < data.size()) {
            const size_t take = std::min<size_t>(data.size() - fed, size_t(1) << 30);
            z.next_in = const_cast<Bytef*>(data.data() + fed);
            z.avail_in = uInt(take);
            fed += take;
        }
        // Resizing may move the buffer, so next_out is derived again from total_out on each pass.
        if (out.size() - z.total_out < 64) out.resize(out.size() * 2);
        z.next_out = out.data() + z.total_out;
        z.avail_out = uInt(std::min<size_t>(out.size() - z.total_out, size_t(1) << 30));
        // Z_FINISH is passed once the last piece has been handed over, then repeated until zlib
        // reports the end of the stream.
        status = deflate(&z, fed == data.size() ? Z_FINISH : Z_NO_FLUSH);
        if (status == Z_STREAM_ERROR) {
            deflateEnd(&z);
            throw std::runtime_error("deflate failed");
        }
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

std::vector<uint8_t> zlibStream(std::span<const uint8_t> data, int level) { return run(data, level, 15); }

std::vector<uint8_t> rawDeflate(std::span<const uint8_t> data, int level) { return run(data, level, -15); }

}  // namespace kestrilo::ZlibDeflate
