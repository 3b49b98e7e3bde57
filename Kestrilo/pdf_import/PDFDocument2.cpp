/*
 * Turns the bytes of a PDF into objects, decoded streams and pages. Opening fills xref_ and
 * trailer_ by following the startxref chain, or by scanning the file for objects when the chain
 * gives nothing or leads to no pages. After that, objects are parsed on demand: resolveObject goes
 * through xref_ to a file offset or an object stream and caches the result, and decodeStream,
 * pages and contentPieces build on it. The table and trailer are filled while the document opens
 * and then read without a lock; cache_, objStmCache_ and sharedContent_ are touched under
 * cacheLock_. That mutex is never held across a parse or a decode, because both can come back to
 * it.
 */
#include "pdf_import/PDFDocument2.h"

#include "foundation/NumberText.h"
#include "foundation/RepairLog.h"
#include "pdf_import/Inflate.h"
#include "pdf_import/PDFObjectParser.h"
#include "pdf_import/SorPDFFilters.h"
#include "pdf_import/SorPDFPredictor.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace kestrilo {

namespace {

// Names, long and abbreviated, of the filters whose output is a picture. decodeStream does not run
// them: it stops there and hands back the data still encoded.
bool isImageCodecFilter(std::string_view name) {
    return name == "DCTDecode" || name == "DCT" || name == "JPXDecode" || name == "CCITTFaxDecode" || name == "CCF" ||
           name == "JBIG2Decode";
}

// Object lookups can chain through object streams whose filters are references into other object
// streams; past this depth a lookup gives null, so no file can recurse the stack away.
constexpr int kMaxResolveDepth = 16;
// Counted per thread, so lookups running at the same time in different threads do not use up one
// another's depth.
thread_local int tResolveDepth = 0;

// Counts one level of lookup for as long as it lives, so every return path of resolveObject gives
// its level back. The level is counted even when tooDeep() is true: the 17th nested lookup is the
// first one refused.
class ResolveDepth {
public:
    ResolveDepth() { ++tResolveDepth; }
    ~ResolveDepth() { --tResolveDepth; }
    // A copy would lower the counter a second time for one raise.
    ResolveDepth(const ResolveDepth&) = delete;
    ResolveDepth& operator=(const ResolveDepth&) = delete;
    bool tooDeep() const { return tResolveDepth > kMaxResolveDepth; }
};

// The lengths this thread is reading at the moment. The document is part of the key because object
// numbers repeat from one document to the next.
thread_local std::set<std::pair<const void*, int64_t>> tLengthResolving;  // (document, object number)

// Objects read from one object stream at most; writers put a few hundred in each.
constexpr int64_t kMaxObjectStreamObjects = int64_t(1) << 20;

// Reads one token and takes it as an integer. The lexer has moved past the token even when the
// result is none, so a caller that wants to read it another way must save the position first, as
// parseXrefTable does.
std::optional<int64_t> tokenInt(PDFLexer& lex) {
    const std::string token = lex.readToken();
    return NumberText::parseInt64(token);
}

}  // namespace

// The document keeps its own copy of the bytes, and endstreams_ looks into that copy, so the
// caller's buffer is not needed afterwards. The stream limit is replaced by a ceiling worked out
// from the file size and the limit asked for; every later size check uses that figure.
PDFDocument2::PDFDocument2(ByteView data, PDFLimits limits)
    : data_(std::make_shared<const std::vector<uint8_t>>(data.toVector())), endstreams_(ByteView(*data_)), limits_(limits) {
    limits_.maxStreamBytes = inflationCeiling(data.size(), limits.maxStreamBytes);
    endstreams_.build();
}

// Gives null for a file that openSteps marks as encrypted or corrupt. A document that does come
// back may still have no pages, when the scan finds none either.
std::shared_ptr<PDFDocument2> PDFDocument2::open(ByteView data, PDFLimits limits) {
    std::shared_ptr<PDFDocument2> doc(new PDFDocument2(data, limits));
    doc->openSteps();
    if (doc->openFailure_) return nullptr;
    // A chain can parse well and still point at the wrong places. An empty page list is the sign
    // of that, and the scan then replaces the offsets.
    if (doc->pages().empty()) doc->rebuildByScanning();
    return doc;
}

// Unlike open, gives the document back even when opening failed, with the reason left in
// openFailure_, and does not scan again for missing pages.
std::shared_ptr<PDFDocument2> PDFDocument2::probe(ByteView data, PDFLimits limits) {
    std::shared_ptr<PDFDocument2> doc(new PDFDocument2(data, limits));
    doc->openSteps();
    return doc;
}

// Encryption is tested before the empty table, so an encrypted file without usable entries is
// still reported as encrypted. Trailer keys gathered by a chain that failed stay in place through
// the rebuild and count for this test.
void PDFDocument2::openSteps() {
    if (!parseXrefChain()) rebuildByScanning();
    if (trailer_.count("Encrypt")) {
        openFailure_ = PDFOpenFailure::encrypted;
        return;
    }
    if (xref_.empty()) openFailure_ = PDFOpenFailure::corrupt;
}

// Searches the whole file from its end, so of several matches the one appended last is found. None
// when the pattern is longer than the file or does not occur.
std::optional<uint64_t> PDFDocument2::lastIndex(std::string_view pattern) const {
    const std::string_view hay = data().asChars();
    if (hay.size() < pattern.size()) return std::nullopt;
    const size_t at = hay.rfind(pattern);
    if (at == std::string_view::npos) return std::nullopt;
    return at;
}

// Only a new number can be turned away: one already in the table passes even at the limit, which
// lets rebuildByScanning correct its offset.
bool PDFDocument2::xrefFull(int64_t number) const {
    return xref_.size() >= limits_.maxXrefEntries && !xref_.count(number);
}

