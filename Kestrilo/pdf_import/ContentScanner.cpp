#include "pdf_import/ContentScanner.h"
#include "pdf_import/ContentScannerLoop.h"

#include "foundation/NumberText.h"
#include "foundation/Unicode.h"
#include "pdf_import/PDFLexer.h"
#include "pdf_import/PDFObjectParser.h"

#include <array>
#include <map>
#include <cstring>

namespace kestrilo {

namespace {

using namespace content_syntax;

bool endsKeyword(uint8_t b) { return kByteClasses[b] != kRegular; }

// The number token at `at` (a digit, sign or point), or none when the token is no number. Most are
// plain decimals ("12", "-0.25", "3."), read in one pass: the mantissa below 2^53 divided by an exact
// power of ten, the correctly rounded value as the general conversion gives. Longer and exponent
// forms go to that conversion.
[[gnu::noinline]] std::optional<NumberToken> readNumberSlowly(ByteView d, uint64_t at) {
    const uint8_t* p = d.data();
    const uint64_t n = d.size();
    uint64_t j = at;
    const bool sign = p[j] == '+' || p[j] == '-';
    const bool negative = p[j] == '-';
    if (sign) ++j;
    uint64_t mantissa = 0;
    int digits = 0, fraction = 0;
    bool point = false, any = false, plain = true;
    for (; j < n; ++j) {
        const uint8_t c = p[j];
        if (static_cast<uint8_t>(c - '0') < 10) {
            any = true;
            if (point) ++fraction;
            if (mantissa == 0 && c == '0') continue;
            if (++digits > 15) {
                plain = false;
                break;
            }
            mantissa = mantissa * 10 + (c - '0');
        } else if (c == '.' && !point) {
            point = true;
        } else {
            plain = kByteClasses[c] != kRegular;
            break;
        }
    }
    if (plain && any && fraction <= 22) {
        const double magnitude =
            fraction == 0 ? static_cast<double>(mantissa) : static_cast<double>(mantissa) / kPowers[fraction];
        return NumberToken{negative ? -magnitude : magnitude, j, !sign && !point};
    }
    while (j < n && kByteClasses[p[j]] == kRegular) ++j;
    const std::string_view token(reinterpret_cast<const char*>(p) + at, j - at);
    const std::optional<double> value = PDFObjectParser::numberValue(token);
    if (!value) return std::nullopt;
    return NumberToken{*value, j, PDFObjectParser::allDigits(token)};
}

inline std::optional<NumberToken> readNumber(ByteView d, uint64_t at) {
    NumberToken token;
    if (d.size() - at >= kQuickNumberReach && readNumberQuickly(d.data(), at, token)) return token;
    return readNumberSlowly(d, at);
}

// Whole numbers below 2^63 as the reference reader takes them: up to 18 digits always fit.
std::optional<int64_t> wholeNumber(std::string_view digits) {
    if (digits.size() <= 18) {
        int64_t v = 0;
        for (char c : digits) v = v * 10 + (c - '0');
        return v;
    }
    return NumberText::parseInt64(digits);
}

}  // namespace

void ContentScanner::run(const std::function<void(std::string_view, ContentScanner&)>& onOperator) {
    runInline(onOperator);
}

std::string_view ContentScanner::repairedKeyword(std::string_view keyword, std::string& storage) {
    if (Unicode::isValidUtf8(keyword)) return keyword;
    storage = Unicode::decodeUtf8Lossy(keyword);
    return storage;
}

// Whatever the quick readings above do not take, as the object parser reads it; a byte it cannot
// read is passed over ("1.2.3" reads on as "2.3"). A long token it cannot read (a number with a
// letter at its end, or too large) is passed over whole: read again from each of its bytes, it
// cost its length squared.
void ContentScanner::pushObject() {
    PDFObjectParser parser(PDFLexer(d, i), {}, kMaxOperandNesting);
    parser.endstreams = &endstreams_;
    std::optional<PDFObj> operand = parser.parseObject();
    if (operand && parser.lex.i > i) {
        push(std::move(*operand));
        i = parser.lex.i;
        return;
    }
    ++serial_;
    constexpr uint64_t kRetriedTokenBytes = 64;
    const uint64_t n = d.size();
    uint64_t end = i;
    while (end < n && end - i <= kRetriedTokenBytes && kByteClasses[d[end]] == kRegular) ++end;
    if (end - i <= kRetriedTokenBytes) {
        ++i;
        return;
    }
    while (end < n && kByteClasses[d[end]] == kRegular) ++end;
    i = end;
}

// Numbers go onto the stack as they are read, a whole number with its token; only an "R" or "obj"
// written straight after two of them (white space and comments between) joins them, so each number
// is read once instead of looking two tokens ahead at every one. What joins, and what the joined
// object is, are as the object parser decides for "N G R" and "N G obj".
bool ContentScanner::joinReference(std::string_view keyword) {
    const size_t count = stack_.size();
    if (count < 2) return false;
    const Operand& first = stack_[count - 2];
    const Operand& second = stack_[count - 1];
    const bool adjacent = first.text_ && first.isNumber() && second.text_ && second.isNumber() &&
                          first.serial_ + 1 == second.serial_ && second.serial_ + 1 == serial_;
    if (!adjacent) return false;
    const std::string_view firstToken(first.text_, first.size_), secondToken(second.text_, second.size_);
    const std::optional<int64_t> generation = wholeNumber(secondToken);
    if (!generation) return false;
    if (keyword.size() == 1) {  // "R"
        const std::optional<int64_t> objectNumber = wholeNumber(firstToken);
        if (!objectNumber) return false;
        stack_.shrinkTo(count - 2);
        push(PDFObj::makeRef(*objectNumber, *generation));
        return true;
    }
    // "N G obj": the object that follows stands for all three. When none can be read, the parser
    // would have failed at the first number: scanning resumes one byte after its start.
    const uint64_t firstStart = static_cast<uint64_t>(first.text_ - reinterpret_cast<const char*>(d.data()));
    stack_.shrinkTo(count - 2);
    PDFObjectParser parser(PDFLexer(d, i), {}, kMaxOperandNesting - 1);
    parser.endstreams = &endstreams_;
    std::optional<PDFObj> object = parser.parseObject();
    if (object) {
        push(std::move(*object));
        i = parser.lex.i;
    } else {
        i = firstStart + 1;
    }
    return true;
}

// At the stack's capacity: more storage, or beyond the bound the oldest operands go, a bound's
// worth at a time so the cost stays linear; the operator then sees the last kMaxOperands.
void ContentScanner::makeRoom() {
    if (stack_.size() < 2 * kMaxOperands) {
        stack_.grow(2 * kMaxOperands);
        return;
    }
    stack_.dropOldest(kMaxOperands);
    compactObjects();
}

// A new top operand (a number 0 until set), filled in place.
[[gnu::always_inline]] inline ContentScanner::Operand& ContentScanner::pushSlot() {
    Operand& operand = pushSlotUnset();
    operand = Operand();
    operand.serial_ = ++serial_;
    return operand;
}

void ContentScanner::push(PDFObj object) {
    Operand& operand = pushSlot();
    if (object.isNumber()) {
        operand.number_ = object.number();
        return;
    }
    operand.kind_ = object.isName() ? Operand::Kind::name : Operand::Kind::object;
    operand.object_ = static_cast<uint32_t>(objects_.size());
    objects_.push_back(std::move(object));
    if (operand.kind_ == Operand::Kind::name) {
        const std::string& text = objects_.back().name();  // held by the object's shared storage
        operand.text_ = text.data();
        operand.size_ = static_cast<uint32_t>(text.size());
    }
}

// Keeps only the objects and numbers the remaining operands hold, so dropped operands free theirs.
void ContentScanner::compactObjects() {
    std::vector<PDFObj> kept;
    std::vector<double> keptNumbers;
    for (Operand& o : stack_) {
        if (o.kind_ == Operand::Kind::numbers) {
            const uint32_t first = static_cast<uint32_t>(keptNumbers.size());
            keptNumbers.insert(keptNumbers.end(), numbers_.begin() + o.object_, numbers_.begin() + o.object_ + o.size_);
            o.object_ = first;
            continue;
        }
        if (o.object_ == Operand::kNoObject) continue;
        const uint32_t index = static_cast<uint32_t>(kept.size());
        kept.push_back(std::move(objects_[o.object_]));
        o.object_ = index;
    }
    objects_ = std::move(kept);
    numbers_ = std::move(keptNumbers);
}

// Names are operands of nearly every resource operator: a plain one is a view of the content; one
// with "#" escapes or bytes beyond ASCII goes through the parser's decoding.
void ContentScanner::pushName() {
    const uint64_t n = d.size();
    uint64_t end = i + 1;
    bool plain = true;
    while (end < n && kByteClasses[d[end]] == kRegular) {
        plain = plain && d[end] != '#' && d[end] < 0x80;
        ++end;
    }
    if (!plain) {
        PDFObjectParser parser(PDFLexer(d, i));
        push(parser.parseName());
        i = parser.lex.i;
        return;
    }
    Operand& operand = pushSlot();
    operand.kind_ = Operand::Kind::name;
    operand.text_ = reinterpret_cast<const char*>(d.data()) + i + 1;
    operand.size_ = static_cast<uint32_t>(end - i - 1);
    i = end;
}

bool ContentScanner::pushNumberSlowly() {
    const std::optional<NumberToken> number = readNumberSlowly(d, i);
    if (!number) return false;
    pushNumber(*number, i);
    i = number->end;
    return true;
}

// Arrays of numbers alone (dash patterns, most of all) are kept as numbers; any other element, a
// comment or a missing "]" leaves the array to the object parser.
bool ContentScanner::pushNumberArray() {
    const uint64_t n = d.size();
    const size_t first = numbers_.size();
    uint64_t j = i + 1;
    for (;;) {
        while (j < n && kByteClasses[d[j]] == kWhitespace) ++j;
        if (j >= n) break;
        if (d[j] == ']') {
            Operand& operand = pushSlot();
            operand.kind_ = Operand::Kind::numbers;
            operand.object_ = static_cast<uint32_t>(first);
            operand.size_ = static_cast<uint32_t>(numbers_.size() - first);
            i = j + 1;
            return true;
        }
        const uint8_t b = d[j];
        if (!(PDFBytes::isDigit(b) || b == '+' || b == '-' || b == '.')) break;
        const std::optional<NumberToken> number = readNumber(d, j);
        if (!number) break;
        numbers_.push_back(number->value);
        j = number->end;
    }
    numbers_.resize(first);
    return false;
}

// The data of an inline image runs from after "ID" and one white-space byte. "/L" or "/Length",
// when given, says how long it is; the image then ends at the first "EI" standing between white
// space and a delimiter (or the end), so binary data holding the bytes "EI" is not cut short and
// never read as operators. Without such an "EI" the first "EI" anywhere ends it.
namespace {

std::string_view fullKey(std::string_view key) {
    static const std::map<std::string_view, std::string_view> names = {
        {"BPC", "BitsPerComponent"}, {"CS", "ColorSpace"}, {"D", "Decode"}, {"DP", "DecodeParms"}, {"F", "Filter"},
        {"H", "Height"},  {"IM", "ImageMask"}, {"I", "Interpolate"}, {"W", "Width"}, {"L", "Length"}};
    const auto it = names.find(key);
    return it == names.end() ? key : it->second;
}

std::string_view fullName(std::string_view name) {
    static const std::map<std::string_view, std::string_view> names = {
        {"G", "DeviceGray"}, {"RGB", "DeviceRGB"}, {"CMYK", "DeviceCMYK"}, {"I", "Indexed"},
        {"AHx", "ASCIIHexDecode"}, {"A85", "ASCII85Decode"}, {"LZW", "LZWDecode"}, {"Fl", "FlateDecode"},
        {"RL", "RunLengthDecode"}, {"CCF", "CCITTFaxDecode"}, {"DCT", "DCTDecode"}};
    const auto it = names.find(name);
    return it == names.end() ? name : it->second;
}

// Colour spaces and filters of an inline image may be abbreviated, alone or as an array's elements.
PDFObj expandedValue(std::string_view key, const PDFObj& value) {
    if (key != "ColorSpace" && key != "Filter") return value;
    if (value.isName()) return PDFObj::makeName(std::string(fullName(value.name())));
    if (!value.isArray()) return value;
    PDFObj::Array items = value.array();
    for (PDFObj& e : items)
        if (e.isName()) e = PDFObj::makeName(std::string(fullName(e.name())));
    return PDFObj::makeArray(std::move(items));
}

}  // namespace

void ContentScanner::skipInlineImage() {
    const uint64_t n = d.size();
    std::optional<int64_t> length;
    std::optional<std::string> pendingKey;
    inlineImage_.reset();
    PDFObj::Dict entries;
    bool damaged = false;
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
            damaged = true;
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
            const std::string_view key = fullKey(*pendingKey);
            entries[std::string(key)] = expandedValue(key, *value);
            pendingKey.reset();
        } else if (value->isName()) {
            pendingKey = value->name();
        } else {
            damaged = true;
        }
    }
    i += 2;  // "ID"
    const uint64_t dataStart = i < n && PDFBytes::isWhitespace(d[i]) ? i + 1 : i;
    const std::string_view text = d.asChars();
    uint64_t searchFrom = i;
    std::optional<uint64_t> dataEnd;
    if (length && *length >= 0 && static_cast<uint64_t>(*length) <= n - dataStart) {
        searchFrom = dataStart + static_cast<uint64_t>(*length);
        dataEnd = searchFrom;
    }
    const auto keep = [&](uint64_t eiAt) {
        if (damaged) return;
        // The white space before "EI" ends the data, it is no part of it.
        uint64_t end = dataEnd.value_or(eiAt > dataStart && PDFBytes::isWhitespace(d[eiAt - 1]) ? eiAt - 1 : eiAt);
        end = std::max(end, dataStart);
        entries["Subtype"] = PDFObj::makeName("Image");
        inlineImage_ = PDFObj::makeStream(std::move(entries), PDFObj::Bytes(d.bytes.begin() + static_cast<ptrdiff_t>(dataStart),
                                                                            d.bytes.begin() + static_cast<ptrdiff_t>(end)));
    };
    for (uint64_t at = searchFrom; at + 1 < n;) {
        const size_t k = text.find("EI", at);
        if (k == std::string_view::npos) break;
        const bool before = k == 0 || PDFBytes::isWhitespace(d[k - 1]);
        const bool after = k + 2 >= n || endsKeyword(d[k + 2]);
        if (before && after) {
            keep(k);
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
    keep(any);
    i = any + 2;
}

std::optional<std::string_view> ContentScanner::popName() {
    if (stack_.empty()) return std::nullopt;
    const Operand top = stack_.back();
    stack_.pop_back();
    if (!top.isName()) return std::nullopt;
    return top.name();
}

const PDFObj* ContentScanner::topObject(PDFObj::Kind kind) const {
    if (stack_.empty() || stack_.back().kind_ != Operand::Kind::object) return nullptr;
    const PDFObj& object = objects_[stack_.back().object_];
    return object.kind() == kind ? &object : nullptr;
}

const PDFObj::Bytes* ContentScanner::popString() {
    const PDFObj* top = topObject(PDFObj::Kind::string);
    if (!top) return nullptr;
    stack_.pop_back();
    return &top->stringBytes();
}

const PDFObj::Array* ContentScanner::popArray() {
    if (!stack_.empty() && stack_.back().kind_ == Operand::Kind::numbers) {
        // Asked for as objects after all (a "TJ" of spacings alone): built once, here.
        objects_.push_back(objectOf(stack_.back()));
        stack_.pop_back();
        return &objects_.back().array();
    }
    const PDFObj* top = topObject(PDFObj::Kind::array);
    if (!top) return nullptr;
    stack_.pop_back();
    return &top->array();
}

std::optional<std::span<const double>> ContentScanner::popArrayNumbers() {
    if (stack_.empty()) return std::nullopt;
    const Operand top = stack_.back();
    if (top.kind_ == Operand::Kind::numbers) {
        stack_.pop_back();
        return std::span<const double>(numbers_.data() + top.object_, top.size_);
    }
    const PDFObj* array = topObject(PDFObj::Kind::array);
    if (!array) return std::nullopt;
    stack_.pop_back();
    // Kept with the number arrays' elements, which live as long as the operands.
    const size_t first = numbers_.size();
    for (const PDFObj& e : array->array()) {
        if (e.isNumber()) numbers_.push_back(e.number());
    }
    return std::span<const double>(numbers_.data() + first, numbers_.size() - first);
}

std::vector<double> ContentScanner::popNumbers() {
    size_t first = stack_.size();
    while (first > 0 && stack_[first - 1].isNumber()) --first;
    std::vector<double> out;
    out.reserve(stack_.size() - first);
    for (size_t k = first; k < stack_.size(); ++k) out.push_back(stack_[k].number_);
    stack_.shrinkTo(first);
    return out;
}

const ContentScanner::Operand* ContentScanner::peek(size_t fromTop) const {
    if (fromTop >= stack_.size()) return nullptr;
    return &stack_[stack_.size() - 1 - fromTop];
}

PDFObj ContentScanner::objectOf(const Operand& operand) const {
    switch (operand.kind_) {
    case Operand::Kind::number: return PDFObj::makeNumber(operand.number_);
    case Operand::Kind::name:
        if (operand.object_ != Operand::kNoObject) return objects_[operand.object_];
        return PDFObj::makeName(std::string(operand.name()));
    case Operand::Kind::numbers: {
        PDFObj::Array items;
        items.reserve(operand.size_);
        for (uint32_t k = 0; k < operand.size_; ++k) items.push_back(PDFObj::makeNumber(numbers_[operand.object_ + k]));
        return PDFObj::makeArray(std::move(items));
    }
    case Operand::Kind::object: return objects_[operand.object_];
    }
    return PDFObj();
}

}  // namespace kestrilo
