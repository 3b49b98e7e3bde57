#include "image/JPEGDecoder.h"

#include "foundation/Dispatch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

namespace kestrilo::JPEGDecoder {

namespace {

constexpr std::array<uint8_t, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Eight doubles worked on together: each lane's arithmetic is the scalar one, operation for operation,
// so results are those of the scalar loops.
using Lanes = double __attribute__((vector_size(64)));

struct CosineTables {
    Lanes cos[8];    // [frequency][position]: cos((2 · position + 1) · frequency · π / 16)
    double norm[8];  // C(0) = 1/√2, the rest 1
};

const CosineTables& cosineTables() {
    static const CosineTables tables = [] {
        CosineTables t;
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x) t.cos[u][x] = std::cos((2 * x + 1) * u * M_PI / 16);
        t.norm[0] = 0.7071067811865476;
        for (int u = 1; u < 8; ++u) t.norm[u] = 1;
        return t;
    }();
    return tables;
}

// Rounded halves away from zero, then limited to a byte. Exact for every finite value: the truncation
// of a non-negative double below 256 and the subtraction are both exact. NaN gives 0. No branches: it
// runs for every sample.
inline uint8_t roundToByte(double v) {
    const double c = std::min(std::max(0.0, v), 255.0);
    const int i = int(c);
    return uint8_t(i + (c - i >= 0.5 ? 1 : 0));
}

// Codes of up to this many bits, with the magnitude bits after them when those fit too, are answered
// by one table lookup.
constexpr int kLookBits = 10;

// What the next kLookBits bits say. codeLength 0: no code of kLookBits bits or fewer starts there.
// totalLength, when not 0, is the code and its magnitude bits together, and value their decoded value.
struct FastEntry {
    int16_t value = 0;
    uint8_t symbol = 0;
    uint8_t codeLength = 0;
    uint8_t totalLength = 0;
};

// The signed value of the n magnitude bits v (n >= 1).
inline int64_t extend(int64_t v, int n) { return v < (int64_t(1) << (n - 1)) ? v - (int64_t(1) << n) + 1 : v; }

// Canonical Huffman codes: the codes of one length are consecutive, so a length matches when the code
// read falls into its range. `fast` is built when a scan is about to use the table, so a file of many
// table segments builds only the tables it decodes.
struct HuffTable {
    int64_t firstCode[17] = {};
    int count[17] = {};
    int offset[17] = {};
    std::vector<uint8_t> symbols;
    std::vector<FastEntry> fast;  // 1 << kLookBits entries once built

    bool matches(int length, int64_t code) const {
        return code >= firstCode[length] && code - firstCode[length] < count[length];
    }
    uint8_t symbol(int length, int64_t code) const {
        return symbols[size_t(offset[length] + (code - firstCode[length]))];
    }
    // The magnitude size a symbol announces: the whole symbol in a DC table, its low four bits in an AC
    // table, whose size 0 (end of block, sixteen zeros) carries no value to fold in.
    void buildFast(bool ac) {
        if (!fast.empty()) return;
        fast.assign(size_t(1) << kLookBits, FastEntry{});
        for (int p = 0; p < (1 << kLookBits); ++p) {
            for (int length = 1; length <= kLookBits; ++length) {
                const int64_t code = p >> (kLookBits - length);
                if (!matches(length, code)) continue;
                FastEntry& e = fast[size_t(p)];
                e.symbol = symbol(length, code);
                e.codeLength = uint8_t(length);
                const int size = ac ? (e.symbol & 15) : e.symbol;
                if (length + size <= kLookBits && (size > 0 || !ac)) {
                    const int64_t bits = size == 0 ? 0 : (p >> (kLookBits - length - size)) & ((1 << size) - 1);
                    e.value = int16_t(size == 0 ? 0 : extend(bits, size));
                    e.totalLength = uint8_t(length + size);
                }
                break;
            }
        }
    }
};

struct QuantTable {
    std::array<int64_t, 64> values{};  // natural order
};

struct Component {
    int id = 0, h = 1, v = 1, quantId = 0;
    int dcTableId = 0, acTableId = 0;
    std::unique_ptr<uint8_t[]> samples;  // one batch of MCU rows of the plane; every block of it is written
    int64_t bw = 0, bh = 0;              // the whole plane's size
    int64_t predDC = 0;
};

// One block as the entropy decoder leaves it: quantised values in natural order (the DC as its
// running sum), dequantised only by the inverse transform. Only the AC values `nonzero` marks are
// meaningful; the others are left from earlier blocks, so a block is never cleared.
struct BlockCoefficients {
    int64_t dc = 0;
    uint64_t nonzero = 0;          // bit at: ac[at] was decoded (and is not zero)
    std::array<int16_t, 64> ac{};  // ac[0] unused; every AC value fits, as its size is at most 15 bits
};

// Entropy-coded bits. Bytes are taken while they are data (FF 00 yields FF); a marker or the end stops
// the filling, and a read needing bits that are not there fails. The bits below the ones held are
// always zero, so a peek past them reads zeros.
class BitReader {
public:
    BitReader(ByteView data, uint64_t start) : d_(data.data()), n_(data.size()), start_(start), pos_(start) {}

