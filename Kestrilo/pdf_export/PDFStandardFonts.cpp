#include "pdf_export/PDFStandardFonts.h"

namespace kestrilo::PDFStandardFonts {

std::vector<int64_t> registerAll(PDFWriter& writer) {
    std::vector<int64_t> ids;
    for (const std::string_view face : names)
        ids.push_back(writer.addObject(PDFValue::dict({{"Type", PDFValue::name("Font")},
                                                       {"Subtype", PDFValue::name("Type1")},
                                                       {"BaseFont", PDFValue::name(std::string(face))},
                                                       {"Encoding", PDFValue::name("WinAnsiEncoding")}})));
    return ids;
}

}  // namespace kestrilo::PDFStandardFonts
