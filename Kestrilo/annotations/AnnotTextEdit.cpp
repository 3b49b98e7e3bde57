/*
 * Moves text between an annotation's fields and a list of styled runs, and builds the layout
 * models used while editing. Writing back is the central step: it lays the text out before and
 * after the fields change, and uses the difference to correct the position. Snapshots do the same
 * work on a copy, so the annotation being edited stays untouched until the caller writes to it.
 */
#include "annotations/AnnotTextEdit.h"

#include "render_records/LayoutRender.h"
#include "render_records/ShapeText.h"
#include "text/RichTextCodec.h"
#include "text/UnderlineStyle.h"
#include "workspace_model/Annotation.h"

#include <cmath>

namespace kestrilo::AnnotTextEdit {
namespace {

std::optional<double> firstBaseline(const Annotation& a) {
    const std::optional<TextLayout::Result> laid = TextLayout::layout(LayoutRender::textModel(a));
    if (!laid) return std::nullopt;
    return laid->topInset + laid->ascent;
}

// Tests ASCII white space alone, so a no-break space counts as content; an empty string is blank.
bool blank(const std::string& s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') return false;
    return true;
}

}  // namespace

BaseStyle baseStyle(const Annotation& a) {
    BaseStyle s;
    s.color = a.color && !a.color->empty() ? *a.color : "#000000";
    s.bold = a.bold.value_or(false);
    s.italic = a.italic.value_or(false);
    s.sizePt = a.size.value_or(12);
    s.script = a.script;
    return s;
}

bool isEmpty(const std::vector<TextLayout::FlatRun>& runs) { return blank(RichTextCodec::plainText(runs)); }

// Runs from the layout model come first. Without them the plain text is split here, with each line
// break as a run of its own: "a\n\nb" gives a, break, break, b, so empty lines survive.
std::vector<TextLayout::FlatRun> seedRuns(const Annotation& a) {
    if (std::optional<std::vector<TextLayout::FlatRun>> runs = TextLayout::flatRuns(LayoutRender::textModel(a)))
        return *runs;
    const BaseStyle base = baseStyle(a);
    const std::optional<std::string> underline =
        UnderlineStyle::normalized(a.underline ? std::optional<std::string_view>(*a.underline) : std::nullopt);
    const std::string text = a.text.value_or("");
    if (text.empty()) return {};
    const std::string normal = TextLayout::normalizeLineBreaks(text);
    std::vector<TextLayout::FlatRun> out;
    size_t start = 0;
    for (size_t k = 0;; ++k) {
        const size_t lf = normal.find('\n', start);
        const std::string line = normal.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
        if (k > 0) out.push_back({"\n", base.color, base.bold, base.italic, underline, base.sizePt, std::nullopt});
        if (!line.empty()) out.push_back({line, base.color, base.bold, base.italic, underline, base.sizePt, base.script});
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
    return out;
}

void setColor(Annotation& a, const std::string& color) {
    a.color = color;
    // Without markup the colour field is enough. With it the runs carry their own colours, so they
    // are recoloured and written back, which may leave them uniform and drop the markup.
    if (!a.html) return;
    std::vector<TextLayout::FlatRun> runs = seedRuns(a);
    for (TextLayout::FlatRun& run : runs) run.color = color;
    AnnotTextEdit::apply(a, runs);
}

void apply(Annotation& a, const std::vector<TextLayout::FlatRun>& runs) {
    // Must be measured before any field changes, as it is the reference for the shift at the end.
    const std::optional<double> b0 = firstBaseline(a);
    a.text = RichTextCodec::plainText(runs);
    if (const std::optional<TextLayout::RunStyle> style = RichTextCodec::uniformStyle(runs)) {
        a.html.reset();
        a.color = style->color;
        a.bold = style->bold;
        a.italic = style->italic;
        a.underline = style->underline;
        a.size = style->sizePt;
        a.script = style->script;
    } else {
        // Mixed styles live in the markup; the style fields keep their earlier values, except the
        // size when the runs agree on it.
        a.html = RichTextCodec::runsToHtml(runs);
        if (const std::optional<double> size = RichTextCodec::uniformSizePt(runs)) a.size = *size;
    }
    const std::optional<TextLayout::Result> laid = TextLayout::layout(LayoutRender::textModel(a));
    if (laid && a.autoWidth.value_or(true)) a.w = laid->w;
    if (!b0 || !laid) return;
    const double b1 = laid->topInset + laid->ascent;
    if (std::fabs(b1 - *b0) <= 1e-9) return;
    // Moves the box along its own upright axis by the baseline's change. If the baseline goes from
    // 12 to 15, an unrotated box moves up by 3, and one rotated by 90 degrees moves by 3 in x.
    const double d = b1 - *b0, th = a.rotation.value_or(0) * M_PI / 180.0;
    a.x = a.x.value_or(0) + d * std::sin(th);
    a.y = a.y.value_or(0) - d * std::cos(th);
}

Annotation editingSnapshot(const Annotation& a, const std::vector<TextLayout::FlatRun>& runs, bool shapeMode) {
    Annotation copy = a;
    if (!shapeMode) {
        apply(copy, runs);
        return copy;
    }
    if (isEmpty(runs)) {
        copy.text.reset();
        copy.html.reset();
    } else {
        ShapeText::apply(copy, runs);
    }
    return copy;
}

TextLayout::Model editingModel(const Annotation& a, bool shapeMode, double ptScale) {
    TextLayout::Model m = shapeMode ? ShapeText::editingModel(a) : LayoutRender::textModel(a);
    if (ptScale == 1) return m;
    m.sizePt *= ptScale;
    // An auto-width box is left out, as its width comes from the text.
    if (!m.autoWidth) m.w *= ptScale;
    return m;
}

TextLayout::Model editingModel(const Annotation& a, const std::vector<TextLayout::FlatRun>& runs, bool shapeMode,
                               double ptScale) {
    return editingModel(editingSnapshot(a, runs, shapeMode), shapeMode, ptScale);
}

}  // namespace kestrilo::AnnotTextEdit
