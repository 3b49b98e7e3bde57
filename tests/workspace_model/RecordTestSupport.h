#pragma once
// JSON text in and out of document records, for the record tests.
#include "foundation/Json.h"
#include "workspace_model/JSONValue.h"

#include <string>
#include <string_view>

namespace kestrilo::testing {

template <class Record>
Record decodeText(std::string_view text) {
    return Record::decode(Json::parse(text));
}

// Sorted keys so that expectations do not depend on member order.
template <class Record>
std::string encodeText(const Record& record) {
    JsonWriteOptions options;
    options.sortedKeys = true;
    return Json::write(record.encode(), options);
}

inline std::string sortedText(std::string_view json) {
    JsonWriteOptions options;
    options.sortedKeys = true;
    return Json::write(Json::parse(json), options);
}

// Decoding throws a type mismatch whose path is `path`.
template <class Record>
::testing::AssertionResult failsAt(std::string_view text, std::string_view path) {
    try {
        (void)decodeText<Record>(text);
    } catch (const DecodingError& error) {
        if (error.kind() == DecodingError::Kind::TypeMismatch && error.path() == path) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "failed otherwise: " << error.what();
    }
    return ::testing::AssertionFailure() << "decoded " << text;
}

}  // namespace kestrilo::testing