    // Afterwards at least `wanted` bits are held, or every bit before the stop is (then possibly fewer).
    void ensure(int wanted) {
        if (bits_ < wanted) fill();
    }
    int available() const { return bits_; }
    uint32_t peek(int k) const { return uint32_t(buf_ >> (64 - k)); }  // 1 <= k <= 32
    void consume(int k) {
        buf_ <<= k;
        bits_ -= k;
    }

    // After a restart interval: the rest of the current byte goes, bytes read ahead go back to the
    // data, and a restart marker (any number) there is passed over.
    void restart() {
        consume(bits_ % 8);
        for (int whole = bits_ / 8; whole > 0; --whole) {
            if (pos_ >= start_ + 2 && d_[pos_ - 1] == 0x00 && d_[pos_ - 2] == 0xFF) pos_ -= 2;
            else pos_ -= 1;
        }
        buf_ = 0;
        bits_ = 0;
        stopped_ = false;
        if (pos_ + 1 < n_ && d_[pos_] == 0xFF && d_[pos_ + 1] >= 0xD0 && d_[pos_ + 1] <= 0xD7) pos_ += 2;
    }

private:
    // Fills to more than 56 bits. Where the next eight bytes hold no FF, the bytes that fit go in at
    // once; a stuffed byte or a marker takes the byte-by-byte road.
    void fill() {
        if (bits_ > 56 || stopped_) return;
        if (n_ - pos_ >= 8) {
            uint64_t w;
            std::memcpy(&w, d_ + pos_, 8);
            if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
            const int take = (64 - bits_) >> 3;
            if (take < 8) w &= ~(~uint64_t(0) >> (8 * take));
            const uint64_t inverted = ~w;  // a zero byte here is an FF taken
            const uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
            if (((inverted - ones) & ~inverted & highs) == 0) {
                buf_ |= w >> bits_;
                bits_ += 8 * take;
                pos_ += uint64_t(take);
                return;
            }
        }
        while (bits_ <= 56 && !stopped_) {
            if (pos_ >= n_) {
                stopped_ = true;
                break;
            }
            const uint8_t b = d_[pos_];
            if (b == 0xFF) {
                if (pos_ + 1 >= n_ || d_[pos_ + 1] != 0x00) {
                    stopped_ = true;
                    break;
                }
                pos_ += 2;
            } else {
                pos_ += 1;
            }
            buf_ |= uint64_t(b) << (56 - bits_);
            bits_ += 8;
        }
    }

