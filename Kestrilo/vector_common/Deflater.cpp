/*
 * Compresses bytes into a raw DEFLATE stream, or the same stream in a zlib wrapper. `Encoder::run`
 * walks the input once, finds earlier repeats through hash chains and collects literals and
 * matches as tokens. When enough tokens are gathered, or the input ends, `writeBlock` prices them
 * under dynamic Huffman, fixed Huffman and stored coding and sends the cheapest through the shared
 * `BitWriter`. The hash chains outlive a block, so matches may reach back into earlier blocks,
 * while the token list is emptied after each one.
 */
#include "vector_common/Deflater.h"

#include "foundation/Checksums.h"
#include "foundation/DeflateTables.h"

#include <algorithm>
#include <array>
#include <queue>

namespace kestrilo::Deflater {
namespace {

constexpr int64_t kWindow = 32768;
constexpr int64_t kMinMatch = 3;
constexpr int64_t kMaxMatch = 258;
constexpr int kHashBits = 15;
constexpr int kMaxChain = 128;
// A match at least this long is taken without looking one byte further for a longer one.
constexpr int64_t kLazyLimit = 32;
constexpr size_t kBlockTokens = 1 << 15;
constexpr int64_t kMaxPositions = int64_t(1) << 30;
// Also sizes the count arrays in `canonicalCodes`, so a code length above it would index past
// them.
constexpr int kMaxCodeBits = 15;
constexpr int kMaxCodeLengthBits = 7;

using namespace DeflateTables;

// A literal byte (dist 0) or a match of `value` bytes `dist` back.
struct Token {
    uint16_t value;
    // The largest distance, 32768, still fits in 16 bits.
    uint16_t dist;
};

// Indexed by match length, giving the code's offset from symbol 257: length 13 gives 9, which is
// sent as symbol 266. Entries below 3 stay 0 and are not meaningful.
const std::array<uint8_t, kMaxMatch + 1>& lengthCodes() {
    static const auto table = [] {
        std::array<uint8_t, kMaxMatch + 1> t{};
        for (size_t code = 0; code < kLengthBase.size(); ++code)
            for (int64_t len = kLengthBase[code]; len < kLengthBase[code] + (1 << kLengthExtra[code]) && len <= kMaxMatch; ++len)
                t[size_t(len)] = uint8_t(code);  // 258 ends on its own code, 285
        return t;
    }();
    return table;
}

// Finds the last base not above `dist`: for 6 the first larger base is 7 at index 5, so the code
// is 4. `dist` must be at least 1, since 0 would step before the first entry.
size_t distCode(uint32_t dist) {
    return size_t(std::upper_bound(kDistBase.begin(), kDistBase.end(), dist) - kDistBase.begin()) - 1;
}

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    // Fills bytes from the lowest bit up: put(1, 1) then put(2, 2) leaves binary 101. `bits` must
    // have nothing set above `count`, or it would spill into the next value. Fewer than 8 bits
    // stay pending between calls.
    void put(uint32_t bits, int count) {
        acc_ |= uint64_t(bits) << filled_;
        filled_ += count;
        while (filled_ >= 8) {
            out_.push_back(uint8_t(acc_));
            acc_ >>= 8;
            filled_ -= 8;
        }
    }
    void alignToByte() {
        if (filled_ > 0) put(0, 8 - filled_);
    }

private:
    std::vector<uint8_t>& out_;
    uint64_t acc_ = 0;
    int filled_ = 0;
};

// Code lengths of a Huffman code over the frequencies, none longer than `limit`. Frequencies are
// halved until the tree fits, which ends at a balanced tree. A code with one used symbol gets a
// second one, so every code is complete.
std::vector<uint8_t> codeLengths(std::vector<uint32_t> freq, int limit) {
    std::vector<uint8_t> lengths(freq.size(), 0);
    for (;;) {
        std::vector<size_t> used;
        for (size_t s = 0; s < freq.size(); ++s)
            if (freq[s] > 0) used.push_back(s);
        if (used.empty()) return lengths;
        if (used.size() == 1) {
            lengths[used[0]] = 1;
            // The partner is symbol 1 when the used symbol is 0, otherwise symbol 0, so `freq`
            // must have at least two entries.
            lengths[used[0] == 0 ? 1 : 0] = 1;
            return lengths;
        }
        struct Node {
            uint64_t weight;
            int left, right;  // children, or -1 and the symbol in `right` for a leaf
        };
        std::vector<Node> nodes;
        using Entry = std::pair<uint64_t, int>;
        // Ordered by weight and then node index, so equal weights are merged in a fixed order and
        // the same input gives the same code.
        std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
        for (const size_t s : used) {
            nodes.push_back({freq[s], -1, int(s)});
            heap.push({freq[s], int(nodes.size() - 1)});
        }
        while (heap.size() > 1) {
            const Entry a = heap.top();
            heap.pop();
            const Entry b = heap.top();
            heap.pop();
            nodes.push_back({a.first + b.first, a.second, b.second});
            heap.push({a.first + b.first, int(nodes.size() - 1)});
        }
        std::vector<std::pair<int, int>> stack{{heap.top().second, 0}};
        int deepest = 0;
        std::fill(lengths.begin(), lengths.end(), 0);
        while (!stack.empty()) {
            const auto [index, depth] = stack.back();
            stack.pop_back();
            const Node& node = nodes[size_t(index)];
            if (node.left < 0) {
                // The clamp only protects the narrowing to a byte; `deepest` keeps the true depth,
                // so such a tree still fails the limit test and is rebuilt.
                lengths[size_t(node.right)] = uint8_t(std::min(depth, 255));
                deepest = std::max(deepest, depth);
            } else {
                stack.push_back({node.left, depth + 1});
                stack.push_back({node.right, depth + 1});
            }
        }
        if (deepest <= limit) return lengths;
        // Rounding up keeps a used symbol used: 3 becomes 2, and 1 stays 1. Rounding down would
        // drop rare symbols from the code.
        for (uint32_t& f : freq)
            if (f > 0) f = (f + 1) / 2;
    }
}

// Canonical codes of the lengths, bit-reversed as the format sends them.
std::vector<uint16_t> canonicalCodes(const std::vector<uint8_t>& lengths) {
    std::array<uint16_t, kMaxCodeBits + 2> count{}, next{};
    for (const uint8_t len : lengths)
        if (len) ++count[len];
    uint32_t code = 0;
    for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
        code = (code + count[size_t(bits - 1)]) << 1;
        next[size_t(bits)] = uint16_t(code);
    }
    std::vector<uint16_t> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); ++s) {
        const int len = lengths[s];
        if (!len) continue;
        uint32_t c = next[size_t(len)]++, reversed = 0;
        for (int i = 0; i < len; ++i, c >>= 1) reversed = reversed << 1 | (c & 1);
        codes[s] = uint16_t(reversed);
    }
    return codes;
}

