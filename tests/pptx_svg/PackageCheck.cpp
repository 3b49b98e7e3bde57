#include "PackageCheck.h"

#include "support/TestSupport.h"

#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace kestrilo::testing {
namespace {

uint32_t u16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }
uint32_t u32(const std::vector<uint8_t>& b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return "could not run " + command;
    std::array<char, 512> buffer{};
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    int status = pclose(pipe);
    return status == 0 ? std::string() : (out.empty() ? "exit status " + std::to_string(status) : out);
}

}  // namespace

std::optional<std::vector<ZipEntryRead>> readZip(const std::vector<uint8_t>& b, std::string* why) {
    auto bad = [&](const std::string& what) -> std::optional<std::vector<ZipEntryRead>> {
        if (why) *why = what;
        return std::nullopt;
    };
    if (b.size() < 22) return bad("shorter than an end record");
    const size_t end = b.size() - 22;
    if (u32(b, end) != 0x06054B50) return bad("no end record at the end");
    const uint32_t count = u16(b, end + 8), dirSize = u32(b, end + 12), dirOffset = u32(b, end + 16);
    if (u16(b, end + 10) != count || uint64_t(dirOffset) + dirSize != end) return bad("end record fields");
    std::vector<ZipEntryRead> entries;
    size_t at = dirOffset;
    uint64_t expectedLocal = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + 46 > end || u32(b, at) != 0x02014B50) return bad("central header " + std::to_string(i));
        const uint32_t method = u16(b, at + 10), stored = u32(b, at + 20), size = u32(b, at + 24);
        if ((method != 0 && method != 8) || u16(b, at + 14) != 33 || (method == 0 && stored != size))
            return bad("central header fields " + std::to_string(i));
        const uint32_t nameLen = u16(b, at + 28), local = u32(b, at + 42);
        ZipEntryRead e;
        e.name.assign(reinterpret_cast<const char*>(&b[at + 46]), nameLen);
        e.crc = u32(b, at + 16);
        e.localHeaderOffset = local;
        e.method = uint16_t(method);
        e.storedSize = stored;
        if (local != expectedLocal) return bad("entries not packed in order at " + e.name);
        if (local + 30 + nameLen + uint64_t(stored) > dirOffset || u32(b, local) != 0x04034B50)
            return bad("local header of " + e.name);
        if (u32(b, local + 14) != e.crc || u32(b, local + 18) != stored || u32(b, local + 22) != size ||
            u16(b, local + 26) != nameLen || u16(b, local + 28) != 0 || u16(b, local + 8) != method)
            return bad("local header fields of " + e.name);
        if (std::string(reinterpret_cast<const char*>(&b[local + 30]), nameLen) != e.name)
            return bad("local name of " + e.name);
        const uint8_t* body = b.data() + local + 30 + nameLen;
        if (method == 0) {
            e.data.assign(reinterpret_cast<const char*>(body), size);
        } else {
            e.data.resize(size);
            z_stream z{};
            if (inflateInit2(&z, -15) != Z_OK) return bad("zlib");
            z.next_in = const_cast<Bytef*>(body);
            z.avail_in = stored;
            z.next_out = reinterpret_cast<Bytef*>(e.data.data());
            z.avail_out = size;
            const int status = inflate(&z, Z_FINISH);
            const bool whole = status == Z_STREAM_END && z.total_out == size && z.total_in == stored;
            inflateEnd(&z);
            if (!whole) return bad("deflated data of " + e.name);
        }
        if (uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), uInt(e.data.size()))) != e.crc)
            return bad("CRC-32 of " + e.name);
        expectedLocal = local + 30 + nameLen + uint64_t(stored);
        at += 46 + nameLen;
        entries.push_back(std::move(e));
    }
    if (at != end || expectedLocal != dirOffset) return bad("sizes do not add up");
    return entries;
}

bool haveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

std::string xmllintProblems(const std::string& xml) {
    TempDir dir;
    writeFileText(dir / "part.xml", xml);
    return run("xmllint --noout --nonet '" + (dir / "part.xml").string() + "'");
}

std::string unzipProblems(const std::vector<uint8_t>& archive) {
    TempDir dir;
    writeFileBytes(dir / "a.zip", archive);
    return run("unzip -tq '" + (dir / "a.zip").string() + "'");
}

}  // namespace kestrilo::testing
