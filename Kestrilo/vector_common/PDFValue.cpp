#include "vector_common/PDFValue.h"

namespace kestrilo {

bool PDFValue::Stream::operator==(const Stream&) const = default;
bool PDFValue::operator==(const PDFValue&) const = default;

}  // namespace kestrilo
