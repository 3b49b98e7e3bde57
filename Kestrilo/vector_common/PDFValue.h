#pragma once
// The value of a PDF object as the writers build it: immutable once built, arrays and dictionaries
// owning their elements, dictionary keys kept in the order they were added.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kestrilo {

struct PDFValue;
// Keys without the leading "/", in the order written; never merged or sorted.
using PDFDict = std::vector<std::pair<std::string, PDFValue>>;

struct PDFValue {
    struct Name {
        std::string value;  // without the leading "/"
        bool operator==(const Name&) const = default;
    };
    struct String {
        std::string value;  // without the parentheses; UTF-8 or raw bytes
        bool operator==(const String&) const = default;
    };
    struct Ref {
        int64_t id = 0;  // generation always 0
        bool operator==(const Ref&) const = default;
    };
    struct Stream {
        PDFDict dict;                       // entries other than /Filter and /Length
        std::vector<uint8_t> bytes;         // before encoding
        std::optional<std::string> filter;  // "RunLengthDecode" encodes; any other name passes the bytes through
        bool operator==(const Stream&) const;
    };
    using Array = std::vector<PDFValue>;

    std::variant<bool, int64_t, double, Name, String, Array, PDFDict, Ref, Stream> value;

    static PDFValue boolean(bool v) { return {v}; }
    static PDFValue integer(int64_t v) { return {v}; }
    static PDFValue number(double v) { return {v}; }
    static PDFValue name(std::string v) { return {Name{std::move(v)}}; }
    static PDFValue string(std::string v) { return {String{std::move(v)}}; }
    static PDFValue array(Array v) { return {std::move(v)}; }
    static PDFValue dict(PDFDict v) { return {std::move(v)}; }
    static PDFValue ref(int64_t id) { return {Ref{id}}; }
    static PDFValue stream(PDFDict dict, std::vector<uint8_t> bytes, std::optional<std::string> filter = std::nullopt) {
        return {Stream{std::move(dict), std::move(bytes), std::move(filter)}};
    }

    bool operator==(const PDFValue&) const;
};

}  // namespace kestrilo