void PDFDocument2::mergeTrailer(const PDFObj::Dict& dict) {
    for (const auto& [key, value] : dict) trailer_.emplace(key, value);  // older sections never win
}

// Walks the sections from the newest to the oldest through Prev. Since entries and trailer keys
// are added only where none exist, this order is what makes the newest definition win. A section
// that cannot be read ends the walk, but what was gathered before it is kept, and one entry is
// enough for success.
bool PDFDocument2::parseXrefChain() {
    const std::optional<uint64_t> at = lastIndex("startxref");
    if (!at) return false;
    // Nine is the length of "startxref"; the number after it is the offset of the newest section.
    PDFLexer lex(data(), *at + 9);
    std::optional<int64_t> offset = tokenInt(lex);
    if (!offset) return false;
    std::set<int64_t> visited;
    while (offset) {
        // A Prev that leads back ends the walk: with offsets 900, 400, 900 the third step stops.
        if (!visited.insert(*offset).second) break;
        if (*offset < 0 || static_cast<uint64_t>(*offset) >= data().size()) break;
        std::optional<int64_t> prev;
        if (!parseXrefSection(static_cast<uint64_t>(*offset), prev)) break;
        offset = prev;
    }
    return !xref_.empty();
}

// A section is either a plain table, known by its keyword, or a stream object. The stream is
// parsed from the offset as given, since its own "n g obj" header has to be read.
bool PDFDocument2::parseXrefSection(uint64_t offset, std::optional<int64_t>& prev) {
    PDFLexer lex(data(), offset);
    lex.skipWhitespaceAndComments();
    if (lex.lookingAt("xref")) return parseXrefTable(lex.i, prev);
    return parseXrefStream(offset, prev);
}

// Reads the subsections, then the trailer dictionary. Without a dictionary the result is false,
// yet the entries read so far stay in xref_.
bool PDFDocument2::parseXrefTable(uint64_t at, std::optional<int64_t>& prev) {
    PDFLexer lex(data(), at + 4);
    for (;;) {
        lex.skipWhitespaceAndComments();
        if (lex.lookingAt("trailer")) {
            lex.i += 7;
            break;
        }
        // What stands here may be no subsection header at all, such as a dictionary without the
        // word "trailer" before it. Going back to the saved position lets the parser below read it
        // from its first byte.
        const uint64_t before = lex.i;
        const std::optional<int64_t> first = tokenInt(lex);
        const std::optional<int64_t> count = first ? tokenInt(lex) : std::nullopt;
        if (!first || !count || *count < 0) {
            lex.i = before;
            break;
        }
        // Entries are read as three tokens each, not as rows of fixed width, so uneven spacing
        // does no harm. The object number is the subsection's first number plus the row: in a
        // subsection "10 3" the last row describes object 12.
        for (int64_t k = 0; k < *count; ++k) {
            const uint64_t entryStart = lex.i;
            const std::string offsetToken = lex.readToken();
            (void)lex.readToken();  // generation
            const std::string type = lex.readToken();
            // An entry that moved nothing leaves every later one empty too: stop instead of spinning.
            if (lex.i == entryStart) break;
            if (type != "n") continue;
            const std::optional<int64_t> objOffset = NumberText::parseInt64(offsetToken);
            if (!objOffset) continue;
            int64_t number = 0;
            if (__builtin_add_overflow(*first, k, &number)) break;
            if (xrefFull(number)) continue;  // read on to the trailer
            // emplace keeps an entry that a newer section has already given.
            xref_.emplace(number, XrefEntry{XrefEntry::Kind::offset, *objOffset, 0, 0});
        }
    }
    PDFObjectParser parser(PDFLexer(data(), lex.i));
    const std::optional<PDFObj> trailer = parser.parseObject();
    const PDFObj::Dict* dict = trailer ? trailer->dictValue() : nullptr;
    if (!dict) return false;
    mergeTrailer(*dict);
    // A file may carry a table and, for the objects the table cannot describe, a stream beside it.
    // The stream is read after the table's rows and before the section at Prev, so its entries
    // yield to the former and win over the latter. Its own Prev is dropped: the walk follows the
    // one in the table's trailer.
    if (auto it = dict->find("XRefStm"); it != dict->end()) {
        if (const std::optional<int64_t> stmOffset = it->second.intValue()) {
            std::optional<int64_t> ignored;
            if (*stmOffset >= 0 && static_cast<uint64_t>(*stmOffset) < data().size()) {
                (void)parseXrefStream(static_cast<uint64_t>(*stmOffset), ignored);
            }
        }
    }
    if (auto it = dict->find("Prev"); it != dict->end()) prev = it->second.intValue();
    return true;
}

