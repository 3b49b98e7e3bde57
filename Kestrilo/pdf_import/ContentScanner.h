#pragma once
// Walks one content stream once: operands onto a bounded stack, each operator keyword handed at
// once to the executor. Inline images are skipped whole, so their bytes are never read as content.
#include "foundation/ByteReader.h"
#include "pdf_import/PDFObj.h"
#include "pdf_import/PDFObjectParser.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

namespace content_syntax {
struct NumberToken;
}

class ContentScanner {
public:
    // Operands held before one operator: past this the oldest are dropped, since no operator
    // takes more than a few and they take the last ones.
    static constexpr size_t kMaxOperands = 65'536;
    // A malformed operand costs one byte and a fresh parse at the next; this bound on operand
    // nesting keeps that re-parsing linear in the content's size.
    static constexpr int kMaxOperandNesting = 32;

    // One operand as the operators read it. Numbers and names, nearly all of them, are plain
    // values: a name is a view of the content bytes (or of its decoded text when it held "#"
    // escapes or damaged UTF-8), an array of numbers alone a run of numbers. Strings, other arrays,
    // dictionaries, references and the literals are objects held beside the stack until the
    // operator has run.
    class Operand {
    public:
        enum class Kind : uint8_t { number, name, numbers, object };
        Kind kind() const { return kind_; }
        bool isNumber() const { return kind_ == Kind::number; }
        bool isName() const { return kind_ == Kind::name; }
        double number() const { return kind_ == Kind::number ? number_ : 0; }
        std::string_view name() const { return kind_ == Kind::name ? std::string_view(text_, size_) : std::string_view(); }

    private:
        friend class ContentScanner;
        static constexpr uint32_t kNoObject = UINT32_MAX;
        Kind kind_ = Kind::number;
        uint32_t object_ = kNoObject;  // into objects_: the object, or the decoded text of a name;
                                       // into numbers_: the first of an array's numbers
        uint32_t size_ = 0;            // the length of text_, or the array's count
        uint32_t serial_ = 0;          // place among the run's tokens, to tell adjacent ones
        double number_ = 0;
        // A name's text; for a number written as digits alone, its token (which may begin "N G R").
        const char* text_ = nullptr;
    };

    explicit ContentScanner(ByteView bytes) : d(bytes), endstreams_(bytes) {}

    // Scans from i to the end; every keyword other than "BI" goes to `onOperator`, after which the
    // operand stack is emptied.
    void run(const std::function<void(std::string_view keyword, ContentScanner& scanner)>& onOperator);
    // The same walk with the operator call inlined into it, for the interpreter, whose operators
    // are nearly every call the walk makes (defined in ContentScannerLoop.h).
    template <class OnOperator>
    void runInline(OnOperator&& onOperator);

    // What an operator pops stays valid until it returns (the stack is emptied after it).
    [[gnu::always_inline]] double popNumber() {
        if (stack_.empty()) return 0;
        const double value = stack_.back().number();
        stack_.pop_back();
        return value;
    }
    std::optional<std::string_view> popName();
    const PDFObj::Bytes* popString();
    const PDFObj::Array* popArray();
    // The number elements of an array operand, in order (others skipped); none when the top is
    // no array (and the stack is left as it is). Valid until the next pop or the operator's end.
    std::optional<std::span<const double>> popArrayNumbers();
    std::vector<double> popNumbers();

    size_t operandCount() const { return stack_.size(); }
    // The operand `fromTop` places below the top (0 is the top), without removing it.
    const Operand* peek(size_t fromTop = 0) const;
    // Any operand as a whole object (names and numbers built for the asking).
    PDFObj objectOf(const Operand& operand) const;

    // The inline image just read ("BI" ... "ID" data "EI"), its entries under their full names,
    // while the "EI" operator that paints it runs; null at any other time.
    const PDFObj* inlineImage() const { return inlineImage_ ? &*inlineImage_ : nullptr; }

    ByteView d;
    uint64_t i = 0;

private:
    // Reads an inline image into inlineImage_ (none when its dictionary is damaged) and moves past it.
    void skipInlineImage();
    // A keyword that is no valid UTF-8 repaired into `storage`; valid ones as they are.
    static std::string_view repairedKeyword(std::string_view keyword, std::string& storage);
    void pushObject();
    void pushNumber(const content_syntax::NumberToken& number, uint64_t at);
    void setNumber(Operand& operand, uint32_t serial, const content_syntax::NumberToken& number, uint64_t at);
    bool pushNumberSlowly();
    bool pushNumberArray();
    void pushName();
    void push(PDFObj operand);
    Operand& pushSlot();
    Operand& pushSlotUnset();
    [[gnu::noinline]] void makeRoom();
    void compactObjects();
    // "R" or "obj" after two whole numbers: a reference or an object definition, as the object
    // parser reads them; false when the keyword is an operator after all.
    bool joinReference(std::string_view keyword);
    const PDFObj* topObject(PDFObj::Kind kind) const;

    // The operands, in storage that is only ever grown: a push writes a slot in place after one
    // check against the room there, where a vector's emplace_back was a call per operand.
    class OperandStack {
    public:
        size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        Operand& operator[](size_t k) { return data_[k]; }
        const Operand& operator[](size_t k) const { return data_[k]; }
        Operand& back() { return data_[size_ - 1]; }
        const Operand& back() const { return data_[size_ - 1]; }
        Operand* begin() { return data_; }
        Operand* end() { return data_ + size_; }
        void pop_back() { --size_; }
        void clear() { size_ = 0; }
        void shrinkTo(size_t n) { size_ = n; }  // n <= size()
        void dropOldest(size_t n) {             // n <= size()
            std::copy(begin() + n, end(), begin());
            size_ -= n;
        }
        bool full() const { return size_ == capacity_; }
        size_t capacity() const { return capacity_; }
        // A slot past the top, its old contents left: the caller made room (not full()).
        Operand& push() { return data_[size_++]; }
        // Doubles the room, to at most `most` slots.
        void grow(size_t most) {
            storage_.resize(std::min(most, std::max<size_t>(64, storage_.size() * 2)));
            data_ = storage_.data();
            capacity_ = storage_.size();
        }

    private:
        std::vector<Operand> storage_;
        Operand* data_ = nullptr;
        size_t size_ = 0;
        size_t capacity_ = 0;
    };

    EndstreamIndex endstreams_;
    OperandStack stack_;
    std::vector<PDFObj> objects_;  // what object operands (and escaped names) hold
    std::vector<double> numbers_;  // the elements of number arrays
    uint32_t serial_ = 0;
    std::optional<PDFObj> inlineImage_;
};

}  // namespace kestrilo
