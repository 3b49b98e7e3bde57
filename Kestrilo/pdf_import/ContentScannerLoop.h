#pragma once
// The content scanner's walk and the syntax tables it reads by, for the pdf_import sources alone:
// the interpreter instantiates the walk with its operator call inlined, the scanner with a
// std::function for everyone else.
#include "pdf_import/ContentScanner.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrilo {

namespace content_syntax {

// Byte classes of the content syntax, by table: the scanner asks for every byte.
enum ByteClass : uint8_t { kRegular = 0, kWhitespace = 1, kDelimiter = 2 };
inline constexpr std::array<uint8_t, 256> kByteClasses = [] {
    std::array<uint8_t, 256> t{};
    for (uint8_t b : {0, 9, 10, 12, 13, 32}) t[b] = kWhitespace;
    for (char b : std::string_view("()<>[]{}/%")) t[static_cast<uint8_t>(b)] = kDelimiter;
    return t;
}();

// What a token starting with each byte is, for the scanner's one switch per token.
enum TokenStart : uint8_t {
    kKeywordStart = 0,  // any regular byte: operators and damage
    kWalkKeywordStart,  // "R", "o" and "B", which begin the keywords the walk itself takes
    kSpaceStart,
    kCommentStart,
    kNumberStart,  // digit, sign or point
    kNameStart,
    kArrayStart,
    kObjectStart,  // strings, hexadecimal strings and dictionaries
    kCloserStart   // ">", "]", "}" and the strays ")" and "{": passed over
};
inline constexpr std::array<uint8_t, 256> kTokenStarts = [] {
    std::array<uint8_t, 256> t{};
    for (uint8_t b : {0, 9, 10, 12, 13, 32}) t[b] = kSpaceStart;
    for (char b : std::string_view("0123456789+-.")) t[static_cast<uint8_t>(b)] = kNumberStart;
    for (char b : std::string_view(">]})")) t[static_cast<uint8_t>(b)] = kCloserStart;
    t['{'] = kCloserStart;
    t['%'] = kCommentStart;
    t['/'] = kNameStart;
    t['['] = kArrayStart;
    t['('] = kObjectStart;
    t['<'] = kObjectStart;
    for (char b : std::string_view("RoB")) t[static_cast<uint8_t>(b)] = kWalkKeywordStart;
    return t;
}();

inline bool isJoiningKeyword(std::string_view k) {
    return (k.size() == 1 && k[0] == 'R') || (k.size() == 3 && k[0] == 'o' && k[1] == 'b' && k[2] == 'j');
}

struct NumberToken {
    double value;
    uint64_t end;      // just behind the token
    bool digitsOnly;   // written as digits alone: the first two tokens of a reference are
};

inline constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Bytes the quick reading below may look at from the token's start: a sign, eight digits, a point,
// eight digits and the byte after.
inline constexpr uint64_t kQuickNumberReach = 19;

// Up to eight digits from `s` into `mantissa`, unrolled (no count to compare): how many were digits.
[[gnu::always_inline]] inline int readDigits(const uint8_t* s, uint64_t& mantissa) {
    int k = 0;
#pragma GCC unroll 8
    for (; k < 8; ++k) {
        const uint32_t digit = static_cast<uint32_t>(s[k]) - '0';
        if (digit > 9) break;
        mantissa = mantissa * 10 + digit;
    }
    return k;
}

// Plain decimals of up to 15 digits, nearly all operands, in one short pass with no check of the
// end: the caller proved kQuickNumberReach bytes from `at`. False leaves the token to the general
// reading, which gives any token taken here the same value and end.
[[gnu::always_inline]] inline bool readNumberQuickly(const uint8_t* p, uint64_t at, NumberToken& out) {
    const uint8_t* s = p + at;
    const bool negative = *s == '-';
    const bool sign = negative || *s == '+';
    s += sign;
    uint64_t mantissa = 0;
    const int whole = readDigits(s, mantissa);
    s += whole;
    const bool point = *s == '.';
    int fraction = 0;
    if (point) {
        ++s;
        fraction = readDigits(s, mantissa);
        s += fraction;
    }
    // No digits, more than 15 or a regular byte after them: not this reading's.
    if (static_cast<unsigned>(whole + fraction - 1) > 14 || kByteClasses[*s] == kRegular) return false;
    double magnitude = static_cast<double>(static_cast<int64_t>(mantissa));
    if (fraction != 0) magnitude /= kPowers[fraction];
    out.value = negative ? -magnitude : magnitude;
    out.end = static_cast<uint64_t>(s - p);
    out.digitsOnly = !sign && !point;
    return true;
}

}  // namespace content_syntax