// Reads a section stored as a stream of binary rows; W gives the byte width of each column.
// Nothing is added to xref_ or trailer_ until the type, the widths and the ranges have been
// accepted, so a false result leaves both unchanged. W, Index and Size must stand in the
// dictionary directly, since references are not followed for them.
bool PDFDocument2::parseXrefStream(uint64_t offset, std::optional<int64_t>& prev) {
    if (offset >= data().size()) return false;
    const PDFObj obj = parseAt(static_cast<int64_t>(offset), true);
    const PDFObj::Dict* dict = obj.isStream() ? obj.dictValue() : nullptr;
    if (!dict || dict->empty() || !obj["Type"].isName("XRef")) return false;
    const std::optional<std::vector<uint8_t>> rows = decodeStream(obj);
    if (!rows) return false;
    const PDFObj& w = obj["W"];
    if (!w.isArray()) return false;
    std::vector<int64_t> widths;
    for (const PDFObj& e : w.array()) {
        if (const std::optional<int64_t> v = e.intValue()) widths.push_back(*v);
    }
    if (widths.size() < 3) return false;
    uint64_t rowWidth = 0;
    for (int64_t v : widths) {
        if (v < 0) return false;
        const std::optional<uint64_t> sum = checkedAdd(rowWidth, static_cast<uint64_t>(v));
        if (!sum) return false;
        rowWidth = *sum;
    }
    // Rows of no bytes would never use up the data, and a count taken from the file would then
    // decide how long the loop below runs.
    if (rowWidth < 1) return false;
    std::vector<std::pair<int64_t, int64_t>> ranges;
    const PDFObj& index = obj["Index"];
    if (index.isArray()) {
        const PDFObj::Array& a = index.array();
        // Index holds pairs of first number and count; an odd element at the end is ignored.
        // Without an Index array there is one range, from 0 up to Size.
        for (size_t k = 0; a.size() >= 2 && k + 1 < a.size(); k += 2) {
            const std::optional<int64_t> start = a[k].intValue(), count = a[k + 1].intValue();
            if (start && count) ranges.emplace_back(*start, *count);
        }
    } else if (const std::optional<int64_t> size = obj["Size"].intValue()) {
        ranges.emplace_back(0, *size);
    }
    if (ranges.empty()) return false;
    ByteReader reader{ByteView(*rows)};
    for (const auto& [start, count] : ranges) {
        if (count < 0) continue;
        for (int64_t k = 0; k < count; ++k) {
            // The rows of all ranges follow one another without gaps, so when less than a whole
            // row is left, no later range has data either.
            if (reader.remaining() < rowWidth) goto done;
            // A column of width 0 keeps its default, and for the first column that is type 1, an
            // object at a file offset.
            uint64_t fields[3] = {1, 0, 0};
            for (int f = 0; f < 3; ++f) {
                if (widths[f] == 0) continue;
                uint64_t v = 0;
                // Big-endian. With W [1 2 1] the row 01 02 10 00 gives type 1, offset 0x0210 = 528
                // and a third field of 0. In a column wider than eight bytes the upper bytes are
                // shifted out.
                for (int64_t b = 0; b < widths[f]; ++b) v = v << 8 | reader.u8();
                fields[f] = v;
            }
            // Columns past the third are stepped over to reach the next row: W [1 2 1 3] makes
            // rows of 7 bytes, of which 3 are skipped.
            reader.skip(rowWidth - static_cast<uint64_t>(widths[0] + widths[1] + widths[2]));
            int64_t number = 0;
            if (__builtin_add_overflow(start, k, &number)) break;
            // Tested only after the row has been read, so that skipping an entry leaves the reader
            // at the start of the next row.
            if (xref_.count(number)) continue;
            if (xrefFull(number)) goto done;
            // A value too large for the signed fields becomes the largest one, which lies past the
            // end of the data and is turned down at lookup, where a plain cast would make it
            // negative.
            const auto asInt = [](uint64_t v) { return static_cast<int64_t>(std::min<uint64_t>(v, INT64_MAX)); };
            // Type 1 is an object at an offset; type 2 is an object inside the object stream
            // fields[1], at index fields[2]. Rows of other types leave no entry.
            if (fields[0] == 1) {
                xref_.emplace(number, XrefEntry{XrefEntry::Kind::offset, asInt(fields[1]), 0, 0});
            } else if (fields[0] == 2) {
                xref_.emplace(number, XrefEntry{XrefEntry::Kind::inObjStm, 0, asInt(fields[1]), asInt(fields[2])});
            }
        }
    }
done:
    mergeTrailer(*dict);
    if (auto it = dict->find("Prev"); it != dict->end()) prev = it->second.intValue();
    return true;
}

