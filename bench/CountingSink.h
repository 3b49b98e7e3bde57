#pragma once
// A content sink that paints nothing and counts: what opening, parsing and walking a page costs
// without the importer's painters, the floor of the PDF import benches.
#include "pdf_import/ContentInterpreter.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrilo::bench {

class CountingSink : public ContentSink {
public:
    void paintPath(VecState& s, bool, bool, bool) override { painted += s.path.size(); }
    void applyPendingClip(VecState& s) override { s.clipPending = false; }
    void textOperator(std::string_view, ContentScanner&, VecState&) override {}
    void paintShading(VecState&, const std::string&) override {}
    void drawImage(VecState&, const PDFObj&) override {}
    void runForm(ContentInterpreter&, const ContentRun&, const PDFObj&) override { ++forms; }
    void installSoftMask(VecState&, const PDFObj&, const ContentRun&) override {}
    std::optional<ImportedGradient> shadingPatternGradient(VecState&, const std::string&) override { return std::nullopt; }
    std::optional<RGBAColor> tilingPatternColor(VecState&, const std::string&, int) override { return std::nullopt; }
    bool paintTilingFill(ContentInterpreter&, const ContentRun&, const std::string&, bool) override { return false; }
    size_t painted = 0, forms = 0;
};

}  // namespace kestrilo::bench