// `lengths` must stay declared before `codes`, because members are initialised in declaration
// order and `codes` is computed from it. Putting a symbol of length 0 writes nothing, so a symbol
// has to be counted before the code is built.
struct Code {
    std::vector<uint8_t> lengths;
    std::vector<uint16_t> codes;
    explicit Code(std::vector<uint8_t> l) : lengths(std::move(l)), codes(canonicalCodes(lengths)) {}
    void put(BitWriter& w, size_t symbol) const { w.put(codes[symbol], lengths[symbol]); }
};

const Code& fixedLiteralCode() {
    static const Code code = [] {
        // Symbols 286 and 287 are not sent but must be counted: the 152 eight-bit codes put the
        // first nine-bit code at (48 + 152) * 2 = 400, and leaving the two out would shift it.
        std::vector<uint8_t> l(288);
        for (size_t s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        return Code(std::move(l));
    }();
    return code;
}

const Code& fixedDistanceCode() {
    static const Code code(std::vector<uint8_t>(30, 5));
    return code;
}

// One entry of the run-length coded code lengths: a length 0...15, or 16, 17, 18 with its repeat.
struct LengthSymbol {
    uint8_t symbol;
    uint8_t extra;
};

// Zeros use 18 for 11 to 138 and 17 for 3 to 10, so 150 zeros become {18, 127} and {18, 1}.
// Another value is sent once before 16 can repeat it: nine 7s become {7, 0}, {16, 3}, {7, 0}, {7,
// 0}.
std::vector<LengthSymbol> runLengths(const std::vector<uint8_t>& lengths) {
    std::vector<LengthSymbol> out;
    for (size_t i = 0; i < lengths.size();) {
        const uint8_t v = lengths[i];
        size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == v) ++run;
        i += run;
        if (v == 0) {
            while (run >= 11) {
                const size_t r = std::min<size_t>(run, 138);
                out.push_back({18, uint8_t(r - 11)});
                run -= r;
            }
            if (run >= 3) {
                out.push_back({17, uint8_t(run - 3)});
                run = 0;
            }
        } else {
            out.push_back({v, 0});
            --run;
            while (run >= 3) {
                const size_t r = std::min<size_t>(run, 6);
                out.push_back({16, uint8_t(r - 3)});
                run -= r;
            }
        }
        for (; run > 0; --run) out.push_back({v, 0});
    }
    return out;
}

