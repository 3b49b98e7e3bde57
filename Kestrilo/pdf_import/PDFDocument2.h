#pragma once
// An opened PDF file: its bytes, where each object lives, the merged trailer, and lookups of
// objects, streams and pages through caches that the pages imported in parallel share.
#include "foundation/ByteReader.h"
#include "pdf_import/PDFObj.h"
#include "pdf_import/PDFObjectParser.h"

#include <cstdint>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrilo {

enum class PDFOpenFailure { encrypted, corrupt };

struct XrefEntry {
    enum class Kind : uint8_t { offset, inObjStm };
    Kind kind = Kind::offset;
    int64_t offset = 0;  // Kind::offset
    int64_t stm = 0;     // Kind::inObjStm
    int64_t idx = 0;
    bool operator==(const XrefEntry&) const = default;
};

struct PDFRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PDFRect&) const = default;
};

struct PDFPageBox {
    PDFRect rect;
    bool cropped = false;
};

struct PDFLimits {
    // A stream, raw or after any decoding stage, gives none beyond this many bytes, and beyond
    // inflationCeiling of the file's own size; a page's content together stays below it too.
    uint64_t maxStreamBytes = uint64_t(512) << 20;
    // Cross-reference entries kept: PDF's own ceiling on indirect objects, which no real file nears.
    uint64_t maxXrefEntries = 8'388'608;
};

class PDFDocument2 {
public:
    using Page = PDFObj::Dict;

    // Absent when the file is encrypted or no object could be located.
    static std::shared_ptr<PDFDocument2> open(ByteView data, PDFLimits limits = {});
    // The same steps without the page check; never absent; the verdict is in openFailure().
    static std::shared_ptr<PDFDocument2> probe(ByteView data, PDFLimits limits = {});

    std::optional<PDFOpenFailure> openFailure() const { return openFailure_; }
    ByteView data() const { return ByteView(*data_); }
    const std::unordered_map<int64_t, XrefEntry>& xref() const { return xref_; }
    const PDFObj::Dict& trailer() const { return trailer_; }
    const PDFLimits& limits() const { return limits_; }

    std::optional<uint64_t> lastIndex(std::string_view pattern) const;

    PDFObj resolveObject(int64_t objectNumber) const;
    // One level of dereferencing: a ref becomes its object, anything else stays.
    PDFObj resolve(const PDFObj& value) const;
    PDFObj parseObjectStream(int64_t stm, int64_t objectNumber) const;
    std::optional<int64_t> resolveLength(int64_t objectNumber) const;
    std::optional<std::vector<uint8_t>> decodeStream(const PDFObj& stream) const;

    std::vector<Page> pages() const;
    std::optional<PDFRect> boxRect(std::string_view key, const PDFObj::Dict& dict) const;
    PDFPageBox pageBox(const Page& page) const;
    // The pieces of a page's content in order, within the stream cap together; a piece that pages
    // share is decoded once for all of them and held until the last of them has taken it.
    std::vector<std::shared_ptr<const std::vector<uint8_t>>> contentPieces(const Page& page) const;
    // The pieces joined, a line break after each.
    std::vector<uint8_t> contentBytes(const Page& page) const;

    // What `make` works out from one indirect object (a font's program, say), made once and shared
    // by every page that asks under the same kind; a page asking while another makes it waits for it.
    // `make` must not ask for the same kind and object again.
    template <class T, class Make>
    std::shared_ptr<const T> derivedOnce(std::string_view kind, int64_t objectNumber, Make&& make) const {
        using Shared = std::shared_future<std::shared_ptr<const void>>;
        std::promise<std::shared_ptr<const void>> promise;
        Shared result;
        bool mine = false;
        {
            std::lock_guard<std::mutex> lock(derivedLock_);
            auto [it, inserted] = derived_.try_emplace(std::make_pair(std::string(kind), objectNumber));
            if (inserted) {
                it->second = promise.get_future().share();
                mine = true;
            }
            result = it->second;
        }
        if (mine) {
            try {
                promise.set_value(std::make_shared<const T>(make()));
            } catch (...) {
                promise.set_exception(std::current_exception());
            }
        }
        return std::static_pointer_cast<const T>(result.get());
    }

    // The deepest page-tree node walked (a node at this depth or deeper is ignored).
    static constexpr int kMaxPageTreeDepth = 50;
    // Page-tree nodes walked at most: far beyond the pages of any real document.
    static constexpr size_t kMaxPageTreeNodes = size_t(1) << 20;

private:
    PDFDocument2(ByteView data, PDFLimits limits);
    void openSteps();
    bool parseXrefChain();
    bool parseXrefSection(uint64_t offset, std::optional<int64_t>& prev);
    bool parseXrefTable(uint64_t offset, std::optional<int64_t>& prev);
    bool parseXrefStream(uint64_t offset, std::optional<int64_t>& prev);
    void rebuildByScanning();
    void mergeTrailer(const PDFObj::Dict& dict);
    // True when `number` would be a new entry past limits_.maxXrefEntries.
    bool xrefFull(int64_t number) const;
    PDFObj parseAt(int64_t offset, bool withResolver) const;
    static void reportValuesLeftOut(int64_t count);
    // Where the cross-references put the object a reference names: (-1, offset) or (stream, number).
    using Place = std::pair<int64_t, int64_t>;
    std::optional<Place> placeOf(const PDFObj& value) const;
    struct SharedContent;
    void countSharedContent() const;
    std::optional<std::vector<uint8_t>> decodeContentPiece(const PDFObj& value) const;

    std::shared_ptr<const std::vector<uint8_t>> data_;
    EndstreamIndex endstreams_;  // built at opening, read-only afterwards
    PDFLimits limits_;
    std::unordered_map<int64_t, XrefEntry> xref_;
    PDFObj::Dict trailer_;
    std::optional<PDFOpenFailure> openFailure_;

    mutable std::mutex cacheLock_;  // guards the two members below; never held while parsing
    mutable std::unordered_map<int64_t, PDFObj> cache_;
    mutable std::unordered_map<int64_t, std::shared_ptr<const std::map<int64_t, PDFObj>>> objStmCache_;
    // Content pieces named by two pages or more, found once by a walk of the pages.
    mutable std::once_flag sharedContentCounted_;
    mutable std::map<Place, std::shared_ptr<SharedContent>> sharedContent_;  // guarded by cacheLock_
    mutable std::mutex derivedLock_;  // guards derived_; never held while making
    mutable std::map<std::pair<std::string, int64_t>, std::shared_future<std::shared_ptr<const void>>> derived_;
};

}  // namespace kestrilo
