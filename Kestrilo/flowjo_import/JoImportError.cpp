/*
 * Builds the import error's Japanese message once, in the constructor, so that what() only has to
 * hand out a stored string; the constructor is private, so a new error comes from one of the three
 * static functions.
 */
#include "flowjo_import/JoImportError.h"

#include <utility>

namespace kestrilo {

JoImportError::JoImportError(Case c, std::string detail) : case_(c), detail_(std::move(detail)) {
    switch (case_) {
    case Case::truncated: message_ = "ファイルが途中で終わっています: " + detail_; break;
    case Case::unsupported: message_ = "未対応の構造です: " + detail_; break;
    // This message has no place for detail_, so notJoFile passes an empty one.
    case Case::notJoFile: message_ = "FlowJo の .jo ファイルではありません(先頭が \"FlowJo\" ではない)"; break;
    }
}

JoImportError JoImportError::truncated(std::string detail) { return JoImportError(Case::truncated, std::move(detail)); }
JoImportError JoImportError::unsupported(std::string detail) {
    return JoImportError(Case::unsupported, std::move(detail));
}
JoImportError JoImportError::notJoFile() { return JoImportError(Case::notJoFile, {}); }

}  // namespace kestrilo