int extraBitsOf(uint8_t lengthSymbol) { return lengthSymbol == 16 ? 2 : lengthSymbol == 17 ? 3 : lengthSymbol == 18 ? 7 : 0; }

class Encoder {
public:
    Encoder(std::span<const uint8_t> data, std::vector<uint8_t>& out) : data_(data), w_(out) {}

    void run() {
        const int64_t n = int64_t(data_.size());
        int64_t blockStart = 0;
        int64_t p = 0;
        if (n > kMaxPositions) {  // positions are held in 32 bits
            writeStored(0, n, true);
            w_.alignToByte();
            return;
        }
        while (p < n) {
            int64_t advance = 1;
            if (n - p >= kMinMatch) {
                // The search has to come before `insert(p)`, or p would find itself at distance 0.
                // Inserting p before probing p + 1 lets that probe use distance 1.
                auto [len, dist] = longestMatch(p);
                insert(p);
                if (len >= kMinMatch && len < kLazyLimit && n - (p + 1) >= kMinMatch && longestMatch(p + 1).first > len)
                    len = 0;  // a longer match starts at the next byte: this one goes out as a literal
                if (len >= kMinMatch) {
                    tokens_.push_back({uint16_t(len), uint16_t(dist)});
                    // Positions inside the match are indexed too, so later data can refer to them.
                    // The last two bytes of the input are skipped because a hash needs three.
                    for (int64_t i = 1; i < len; ++i)
                        if (n - (p + i) >= kMinMatch) insert(p + i);
                    advance = len;
                } else {
                    tokens_.push_back({data_[size_t(p)], 0});
                }
            } else {
                tokens_.push_back({data_[size_t(p)], 0});
            }
            p += advance;
            if (tokens_.size() >= kBlockTokens) {
                writeBlock(blockStart, p, p >= n);
                blockStart = p;
            }
        }
        // Empty input still needs a final block; it comes out as 10 bits of fixed coding, the
        // bytes 03 00. If the last token filled a block, that block was already marked final and
        // nothing is added here.
        if (!tokens_.empty() || n == 0) writeBlock(blockStart, n, true);
        w_.alignToByte();  // the last block's final bits
    }

private:
    // Reads three bytes, so callers must make sure that p + 2 is inside the data.
    uint32_t hashAt(int64_t p) const {
        const uint32_t v = uint32_t(data_[size_t(p)]) << 16 | uint32_t(data_[size_t(p + 1)]) << 8 | data_[size_t(p + 2)];
        return (v * 2654435761u) >> (32 - kHashBits);
    }
    void insert(int64_t p) {
        const uint32_t h = hashAt(p);
        // The slot is shared with position p - 32768, whose link is lost just as it leaves the
        // window.
        prev_[size_t(p & (kWindow - 1))] = head_[h];
        head_[h] = int32_t(p);
    }
    // Over the positions inserted so far, all before p.
    std::pair<int64_t, int64_t> longestMatch(int64_t p) const {
        const int64_t n = int64_t(data_.size());
        const int64_t maxLen = std::min(kMaxMatch, n - p);
        int64_t bestLen = 0, bestDist = 0;
        int64_t cand = head_[hashAt(p)];
        for (int chain = kMaxChain; cand >= 0 && p - cand <= kWindow && chain > 0; --chain) {
            // A candidate that differs at `bestLen` cannot beat the best match, so it is skipped
            // cheaply. The index stays in range because reaching `maxLen` ends the loop.
            if (data_[size_t(cand + bestLen)] == data_[size_t(p + bestLen)]) {
                int64_t len = 0;
                while (len < maxLen && data_[size_t(cand + len)] == data_[size_t(p + len)]) ++len;
                if (len > bestLen) {
                    bestLen = len;
                    bestDist = p - cand;
                    if (len == maxLen) break;
                }
            }
            cand = prev_[size_t(cand & (kWindow - 1))];
        }
        return {bestLen, bestDist};
    }

