// Json::parse: RapidJSON's iterative SAX reader checks the syntax and the UTF-8; we turn its numbers
// into doubles ourselves (so integers of any width read as the nearest double), count the depth, and
// build trees without recursion. Trees come from the fast reader first (JsonFastReader.cpp).
#include "foundation/Json.h"

#include "foundation/JsonReaderDetail.h"
#include "foundation/NumberText.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cmath>
#include <optional>

namespace kestrilo {

namespace {

using Kind = JsonParseError::Kind;

constexpr unsigned kParseFlags =
    rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag;
constexpr uint64_t kMaxInputBytes = (uint64_t{1} << 32) - 1;  // RapidJSON's lengths are 32-bit
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct Failure {
    Kind kind;
    std::string reason;
};

// A \u escape of a lone low surrogate comes out of RapidJSON as ED B0..BF xx; raw bytes of that form
// were already refused by its UTF-8 check, so finding one means such an escape.
bool holdsEncodedSurrogate(std::string_view text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (static_cast<uint8_t>(text[i]) == 0xED && static_cast<uint8_t>(text[i + 1]) >= 0xA0) return true;
    }
    return false;
}

// RapidJSON's callbacks onto a JsonHandler. A false return stops the reader; failure_ says why.
class ReaderAdapter {
public:
    explicit ReaderAdapter(JsonHandler& out) : out_(out) {}
    const std::optional<Failure>& failure() const { return failure_; }

    bool Null() { out_.onNull(); return true; }
    bool Bool(bool b) { out_.onBool(b); return true; }
    // Only RawNumber is called under kParseNumbersAsStringsFlag; the reader's template needs the rest.
    bool Int(int i) { out_.onNumber(i); return true; }
    bool Uint(unsigned u) { out_.onNumber(u); return true; }
    bool Int64(int64_t i) { out_.onNumber(static_cast<double>(i)); return true; }
    bool Uint64(uint64_t u) { out_.onNumber(static_cast<double>(u)); return true; }
    bool Double(double d) { out_.onNumber(d); return true; }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        // The reader proved the JSON number syntax; beyond the double range parseDouble gives ±inf,
        // below it ±0, which is the nearest double.
        const std::optional<double> value = NumberText::parseDouble(std::string_view(text, length));
        if (!value || !std::isfinite(*value)) return fail(Kind::NumberOutOfRange, "number beyond the 64-bit float range");
        out_.onNumber(*value);
        return true;
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        const std::string_view value(text, length);
        if (holdsEncodedSurrogate(value)) return fail(Kind::LoneSurrogate, "lone surrogate escape in a string");
        out_.onString(value);
        return true;
    }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        const std::string_view key(text, length);
        if (holdsEncodedSurrogate(key)) return fail(Kind::LoneSurrogate, "lone surrogate escape in a member name");
        out_.onKey(key);
        return true;
    }
    bool StartObject() {
        if (!enter()) return false;
        out_.onStartObject();
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        --depth_;
        out_.onEndObject();
        return true;
    }
    bool StartArray() {
        if (!enter()) return false;
        out_.onStartArray();
        return true;
    }
    bool EndArray(rapidjson::SizeType) {
        --depth_;
        out_.onEndArray();
        return true;
    }

private:
    bool enter() {
        if (depth_ == Json::kMaxDepth) {
            return fail(Kind::TooDeep, "arrays and objects nested deeper than " + NumberText::integer(Json::kMaxDepth));
        }
        ++depth_;
        return true;
    }
    bool fail(Kind kind, std::string reason) {
        failure_ = Failure{kind, std::move(reason)};
        return false;
    }

    JsonHandler& out_;
    int depth_ = 0;
    std::optional<Failure> failure_;
};