    const uint8_t* d_;
    uint64_t n_, start_, pos_;
    uint64_t buf_ = 0;
    int bits_ = 0;
    bool stopped_ = false;
};

// The symbol of the code at the reader. `e` is the table's entry for the next kLookBits bits.
bool decodeSymbol(BitReader& bits, const HuffTable& table, const FastEntry& e, uint8_t& symbol) {
    const int have = bits.available();
    if (e.codeLength) {
        if (e.codeLength > have) return false;
        bits.consume(e.codeLength);
        symbol = e.symbol;
        return true;
    }
    for (int length = kLookBits + 1; length <= 16 && length <= have; ++length) {
        const int64_t code = bits.peek(length);
        if (table.matches(length, code)) {
            bits.consume(length);
            symbol = table.symbol(length, code);
            return true;
        }
    }
    return false;  // no code within 16 bits, or the bits ran out
}

bool receiveExtend(BitReader& bits, int n, int64_t& value) {
    if (n < 1) {
        value = 0;
        return true;
    }
    if (bits.available() < n) return false;
    const int64_t v = bits.peek(n);
    bits.consume(n);
    value = extend(v, n);
    return true;
}

class Parser {
public:
    explicit Parser(ByteView d) : d_(d) {}

    std::optional<Image> run() {
        const uint64_t n = d_.size();
        if (n <= 4 || d_[0] != 0xFF || d_[1] != 0xD8) return std::nullopt;
        uint64_t i = 2;
        while (n - i >= 2) {
            if (d_[i] != 0xFF) {
                ++i;
                continue;
            }
            while (i < n && d_[i] == 0xFF) ++i;
            if (i >= n) break;
            const uint8_t marker = d_[i++];
            if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;
            if (marker == 0xD9) return std::nullopt;
            if (n - i < 2) return std::nullopt;
            const uint64_t length = uint64_t(d_[i]) << 8 | d_[i + 1];
            if (length < 2 || length > n - i) return std::nullopt;
            const uint64_t segEnd = i + length;
            uint64_t stop = i + 2;
            switch (marker) {
            case 0xC0:
            case 0xC1:
                if (!readFrameHeader(stop)) return std::nullopt;
                break;
            case 0xC2: progressive_ = true; break;
            case 0xC4:
                if (!readHuffmanTables(stop, segEnd)) return std::nullopt;
                break;
            case 0xDB:
                if (!readQuantTables(stop, segEnd)) return std::nullopt;
                break;
            case 0xDD: {
                ByteReader r(d_);
                r.seek(stop);
                restartInterval_ = r.u16be();
                if (!r.ok()) return std::nullopt;
                stop = r.position();
                break;
            }
            case 0xEE: readAdobeSegment(stop, segEnd); break;
            case 0xDA:
                if (progressive_) return std::nullopt;
                return decodeScan(stop, segEnd);
            default: break;
            }
            i = std::max(segEnd, stop);
        }
        return std::nullopt;
    }

private:
    bool readFrameHeader(uint64_t& pos) {
        ByteReader r(d_);
        r.seek(pos);
        // Samples are taken as 8-bit: a frame of another precision would decode into wrong pixels.
        const uint8_t precision = r.u8();
        const uint16_t height = r.u16be(), width = r.u16be();
        const uint8_t count = r.u8();
        if (!r.ok() || precision != 8) return false;
        if ((count != 1 && count != 3 && count != 4) || width == 0 || height == 0) return false;
        if (uint64_t(width) * height > kMaxPixels) return false;
        std::vector<Component> comps(count);
        for (Component& c : comps) {
            c.id = r.u8();
            const uint8_t sampling = r.u8();
            c.h = std::max(1, sampling >> 4);
            c.v = std::max(1, sampling & 15);
            c.quantId = r.u8();
        }
        if (!r.ok()) return false;
        comps_ = std::move(comps);
        width_ = width;
        height_ = height;
        pos = r.position();
        return true;
    }

    bool readQuantTables(uint64_t& pos, uint64_t segEnd) {
        ByteReader r(d_);
        r.seek(pos);
        while (r.position() < segEnd) {
            const uint8_t pq = r.u8();
            if (!r.ok()) return false;
            const int tq = pq & 15;
            if (tq > 3) break;  // the rest of the segment is skipped
            QuantTable table;
            for (int k = 0; k < 64; ++k) table.values[kZigzag[k]] = (pq >> 4) == 0 ? r.u8() : r.u16be();
            if (!r.ok()) return false;
            quant_[tq] = table;
        }
        pos = r.position();
        return true;
    }