// Rebuilds the table from the text of the file: each "obj" is a candidate, and the two numbers
// before it are read backwards. Entries found replace those of the chain, while entries for
// numbers not found, such as objects inside object streams, remain. When nothing is found, nothing
// changes.
void PDFDocument2::rebuildByScanning() {
    const ByteView d = data();
    const std::string_view text = d.asChars();
    const auto ws = [](uint8_t b) { return b == 0 || b == 9 || b == 10 || b == 13 || b == 32; };
    std::map<int64_t, int64_t> found;
    size_t i = 0;
    while (i + 3 <= text.size()) {
        const size_t at = text.find("obj", i);
        if (at == std::string_view::npos) break;
        i = at;
        // The byte after "obj" must be able to follow the keyword, so "object" is turned down
        // here. "endobj" falls in the backward reading, having no digits before "obj".
        bool fits = false;
        if (at + 3 == d.size()) {
            fits = true;
        } else {
            const uint8_t after = d[at + 3];
            fits = PDFBytes::isWhitespace(after) || after == '%' || after == '(' || after == '/' || after == '<' ||
                   after == '[';
        }
        int64_t objectNumber = -1;
        size_t numberStart = 0;
        if (fits) {
            // In "7 0 obj" at the start of a file, "obj" is at 4: the space takes p to 3, the
            // generation to 2, the next space to 1 and the number to 0, which gives object 7 at
            // offset 0. Each step must move p, or the candidate is dropped.
            size_t p = at;
            while (p > 0 && ws(d[p - 1])) --p;
            const size_t genEnd = p;
            while (p > 0 && PDFBytes::isDigit(d[p - 1])) --p;
            fits = p < genEnd && p > 0;  // a generation, not reaching the start
            const size_t afterSpace = p;
            while (fits && p > 0 && ws(d[p - 1])) --p;
            fits = fits && p < afterSpace;
            const size_t numEnd = p;
            while (fits && p > 0 && PDFBytes::isDigit(d[p - 1])) --p;
            fits = fits && p < numEnd;
            if (fits) {
                const std::optional<int64_t> n = NumberText::parseInt64(text.substr(p, numEnd - p));
                fits = n.has_value();
                if (n) objectNumber = *n;
                numberStart = p;
            }
        }
        if (!fits) {
            i = at + 1;
            continue;
        }
        // A number defined again further on takes the later offset, since updates are appended to
        // a file. At the limit only new numbers are refused.
        if (found.size() < limits_.maxXrefEntries || found.count(objectNumber)) {
            found[objectNumber] = static_cast<int64_t>(numberStart);
        }
        i = at + 3;
    }
    if (found.empty()) return;
    for (const auto& [number, offset] : found) {
        if (!xrefFull(number)) xref_[number] = XrefEntry{XrefEntry::Kind::offset, offset, 0, 0};
    }
    {
        // Opening may have cached objects read through the old offsets, for one when open asks for
        // the pages first; they must not outlive the table they came from. The lock ends with this
        // block because resolveObject, called below, takes it again.
        std::lock_guard<std::mutex> lock(cacheLock_);
        cache_.clear();
        objStmCache_.clear();
    }
    // The last trailer in the file is tried first, and it only adds keys that are still missing.
    // If there is still no Root, the objects found are resolved one by one until a Catalog turns
    // up.
    if (!trailer_.count("Root")) {
        if (const std::optional<uint64_t> at = lastIndex("trailer")) {
            PDFObjectParser parser(PDFLexer(d, *at + 7));
            const std::optional<PDFObj> t = parser.parseObject();
            if (t && t->dictValue()) mergeTrailer(*t->dictValue());
        }
    }
    if (!trailer_.count("Root")) {
        // Ascending object numbers, so the same file always gets the same root.
        for (const auto& [number, offset] : found) {
            const PDFObj obj = resolveObject(number);
            if (obj.dictValue() && obj["Type"].isName("Catalog")) {
                trailer_["Root"] = PDFObj::makeRef(number, 0);
                break;
            }
        }
    }
}

// Parses the object at a file offset without caching it; that is up to the caller. An offset
// outside the data and a failed parse both give null. With the resolver, a stream whose Length is
// a reference gets it through resolveLength.
PDFObj PDFDocument2::parseAt(int64_t offset, bool withResolver) const {
    if (offset < 0 || static_cast<uint64_t>(offset) >= data().size()) return PDFObj();
    PDFObjectParser::LengthResolver resolver;
    if (withResolver) resolver = [this](int64_t n) { return resolveLength(n); };
    PDFObjectParser parser(PDFLexer(data(), static_cast<uint64_t>(offset)), std::move(resolver));
    parser.endstreams = &endstreams_;
    parser.leaveOutTooDeep = true;
    PDFObj object = parser.parseObject().value_or(PDFObj());
    reportValuesLeftOut(parser.valuesLeftOut());
    return object;
}

void PDFDocument2::reportValuesLeftOut(int64_t count) {
    if (count == 0) return;
    RepairLog::add("PDFImport", "values nested deeper than " + NumberText::integer(PDFObjectParser::kMaxNesting) +
                                    " levels left out: " + NumberText::integer(count));
}

// Looks in the cache, then in the table, then parses. The lock is let go in between, because
// parsing may call resolveLength, which takes the same mutex; two threads may therefore parse one
// object twice and store equal results. A null for a missing entry or for too great a depth is not
// cached, so an object refused deep in a chain can still be read by a later, shallower lookup.
PDFObj PDFDocument2::resolveObject(int64_t n) const {
    {
        std::lock_guard<std::mutex> lock(cacheLock_);
        if (auto it = cache_.find(n); it != cache_.end()) return it->second;
    }
    const auto entry = xref_.find(n);
    if (entry == xref_.end()) return PDFObj();
    ResolveDepth depth;
    if (depth.tooDeep()) return PDFObj();
    PDFObj result;
    if (entry->second.kind == XrefEntry::Kind::offset) {
        const int64_t o = entry->second.offset;
        if (o < 0 || static_cast<uint64_t>(o) >= data().size()) return PDFObj();
        result = parseAt(o, true);
    } else {
        result = parseObjectStream(entry->second.stm, n);
    }
    std::lock_guard<std::mutex> lock(cacheLock_);
    cache_[n] = result;
    return result;
}

// Follows one reference only, and by object number alone: the generation is not compared.
PDFObj PDFDocument2::resolve(const PDFObj& value) const {
    return value.isRef() ? resolveObject(value.ref().num) : value;
}

