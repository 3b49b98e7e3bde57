#include "pdf_import/ContentScanner.h"

#include "foundation/Unicode.h"
#include "pdf_import/PDFLexer.h"
#include "pdf_import/PDFObjectParser.h"

#include <cstring>

namespace kestrilo {

namespace {

bool isOperandStart(uint8_t b) {
    return b == '(' || b == '+' || b == '-' || b == '.' || b == '/' || b == '<' || b == '[' || PDFBytes::isDigit(b);
}

bool endsKeyword(uint8_t b) { return PDFBytes::isWhitespace(b) || PDFBytes::isDelimiter(b); }

}  // namespace

void ContentScanner::run(const std::function<void(std::string_view, ContentScanner&)>& onOperator) {
    const uint64_t n = d.size();
    std::string repaired;
    while (i < n) {
        const uint8_t b = d[i];
        if (PDFBytes::isWhitespace(b)) {
            ++i;
            continue;
        }
        if (b == '%') {
            while (i < n && d[i] != 10 && d[i] != 13) ++i;
            if (i >= n) return;
            continue;
        }
        if (isOperandStart(b)) {
            if (b != '(' && b != '/' && b != '<' && b != '[' && pushNumber()) continue;
            PDFObjectParser parser(PDFLexer(d, i), {}, kMaxOperandNesting);
            parser.endstreams = &endstreams_;
            std::optional<PDFObj> operand = parser.parseObject();
            if (operand && parser.lex.i > i) {
                push(std::move(*operand));
                i = parser.lex.i;
            } else {
                ++i;
            }
            continue;
        }
        if (b == '>' || b == ']' || b == '}') {
            ++i;
            continue;
        }
        const uint64_t start = i;
        while (i < n && !endsKeyword(d[i])) ++i;
        if (i == start) {
            ++i;  // ")" or "{"
            continue;
        }
        // Keywords are ASCII but for damage; only those need the UTF-8 repair and a copy.
        std::string_view keyword(reinterpret_cast<const char*>(d.data()) + start, i - start);
        if (!Unicode::isValidUtf8(keyword)) {
            repaired = Unicode::decodeUtf8Lossy(keyword);
            keyword = repaired;
        }
        if (stack.size() > kMaxOperands) stack.erase(stack.begin(), stack.end() - kMaxOperands);
        if (keyword == "BI") {
            skipInlineImage();
        } else {
            onOperator(keyword, *this);
        }
        stack.clear();
    }
}

// Beyond the bound the oldest operands go, a bound's worth at a time so the cost stays linear; the
// operator then sees the last kMaxOperands.
void ContentScanner::push(PDFObj operand) {
    if (stack.size() >= 2 * kMaxOperands) stack.erase(stack.begin(), stack.begin() + kMaxOperands);
    stack.push_back(std::move(operand));
}

// Most operands are numbers: those go onto the stack without the object parser. What is not a number,
// or may begin "N G R" or "N G obj" (two whole numbers, then R or o), is left to the parser.
bool ContentScanner::pushNumber() {
    PDFLexer lex(d, i);
    const std::string_view token = lex.readTokenView();
    const std::optional<double> value = PDFObjectParser::numberValue(token);
    if (!value) return false;
    const uint64_t end = lex.i;
    if (PDFObjectParser::allDigits(token)) {
        lex.skipWhitespaceAndComments();
        if (!lex.atEnd() && PDFBytes::isDigit(lex.peek())) {
            const std::string_view second = lex.readTokenView();
            lex.skipWhitespaceAndComments();
            if (PDFObjectParser::allDigits(second) && !lex.atEnd() && (lex.peek() == 'R' || lex.peek() == 'o')) return false;
        }
    }
    push(PDFObj::makeNumber(*value));
    i = end;
    return true;
}

// The data of an inline image runs from after "ID" and one white-space byte. "/L" or "/Length",
// when given, says how long it is; the image then ends at the first "EI" standing between white
// space and a delimiter (or the end), so binary data holding the bytes "EI" is not cut short and
// never read as operators. Without such an "EI" the first "EI" anywhere ends it.
void ContentScanner::skipInlineImage() {
    const uint64_t n = d.size();
    std::optional<int64_t> length;
    std::optional<std::string> pendingKey;
    for (;;) {
        while (i < n && PDFBytes::isWhitespace(d[i])) ++i;
        if (i >= n) return;
        if (d[i] == 'I' && i + 1 < n && d[i + 1] == 'D' && (i + 2 >= n || endsKeyword(d[i + 2]))) break;
        if (d[i] == '%') {
            while (i < n && d[i] != 10 && d[i] != 13) ++i;
            continue;
        }
        PDFObjectParser parser(PDFLexer(d, i), {}, kMaxOperandNesting);
        parser.endstreams = &endstreams_;
        std::optional<PDFObj> value = parser.parseObject();
        if (!value || parser.lex.i <= i) {
            // A keyword other than ID (a damaged dictionary): fall back to a plain search for ID.
            while (i + 1 < n && !(d[i] == 'I' && d[i + 1] == 'D')) ++i;
            if (i + 1 >= n) {
                i = n;
                return;
            }
            break;
        }
        i = parser.lex.i;
        if (pendingKey) {
            if ((*pendingKey == "L" || *pendingKey == "Length") && value->isNumber()) length = value->intValue();
            pendingKey.reset();
        } else if (value->isName()) {
            pendingKey = value->name();
        }
    }
    i += 2;  // "ID"
    const uint64_t dataStart = i < n && PDFBytes::isWhitespace(d[i]) ? i + 1 : i;
    const std::string_view text = d.asChars();
    uint64_t searchFrom = i;
    if (length && *length >= 0 && static_cast<uint64_t>(*length) <= n - dataStart) {
        searchFrom = dataStart + static_cast<uint64_t>(*length);
    }
    for (uint64_t at = searchFrom; at + 1 < n;) {
        const size_t k = text.find("EI", at);
        if (k == std::string_view::npos) break;
        const bool before = k == 0 || PDFBytes::isWhitespace(d[k - 1]);
        const bool after = k + 2 >= n || endsKeyword(d[k + 2]);
        if (before && after) {
            i = k + 2;
            return;
        }
        at = k + 1;
    }
    const size_t any = text.find("EI", i);
    if (any == std::string_view::npos) {
        i = n;
        return;
    }
    i = any + 2;
}

double ContentScanner::popNumber() {
    if (stack.empty()) return 0;
    const double value = stack.back().isNumber() ? stack.back().number() : 0;
    stack.pop_back();
    return value;
}

std::optional<std::string> ContentScanner::popName() {
    if (stack.empty()) return std::nullopt;
    const PDFObj top = std::move(stack.back());
    stack.pop_back();
    if (!top.isName()) return std::nullopt;
    return top.name();
}

std::optional<PDFObj::Bytes> ContentScanner::popString() {
    if (stack.empty() || !stack.back().isString()) return std::nullopt;
    PDFObj::Bytes bytes = stack.back().stringBytes();
    stack.pop_back();
    return bytes;
}

std::optional<PDFObj::Array> ContentScanner::popArray() {
    if (stack.empty() || !stack.back().isArray()) return std::nullopt;
    PDFObj::Array items = stack.back().array();
    stack.pop_back();
    return items;
}

std::vector<double> ContentScanner::popNumbers() {
    size_t first = stack.size();
    while (first > 0 && stack[first - 1].isNumber()) --first;
    std::vector<double> out;
    out.reserve(stack.size() - first);
    for (size_t k = first; k < stack.size(); ++k) out.push_back(stack[k].number());
    stack.resize(first);
    return out;
}

const PDFObj* ContentScanner::peek(size_t fromTop) const {
    if (fromTop >= stack.size()) return nullptr;
    return &stack[stack.size() - 1 - fromTop];
}

}  // namespace kestrilo
