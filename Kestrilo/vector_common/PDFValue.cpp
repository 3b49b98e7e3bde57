#include "vector_common/PDFValue.h"

namespace kestrilo {

// Written out rather than defaulted: clang 14 crashes instantiating the defaulted comparison of a
// variant that holds vectors of its own type.
bool PDFValue::Stream::operator==(const Stream& other) const {
    return dict == other.dict && bytes == other.bytes && filter == other.filter;
}

bool PDFValue::operator==(const PDFValue& other) const {
    if (value.index() != other.value.index()) return false;
    return std::visit(
        [&](const auto& mine) {
            using T = std::decay_t<decltype(mine)>;
            return mine == std::get<T>(other.value);
        },
        value);
}

}  // namespace kestrilo
