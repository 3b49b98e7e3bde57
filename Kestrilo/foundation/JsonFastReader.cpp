// The fast JSON reader: one pass over the text straight into a tree, with an explicit stack (see
// JsonReaderDetail.h for why it may give up at anything unusual). Plain runs of string bytes are
// found many at a time and copied once into a string reserved to size.
#include "foundation/JsonReaderDetail.h"
#include "foundation/JsonCursor.h"

#include "foundation/JsonScan.h"
#include "foundation/NumberText.h"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace kestrilo::JsonDetail {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The first byte at or after p that a string cannot hold as it is: '"', '\\', a control byte or a
// byte of a multi-byte sequence (which needs checking).
const char* plainEnd(const char* p, const char* end) { return JsonScan::find<false, true>(p, end); }

// The closing quote of a string whose bytes start at p (escapes skipped), or end: the most bytes
// its value can take, since every escape is longer than what it stands for.
const char* closingQuote(const char* p, const char* end) {
    for (;;) {
        p = JsonScan::find<false, false>(p, end);
        if (p == end || *p == '"') return p;
        if (end - p < 2) return end;
        p += 2;
    }
}

// The length of the UTF-8 sequence at p (its first byte 0x80 or above), or 0 when it is not one:
// no overlong forms, no surrogates, nothing above U+10FFFF.
size_t utf8Sequence(const char* at, const char* end) {
    const auto* p = reinterpret_cast<const uint8_t*>(at);
    const uint8_t lead = p[0];
    size_t length = 0;
    uint8_t low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (static_cast<size_t>(end - at) < length || p[1] < low || p[1] > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    return length;
}

bool hex4(const char* p, const char* end, uint32_t& value) {
    if (end - p < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        uint32_t digit;
        if (c >= '0' && c <= '9') digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f') digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = uint32_t(c - 'A' + 10);
        else return false;
        value = value << 4 | digit;
    }
    return true;
}

void appendUtf8(std::string& out, uint32_t scalar) {
    if (scalar < 0x80) {
        out += char(scalar);
    } else if (scalar < 0x800) {
        out += char(0xC0 | scalar >> 6);
        out += char(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        out += char(0xE0 | scalar >> 12);
        out += char(0x80 | ((scalar >> 6) & 0x3F));
        out += char(0x80 | (scalar & 0x3F));
    } else {
        out += char(0xF0 | scalar >> 18);
        out += char(0x80 | ((scalar >> 12) & 0x3F));
        out += char(0x80 | ((scalar >> 6) & 0x3F));
        out += char(0x80 | (scalar & 0x3F));
    }
}

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

class FastReader {
public:
    explicit FastReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    // The whole text as one value, with nothing but white space after it.
    bool read(JsonNode& root) {
        if (!readValue(root)) return false;
        skipSpace();
        return p_ == end_;
    }

    // One value from here, nested at most Json::kMaxDepth deep counting `outerDepth` containers
    // already open around it.
    bool readValue(JsonNode& root, size_t outerDepth = 0) {
        outerDepth_ = outerDepth;
        skipSpace();
        JsonNode value;
        for (;;) {
            // A value starts here.
            if (p_ == end_) return false;
            switch (*p_) {
                case '{':
                    if (!open(true)) return false;
                    if (p_ < end_ && *p_ == '}') {
                        ++p_;
                        value = close();
                        break;
                    }
                    if (!readKey()) return false;
                    continue;
                case '[':
                    if (!open(false)) return false;
                    if (p_ < end_ && *p_ == ']') {
                        ++p_;
                        value = close();
                        break;
                    }
                    continue;
                case '"': {
                    std::string text;
                    if (!readString(text)) return false;
                    value = JsonNode(std::move(text));
                    break;
                }
                case 't':
                    if (!literal("true")) return false;
                    value = JsonNode(true);
                    break;
                case 'f':
                    if (!literal("false")) return false;
                    value = JsonNode(false);
                    break;
                case 'n':
                    if (!literal("null")) return false;
                    value = JsonNode();
                    break;
                default:
                    if (!readNumber(value)) return false;
            }
            // A value is complete: it goes into its container, which may then be complete too.
            for (;;) {
                if (stack_.depth() == 0) {
                    root = std::move(value);
                    return true;
                }
                stack_.put(std::move(value));
                const bool inObject = stack_.inObject();
                skipSpace();
                if (p_ == end_) return false;
                const char c = *p_++;
                if (c == ',') {
                    skipSpace();
                    if (inObject && !readKey()) return false;
                    break;
                }
                if (c != (inObject ? '}' : ']')) return false;
                value = stack_.close();
            }
        }
    }

    bool atEnd() const { return p_ == end_; }
    // For the cursor: the next byte after white space, 0 at the end.
    char peek() {
        skipSpace();
        return p_ < end_ ? *p_ : '\0';
    }
    bool take(char c) {
        if (peek() != c) return false;
        ++p_;
        return true;
    }
    bool literal(std::string_view word) {
        if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
        p_ += word.size();
        return true;
    }
    bool number(double& out) {
        JsonNode value;
        if (!readNumber(value)) return false;
        out = *value.number();
        return true;
    }
    // p_ is at the opening quote.
    bool string(std::string& out) { return readString(out); }

private:
    void skipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool open(bool isObject) {
        if (outerDepth_ + stack_.depth() >= static_cast<size_t>(Json::kMaxDepth)) return false;
        stack_.open(isObject);
        ++p_;
        skipSpace();
        return true;
    }

    JsonNode close() { return stack_.close(); }

    bool readKey() {
        if (p_ == end_ || *p_ != '"' || !readString(stack_.key())) return false;
        skipSpace();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        skipSpace();
        return true;
    }

    // p_ is at the opening quote.
    bool readString(std::string& out) {
        const char* start = ++p_;
        const char* stop = plainEnd(start, end_);
        if (stop < end_ && *stop == '"') {
            out.assign(start, stop);
            p_ = stop + 1;
            return true;
        }
        out.clear();
        out.reserve(static_cast<size_t>(closingQuote(stop, end_) - start));
        out.append(start, stop);
        p_ = stop;
        while (p_ < end_) {
            const auto c = static_cast<uint8_t>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c == '\\') {
                if (!readEscape(out)) return false;
            } else if (c >= 0x80) {
                const size_t length = utf8Sequence(p_, end_);
                if (length == 0) return false;
                out.append(p_, length);
                p_ += length;
            } else if (c < 0x20) {
                return false;
            } else {
                stop = plainEnd(p_, end_);
                out.append(p_, stop);
                p_ = stop;
            }
        }
        return false;
    }

    // p_ is at the backslash.
    bool readEscape(std::string& out) {
        if (end_ - p_ < 2) return false;
        const char kind = p_[1];
        p_ += 2;
        switch (kind) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        uint32_t scalar = 0;
        if (!hex4(p_, end_, scalar)) return false;
        p_ += 4;
        if (scalar >= 0xDC00 && scalar <= 0xDFFF) return false;  // a lone low half
        if (scalar >= 0xD800 && scalar <= 0xDBFF) {
            uint32_t low = 0;
            if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u' || !hex4(p_ + 2, end_, low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return false;
            p_ += 6;
            scalar = 0x10000 + ((scalar - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, scalar);
        return true;
    }

    // Numbers of up to 15 digits without an exponent are exact as doubles, and so is 10^k up to
    // 10^22, so one division rounds correctly; the rest go through NumberText as the general reader
    // sends them. Long numbers and large exponents give up: the general reader has limits of its own
    // there.
    bool readNumber(JsonNode& out) {
        const char* start = p_;
        const char* p = p_;
        const bool negative = *p == '-';
        if (negative) ++p;
        if (p == end_) return false;
        uint64_t mantissa = 0;
        int digits = 0;
        if (*p == '0') {
            ++p;
        } else if (*p >= '1' && *p <= '9') {
            for (; p < end_ && isDigit(*p); ++p, ++digits) mantissa = mantissa * 10 + uint64_t(*p - '0');
        } else {
            return false;
        }
        int fraction = 0;
        if (p < end_ && *p == '.') {
            ++p;
            if (p == end_ || !isDigit(*p)) return false;
            for (; p < end_ && isDigit(*p); ++p, ++fraction) mantissa = mantissa * 10 + uint64_t(*p - '0');
        }
        bool plain = true;
        if (p < end_ && (*p == 'e' || *p == 'E')) {
            plain = false;
            ++p;
            if (p < end_ && (*p == '+' || *p == '-')) ++p;
            if (p == end_ || !isDigit(*p)) return false;
            int exponent = 0;
            for (; p < end_ && isDigit(*p); ++p) {
                exponent = exponent * 10 + (*p - '0');
                if (exponent > 300) return false;
            }
        }
        if (p - start > 40) return false;
        p_ = p;
        if (plain && digits + fraction <= 15) {
            double value = static_cast<double>(mantissa);
            if (fraction > 0) value /= kPowersOfTen[fraction];
            out = JsonNode(negative ? -value : value);
            return true;
        }
        const std::optional<double> value = NumberText::parseDouble(std::string_view(start, size_t(p - start)));
        if (!value || !std::isfinite(*value)) return false;
        out = JsonNode(*value);
        return true;
    }

    const char* p_;
    const char* end_;
    TreeStack stack_;
    size_t outerDepth_ = 0;
};

void TreeStack::open(bool isObject) {
    if (depth_ == frames_.size()) frames_.emplace_back();
    frames_[depth_++].isObject = isObject;
}

void TreeStack::put(JsonNode value) {
    Frame& frame = frames_[depth_ - 1];
    if (!frame.isObject) {
        frame.items.push_back(std::move(value));
        return;
    }
    frame.members.push_back(JsonMember{std::move(frame.key), std::move(value)});
    frame.key.clear();
}

JsonNode TreeStack::close() {
    Frame& frame = frames_[--depth_];
    if (frame.isObject) {
        std::vector<JsonMember> members(std::make_move_iterator(frame.members.begin()),
                                        std::make_move_iterator(frame.members.end()));
        frame.members.clear();
        return JsonNode(JsonObject(std::move(members)));
    }
    JsonNode::Array items(std::make_move_iterator(frame.items.begin()), std::make_move_iterator(frame.items.end()));
    frame.items.clear();
    return JsonNode(std::move(items));
}

std::optional<JsonNode> parseFast(std::string_view body) {
    JsonNode root;
    FastReader reader(body);
    if (!reader.read(root)) return std::nullopt;
    return root;
}

}  // namespace kestrilo::JsonDetail

namespace kestrilo {

namespace {

[[noreturn]] void giveUp() { throw JsonCursor::GiveUp{}; }

}  // namespace

JsonCursor::JsonCursor(std::string_view body) : reader_(std::make_unique<JsonDetail::FastReader>(body)) {
    if (body.size() >= (uint64_t{1} << 32)) giveUp();  // the general reader's limit
}

JsonCursor::~JsonCursor() = default;

char JsonCursor::peek() { return reader_->peek(); }

void JsonCursor::null() {
    if (reader_->peek() != 'n' || !reader_->literal("null")) giveUp();
}

bool JsonCursor::boolean() {
    const char c = reader_->peek();
    if (c == 't' && reader_->literal("true")) return true;
    if (c == 'f' && reader_->literal("false")) return false;
    giveUp();
}

double JsonCursor::number() {
    const char c = reader_->peek();
    double value = 0;
    if (!(c == '-' || (c >= '0' && c <= '9')) || !reader_->number(value)) giveUp();
    return value;
}

void JsonCursor::string(std::string& out) {
    if (reader_->peek() != '"' || !reader_->string(out)) giveUp();
}

void JsonCursor::open(char bracket) {
    if (open_.size() >= static_cast<size_t>(Json::kMaxDepth) || !reader_->take(bracket)) giveUp();
    open_.push_back({bracket == '{', true});
}

bool JsonCursor::next(char close) {
    // Asked for a member where none can be: the text may still be right, but not for this call.
    if (open_.empty() || open_.back().isObject != (close == '}')) giveUp();
    if (reader_->take(close)) {
        open_.pop_back();
        return false;
    }
    if (!open_.back().empty && !reader_->take(',')) giveUp();
    open_.back().empty = false;
    return true;
}

void JsonCursor::beginObject() { open('{'); }

bool JsonCursor::nextKey(std::string& key) {
    if (!next('}')) return false;
    string(key);
    if (!reader_->take(':')) giveUp();
    return true;
}

void JsonCursor::beginArray() { open('['); }

bool JsonCursor::nextItem() { return next(']'); }

JsonNode JsonCursor::value() {
    JsonNode value;
    if (!reader_->readValue(value, open_.size())) giveUp();
    return value;
}

void JsonCursor::finish() {
    (void)reader_->peek();
    if (!open_.empty() || !reader_->atEnd()) giveUp();
}

}  // namespace kestrilo