    bool readHuffmanTables(uint64_t& pos, uint64_t segEnd) {
        ByteReader r(d_);
        r.seek(pos);
        while (r.position() < segEnd) {
            const uint8_t tcth = r.u8();
            if (!r.ok()) return false;
            const int th = tcth & 15;
            if (th > 3) break;
            HuffTable table;
            int total = 0;
            for (int length = 1; length <= 16; ++length) {
                table.count[length] = r.u8();
                total += table.count[length];
            }
            const ByteView symbols = r.bytes(uint64_t(total));
            if (!r.ok()) return false;
            table.symbols = symbols.toVector();
            int64_t code = 0;
            int offset = 0;
            for (int length = 1; length <= 16; ++length) {
                table.firstCode[length] = code;
                table.offset[length] = offset;
                code += table.count[length];
                offset += table.count[length];
                code *= 2;
            }
            ((tcth >> 4) == 0 ? dcTables_ : acTables_)[th] = std::move(table);
        }
        pos = r.position();
        return true;
    }

    void readAdobeSegment(uint64_t& pos, uint64_t segEnd) {
        const auto body = d_.slice(pos, segEnd - pos);
        if (body && body->size() >= 12 && body->startsWith("Adobe")) adobeTransform_ = (*body)[body->size() - 1];
        pos = segEnd;
    }

