#pragma once
// Writes small PDF files for the reader's tests: objects given as text, streams optionally
// compressed with zlib, and the cross-references as a table or as a stream, with or without
// object streams.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestrilo::testing {

class PdfFixtureWriter {
public:
    enum class Xref { table, stream };

    int reserve() { return next_++; }
    int add(const std::string& body) { const int n = reserve(); set(n, body); return n; }
    void set(int number, const std::string& body) { objects_[number] = {body, {}, false}; }
    // `dict` holds the entries without << >>; /Length (and /Filter when compressed) are added.
    int addStream(const std::string& dict, const std::string& data, bool flate = false);
    void setStream(int number, const std::string& dict, const std::string& data, bool flate = false);
    void setRoot(int number) { root_ = number; }
    void setTrailerExtra(const std::string& entries) { trailerExtra_ = entries; }

    // Catalogue, page tree and one page per content stream (a 200 x 100 box); sets the root.
    void addPages(const std::vector<std::string>& contents, bool flate = false);

    std::vector<uint8_t> write(Xref xref = Xref::table, bool objectStreams = false) const;
    std::string writeText(Xref xref = Xref::table, bool objectStreams = false) const {
        const std::vector<uint8_t> b = write(xref, objectStreams);
        return std::string(b.begin(), b.end());
    }

private:
    struct Object {
        std::string body;   // dictionary text for streams
        std::string data;   // stream bytes, already filtered
        bool stream;
    };
    std::map<int, Object> objects_;
    int next_ = 1;
    int root_ = 0;
    std::string trailerExtra_;
};

// A Type 1 program (as a FontFile stream, its clear and encrypted parts measured) and the font
// descriptor that names it as "ABCDEF+name"; returns the descriptor's object number.
int addType1Descriptor(PdfFixtureWriter& w, const std::string& program, const std::string& name);

std::string zlibCompress(const std::string& data);
std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& data, int level = 6);
std::vector<uint8_t> rawDeflate(const std::vector<uint8_t>& data, int level = 6);
std::vector<uint8_t> bytesOf(const std::string& text);

}  // namespace kestrilo::testing
