#pragma once
// Tokens to values: one PDFObj from the bytes at a position. Lenient: what it cannot read is an
// absent object, and the caller decides what that means. Nesting is bounded so hostile input cannot
// exhaust the stack.
#include "pdf_import/PDFLexer.h"
#include "pdf_import/PDFObj.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace kestrilo {

// Every "endstream" of some bytes, found in one pass, so that a run of streams without a usable
// length costs a binary search each instead of a scan to the end each. Built on first use.
class EndstreamIndex {
public:
    explicit EndstreamIndex(ByteView data) : data_(data) {}
    std::optional<uint64_t> next(uint64_t from) const;
    void build() const;

private:
    ByteView data_;
    mutable bool built_ = false;
    mutable std::vector<uint64_t> positions_;
};

class PDFObjectParser {
public:
    using LengthResolver = std::function<std::optional<int64_t>(int64_t objectNumber)>;
    static constexpr int kMaxNesting = 256;

    explicit PDFObjectParser(PDFLexer lexer, LengthResolver resolver = {}, int maxNesting = kMaxNesting)
        : lex(lexer), lengthResolver(std::move(resolver)), maxNesting_(maxNesting) {}

    std::optional<PDFObj> parseObject();
    // The value of a number token (decimal syntax, finite), and whether a token is all digits (the
    // only kind that may begin a reference).
    static std::optional<double> numberValue(std::string_view token);
    static bool allDigits(std::string_view token);
    // First index at or after `from` where the data holds `pattern`.
    std::optional<uint64_t> find(std::string_view pattern, uint64_t from) const;

    PDFObj parseName();
    PDFObj parseLiteralString();
    PDFObj parseHexString();
    std::optional<PDFObj> parseDictionaryOrStream();
    std::optional<PDFObj> parseNumberOrReference();

    PDFLexer lex;
    LengthResolver lengthResolver;
    // When set (over the same bytes as the lexer), answers the search for "endstream".
    const EndstreamIndex* endstreams = nullptr;
    // When set, an array or dictionary nested past the limit is passed over whole and read as null,
    // so the object around it keeps everything else; valuesLeftOut() counts them.
    bool leaveOutTooDeep = false;
    int64_t valuesLeftOut() const { return valuesLeftOut_; }
    // The furthest position read, counting lookahead that was given back (a failed token leaves the
    // lexer where it started, yet its bytes were read).
    uint64_t reach() const { return std::max(reach_, lex.i); }

private:
    std::optional<PDFObj> parseArray();
    std::optional<PDFObj::Dict> parseDictBody();
    std::string readNameText();
    std::optional<PDFObj> tooDeep();
    void rewind(uint64_t to) {
        reach_ = std::max(reach_, lex.i);
        lex.i = to;
    }
    uint64_t reach_ = 0;
    int64_t valuesLeftOut_ = 0;
    int depth_ = 0;
    int maxNesting_;
};

}  // namespace kestrilo
