#pragma once
// A PDF value as the writer writes it, for tests that compare objects as text.
#include "vector_common/PDFWriter.h"

#include <string>

namespace kestrilo::testing {

inline std::string serialized(const PDFValue& v) {
    std::string out;
    PDFWriter::serialize(v, out);
    return out;
}

}  // namespace kestrilo::testing
