/*
 * Builds a PDF in memory from objects kept by number in a map, and supplies the zlib helpers that
 * compress its streams. Callers take a number, fill it with text or stream bytes, and name the
 * root directly or through addPages; a reference is only a number in text, so it may come before
 * its object is filled. Writing works on a copy: it can pack plain objects into one object stream,
 * lays out the rest in number order while noting byte offsets, and ends with a table or stream
 * built from those offsets.
 */
#include "PdfFixtureWriter.h"

#include <zlib.h>

#include <stdexcept>

namespace kestrilo::testing {

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& data, int level) {
    uLongf size = compressBound(data.size());
    std::vector<uint8_t> out(size);
    // size goes in as the buffer's capacity and comes back as the compressed length, hence the
    // resize below.
    if (compress2(out.data(), &size, data.data(), data.size(), level) != Z_OK) throw std::runtime_error("compress2");
    out.resize(size);
    return out;
}

std::string zlibCompress(const std::string& data) {
    const std::vector<uint8_t> out = zlibCompress(bytesOf(data));
    return std::string(out.begin(), out.end());
}

std::vector<uint8_t> rawDeflate(const std::vector<uint8_t>& data, int level) {
    z_stream z{};
    // Negative window bits make zlib leave out its header and checksum, so the result is bare
    // deflate data, unlike that of zlibCompress.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    std::vector<uint8_t> out(deflateBound(&z, data.size()) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

int PdfFixtureWriter::addStream(const std::string& dict, const std::string& data, bool flate) {
    const int n = reserve();
    setStream(n, dict, data, flate);
    return n;
}

void PdfFixtureWriter::setStream(int number, const std::string& dict, const std::string& data, bool flate) {
    std::string d = dict;
    std::string bytes = data;
    if (flate) {
        // The filter entry is appended here, so a dict passed with flate must not carry a /Filter
        // of its own.
        d += " /Filter /FlateDecode";
        bytes = zlibCompress(data);
    }
    objects_[number] = {d, bytes, true};
}

void PdfFixtureWriter::addPages(const std::vector<std::string>& contents, bool flate) {
    // Both numbers are taken before any page exists because each page names its parent. In a fresh
    // writer the catalog is 1, the page tree 2, and each content then takes a stream and a page
    // number, so two contents give kids 4 and 6.
    const int catalog = reserve();
    const int pages = reserve();
    std::string kids;
    for (const std::string& content : contents) {
        const int stream = addStream("", content, flate);
        const int page = add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /Contents " +
                             std::to_string(stream) + " 0 R >>");
        kids += std::to_string(page) + " 0 R ";
    }
    set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) +
                   " /MediaBox [0 0 200 100] >>");
    set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    setRoot(catalog);
}

std::vector<uint8_t> PdfFixtureWriter::write(Xref xref, bool objectStreams) const {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    // Type 1 is an object in the file, with a its byte offset; type 2 is one packed in object
    // stream a at index b; type 0 is a free entry.
    struct Where { int type; long a; long b; };
    std::map<int, Where> where;
    int size = next_;
    std::map<int, Object> objects = objects_;
    if (objectStreams) {
        std::string index, bodies;
        int count = 0;
        const int stm = size++;
        for (auto it = objects.begin(); it != objects.end();) {
            // A stream may not sit inside an object stream, so it stays behind to be written on
            // its own.
            if (it->second.stream) { ++it; continue; }
            index += std::to_string(it->first) + " " + std::to_string(bodies.size()) + " ";
            where[it->first] = {2, stm, count++};
            // The newline counts towards the next offset: if object 1 has a 10-byte body and
            // object 2 follows, the index reads "1 0 2 11 ". Offsets are relative to /First, the
            // length of the index.
            bodies += it->second.body + "\n";
            it = objects.erase(it);
        }
        objects[stm] = {"/Type /ObjStm /N " + std::to_string(count) + " /First " + std::to_string(index.size()) +
                            " /Filter /FlateDecode",
                        zlibCompress(index + bodies), true};
    }
    for (const auto& [number, object] : objects) {
        where[number] = {1, static_cast<long>(out.size()), 0};
        out += std::to_string(number) + " 0 obj\n";
        if (object.stream) {
            // /Length counts the stored bytes after filtering, without the newline before
            // endstream.
            out += "<< " + object.body + " /Length " + std::to_string(object.data.size()) + " >>\nstream\n" +
                   object.data + "\nendstream";
        } else {
            out += object.body;
        }
        out += "\nendobj\n";
    }
    const std::string trailerEntries =
        "/Root " + std::to_string(root_) + " 0 R " + trailerExtra_;
    // A table has no way to address an object inside an object stream, so objectStreams leads to a
    // cross-reference stream even when a table is asked for.
    if (xref == Xref::table && !objectStreams) {
        const size_t start = out.size();
        out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
        for (int n = 1; n < size; ++n) {
            auto it = where.find(n);
            std::string off = std::to_string(it == where.end() ? 0 : it->second.a);
            // Entries are exactly 20 bytes, so offsets are padded to ten digits: the first object,
            // after the 15-byte header, gets 0000000015. A number reserved but never set becomes a
            // free entry.
            out += std::string(10 - off.size(), '0') + off + (it == where.end() ? " 00000 f \n" : " 00000 n \n");
        }
        out += "trailer\n<< /Size " + std::to_string(size) + " " + trailerEntries + " >>\nstartxref\n" +
               std::to_string(start) + "\n%%EOF\n";
        return bytesOf(out);
    }
    // The cross-reference stream lists itself, so its number and offset must be recorded before
    // the rows are built.
    const int xrefNumber = size++;
    const size_t start = out.size();
    where[xrefNumber] = {1, static_cast<long>(start), 0};
    std::string rows;
    for (int n = 0; n < size; ++n) {
        auto it = where.find(n);
        Where w = it == where.end() ? Where{0, 0, 0} : it->second;
        rows += static_cast<char>(w.type);
        // Fields are big-endian in the widths 1, 4 and 2 given by /W: offset 300 becomes the row
        // 01 00 00 01 2C 00 00.
        for (int k = 3; k >= 0; --k) rows += static_cast<char>((w.a >> (8 * k)) & 0xFF);
        rows += static_cast<char>((w.b >> 8) & 0xFF);
        rows += static_cast<char>(w.b & 0xFF);
    }
    const std::string packed = zlibCompress(rows);
    out += std::to_string(xrefNumber) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) +
           " /W [1 4 2] /Filter /FlateDecode " + trailerEntries + " /Length " + std::to_string(packed.size()) +
           " >>\nstream\n" + packed + "\nendstream\nendobj\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
    return bytesOf(out);
}

int addType1Descriptor(PdfFixtureWriter& w, const std::string& program, const std::string& name) {
    // The clear part ends after "eexec" and one separator character, so the program must contain
    // that word. With it at 100 in a 500-byte program, /Length1 is 106 and /Length2 is 394.
    const size_t clear = program.find("eexec") + 6;
    const int file = w.addStream("/Length1 " + std::to_string(clear) + " /Length2 " + std::to_string(program.size() - clear) +
                                     " /Length3 0",
                                 program);
    return w.add("<< /Type /FontDescriptor /FontName /ABCDEF+" + name + " /Flags 4 /FontBBox [-300 -100 700 800] "
                 "/ItalicAngle 0 /Ascent 800 /Descent -100 /CapHeight 700 /StemV 80 /FontFile " + std::to_string(file) + " 0 R >>");
}

}  // namespace kestrilo::testing
