/*
 * Reserves one object number per face and builds a face's font dictionary on request; both go by
 * position in `names`, so returned id i belongs to fontObject(i).
 */
#include "pdf_export/PDFStandardFonts.h"

namespace kestrilo::PDFStandardFonts {

std::vector<int64_t> registerAll(PDFWriter& writer) {
    std::vector<int64_t> ids;
    for (size_t i = 0; i < names.size(); ++i) ids.push_back(writer.newObject());
    return ids;
}

// An index of 8 or more throws std::out_of_range.
PDFValue fontObject(size_t index) {
    return PDFValue::dict({{"Type", PDFValue::name("Font")},
                           {"Subtype", PDFValue::name("Type1")},
                           {"BaseFont", PDFValue::name(std::string(names.at(index)))},
                           {"Encoding", PDFValue::name("WinAnsiEncoding")}});
}

}  // namespace kestrilo::PDFStandardFonts
