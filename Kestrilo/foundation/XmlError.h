#pragma once
// Why an XML parse stopped, and where.
#include <cstdint>
#include <string>

namespace kestrilo {

enum class XmlErrorKind {
    Malformed,      // not well-formed: syntax, bad encoding, truncated, undeclared entity
    DepthLimit,     // elements nested deeper than the parser's limit
    EntityLimit,    // entity expansion grew out of proportion to the input (billion laughs)
    Aborted,        // a callback asked the parse to stop
    OutOfMemory,
};

struct XmlError {
    XmlErrorKind kind = XmlErrorKind::Malformed;
    std::string message;  // the parser's own words, in English, for logs
    uint64_t line = 0;    // 1-based; 0 when unknown
    uint64_t column = 0;  // 1-based; 0 when unknown
    uint64_t offset = 0;  // bytes from the start of the input
};

}  // namespace kestrilo