// Parses the objects of a stream together and caches them as one table, so the next object asked
// for from the same stream costs a lookup. Gives null for a number the table does not hold.
PDFObj PDFDocument2::parseObjectStream(int64_t stm, int64_t n) const {
    const auto lookup = [n](const std::map<int64_t, PDFObj>& table) {
        auto it = table.find(n);
        return it == table.end() ? PDFObj() : it->second;
    };
    {
        std::lock_guard<std::mutex> lock(cacheLock_);
        if (auto it = objStmCache_.find(stm); it != objStmCache_.end()) return lookup(*it->second);
    }
    auto table = std::make_shared<std::map<int64_t, PDFObj>>();
    // Every way out after the cache check goes through here. A stream that cannot be read is
    // stored as an empty table, and so is not decoded again for each object said to be in it.
    const auto store = [&] {
        std::lock_guard<std::mutex> lock(cacheLock_);
        objStmCache_[stm] = table;
        return lookup(*table);
    };
    const auto entry = xref_.find(stm);
    // The container itself must lie at a file offset; one inside another object stream is not
    // followed.
    if (entry == xref_.end() || entry->second.kind != XrefEntry::Kind::offset) return store();
    const PDFObj obj = parseAt(entry->second.offset, true);
    if (!obj.isStream() || obj.dictValue()->empty() || !obj["Type"].isName("ObjStm")) return store();
    const std::optional<std::vector<uint8_t>> bytes = decodeStream(obj);
    if (!bytes) return store();
    const std::optional<int64_t> count = resolve(obj["N"]).intValue();
    const std::optional<int64_t> first = resolve(obj["First"]).intValue();
    if (!count || !first || *count < 0 || *first < 0 || static_cast<uint64_t>(*first) > bytes->size()) return store();
    const ByteView decoded(*bytes);
    const EndstreamIndex endstreams(decoded);
    PDFLexer lex(decoded, 0);
    std::vector<std::pair<int64_t, int64_t>> pairs;
    // The stream starts with pairs of object number and position, the position counted from First:
    // with First = 20, the pair "11 35" puts object 11 at byte 55. The first token that is not a
    // number ends the list, and the pairs before it are used.
    for (int64_t k = 0; k < std::min(*count, kMaxObjectStreamObjects); ++k) {
        const std::optional<int64_t> number = tokenInt(lex);
        const std::optional<int64_t> relative = number ? tokenInt(lex) : std::nullopt;
        if (!number || !relative) break;
        pairs.emplace_back(*number, *relative);
    }
    // Pairs may aim at one place, or into one another's objects (a nested string or array read
    // again from each of its bytes). Each place is parsed once; and since the objects of a sound
    // stream never overlap, once the parsing has walked twice the stream's bytes the pairs that
    // still need a parse are passed over.
    std::unordered_map<int64_t, std::optional<PDFObj>> parsedAt;
    // For a stream of 10,000 decoded bytes this is 24,096. The fixed part gives small streams some
    // room. The test comes before a parse, so the last one allowed may run past the budget.
    const uint64_t budget = decoded.size() * 2 + 4096;
    uint64_t walked = 0;
    for (const auto& [number, relative] : pairs) {
        int64_t position = 0;
        if (__builtin_add_overflow(*first, relative, &position)) continue;
        if (position < 0 || static_cast<uint64_t>(position) >= decoded.size()) continue;
        auto known = parsedAt.find(position);
        if (known == parsedAt.end()) {
            if (walked > budget) continue;
            PDFObjectParser parser(PDFLexer(decoded, static_cast<uint64_t>(position)));
            parser.endstreams = &endstreams;
            parser.leaveOutTooDeep = true;
            std::optional<PDFObj> o = parser.parseObject();
            reportValuesLeftOut(parser.valuesLeftOut());
            // A failed parse leaves the lexer at its start; what it read still counts.
            const uint64_t reach = parser.reach();
            // Counts at least 1, so that a parse that reads nothing still uses up budget.
            walked += reach > static_cast<uint64_t>(position) ? reach - static_cast<uint64_t>(position) : 1;
            known = parsedAt.emplace(position, std::move(o)).first;
        }
        // An object that did not parse gets no entry and is looked up as null. When a number is
        // listed twice, the later pair that parsed wins.
        if (known->second) (*table)[number] = *known->second;
    }
    return store();
}

// Reads an integer object for a stream that is being parsed. It reads just the header "n g obj"
// and the token after it, instead of going through resolveObject, and caches nothing. A length
// kept in an object stream is known only if it is already in the cache.
std::optional<int64_t> PDFDocument2::resolveLength(int64_t n) const {
    // The guard against a length that needs itself is per thread: shared, it made a second thread
    // reading the same length at the same moment fall back to the "endstream" search, whose bytes
    // can differ by a final line end, so the cached object depended on timing.
    if (!tLengthResolving.insert({this, n}).second) return std::nullopt;
    // Every return after the insert has to go through this. A number left in the set would make
    // this thread treat that length as unknown from then on.
    const auto finish = [&](std::optional<int64_t> value) {
        tLengthResolving.erase({this, n});
        return value;
    };
    std::optional<PDFObj> cached;
    {
        std::lock_guard<std::mutex> lock(cacheLock_);
        if (auto it = cache_.find(n); it != cache_.end()) cached = it->second;
    }
    if (cached) return finish(cached->intValue());
    const auto entry = xref_.find(n);
    if (entry == xref_.end() || entry->second.kind != XrefEntry::Kind::offset) return finish(std::nullopt);
    const int64_t o = entry->second.offset;
    if (o < 0 || static_cast<uint64_t>(o) >= data().size()) return finish(std::nullopt);
    PDFLexer lex(data(), static_cast<uint64_t>(o));
    (void)lex.readToken();
    (void)lex.readToken();
    lex.skipWhitespaceAndComments();
    if (!lex.lookingAt("obj")) return finish(std::nullopt);
    lex.i += 3;
    return finish(tokenInt(lex));
}