    std::optional<Image> decodeScan(uint64_t pos, uint64_t segEnd) {
        ByteReader r(d_);
        r.seek(pos);
        const uint8_t ns = r.u8();
        if (!r.ok() || ns != comps_.size()) return std::nullopt;
        for (int k = 0; k < ns; ++k) {
            const uint8_t selector = r.u8(), tables = r.u8();
            if (!r.ok()) return std::nullopt;
            const auto it = std::find_if(comps_.begin(), comps_.end(), [&](const Component& c) { return c.id == selector; });
            if (it == comps_.end()) return std::nullopt;
            it->dcTableId = tables >> 4;
            it->acTableId = tables & 15;
        }
        if (comps_.empty()) return std::nullopt;  // no frame header of a process this decoder reads

        // A one-component scan is not interleaved: its MCU is one block whatever the sampling factors.
        if (comps_.size() == 1) comps_[0].h = comps_[0].v = 1;
        int hmax = 1, vmax = 1;
        for (const Component& c : comps_) hmax = std::max(hmax, c.h), vmax = std::max(vmax, c.v);
        const int64_t mcuCols = (width_ + 8 * hmax - 1) / (8 * hmax);
        const int64_t mcuRows = (height_ + 8 * vmax - 1) / (8 * vmax);
        int64_t blocksPerMcu = 0;
        for (const Component& c : comps_) blocksPerMcu += int64_t(c.h) * c.v;
        // Every block takes at least two bits (a DC code and an end of block), so data too short for the
        // frame is refused before its planes are allocated.
        const uint64_t entropyBytes = d_.size() - segEnd;
        if (uint64_t(mcuCols * mcuRows) * uint64_t(blocksPerMcu) > entropyBytes * 4) return std::nullopt;

        for (const Component& c : comps_)
            if (c.dcTableId > 3 || c.acTableId > 3 || c.quantId > 3 || !dcTables_[c.dcTableId] ||
                !acTables_[c.acTableId] || !quant_[c.quantId])
                return std::nullopt;

        // Entropy decoding is serial; the inverse transforms and the colour conversion of the MCU rows
        // just decoded run on the pool while the next batch is decoded. The planes hold one batch; a
        // batch holds at most kBatchBlocks blocks unless one MCU row alone is more.
        const int64_t blocksPerMcuRow = mcuCols * blocksPerMcu;
        const int64_t batchRows = std::clamp<int64_t>(kBatchBlocks / blocksPerMcuRow, 1, std::min(kBatchMcuRows, mcuRows));
        for (Component& c : comps_) {
            c.bw = mcuCols * c.h * 8;
            c.bh = mcuRows * c.v * 8;
            c.samples.reset(new uint8_t[size_t(c.bw * c.v * 8 * batchRows)]);
            c.predDC = 0;
        }
        for (Component& c : comps_) {
            dcTables_[c.dcTableId]->buildFast(false);
            acTables_[c.acTableId]->buildFast(true);
        }
        Assembler assembler(*this, hmax, vmax);

        std::vector<BlockCoefficients> batches[2];
        BitReader bits(d_, segEnd);
        const int64_t mcuCount = mcuCols * mcuRows;
        int64_t mcu = 0;
        // Decodes the MCU rows of batch n, in file order, restarts included.
        const auto decodeBatch = [&](int64_t n, std::vector<BlockCoefficients>& out) {
            const int64_t first = n * batchRows, end = std::min(first + batchRows, mcuRows);
            const size_t blocks = size_t((end - first) * blocksPerMcuRow);
            if (out.size() != blocks) out.assign(blocks, BlockCoefficients{});
            BlockCoefficients* block = out.data();
            for (int64_t my = first; my < end; ++my) {
                for (int64_t mx = 0; mx < mcuCols; ++mx) {
                    for (Component& c : comps_) {
                        const HuffTable& dc = *dcTables_[c.dcTableId];
                        const HuffTable& ac = *acTables_[c.acTableId];
                        for (int k = 0; k < c.h * c.v; ++k)
                            if (!decodeBlock(bits, c, dc, ac, *block++)) return false;
                    }
                    ++mcu;
                    if (restartInterval_ > 0 && mcu % restartInterval_ == 0 && mcu != mcuCount) {
                        bits.restart();
                        for (Component& c : comps_) c.predDC = 0;
                    }
                }
            }
            return true;
        };
        // Transforms MCU row `row` of batch n into the planes and writes its pixel rows.
        const auto finishRow = [&](int64_t n, int64_t row, const std::vector<BlockCoefficients>& coefficients) {
            const BlockCoefficients* block = &coefficients[size_t(row * blocksPerMcuRow)];
            for (int64_t mx = 0; mx < mcuCols; ++mx) {
                for (Component& c : comps_) {
                    const QuantTable& q = *quant_[c.quantId];
                    for (int by = 0; by < c.v; ++by)
                        for (int bx = 0; bx < c.h; ++bx) {
                            const int64_t y0 = (row * c.v + by) * 8, x0 = (mx * c.h + bx) * 8;
                            transformBlock(*block++, q, &c.samples[size_t(y0 * c.bw + x0)], c.bw);
                        }
                }
            }
            assembler.mcuRow(n * batchRows + row, n * batchRows);
        };

        if (!decodeBatch(0, batches[0])) return std::nullopt;
        const int64_t batchCount = (mcuRows + batchRows - 1) / batchRows;
        const auto pixelRowsThrough = [&](int64_t n) {
            return std::min((n * batchRows + std::min(batchRows, mcuRows - n * batchRows)) * 8 * vmax, height_);
        };
        assembler.reserveRows(pixelRowsThrough(0));
        // Beside each batch's transforms, one task decodes the next batch and one grows the result
        // over its rows, so neither the serial decode nor the first touch of the result's memory waits.
        for (int64_t n = 0; n < batchCount; ++n) {
            const int64_t rows = std::min(batchRows, mcuRows - n * batchRows);
            const bool next = n + 1 < batchCount;
            const int64_t extra = next ? 2 : 0;
            std::atomic<bool> decoded{true};
            std::vector<BlockCoefficients>& current = batches[n % 2];
            std::vector<BlockCoefficients>& following = batches[(n + 1) % 2];
            concurrentPerform(rows + extra, [&](int64_t i) {
                if (next && i == 0) {
                    decoded = decodeBatch(n + 1, following);
                    return;
                }
                if (next && i == 1) {
                    assembler.reserveRows(pixelRowsThrough(n + 1));
                    return;
                }
                finishRow(n, i - extra, current);
            });
            if (!decoded) return std::nullopt;
        }
        return std::move(assembler.image);
    }

    static constexpr int64_t kBatchMcuRows = 16, kBatchBlocks = 65536;