    // A match of 13 bytes at distance 6 sends symbol 266 with extra bit 0, then distance code 4
    // with extra bit 1. Extra bits are plain numbers and are not reversed like the codes.
    void putToken(const Token& t, const Code& lit, const Code& dist) {
        if (t.dist == 0) {
            lit.put(w_, t.value);
            return;
        }
        const size_t lc = lengthCodes()[t.value];
        lit.put(w_, 257 + lc);
        if (kLengthExtra[lc]) w_.put(t.value - kLengthBase[lc], kLengthExtra[lc]);
        const size_t dc = distCode(t.dist);
        dist.put(w_, dc);
        if (kDistExtra[dc]) w_.put(t.dist - kDistBase[dc], kDistExtra[dc]);
    }

    // Must count exactly what `putToken` writes, plus the end-of-block symbol, or `writeBlock`
    // compares wrong sizes.
    static uint64_t tokenBits(const std::vector<Token>& tokens, const std::vector<uint8_t>& lit,
                              const std::vector<uint8_t>& dist) {
        uint64_t bits = lit[256];
        for (const Token& t : tokens) {
            if (t.dist == 0) {
                bits += lit[t.value];
                continue;
            }
            const size_t lc = lengthCodes()[t.value], dc = distCode(t.dist);
            bits += lit[257 + lc] + kLengthExtra[lc] + dist[dc] + kDistExtra[dc];
        }
        return bits;
    }