// Runs the data through the filters in the order listed, each taking the output of the one before.
// None means a filter is unknown, a parameter has no integer value, or a step failed or passed its
// cap; partial output is never returned.
std::optional<std::vector<uint8_t>> PDFDocument2::decodeStream(const PDFObj& stream) const {
    if (!stream.isStream()) return std::nullopt;
    std::vector<std::string> filters;
    const PDFObj filter = resolve(stream["Filter"]);
    if (filter.isName()) {
        filters.push_back(filter.name());
    } else if (filter.isArray()) {
        for (const PDFObj& e : filter.array()) {
            const PDFObj name = resolve(e);
            if (name.isName()) filters.push_back(name.name());
        }
    }
    const uint64_t cap = limits_.maxStreamBytes;
    // One cap for every stream, filtered or not: raw data longer than it is refused like decoded data.
    if (stream.streamData().size() > cap) return std::nullopt;
    if (filters.empty()) return stream.streamData();
    // The short key DP counts only when DecodeParms is absent; a DecodeParms that is present but
    // null still wins.
    const PDFObj* parmsKey = &stream["DecodeParms"];
    if (parmsKey->isNull() && !stream.dictValue()->count("DecodeParms")) parmsKey = &stream["DP"];
    const PDFObj parms = resolve(*parmsKey);
    // An array gives each filter the entry at its own index. A single dictionary belongs to the
    // first filter: with [ASCII85Decode FlateDecode] and one dictionary, the Flate step gets no
    // parameters and so no predictor.
    const auto parmsFor = [&](size_t i) -> PDFObj {
        if (parms.isArray()) {
            if (i >= parms.array().size()) return PDFObj();
            const PDFObj e = resolve(parms.array()[i]);
            return e.dictValue() ? e : PDFObj();
        }
        if (parms.dictValue()) return (filters.size() >= 2 && i != 0) ? PDFObj() : parms;
        return PDFObj();
    };
    const auto param = [&](const PDFObj& p, std::string_view key, int64_t fallback) -> std::optional<int64_t> {
        const PDFObj v = resolve(p[key]);
        if (!v.isNumber()) return fallback;
        return v.intValue();  // a number with no integer value fails the decode
    };
    std::vector<uint8_t> bytes = stream.streamData();
    for (size_t i = 0; i < filters.size(); ++i) {
        const std::string& name = filters[i];
        std::optional<std::vector<uint8_t>> next;
        bool predictor = false;
        const PDFObj p = parmsFor(i);
        if (name == "FlateDecode" || name == "Fl") {
            next = inflateAllowingZlibHeader(ByteView(bytes), InflateLimits{cap});
            predictor = true;
        } else if (name == "LZWDecode" || name == "LZW") {
            const std::optional<int64_t> early = param(p, "EarlyChange", 1);
            if (!early) return std::nullopt;
            next = SorPDFFilters::lzwDecode(ByteView(bytes), *early, cap);
            predictor = true;
        } else if (name == "ASCII85Decode" || name == "A85") {
            next = SorPDFFilters::ascii85Decode(ByteView(bytes), cap);
        } else if (name == "ASCIIHexDecode" || name == "AHx") {
            // Takes no cap, as hex digits make one byte from two and the result cannot be longer
            // than the input.
            next = SorPDFFilters::asciiHexDecode(ByteView(bytes));
        } else if (name == "RunLengthDecode" || name == "RL") {
            next = SorPDFFilters::runLengthDecode(ByteView(bytes), cap);
        } else if (name == "Crypt") {
            continue;
        } else if (isImageCodecFilter(name)) {
            // The filters before the codec have been undone and those after it are not looked at:
            // [ASCII85Decode DCTDecode] gives the JPEG data itself.
            return bytes;
        } else {
            return std::nullopt;
        }
        if (!next) return std::nullopt;
        bytes = std::move(*next);
        if (!predictor || !p.dictValue()) continue;
        const PDFObj pred = resolve(p["Predictor"]);
        if (!pred.isNumber()) continue;
        const std::optional<int64_t> predictorValue = pred.intValue();
        if (!predictorValue) return std::nullopt;
        // Predictor 1 stands for no prediction, so only values from 2 up have something to undo.
        if (*predictorValue < 2) continue;
        const std::optional<int64_t> colors = param(p, "Colors", 1);
        const std::optional<int64_t> bpc = param(p, "BitsPerComponent", 8);
        const std::optional<int64_t> columns = param(p, "Columns", 1);
        if (!colors || !bpc || !columns) return std::nullopt;
        std::optional<std::vector<uint8_t>> undone =
            SorPDFPredictor::undo(ByteView(bytes), {*predictorValue, *colors, *bpc, *columns});
        if (!undone) return std::nullopt;
        bytes = std::move(*undone);
    }
    return bytes;
}

