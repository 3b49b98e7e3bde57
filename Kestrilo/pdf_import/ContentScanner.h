#pragma once
// Walks one content stream once: operands onto a bounded stack, each operator keyword handed at
// once to the executor. Inline images are skipped whole, so their bytes are never read as content.
#include "foundation/ByteReader.h"
#include "pdf_import/PDFObj.h"
#include "pdf_import/PDFObjectParser.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

class ContentScanner {
public:
    // Operands held before one operator: past this the oldest are dropped, since no operator
    // takes more than a few and they take the last ones.
    static constexpr size_t kMaxOperands = 65'536;
    // A malformed operand costs one byte and a fresh parse at the next; this bound on operand
    // nesting keeps that re-parsing linear in the content's size.
    static constexpr int kMaxOperandNesting = 32;

    explicit ContentScanner(ByteView bytes) : d(bytes), endstreams_(bytes) {}

    // Scans from i to the end; every keyword other than "BI" goes to `onOperator`, after which the
    // operand stack is emptied.
    void run(const std::function<void(std::string_view keyword, ContentScanner& scanner)>& onOperator);

    double popNumber();
    std::optional<std::string> popName();
    std::optional<PDFObj::Bytes> popString();
    std::optional<PDFObj::Array> popArray();
    std::vector<double> popNumbers();
    // The operand `fromTop` places below the top (0 is the top), without removing it.
    const PDFObj* peek(size_t fromTop = 0) const;

    ByteView d;
    uint64_t i = 0;
    std::vector<PDFObj> stack;

private:
    void skipInlineImage();
    bool pushNumber();
    void push(PDFObj operand);
    EndstreamIndex endstreams_;
};

}  // namespace kestrilo