    // One code and its magnitude bits take at most 32 bits, so a reader holding that many needs no
    // check of what it holds until the next symbol.
    static bool decodeBlock(BitReader& bits, Component& c, const HuffTable& dc, const HuffTable& ac,
                            BlockCoefficients& out) {
        bits.ensure(32);
        const FastEntry& first = dc.fast[bits.peek(kLookBits)];
        if (first.totalLength && first.totalLength <= bits.available()) {
            bits.consume(first.totalLength);
            c.predDC += first.value;
        } else {
            uint8_t s;
            if (!decodeSymbol(bits, dc, first, s)) return false;
            if (s > 16) return false;  // no DC difference needs more than 16 bits
            int64_t diff;
            if (!receiveExtend(bits, s, diff)) return false;
            c.predDC += diff;
        }
        out.dc = c.predDC;
        uint64_t nonzero = 0;
        for (int k = 1; k <= 63;) {
            bits.ensure(32);
            const FastEntry& e = ac.fast[bits.peek(kLookBits)];
            if (e.totalLength && e.totalLength <= bits.available()) {
                bits.consume(e.totalLength);
                k += e.symbol >> 4;
                if (k > 63) return false;
                out.ac[kZigzag[k]] = e.value;
                nonzero |= uint64_t(1) << kZigzag[k];
                ++k;
                continue;
            }
            uint8_t rs;
            if (!decodeSymbol(bits, ac, e, rs)) return false;
            const int run = rs >> 4, size = rs & 15;
            if (size == 0) {
                if (run != 15) break;
                k += 16;
                continue;
            }
            k += run;
            if (k > 63) return false;
            int64_t value;
            if (!receiveExtend(bits, size, value)) return false;
            out.ac[kZigzag[k]] = int16_t(value);
            nonzero |= uint64_t(1) << kZigzag[k];
            ++k;
        }
        out.nonzero = nonzero;
        return true;
    }

    // Dequantisation and the inverse transform in the direct separable form, rows first, each sum in
    // frequency order from 0. Zero coefficients add nothing, so their terms are skipped without changing
    // any sum; a sum's first term is assigned rather than added to zero, which changes at most the sign
    // of a zero, and that not after the level shift.
    static void transformBlock(const BlockCoefficients& block, const QuantTable& q, uint8_t* out, int64_t stride) {
        const CosineTables& t = cosineTables();
        Lanes s[8];
        bool any = false;
        const uint64_t marked = block.nonzero | 1;  // the DC is always looked at
        for (int r = 0; r < 8; ++r) {
            uint32_t columns = uint32_t(marked >> (8 * r)) & 0xFF;
            if (!columns) continue;
            Lanes row = {};
            bool rowNonzero = false;
            for (; columns; columns &= columns - 1) {
                const int u = std::countr_zero(columns), at = r * 8 + u;
                const double coefficient = double((at == 0 ? block.dc : int64_t(block.ac[at])) * q.values[at]);
                if (coefficient == 0) continue;
                rowNonzero = true;
                row += (t.norm[u] * coefficient) * t.cos[u];
            }
            if (!rowNonzero) continue;
            const Lanes b = t.norm[r] * row;
            if (any) {
                for (int y = 0; y < 8; ++y) s[y] += b * t.cos[r][y];
            } else {
                for (int y = 0; y < 8; ++y) s[y] = b * t.cos[r][y];
                any = true;
            }
        }
        if (!any) {
            for (int y = 0; y < 8; ++y) std::fill(out + y * stride, out + y * stride + 8, uint8_t(128));
            return;
        }
        for (int y = 0; y < 8; ++y) {
            const Lanes v = s[y] * 0.25 + 128;
            for (int x = 0; x < 8; ++x) out[y * stride + x] = roundToByte(v[x]);
        }
    }

    // The chroma terms of the YCbCr conversion for each byte value, as the per-pixel formula computes them.
    struct YccTables {
        double crR[256], cbG[256], crG[256], cbB[256];
        YccTables() {
            for (int c = 0; c < 256; ++c) {
                crR[c] = 1.402 * (c - 128);
                cbG[c] = 0.344136 * (c - 128);
                crG[c] = 0.714136 * (c - 128);
                cbB[c] = 1.772 * (c - 128);
            }
        }
    };

    // Turns decoded MCU rows into rows of the result. Each output row takes from every plane the row
    // y · v / vmax, which lies in the MCU row just decoded; subsampled planes are replicated.
    struct Assembler {
        const Parser& p;
        int nc, vmax;
        std::vector<std::vector<int64_t>> columns;  // per component, the plane column of each output column
        YccTables ycc;
        Image image;
        uint8_t* pixels = nullptr;