// Flattens the page tree into page dictionaries in document order, each completed with the
// attributes it inherits. A missing Root or Pages gives an empty list, which open takes as the
// reason to scan. Nothing is cached: each call walks the tree again.
std::vector<PDFDocument2::Page> PDFDocument2::pages() const {
    std::vector<Page> out;
    auto rootIt = trailer_.find("Root");
    if (rootIt == trailer_.end()) return out;
    const PDFObj root = resolve(rootIt->second);
    if (!root.dictValue() || root.dictValue()->empty() || !root.dictValue()->count("Pages")) return out;
    const PDFObj pagesNode = resolve(root["Pages"]);
    if (!pagesNode.dictValue()) return out;

    // An explicit stack, and every node walked once: a kid listed again, or a kid that leads back to
    // an ancestor, adds nothing, so no tree can make the walk exponential. Nodes are known by number
    // when referenced and by their dictionary always, since inline kids and a Kids array shared by
    // reference repeat nodes without a number; `walked` keeps those dictionaries alive, so no address
    // is reused during the walk.
    struct Item {
        PDFObj node;
        std::shared_ptr<const PDFObj::Dict> inherited;
        int depth;
    };
    std::set<int64_t> visitedRefs;
    std::set<const PDFObj::Dict*> visitedNodes;
    std::vector<PDFObj> walked;
    const auto firstVisit = [&](const PDFObj& node) {
        if (!visitedNodes.insert(node.dictValue()).second) return false;
        walked.push_back(node);
        return true;
    };
    // The top node counts as visited from the start, so a kid that refers back to it is passed
    // over.
    if (root["Pages"].isRef()) visitedRefs.insert(root["Pages"].ref().num);
    firstVisit(pagesNode);
    std::vector<Item> stack;
    stack.push_back({pagesNode, std::make_shared<const PDFObj::Dict>(), 0});
    static constexpr std::string_view kInherited[] = {"Resources", "MediaBox", "CropBox", "Rotate"};
    // When the node limit is reached the walk ends, and the pages collected so far are returned.
    while (!stack.empty() && walked.size() <= kMaxPageTreeNodes) {
        Item item = std::move(stack.back());
        stack.pop_back();
        if (item.depth >= kMaxPageTreeDepth) continue;
        const PDFObj::Dict& node = *item.node.dictValue();
        auto inherited = item.inherited;
        bool changed = false;
        PDFObj::Dict merged;
        for (std::string_view key : kInherited) {
            if (auto it = node.find(key); it != node.end()) {
                // The inherited dictionary is shared by all nodes that add nothing to it and
                // copied only for a node that sets one of the four keys. A node with Rotate under
                // a parent with MediaBox passes both on to its kids, while its siblings still see
                // MediaBox alone.
                if (!changed) { merged = *inherited; changed = true; }
                merged.insert_or_assign(std::string(key), it->second);
            }
        }
        if (changed) inherited = std::make_shared<const PDFObj::Dict>(std::move(merged));
        const PDFObj& type = item.node["Type"];
        // A node without a type name is judged by its Kids: with them it is a branch, without them
        // a page.
        const bool leaf = type.isName("Page") || (!type.isName() && !node.count("Kids"));
        if (leaf) {
            Page page = node;
            // emplace fills in only what the page does not set itself.
            for (const auto& [key, value] : *inherited) page.emplace(key, value);
            out.push_back(std::move(page));
            continue;
        }
        const PDFObj kids = resolve(item.node["Kids"]);
        if (!kids.isArray()) continue;
        std::vector<Item> next;
        for (const PDFObj& k : kids.array()) {
            if (k.isRef() && !visitedRefs.insert(k.ref().num).second) continue;
            const PDFObj kid = resolve(k);
            if (kid.dictValue() && firstVisit(kid)) next.push_back({kid, inherited, item.depth + 1});
        }
        // The stack gives back the last item first, so the kids go on in reverse: A, B, C are
        // pushed as C, B, A, and A with everything below it is walked before B.
        for (auto it = next.rbegin(); it != next.rend(); ++it) stack.push_back(std::move(*it));
    }
    return out;
}

// Turns two corners into an origin and a size: [10 20 610 820] becomes x 10, y 20, width 600,
// height 800. An element that is not a number counts as 0, but an array without exactly four
// elements gives none.
std::optional<PDFRect> PDFDocument2::boxRect(std::string_view key, const PDFObj::Dict& dict) const {
    auto it = dict.find(key);
    if (it == dict.end()) return std::nullopt;
    const PDFObj value = resolve(it->second);
    if (!value.isArray() || value.array().size() != 4) return std::nullopt;
    double a[4];
    for (int k = 0; k < 4; ++k) {
        const PDFObj e = resolve(value.array()[k]);
        a[k] = e.isNumber() ? e.number() : 0;
    }
    return PDFRect{a[0], a[1], a[2] - a[0], a[3] - a[1]};
}

// A page without a usable MediaBox is taken as 612 × 792 points, US Letter. A CropBox no more than
// one unit wide or high is ignored, and the flag is set only when the crop box used differs from
// the media box.
PDFPageBox PDFDocument2::pageBox(const Page& page) const {
    const PDFRect media = boxRect("MediaBox", page).value_or(PDFRect{0, 0, 612, 792});
    const std::optional<PDFRect> crop = boxRect("CropBox", page);
    if (crop && crop->width > 1 && crop->height > 1) return {*crop, !(*crop == media)};
    return {media, false};
}

// One decoded stream that several pages draw. The first page to need it decodes it under the once
// flag, and the others take the same bytes.
struct PDFDocument2::SharedContent {
    std::once_flag decoded;
    std::optional<std::shared_ptr<const std::vector<uint8_t>>> bytes;  // none: it does not decode
    // Pages that have yet to fetch it; read and changed under cacheLock_.
    int64_t usesLeft = 0;
};

// Names a stream by where it is stored, not by its number, so objects 5 and 9 that both point at
// offset 1200 are one place, {-1, 1200}. An object in an object stream is {stream, number}. A
// value that is not a reference, or has no entry, has no place and is never shared.
std::optional<PDFDocument2::Place> PDFDocument2::placeOf(const PDFObj& value) const {
    if (!value.isRef()) return std::nullopt;
    const auto entry = xref_.find(value.ref().num);
    if (entry == xref_.end()) return std::nullopt;
    const XrefEntry& x = entry->second;
    return x.kind == XrefEntry::Kind::offset ? Place{int64_t(-1), x.offset} : Place{x.stm, value.ref().num};
}

namespace {

// The references a page's content names: its one stream, or the pieces of its array (each once).
template <class Visit>
void forEachContentReference(const PDFDocument2& doc, const PDFDocument2::Page& page, Visit&& visit) {
    // The visitor gets the reference itself, unresolved, because placeOf needs it to tell pieces
    // apart.
    const auto it = page.find("Contents");
    if (it == page.end()) return;
    const PDFObj contents = doc.resolve(it->second);
    if (!contents.isArray()) {
        visit(it->second);
        return;
    }
    for (const PDFObj& e : contents.array()) visit(e);
}

}  // namespace

