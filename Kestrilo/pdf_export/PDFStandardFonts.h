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

// Adds the eight font objects in the order of `names`; their ids in that order.
std::vector<int64_t> registerAll(PDFWriter& writer);

}  // namespace kestrilo::PDFStandardFonts
