#pragma once
// Affine matrices as PDF writes them, [a b c d e f]; concat(m, n) applies m first, then n.
#include "pdf_import/PDFImportRecords.h"

#include <cmath>

namespace kestrilo {

struct PDFAffine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    PDFPoint apply(PDFPoint p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    static PDFAffine concat(const PDFAffine& m, const PDFAffine& n) {
        return {m.a * n.a + m.b * n.c,  m.a * n.b + m.b * n.d,
                m.c * n.a + m.d * n.c,  m.c * n.b + m.d * n.d,
                m.tx * n.a + m.ty * n.c + n.tx, m.tx * n.b + m.ty * n.d + n.ty};
    }
    bool operator==(const PDFAffine&) const = default;
};

}  // namespace kestrilo