// Counts the pages that name each place and keeps an entry for those named by two or more. A page
// listing a piece twice counts once, which matches contentPieces, where a page fetches each place
// once. The lock is taken only at the end, since pages() takes it too while resolving objects.
void PDFDocument2::countSharedContent() const {
    std::map<Place, int64_t> uses;
    for (const Page& page : pages()) {
        std::set<Place> named;
        forEachContentReference(*this, page, [&](const PDFObj& ref) {
            if (const std::optional<Place> place = placeOf(ref)) named.insert(*place);
        });
        for (const Place& place : named) ++uses[place];
    }
    std::lock_guard<std::mutex> guard(cacheLock_);
    for (const auto& [place, count] : uses) {
        if (count < 2) continue;
        auto entry = std::make_shared<SharedContent>();
        entry->usesLeft = count;
        sharedContent_.emplace(place, std::move(entry));
    }
}

// Tells nothing to draw from something lost. A value that is no stream, or a stream without data
// that fails to decode, gives empty bytes; data that fails to decode gives none, which
// contentPieces counts as left out.
std::optional<std::vector<uint8_t>> PDFDocument2::decodeContentPiece(const PDFObj& value) const {
    const PDFObj s = resolve(value);
    if (!s.isStream()) return std::vector<uint8_t>{};
    std::optional<std::vector<uint8_t>> bytes = decodeStream(s);
    if (!bytes && s.streamData().empty()) return std::vector<uint8_t>{};
    return bytes;
}

// Gives the page's decoded streams in drawing order, as pointers, so that pages sharing a stream
// share its bytes too. The first call on a document counts the uses; later calls, from any thread,
// rely on that count.
std::vector<std::shared_ptr<const std::vector<uint8_t>>> PDFDocument2::contentPieces(const Page& page) const {
    std::call_once(sharedContentCounted_, [this] { countSharedContent(); });
    std::vector<std::shared_ptr<const std::vector<uint8_t>>> out;
    // Pieces with data that do not decode (damaged, or beyond the cap) are left out, and said so;
    // once the pieces would pass the stream cap together, the content ends with the last that fitted.
    int64_t leftOut = 0;
    uint64_t total = 0;
    bool full = false;
    // A piece listed many times is fetched once: a short list could otherwise ask for one large (or
    // failing) decode over and over.
    std::map<Place, std::optional<std::shared_ptr<const std::vector<uint8_t>>>> byPlace;
    bool repeatedFailure = false;  // the piece fetched was one already left out
    const auto fetch = [&](const PDFObj& ref) -> std::optional<std::shared_ptr<const std::vector<uint8_t>>> {
        const auto own = [&]() -> std::optional<std::shared_ptr<const std::vector<uint8_t>>> {
            std::optional<std::vector<uint8_t>> bytes = decodeContentPiece(ref);
            if (!bytes) return std::nullopt;
            return std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
        };
        const std::optional<Place> place = placeOf(ref);
        if (!place) return own();
        if (const auto known = byPlace.find(*place); known != byPlace.end()) {
            if (!known->second) repeatedFailure = true;
            return known->second;
        }
        std::shared_ptr<SharedContent> shared;
        {
            std::lock_guard<std::mutex> guard(cacheLock_);
            if (const auto it = sharedContent_.find(*place); it != sharedContent_.end()) {
                shared = it->second;
                // The last counted use takes the entry out of the map, and the bytes then live
                // only as long as the callers hold them. The local pointer keeps the entry alive
                // for this call. Asking for the page again later simply decodes the piece anew.
                if (--shared->usesLeft <= 0) sharedContent_.erase(it);
            }
        }
        std::optional<std::shared_ptr<const std::vector<uint8_t>>> piece;
        if (shared) {
            // A second thread waits here for the first one's result. cacheLock_ has been released
            // by now, as decoding takes it to resolve objects.
            std::call_once(shared->decoded, [&] { shared->bytes = own(); });
            piece = shared->bytes;
        } else {
            piece = own();
        }
        return byPlace.emplace(*place, std::move(piece)).first->second;
    };
    forEachContentReference(*this, page, [&](const PDFObj& ref) {
        if (full) return;
        repeatedFailure = false;
        const std::optional<std::shared_ptr<const std::vector<uint8_t>>> piece = fetch(ref);
        if (!piece) {
            if (!repeatedFailure) ++leftOut;
            return;
        }
        if ((*piece)->empty()) return;
        // Each piece counts one byte more than its size, for the line end contentBytes adds. With
        // a cap of 100 and a first piece of 60, total is 61 and 39 are left: a piece of 38 fits
        // and brings it to 100, one of 39 does not. The min keeps the subtraction from wrapping
        // below zero.
        if ((*piece)->size() >= limits_.maxStreamBytes - std::min(total, limits_.maxStreamBytes)) {
            ++leftOut;
            full = true;
            return;
        }
        total += (*piece)->size() + 1;
        out.push_back(*piece);
    });
    if (leftOut > 0)
        RepairLog::add("PDFImport", "page content left out: " + NumberText::integer(leftOut) +
                                        " streams that do not decode within " +
                                        NumberText::integer(int64_t(limits_.maxStreamBytes >> 20)) + " MiB");
    return out;
}

// Joins the pieces into one buffer, with a line end after each so that tokens do not run together:
// a piece ending in "5" before one starting with "0 Td" would otherwise read as 50.
std::vector<uint8_t> PDFDocument2::contentBytes(const Page& page) const {
    std::vector<uint8_t> out;
    for (const auto& piece : contentPieces(page)) {
        out.insert(out.end(), piece->begin(), piece->end());
        out.push_back(10);
    }
    return out;
}

}  // namespace kestrilo