        Assembler(const Parser& parser, int hmax, int vmaxValue) : p(parser), nc(int(parser.comps_.size())), vmax(vmaxValue) {
            image.width = p.width_;
            image.height = p.height_;
            image.channels = nc;
            // Reserved, not filled: memory is taken as rows are written.
            image.pixels.reserve(size_t(p.width_ * p.height_ * nc));
            pixels = image.pixels.data();
            columns.resize(size_t(nc));
            for (int k = 0; k < nc; ++k) {
                const Component& c = p.comps_[k];
                columns[k].resize(size_t(p.width_));
                for (int64_t x = 0; x < p.width_; ++x) columns[k][x] = std::min(x * c.h / hmax, c.bw - 1);
            }
        }

        // The result grows to end rows before they are written; the capacity was reserved whole, so
        // rows written meanwhile never move. Rows are written through `pixels`, never through the
        // vector, whose size changes while they are.
        void reserveRows(int64_t end) { image.pixels.resize(size_t(end * p.width_ * nc)); }

        // MCU row my, of the batch whose first MCU row the planes hold is batchFirst. Any thread; rows
        // of different MCU rows are written independently.
        void mcuRow(int64_t my, int64_t batchFirst) {
            const int64_t first = my * 8 * vmax, end = std::min(first + 8 * vmax, p.height_);
            const int64_t width = p.width_;
            const uint8_t* planes[4] = {};
            for (int64_t y = first; y < end; ++y) {
                for (int k = 0; k < nc; ++k) {
                    const Component& c = p.comps_[k];
                    planes[k] = &c.samples[size_t((y * c.v / vmax - batchFirst * c.v * 8) * c.bw)];
                }
                uint8_t* out = pixels + size_t(y * width * nc);
                if (nc == 1) {
                    for (int64_t x = 0; x < width; ++x) out[x] = planes[0][columns[0][x]];
                } else if (nc == 3) {
                    for (int64_t x = 0; x < width; ++x) {
                        const int yy = planes[0][columns[0][x]], cb = planes[1][columns[1][x]], cr = planes[2][columns[2][x]];
                        out[3 * x] = roundToByte(yy + ycc.crR[cr]);
                        out[3 * x + 1] = roundToByte(yy - ycc.cbG[cb] - ycc.crG[cr]);
                        out[3 * x + 2] = roundToByte(yy + ycc.cbB[cb]);
                    }
                } else {
                    const bool ycck = p.adobeTransform_ && *p.adobeTransform_ == 2;
                    const bool inverted = p.adobeTransform_.has_value();
                    for (int64_t x = 0; x < width; ++x) {
                        double v[4];
                        for (int k = 0; k < 4; ++k) v[k] = planes[k][columns[k][x]];
                        if (ycck) {
                            const double yy = v[0], cb = v[1], cr = v[2];
                            const auto limit = [](double c) { return std::clamp(c, 0.0, 255.0); };
                            v[0] = 255 - limit(yy + ycc.crR[int(cr)]);
                            v[1] = 255 - limit(yy - ycc.cbG[int(cb)] - ycc.crG[int(cr)]);
                            v[2] = 255 - limit(yy + ycc.cbB[int(cb)]);
                        }
                        for (int k = 0; k < 4; ++k) out[4 * x + k] = roundToByte(inverted ? 255 - v[k] : v[k]);
                    }
                }
            }
        }
    };

    ByteView d_;
    std::array<std::optional<QuantTable>, 4> quant_;
    std::array<std::optional<HuffTable>, 4> dcTables_;
    std::array<std::optional<HuffTable>, 4> acTables_;
    std::vector<Component> comps_;
    int64_t width_ = 0, height_ = 0;
    int64_t restartInterval_ = 0;
    std::optional<int> adobeTransform_;
    bool progressive_ = false;
};

}  // namespace

std::optional<Image> decode(ByteView bytes) { return Parser(bytes).run(); }

}  // namespace kestrilo::JPEGDecoder
