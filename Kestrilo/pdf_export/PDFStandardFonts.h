#pragma once
// The eight standard Type 1 faces every PDF reader supplies (WinAnsi text, nothing embedded); a
// face's resource name on every page is "F" and its index + 1.
#include "vector_common/PDFWriter.h"

#include <array>
#include <string_view>
#include <vector>

namespace kestrilo::PDFStandardFonts {

inline constexpr std::array<std::string_view, 8> names{"Helvetica",     "Helvetica-Bold",    "Helvetica-Oblique",
                                                       "Helvetica-BoldOblique", "Courier", "Courier-Bold",
                                                       "Courier-Oblique", "Courier-BoldOblique"};

inline constexpr int index(bool mono, bool bold, bool italic) { return (mono ? 4 : 0) + (bold ? 1 : 0) + (italic ? 2 : 0); }

// Reserves the numbers of the eight font objects in the order of `names`; a page that draws in a face
// stores its object (fontObject), so a file holds the faces its pages use and no other.
std::vector<int64_t> registerAll(PDFWriter& writer);
PDFValue fontObject(size_t index);

}  // namespace kestrilo::PDFStandardFonts
