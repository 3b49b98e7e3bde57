/*
 * Turns bytes into one PDF value by recursive descent. parseObject picks a reader by the first
 * byte, and arrays and dictionaries call back into it with their depth counted. Numbers look ahead
 * for a reference or an object header, and dictionaries for stream data; a lookahead that fails
 * gives the position back through rewind, which keeps the furthest byte read on record for
 * reach(). An absent result inside an array or dictionary makes the container absent too.
 */
#include "pdf_import/PDFObjectParser.h"

#include "foundation/NumberText.h"
#include "foundation/Unicode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrilo {

namespace {

// Raises the parser's nesting depth for one array or dictionary and lowers it again on every exit.
class DepthGuard {
public:
    explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    // A copy would lower the depth a second time for a single raise.
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
private:
    int& depth_;
};

// Plain decimals ("-12", "0.25", "+3.") the short way: a mantissa below 2^53 divided by an exact
// power of ten is the correctly rounded value, the same as the general conversion gives.
// Anything the short way does not take: long or exponent forms. Only decimal syntax and finite values
// count as numbers; hexadecimal, inf, nan and overflow to infinity would poison whatever is computed
// from them.
std::optional<double> parseOtherNumber(std::string_view token) {
    const bool decimal = std::all_of(token.begin(), token.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
    });
    if (!decimal) return std::nullopt;
    const std::optional<double> value = NumberText::parseDouble(token);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::optional<double> parseNumberToken(std::string_view token) {
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    size_t k = 0;
    bool negative = false;
    // "-12.50" ends with mantissa 1250 and fraction 2, so the value is 1250 / 100 = 12.5 with the
    // sign put on last.
    if (k < token.size() && (token[k] == '+' || token[k] == '-')) negative = token[k++] == '-';
    uint64_t mantissa = 0;
    int digits = 0, fraction = 0;
    bool point = false, any = false;
    for (; k < token.size(); ++k) {
        const char c = token[k];
        if (c >= '0' && c <= '9') {
            any = true;
            // Leading zeros use up none of the 15 digits but still move the point: "0.005" ends
            // with mantissa 5 and fraction 3.
            if (mantissa == 0 && c == '0') {
                if (point) ++fraction;
                continue;
            }
            // Fifteen digits stay below 2^53, so the mantissa converts to a double exactly; a
            // sixteenth sends the token to the general conversion.
            if (++digits > 15) return parseOtherNumber(token);
            mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
            if (point) ++fraction;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return parseOtherNumber(token);
        }
    }
    // The table ends at 1e22, the largest power of ten a double holds exactly. A token without a
    // single digit, such as "-" or ".", also leaves the short way here.
    if (!any || fraction > 22) return parseOtherNumber(token);
    // Integers, most operands, skip the division: dividing by 1 is exact.
    const double value = fraction == 0 ? static_cast<double>(mantissa) : static_cast<double>(mantissa) / kPowers[fraction];
    return negative ? -value : value;
}

}  // namespace

std::optional<double> PDFObjectParser::numberValue(std::string_view token) { return parseNumberToken(token); }

