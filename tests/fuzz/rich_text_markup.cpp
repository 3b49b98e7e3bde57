// The rich-text markup reader and writer on any text: the first byte picks the model's style and
// width. What the reader yields is UTF-8, written back and read again it gives the same runs, and
// its layout has one entry per line in every per-line list.
#include "FuzzCheck.h"
#include "foundation/Unicode.h"
#include "text/AnnotFontResolver.h"
#include "text/RichTextCodec.h"
#include "text/TextLayout.h"

#include <cmath>
#include <string_view>

namespace {

using namespace kestrilo;

// Fixed advances, so the target needs no installed font.
class FixedFace final : public FontFace {
public:
    // The added 1 keeps U+0000 off glyph 0, which by font convention means a missing glyph.
    // Characters from U+3000 up do get 0, so text holding them takes the missing-glyph path.
    uint32_t glyph(char32_t c) const override { return c < 0x3000 ? uint32_t(c) + 1 : 0; }
    // Between 300 and 999, so never zero or negative: "A" (65) is glyph 66 and advances 366.
    double advance(uint32_t g) const override { return 300 + g % 700; }
    const FaceMetrics& metrics() const override { return metrics_; }
    const std::string& postScriptName() const override { return name_; }
    const std::string& identity() const override { return name_; }
    std::vector<uint8_t> table(uint32_t) const override { return {}; }

private:
    FaceMetrics metrics_{1000, 800, 200, -100, 50};
    std::string name_ = "Fixed";
};

// Every family and style gets the one face, so a name from the markup cannot fail to resolve.
// There is no fallback face, so a character the face lacks stays without a glyph.
class FixedBackend final : public FontBackend {
public:
    FontFaceRef namedFace(std::string_view, bool, bool) override { return face_; }
    FontFaceRef fallbackFace(std::string_view, bool, bool, char32_t) override { return nullptr; }
    FontFaceRef faceFromBytes(std::shared_ptr<const std::vector<uint8_t>>) override { return nullptr; }

private:
    FontFaceRef face_ = std::make_shared<FixedFace>();
};

// Built at the first call and kept for the life of the process, so all inputs share one resolver.
AnnotFontResolver& fonts() {
    static AnnotFontResolver resolver(std::make_shared<FixedBackend>());
    return resolver;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string_view html(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!Unicode::isValidUtf8(html)) return 0;  // stored markup is UTF-8
    TextLayout::Model model;
    model.html = std::string(html);
    model.text = "plain";
    // Bits 0 and 1 give a size of 0, 5, 10 or 15, and the top three bits a width from 0 to 119 in
    // steps of 17. Byte 0xB6, for example, means size 10, bold, automatic width and a width of 85.
    model.sizePt = (data[0] & 3) * 5;
    model.bold = data[0] & 4;
    model.noWrap = data[0] & 8;
    model.autoWidth = data[0] & 16;
    model.w = (data[0] >> 5) * 17;

    const std::optional<std::vector<TextLayout::FlatRun>> runs = TextLayout::flatRuns(model);
    // Markup that yields no runs skips the round trip, but the layout below must still succeed for
    // it.
    if (runs) {
        for (const TextLayout::FlatRun& run : *runs) {
            fuzz::require(Unicode::isValidUtf8(run.text) && Unicode::isValidUtf8(run.color), "runs are UTF-8");
            fuzz::require(run.text == "\n" || !run.text.empty(), "no empty run");
        }
        // A copy, so that only the markup differs: the second read starts from the same size and
        // bold setting as the first.
        TextLayout::Model again = model;
        again.html = RichTextCodec::runsToHtml(*runs);
        const std::optional<std::vector<TextLayout::FlatRun>> back = TextLayout::flatRuns(again);
        fuzz::require(back.has_value(), "written markup reads back");
        // Must hold before the loop, which uses one index for both lists.
        fuzz::require(back->size() == runs->size(), "same number of runs");
        for (size_t i = 0; i < runs->size(); ++i) {
            const TextLayout::FlatRun &a = (*runs)[i], &b = (*back)[i];
            fuzz::require(a.text == b.text, "same text");
            fuzz::require(a.bold == b.bold && a.italic == b.italic && a.script == b.script, "same style");
            // A line break may lose or gain its underline on the way; other runs may not.
            fuzz::require(a.underline == b.underline || a.text == "\n", "same underline");
            // The written size may be rounded, by at most 0.001 at size 10. Plain equality comes
            // first because two equal infinities differ by NaN, which would fail the tolerance.
            fuzz::require(a.sizePt == b.sizePt || std::fabs(a.sizePt - b.sizePt) <= 1e-4 * a.sizePt, "same size");
        }
    }

    // Lays out the original model, not the rewritten copy.
    const std::optional<TextLayout::Result> result = TextLayout::layout(model, fonts());
    fuzz::require(result.has_value(), "every model lays out");
    const size_t lines = result->lineTops.size();
    // Even empty markup must give one line. The equal lengths also make the indexing of the
    // paragraph list below valid.
    fuzz::require(lines >= 1 && result->lineCharCounts.size() == lines && result->paraOf.size() == lines,
                  "one entry per line");
    // Equal neighbours are allowed, as a wrapped paragraph spans several lines: 0, 0, 1 passes and
    // 0, 1, 0 does not.
    for (size_t i = 1; i < lines; ++i) fuzz::require(result->paraOf[i] >= result->paraOf[i - 1], "paragraphs ascend");
    // The minimum holds even when the model asks for a width of 0.
    fuzz::require(result->w >= TextLayout::MIN_W && std::isfinite(result->bh), "box is sized");
    return 0;
}
