#pragma once
// A cursor over a whole .jo file: big-endian reads that throw JoImportError::truncated and leave
// the position where it was when the file cannot give them.
#include "foundation/ByteReader.h"

#include <cstdint>
#include <string>

namespace kestrilo {

struct JoRect {
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const JoRect&) const = default;
};

class JoByteReader {
public:
    explicit JoByteReader(ByteView file, int64_t pos = 0) : bytes(file), pos(pos) {}

    ByteView bytes;   // the whole file, owned by the caller
    int64_t pos = 0;  // next position to read; may be set anywhere, reads check it

    // Succeeds when pos >= 0 and pos + count <= size; the failure names `what` and the position.
    void need(int64_t count, const char* what) const;
    uint16_t u16();
    uint32_t u32();
    int16_t s16();
    // Text before the next carriage return, which lies at most maxLen bytes past pos; pos moves past it.
    std::string cstr(int64_t maxLen);
    // top, left, bottom, right as s16.
    JoRect rect();

private:
    ByteReader readerAt(int64_t count, const char* what) const;
};

}  // namespace kestrilo