bool PDFObjectParser::allDigits(std::string_view s) {
    // The empty case needs its own test, because all_of is true for an empty range.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The scan moves forward, so the positions come out ascending, which the binary search in next()
// relies on. The method is const but fills mutable members without a lock, so the first call must
// not run at the same time as another one.
void EndstreamIndex::build() const {
    if (built_) return;
    const std::string_view text = data_.asChars();
    for (size_t at = text.find("endstream"); at != std::string_view::npos; at = text.find("endstream", at + 1)) {
        positions_.push_back(at);
    }
    built_ = true;
}

std::optional<uint64_t> EndstreamIndex::next(uint64_t from) const {
    build();
    // A hit exactly at `from` counts: with positions 40 and 90, asking from 40 gives 40 and asking
    // from 41 gives 90.
    auto it = std::lower_bound(positions_.begin(), positions_.end(), from);
    if (it == positions_.end()) return std::nullopt;
    return *it;
}

std::optional<PDFObj> PDFObjectParser::parseObject() {
    lex.skipWhitespaceAndComments();
    if (lex.atEnd()) return std::nullopt;
    const uint8_t b = lex.peek();
    switch (b) {
    case '/': return parseName();
    case '[': return parseArray();
    case '(': return parseLiteralString();
    case '<':
        // Two angle brackets open a dictionary and one opens a hex string. The size test keeps the
        // look at the second byte inside the data.
        if (lex.i + 1 < lex.d.size() && lex.d[lex.i + 1] == '<') return parseDictionaryOrStream();
        return parseHexString();
    default: break;
    }
    if (PDFBytes::isDigit(b) || b == '+' || b == '-' || b == '.') return parseNumberOrReference();
    const uint64_t start = lex.i;
    const std::string token = lex.readToken();
    if (token == "true") return PDFObj::makeBool(true);
    if (token == "false") return PDFObj::makeBool(false);
    if (token == "null") return PDFObj();
    // An unknown word, or a delimiter such as "]", is left unread, so the caller can take it up
    // from the same position.
    rewind(start);
    return std::nullopt;
}

std::optional<uint64_t> PDFObjectParser::find(std::string_view pattern, uint64_t from) const {
    const uint64_t n = lex.d.size();
    // A start past the end or a pattern longer than the rest is simply not found; testing `from`
    // first keeps n - from from wrapping.
    if (from > n || pattern.size() > n - from) return std::nullopt;
    const char* base = reinterpret_cast<const char*>(lex.d.data());
    const std::string_view hay(base + from, n - from);
    const size_t at = hay.find(pattern);
    if (at == std::string_view::npos) return std::nullopt;
    return from + at;
}

// The lexer must stand on the slash. A slash followed directly by a delimiter or white space gives
// an empty name.
std::string PDFObjectParser::readNameText() {
    ++lex.i;  // "/"
    std::string out;
    const uint64_t n = lex.d.size();
    while (lex.i < n) {
        const uint8_t b = lex.d[lex.i];
        if (!PDFBytes::isRegular(b)) break;
        // "#41" becomes the byte 0x41, the letter A. A "#" with fewer than two bytes after it is
        // kept as a plain character.
        if (b == '#' && n - lex.i > 2) {
            const int hi = std::max(PDFBytes::hexValue(lex.d[lex.i + 1]), 0);
            const int lo = std::max(PDFBytes::hexValue(lex.d[lex.i + 2]), 0);
            out.push_back(static_cast<char>(hi * 16 + lo));
            lex.i += 3;
            continue;
        }
        out.push_back(static_cast<char>(b));
        ++lex.i;
    }
    // Validity is tested after the escapes are decoded, since several of them together can spell
    // one multi-byte character, or a broken one.
    if (Unicode::isValidUtf8(out)) return out;
    return Unicode::decodeUtf8Lossy(out);
}

PDFObj PDFObjectParser::parseName() { return PDFObj::makeName(readNameText()); }

// Parentheses that balance belong to the string: "(a(b)c)" reads as a(b)c, because only the one
// that brings the depth back to 0 ends it. Data that runs out first gives the bytes read so far.
PDFObj PDFObjectParser::parseLiteralString() {
    ++lex.i;  // "("
    PDFObj::Bytes out;
    int depth = 1;
    const uint64_t n = lex.d.size();
    while (lex.i < n) {
        const uint8_t b = lex.d[lex.i++];
        if (b == '(') {
            ++depth;
            out.push_back(b);
        } else if (b == ')') {
            if (--depth == 0) break;
            out.push_back(b);
        } else if (b == '\\') {
            if (lex.i >= n) break;
            const uint8_t e = lex.d[lex.i++];
            switch (e) {
            case 'n': out.push_back(10); break;
            case 'r': out.push_back(13); break;
            case 't': out.push_back(9); break;
            case 'b': out.push_back(8); break;
            case 'f': out.push_back(12); break;
            // A backslash before a line end joins the two lines and adds nothing; CR LF counts as
            // one line end.
            case 10: break;
            case 13:
                if (lex.i < n && lex.d[lex.i] == 10) ++lex.i;
                break;
            default:
                if (e >= '0' && e <= '7') {
                    int value = e - '0';
                    // One to three octal digits make a byte: "\101" is 1*64 + 0*8 + 1 = 65. Three
                    // digits can reach 511, so just the low eight bits are kept.
                    for (int k = 0; k < 2 && lex.i < n && lex.d[lex.i] >= '0' && lex.d[lex.i] <= '7'; ++k) {
                        value = value * 8 + (lex.d[lex.i++] - '0');
                    }
                    out.push_back(static_cast<uint8_t>(value & 0xFF));
                } else {
                    out.push_back(e);  // "(", ")", backslash and any other byte stand for themselves
                }
            }
        } else {
            out.push_back(b);
        }
    }
    return PDFObj::makeString(std::move(out));
}

PDFObj PDFObjectParser::parseHexString() {
    ++lex.i;  // "<"
    PDFObj::Bytes out;
    int high = -1;
    const uint64_t n = lex.d.size();
    while (lex.i < n) {
        const uint8_t b = lex.d[lex.i++];
        if (b == '>') break;
        if (PDFBytes::isWhitespace(b)) continue;
        const int v = std::max(PDFBytes::hexValue(b), 0);
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    // A last digit without a partner is taken as the high half with a zero after it: <901> gives
    // 0x90 and 0x10.
    if (high >= 0) out.push_back(static_cast<uint8_t>(high * 16));
    return PDFObj::makeString(std::move(out));
}

// Runs with the lexer still on the opening bracket. Without leaveOutTooDeep the absent result
// travels up through each container around the value, so the whole parse fails.
std::optional<PDFObj> PDFObjectParser::tooDeep() {
    if (!leaveOutTooDeep) return std::nullopt;
    // One pass over the value, its brackets counted and its strings and comments skipped: no
    // recursion, however deep it goes.
    const uint64_t n = lex.d.size();
    int64_t open = 0;
    while (lex.i < n) {
        const uint8_t b = lex.d[lex.i];
        const bool pair = lex.i + 1 < n && lex.d[lex.i + 1] == b;
        if (b == '(') {
            (void)parseLiteralString();
            continue;
        }
        if (b == '%') {
            while (lex.i < n && lex.d[lex.i] != 10 && lex.d[lex.i] != 13) ++lex.i;
            continue;
        }
        if (b == '<' && !pair) {
            (void)parseHexString();
            continue;
        }
        // A double angle bracket counts once and takes two bytes. In "[ [ ] << >> ]" the count
        // goes 1, 2, 1, 2, 1, 0, and the value ends at that 0.
        if (b == '[' || (b == '<' && pair)) ++open;
        else if (b == ']' || (b == '>' && pair)) --open;
        lex.i += (b == '<' || b == '>') && pair ? 2 : 1;
        if (open == 0) {
            // Null, not an absent result, is what lets the container around this value go on with
            // its next entry; the lexer already stands behind the closing bracket.
            ++valuesLeftOut_;
            return PDFObj();
        }
    }
    return std::nullopt;
}

std::optional<PDFObj> PDFObjectParser::parseArray() {
    // Tested before the guard raises the depth: with a limit of 256, the 256th level is still read
    // and the 257th is too deep.
    if (depth_ >= maxNesting_) return tooDeep();
    DepthGuard guard(depth_);
    ++lex.i;  // "["
    PDFObj::Array items;
    for (;;) {
        lex.skipWhitespaceAndComments();
        if (lex.atEnd()) return std::nullopt;
        if (lex.peek() == ']') {
            ++lex.i;
            return PDFObj::makeArray(std::move(items));
        }
        std::optional<PDFObj> item = parseObject();
        // One unreadable item makes the whole array absent; no partial list is returned.
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
    }
}

std::optional<PDFObj::Dict> PDFObjectParser::parseDictBody() {
    lex.i += 2;  // "<<"
    PDFObj::Dict dict;
    for (;;) {
        lex.skipWhitespaceAndComments();
        if (lex.atEnd()) return std::nullopt;
        if (lex.lookingAt(">>")) {
            lex.i += 2;
            return dict;
        }
        // A key has to be a name, so anything else before ">>" makes the dictionary absent.
        if (lex.peek() != '/') return std::nullopt;
        std::string key = readNameText();
        std::optional<PDFObj> value = parseObject();
        if (!value) return std::nullopt;
        // When a key is repeated, its last value wins.
        dict.insert_or_assign(std::move(key), std::move(*value));
    }
}

std::optional<PDFObj> PDFObjectParser::parseDictionaryOrStream() {
    if (depth_ >= maxNesting_) return tooDeep();
    DepthGuard guard(depth_);
    std::optional<PDFObj::Dict> dict = parseDictBody();
    if (!dict) return std::nullopt;
    const uint64_t afterDict = lex.i;
    lex.skipWhitespaceAndComments();
    if (!lex.lookingAt("stream")) {
        // What follows belongs to someone else, so the white space skipped while looking for
        // "stream" is given back too.
        rewind(afterDict);
        return PDFObj::makeDict(std::move(*dict));
    }
    lex.i += 6;
    const uint64_t n = lex.d.size();
    // The line end after the keyword is not part of the data: at most one CR and then one LF are
    // passed over.
    if (lex.i < n && lex.d[lex.i] == 13) ++lex.i;
    if (lex.i < n && lex.d[lex.i] == 10) ++lex.i;
    const uint64_t s = lex.i;

    std::optional<int64_t> length;
    // An indirect length needs the resolver. Without one, or when it finds nothing, the search for
    // "endstream" below decides where the data ends.
    if (auto it = dict->find("Length"); it != dict->end()) {
        if (it->second.isNumber()) length = it->second.intValue();
        else if (it->second.isRef() && lengthResolver) length = lengthResolver(it->second.ref().num);
    }
    const auto cut = [&](uint64_t end) {
        return PDFObj::Bytes(lex.d.data() + s, lex.d.data() + end);
    };
    // The stated length is used only when it stays inside the data and "endstream" follows it,
    // with nothing but white space or comments between. Comparing with n - s avoids an addition
    // that could overflow.
    if (length && *length >= 0 && static_cast<uint64_t>(*length) <= n - s) {
        const uint64_t e = s + static_cast<uint64_t>(*length);
        PDFLexer check(lex.d, e);
        check.skipWhitespaceAndComments();
        if (check.lookingAt("endstream")) {
            lex.i = check.i + 9;
            return PDFObj::makeStream(std::move(*dict), cut(e));
        }
    }
    if (std::optional<uint64_t> k = endstreams ? endstreams->next(s) : find("endstream", s)) {
        uint64_t end = *k;
        // The line end before the keyword is not data, so one LF and then one CR are taken off;
        // `end` cannot move in front of the start.
        if (end > s && lex.d[end - 1] == 10) --end;
        if (end > s && lex.d[end - 1] == 13) --end;
        lex.i = *k + 9;
        return PDFObj::makeStream(std::move(*dict), cut(end));
    }
    // With no "endstream" left, the dictionary survives with empty data and the lexer goes back to
    // where the data would begin.
    rewind(s);
    return PDFObj::makeStream(std::move(*dict), PDFObj::Bytes{});
}

std::optional<PDFObj> PDFObjectParser::parseNumberOrReference() {
    const uint64_t p = lex.i;
    const std::string_view first = lex.readTokenView();
    const std::optional<double> value = parseNumberToken(first);
    if (!value) {
        rewind(p);
        return std::nullopt;
    }
    const PDFObj number = PDFObj::makeNumber(*value);
    // A sign or a point rules out a reference, so "+1" or "1.0" is returned without any lookahead.
    if (!allDigits(first)) return number;
    // Most numbers are operands, not the start of "N G R": a reference needs a digit next and then
    // "R" or "obj", so anything else is refused before a token is read.
    const uint64_t q = lex.i;
    lex.skipWhitespaceAndComments();
    if (lex.atEnd() || !PDFBytes::isDigit(lex.peek())) {
        rewind(q);
        return number;
    }
    const std::string_view second = lex.readTokenView();
    // Up to 18 digits always fit 64 bits.
    if (!allDigits(second) || (second.size() > 18 && !NumberText::parseInt64(second))) {
        rewind(q);
        return number;
    }
    lex.skipWhitespaceAndComments();
    if (lex.atEnd() || (lex.peek() != 'R' && lex.peek() != 'o')) {
        rewind(q);
        return number;
    }
    const std::string_view third = lex.readTokenView();
    if (third == "R") {
        const std::optional<int64_t> objectNumber = NumberText::parseInt64(first);
        if (!objectNumber) {
            rewind(q);
            return number;
        }
        // Dereferencing the second number needs no test, because a token that does not fit 64 bits
        // was turned away above.
        return PDFObj::makeRef(*objectNumber, *NumberText::parseInt64(second));
    }
    // An object header is passed over, and the value behind it is returned without its two
    // numbers.
    if (third == "obj") {
        // "1 0 obj 1 0 obj ..." nests as deeply as arrays do.
        if (depth_ >= maxNesting_) return std::nullopt;
        DepthGuard guard(depth_);
        return parseObject();
    }
    rewind(q);
    return number;
}

}  // namespace kestrilo