// A new top operand, its fields unset: inlined, since every operand comes here.
[[gnu::always_inline]] inline ContentScanner::Operand& ContentScanner::pushSlotUnset() {
    if (stack_.full()) [[unlikely]] makeRoom();
    return stack_.push();
}

// The number token read from `at`, its text kept when written as digits alone: every field
// written once, without a branch, since numbers are most operands.
[[gnu::always_inline]] inline void ContentScanner::setNumber(Operand& operand, uint32_t serial,
                                                             const content_syntax::NumberToken& number, uint64_t at) {
    operand.kind_ = Operand::Kind::number;
    operand.object_ = Operand::kNoObject;
    operand.size_ = number.digitsOnly ? static_cast<uint32_t>(number.end - at) : 0;
    operand.serial_ = serial;
    operand.number_ = number.value;
    operand.text_ = number.digitsOnly ? reinterpret_cast<const char*>(d.data()) + at : nullptr;
}

inline void ContentScanner::pushNumber(const content_syntax::NumberToken& number, uint64_t at) {
    Operand& operand = pushSlotUnset();
    setNumber(operand, ++serial_, number, at);
}

template <class OnOperator>
void ContentScanner::runInline(OnOperator&& onOperator) {
    using namespace content_syntax;
    const uint8_t* const p = d.data();
    const uint64_t n = d.size();
    std::string repaired;
    // The position is kept here while tokens are read in place, and in `i` around every call.
    uint64_t at = i;
    while (at < n) {
        const uint8_t start = kTokenStarts[p[at]];
        if (start == kSpaceStart) {
            ++at;
            continue;
        }
        if (start == kNumberStart) {
            NumberToken number;
            if (n - at >= kQuickNumberReach && readNumberQuickly(p, at, number)) {
                // Numbers come in runs ("x y m", six for "cm"): a run is pushed with the stack's
                // count and the token serial held here, not stored and read back per number.
                bool more = true;
                while (more) {
                    if (stack_.full()) [[unlikely]] makeRoom();
                    Operand* const slots = stack_.begin();
                    const size_t room = stack_.capacity();
                    size_t count = stack_.size();
                    uint32_t serial = serial_;
                    do {
                        setNumber(slots[count++], ++serial, number, at);
                        at = number.end;
                        // The space after a number (within the reach proved) without a turn of the loop.
                        if (p[at] == ' ') ++at;
                        more = n - at >= kQuickNumberReach && kTokenStarts[p[at]] == kNumberStart &&
                               readNumberQuickly(p, at, number);
                    } while (more && count < room);
                    stack_.shrinkTo(count);
                    serial_ = serial;
                }
                continue;
            }
            i = at;
            if (!pushNumberSlowly()) pushObject();
            at = i;
            continue;
        }
        if (start <= kWalkKeywordStart) {
            ++serial_;
            const uint64_t first = at;
            uint8_t any = 0;  // every byte's bits: keywords are ASCII but for damage
            while (at < n && kByteClasses[p[at]] == kRegular) any |= p[at++];
            i = at;
            std::string_view keyword(reinterpret_cast<const char*>(p) + first, at - first);
            const bool special = start == kWalkKeywordStart;
            if (special && isJoiningKeyword(keyword) && joinReference(keyword)) {
                at = i;
                continue;
            }
            // Only damaged keywords need the UTF-8 repair and a copy.
            if (any >= 0x80) keyword = repairedKeyword(keyword, repaired);
            if (stack_.size() > kMaxOperands) {
                stack_.dropOldest(stack_.size() - kMaxOperands);
                compactObjects();
            }
            if (special && keyword.size() == 2 && keyword[0] == 'B' && keyword[1] == 'I') {
                skipInlineImage();
                if (inlineImage_) {
                    onOperator(std::string_view("EI"), *this);
                    inlineImage_.reset();
                }
            } else {
                onOperator(keyword, *this);
            }
            stack_.clear();
            if (!objects_.empty()) objects_.clear();
            numbers_.clear();
            at = i;
            continue;
        }
        i = at;
        switch (start) {
        case kCommentStart:
            while (i < n && p[i] != 10 && p[i] != 13) ++i;
            if (i >= n) return;
            break;
        case kNameStart: pushName(); break;
        case kArrayStart:
            if (!pushNumberArray()) pushObject();
            break;
        case kObjectStart: pushObject(); break;
        default:  // kCloserStart
            ++serial_;
            ++i;
            break;
        }
        at = i;
    }
    i = at;
}

}  // namespace kestrilo