Failure describe(rapidjson::ParseErrorCode code) {
    switch (code) {
        case rapidjson::kParseErrorDocumentEmpty: return {Kind::Empty, "no value"};
        case rapidjson::kParseErrorDocumentRootNotSingular: return {Kind::TrailingGarbage, "text after the value"};
        case rapidjson::kParseErrorValueInvalid: return {Kind::Syntax, "invalid value"};
        case rapidjson::kParseErrorObjectMissName: return {Kind::Syntax, "missing a member name"};
        case rapidjson::kParseErrorObjectMissColon: return {Kind::Syntax, "missing ':' after a member name"};
        case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket: return {Kind::Syntax, "missing ',' or '}' after a member"};
        case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
            return {Kind::Syntax, "missing ',' or ']' after an element"};
        case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex: return {Kind::Syntax, "invalid hex digits in a \\u escape"};
        case rapidjson::kParseErrorStringUnicodeSurrogateInvalid:
            return {Kind::LoneSurrogate, "lone surrogate escape in a string"};
        case rapidjson::kParseErrorStringEscapeInvalid:
            return {Kind::Syntax, "invalid escape or unescaped control character in a string"};
        case rapidjson::kParseErrorStringMissQuotationMark: return {Kind::Syntax, "unterminated string"};
        case rapidjson::kParseErrorStringInvalidEncoding: return {Kind::InvalidUtf8, "invalid UTF-8 in a string"};
        case rapidjson::kParseErrorNumberTooBig: return {Kind::NumberOutOfRange, "number beyond the 64-bit float range"};
        case rapidjson::kParseErrorNumberMissFraction: return {Kind::Syntax, "missing digits after a decimal point"};
        case rapidjson::kParseErrorNumberMissExponent: return {Kind::Syntax, "missing digits in an exponent"};
        default: return {Kind::Syntax, "syntax error"};
    }
}

// Builds the tree with an explicit stack, so depth costs heap, never call stack.
class TreeBuilder final : public JsonHandler {
public:
    JsonNode take() { return std::move(root_); }

    void onNull() override { put(JsonNode()); }
    void onBool(bool value) override { put(JsonNode(value)); }
    void onNumber(double value) override { put(JsonNode(value)); }
    void onString(std::string_view value) override { put(JsonNode(value)); }
    void onStartArray() override { stack_.open(false); }
    void onStartObject() override { stack_.open(true); }
    void onKey(std::string_view key) override { stack_.key().assign(key); }
    void onEndArray() override { put(stack_.close()); }
    void onEndObject() override { put(stack_.close()); }

private:
    void put(JsonNode value) {
        if (stack_.depth() == 0)
            root_ = std::move(value);
        else
            stack_.put(std::move(value));
    }

    JsonDetail::TreeStack stack_;
    JsonNode root_;
};

// RapidJSON over the body after any byte order mark; `skipped` moves error offsets back to the text.
void parseBody(std::string_view body, size_t skipped, JsonHandler& handler) {
    rapidjson::MemoryStream stream(body.data(), body.size());
    rapidjson::Reader reader;
    ReaderAdapter adapter(handler);
    const rapidjson::ParseResult result = reader.Parse<kParseFlags>(stream, adapter);
    if (result.IsError()) {
        Failure failure = describe(result.Code());
        if (result.Code() == rapidjson::kParseErrorTermination && adapter.failure()) failure = *adapter.failure();
        // An embedded NUL looks like the end to RapidJSON: an "empty" text that is not all white space
        // is a syntax error.
        if (failure.kind == Kind::Empty && result.Offset() < body.size()) failure = {Kind::Syntax, "invalid value"};
        throw JsonParseError(failure.kind, skipped + result.Offset(), failure.reason);
    }
    // RapidJSON stops at a NUL byte as if the text ended there.
    if (stream.Tell() != body.size()) {
        throw JsonParseError(Kind::TrailingGarbage, skipped + stream.Tell(), "text after the value");
    }
}

// The body of the text: what follows a byte order mark, if there is one.
std::string_view bodyOf(std::string_view text, size_t& skipped) {
    if (text.size() > kMaxInputBytes) throw JsonParseError(Kind::TooLarge, 0, "text of 4 GiB or more");
    skipped = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    return text.substr(skipped);
}

}  // namespace

JsonNode JsonDetail::parseGeneral(std::string_view body, size_t skipped) {
    TreeBuilder builder;
    parseBody(body, skipped, builder);
    return builder.take();
}

namespace Json {

void parse(std::string_view text, JsonHandler& handler) {
    size_t skipped = 0;
    const std::string_view body = bodyOf(text, skipped);
    parseBody(body, skipped, handler);
}

// The fast reader takes almost every real document; whatever it gives up on, the general reader
// reads again and decides, so values and errors are the general reader's.
JsonNode parse(std::string_view text) {
    size_t skipped = 0;
    const std::string_view body = bodyOf(text, skipped);
    if (std::optional<JsonNode> value = JsonDetail::parseFast(body)) return std::move(*value);
    return JsonDetail::parseGeneral(body, skipped);
}

JsonNode parse(ByteView bytes) { return parse(bytes.asChars()); }

}  // namespace Json

}  // namespace kestrilo
