#include "vector_common/PDFValue.h"

namespace kestrilo {

// Written out: clang 14 crashes defaulting these comparisons over the recursive variant.
bool PDFValue::Stream::operator==(const Stream& other) const {
    return dict == other.dict && bytes == other.bytes && filter == other.filter;
}
bool PDFValue::operator==(const PDFValue& other) const { return value == other.value; }

}  // namespace kestrilo