    void writeBlock(int64_t start, int64_t end, bool final) {
        std::vector<uint32_t> litFreq(286, 0), distFreq(30, 0);
        for (const Token& t : tokens_) {
            if (t.dist == 0) {
                ++litFreq[t.value];
            } else {
                ++litFreq[257 + lengthCodes()[t.value]];
                ++distFreq[distCode(t.dist)];
            }
        }
        litFreq[256] = 1;
        // A block of literals alone still gets a distance code, as the header always describes at
        // least one.
        if (std::all_of(distFreq.begin(), distFreq.end(), [](uint32_t f) { return f == 0; })) distFreq[0] = 1;
        const Code lit(codeLengths(litFreq, kMaxCodeBits)), dist(codeLengths(distFreq, kMaxCodeBits));

        size_t nlit = 286, ndist = 30;
        while (nlit > 257 && lit.lengths[nlit - 1] == 0) --nlit;
        while (ndist > 1 && dist.lengths[ndist - 1] == 0) --ndist;
        // Both tables form one sequence, so a repeat may run from the literal lengths into the
        // distance lengths.
        std::vector<uint8_t> all(lit.lengths.begin(), lit.lengths.begin() + std::ptrdiff_t(nlit));
        all.insert(all.end(), dist.lengths.begin(), dist.lengths.begin() + std::ptrdiff_t(ndist));
        const std::vector<LengthSymbol> rle = runLengths(all);
        std::vector<uint32_t> clFreq(19, 0);
        for (const LengthSymbol& s : rle) ++clFreq[s.symbol];
        const Code cl(codeLengths(clFreq, kMaxCodeLengthBits));
        size_t nclen = 19;
        while (nclen > 4 && cl.lengths[kCodeLengthOrder[nclen - 1]] == 0) --nclen;

        uint64_t dynamicBits = 3 + 14 + 3 * nclen + tokenBits(tokens_, lit.lengths, dist.lengths);
        for (const LengthSymbol& s : rle) dynamicBits += cl.lengths[s.symbol] + extraBitsOf(s.symbol);
        const uint64_t fixedBits = 3 + tokenBits(tokens_, fixedLiteralCode().lengths, fixedDistanceCode().lengths);
        const uint64_t raw = uint64_t(end - start);
        // The 42 bits per chunk are 3 of header, up to 7 of padding and 32 for the length and its
        // complement, so this is an upper estimate.
        const uint64_t storedBits = (raw / 65535 + 1) * 42 + 8 * raw;

        if (storedBits < dynamicBits && storedBits < fixedBits) {
            writeStored(start, end, final);
        } else if (fixedBits <= dynamicBits) {
            w_.put(final ? 1 : 0, 1);
            w_.put(1, 2);
            for (const Token& t : tokens_) putToken(t, fixedLiteralCode(), fixedDistanceCode());
            fixedLiteralCode().put(w_, 256);
        } else {
            w_.put(final ? 1 : 0, 1);
            w_.put(2, 2);
            w_.put(uint32_t(nlit - 257), 5);
            w_.put(uint32_t(ndist - 1), 5);
            w_.put(uint32_t(nclen - 4), 4);
            for (size_t i = 0; i < nclen; ++i) w_.put(cl.lengths[kCodeLengthOrder[i]], 3);
            for (const LengthSymbol& s : rle) {
                cl.put(w_, s.symbol);
                if (const int extra = extraBitsOf(s.symbol)) w_.put(s.extra, extra);
            }
            for (const Token& t : tokens_) putToken(t, lit, dist);
            lit.put(w_, 256);
        }
        tokens_.clear();
    }

    // Splits the range into chunks of at most 65535 bytes and marks only the last as final: 100000
    // bytes become 65535 and 34465. The loop body runs once even for an empty range.
    void writeStored(int64_t start, int64_t end, bool final) {
        do {
            const int64_t len = std::min<int64_t>(end - start, 65535);
            w_.put(final && start + len == end ? 1 : 0, 1);
            w_.put(0, 2);
            w_.alignToByte();
            w_.put(uint32_t(len), 16);
            w_.put(uint32_t(~len & 0xFFFF), 16);
            for (int64_t i = 0; i < len; ++i) w_.put(data_[size_t(start + i)], 8);
            start += len;
        } while (start < end);
    }

    std::span<const uint8_t> data_;
    BitWriter w_;
    std::vector<Token> tokens_;
    std::vector<int32_t> head_ = std::vector<int32_t>(size_t(1) << kHashBits, -1);
    std::vector<int32_t> prev_ = std::vector<int32_t>(size_t(kWindow), -1);
};

}  // namespace

std::vector<uint8_t> deflate(std::span<const uint8_t> data) {
    std::vector<uint8_t> out;
    out.reserve(data.size() / 2 + 64);
    Encoder(data, out).run();
    return out;
}

// The checksum covers the uncompressed data and goes out high byte first, unlike the 16-bit
// lengths inside the stream.
std::vector<uint8_t> zlibCompress(std::span<const uint8_t> data) {
    std::vector<uint8_t> out{0x78, 0x9C};
    const std::vector<uint8_t> body = deflate(data);
    out.insert(out.end(), body.begin(), body.end());
    const uint32_t adler = Checksums::adler32(data);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(adler >> shift));
    return out;
}

}  // namespace kestrilo::Deflater
