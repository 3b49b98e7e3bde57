/*
 * Turns the text body of a PowerPoint shape into annotation keys for plain or rich text. Parsing
 * gathers runs and paragraphs with inherited defaults, then an analysis pass picks the dominant
 * color, face, size and spacing and decides whether HTML markup is needed. The key writers copy
 * that result into a JSON object, and the spacing writer and the measuring functions read size and
 * face back from such an object, so those keys must be set first. Measuring goes through the text
 * layout, which works in pixels of 4/3 a point, and results are converted back to points. Markers
 * are assigned to paragraphs before bullets can be placed beside the laid-out lines.
 */
#include "pptx_import/PptxTextBody.h"

#include "foundation/NumberText.h"
#include "foundation/Unicode.h"
#include "pptx_import/PptxDictAccess.h"
#include "pptx_import/PptxXml.h"
#include "pptx_import/SorPPTXImport.h"
#include "render_records/LayoutRender.h"
#include "text/AnnotFontResolver.h"
#include "text/TextLayout.h"
#include "text/UnderlineStyle.h"
#include "workspace_model/Annotation.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace kestrilo::PptxTextBody {

using namespace PptxXml;

namespace {

// Only three alignments come out, so justified and distributed text fall back to left. An unknown
// or absent value gives nullopt, which lets the caller keep the alignment it inherited.
std::optional<std::string> mappedAlign(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    if (*value == "ctr") return "center";
    if (*value == "r") return "right";
    if (*value == "l" || *value == "just" || *value == "dist") return "left";
    return std::nullopt;
}

// The value with the largest total, the first seen winning ties.
template <class Key>
struct Tally {
    // Kept in order of first appearance, which is what decides ties; the map holds positions into
    // this vector, so entries are only appended, never moved or removed.
    std::vector<std::pair<Key, int64_t>> totals;
    std::map<Key, size_t> index;  // a body of many distinct values stays linear
    void add(const Key& key, int64_t amount) {
        const auto [found, inserted] = index.emplace(key, totals.size());
        if (inserted) totals.push_back({key, 0});
        totals[found->second].second += amount;
    }
    // Empty when nothing was added, so callers supply their own fallback. The strict comparison
    // keeps the earlier entry on equal totals: red 5, blue 5 gives red if red came first.
    std::optional<Key> winner() const {
        if (totals.empty()) return std::nullopt;
        const auto* best = &totals.front();
        for (const auto& entry : totals) {
            if (entry.second > best->second) best = &entry;
        }
        return best->first;
    }
};

// Escapes for element content only. Quotes pass through unchanged, so the result does not belong
// inside an attribute value.
std::string escapeRunText(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

std::string elementText(XmlElement element) { return element ? element.text() : std::string(); }

// Looks for the color in the run's solidFill first, then anywhere the importer finds one in the
// properties, and in the run itself only when it has no properties. Taking the fill first keeps
// another color in the properties from standing in for the text's own. Black is the last resort.
std::string runColor(const SorPPTXImport& importer, XmlElement properties, XmlElement run) {
    XmlElement source = run;
    if (properties) {
        const XmlElement solid = firstChildElement(properties, "solidFill");
        source = solid ? solid : properties;
    }
    return importer.firstChildColor(source).color.value_or("#000000");
}

// Resolves paragraph spacing to points. Exact spacing is in hundredths of a point, so 600 gives 6;
// a percentage is in thousandths of a percent of the base size, so 50000 at 18 pt gives 9. Exact
// spacing wins if both are present, and neither gives 0.
double spacingPoints(XmlElement spacing, double baseSize) {
    if (!spacing) return 0;
    if (auto pts = numberAttribute(firstChildElement(spacing, "spcPts"), "val")) return *pts / 100.0;
    if (auto pct = numberAttribute(firstChildElement(spacing, "spcPct"), "val")) return *pct / 100000.0 * baseSize;
    return 0;
}

}  // namespace

bool isBlank(const TextRun& run) { return Unicode::trimWhitespaces(run.text).empty(); }

// Returns nullopt both for a shape without a text body and for one whose text is nothing but
// whitespace, so a returned value has visible text and has already been analysed.
std::optional<TextBodyContent> readTextBody(XmlElement shape, const SorPPTXImport& importer) {
    const XmlElement body = firstChildElement(shape, "txBody");
    if (!body) return std::nullopt;
    TextBodyContent content;
    std::string defaultAlign = "left";
    std::optional<std::string> defaultFont;
    std::optional<double> defaultKernPt = importer.defaultKernPt;
    const XmlElement ph = firstChildElement(firstChildElement(firstChildElement(shape, "nvSpPr"), "nvPr"), "ph");
    if (ph) {
        const std::string type(attributeValue(ph, "type").value_or("body"));
        const std::string idx(attributeValue(ph, "idx").value_or(""));
        const PlaceholderTextDefaults* defaults = nullptr;
        // From most to least specific: a title with idx 1 tries "title:1", then "title", then
        // "_other". The first entry found is used alone; values it lacks are not filled in from
        // the later keys.
        for (const std::string& key : {type + ":" + idx, type, std::string("_other")}) {
            if (auto found = importer.phDefaults.find(key); found != importer.phDefaults.end()) {
                defaults = &found->second;
                break;
            }
        }
        if (defaults) {
            if (auto align = mappedAlign(defaults->align)) defaultAlign = *align;
            // A missing or non-positive size leaves the base size at its initial value, since
            // later steps use it as a scale for spacing and kerning.
            if (defaults->sizePt && *defaults->sizePt > 0) content.baseSize = *defaults->sizePt;
            defaultFont = defaults->font;
            if (defaults->kernPt) defaultKernPt = defaults->kernPt;
        }
    }
    // A run that names no face is set in the theme's body face (the text styles' "+mn-lt").
    if (!defaultFont) defaultFont = importer.themeMinorFont;

    bool firstRunSeen = false;
    for (const XmlElement& p : childElements(body, "p")) {
        TextParagraph paragraph;
        const XmlElement pPr = firstChildElement(p, "pPr");
        paragraph.properties = pPr;
        // The paragraph's own alignment beats the placeholder's, which beats left.
        paragraph.align = mappedAlign(attributeValue(pPr, "algn")).value_or(defaultAlign);
        // Children are walked in document order so that runs, breaks and fields interleave as
        // written; elements of other names add nothing.
        for (const XmlElement& child : p.children()) {
            const std::string_view name = child.localName();
            if (name == "r") {
                const XmlElement rPr = firstChildElement(child, "rPr");
                TextRun run;
                run.text = elementText(firstChildElement(child, "t"));
                run.bold = isTrue(attributeValue(rPr, "b"));
                run.italic = isTrue(attributeValue(rPr, "i"));
                if (rPr) run.underline = UnderlineStyle::fromPPTX(attributeValue(rPr, "u"));
                run.color = runColor(importer, rPr, child);
                // Hundredths of a point, so 1800 becomes 18. Zero stands for "no size given", and
                // later code tests for a size above 0 before using it.
                run.size = numberAttribute(rPr, "sz").value_or(0) / 100.0;
                // Small offsets within 100 either way count as normal text; only a clear shift up
                // or down makes a superscript or subscript.
                if (auto baseline = numberAttribute(rPr, "baseline")) {
                    if (*baseline > 100) run.script = "sup";
                    else if (*baseline < -100) run.script = "sub";
                }
                // The first run of the body sets the base size even if its text is empty, because
                // this comes before the empty-text check. It also has to come before the kerning
                // test, which falls back to the base size.
                if (!firstRunSeen) {
                    firstRunSeen = true;
                    if (run.size > 0) content.baseSize = run.size;
                }
                // Kerning from the size "kern" gives (hundredths of a point), the run's own or its
                // paragraph's or what it inherits; without one, at every size.
                std::optional<double> kernPt = numberAttribute(rPr, "kern");
                if (!kernPt) kernPt = numberAttribute(firstChildElement(pPr, "defRPr"), "kern");
                if (kernPt) *kernPt /= 100.0;
                else kernPt = defaultKernPt;
                // The threshold is a minimum size: with kern="1200" a 12 pt run is kerned and an
                // 11 pt run is not. A run without a size is judged by the base size.
                run.kern = !kernPt || (run.size > 0 ? run.size : content.baseSize) >= *kernPt;
                // An empty run is dropped only here, after it has had its chance to set the base
                // size.
                if (run.text.empty()) continue;
                run.font = importer.resolveTypeface(rPr);
                // Faces are resolved from the nearest source outward: the run, the paragraph's
                // default run properties, then the placeholder or theme face.
                if (!run.font) run.font = importer.resolveTypeface(firstChildElement(pPr, "defRPr"));
                if (!run.font) run.font = defaultFont;
                paragraph.runs.push_back(std::move(run));
            } else if (name == "br") {
                // A line break is stored as a run whose whole text is a newline. The analysis and
                // the key writers recognise it by that exact text, so it must stay a run of its
                // own.
                TextRun run;
                run.text = "\n";
                paragraph.runs.push_back(std::move(run));
            } else if (name == "fld") {
                // A field contributes the text stored in the file, with its face and color. Size,
                // weight and the other run properties are not read from it, so it follows the
                // body's dominant size.
                TextRun run;
                run.text = elementText(firstChildElement(child, "t"));
                if (run.text.empty()) continue;
                const XmlElement rPr = firstChildElement(child, "rPr");
                run.font = importer.resolveTypeface(rPr);
                if (!run.font) run.font = defaultFont;
                const XmlElement solid = firstChildElement(rPr, "solidFill");
                run.color = importer.firstChildColor(solid ? solid : child).color.value_or("#000000");
                paragraph.runs.push_back(std::move(run));
            }
        }
        // Spacing in points of the base size, which the body's first run may just have set.
        const XmlElement lineSpacing = firstChildElement(pPr, "lnSpc");
        // A percentage becomes a multiple, 90000 giving 0.9, with value and factor alike. Exact
        // spacing keeps its points as the value and gets an approximate factor against single
        // spacing of 1.2 times the base size: 24 pt at base 18 is 24 / 21.6, about 1.11. The floor
        // of 1 keeps a tiny base size from blowing up the division.
        if (auto pct = numberAttribute(firstChildElement(lineSpacing, "spcPct"), "val")) {
            paragraph.lineSpacingMode = "mult";
            paragraph.lineSpacingValue = paragraph.lineSpacingFactor = *pct / 100000.0;
        } else if (auto pts = numberAttribute(firstChildElement(lineSpacing, "spcPts"), "val")) {
            paragraph.lineSpacingMode = "pt";
            paragraph.lineSpacingValue = *pts / 100.0;
            paragraph.lineSpacingFactor = paragraph.lineSpacingValue / std::max(1.0, 1.2 * content.baseSize);
        }
        // Margins and indents are in EMU, 12700 to the point, so 457200 becomes 36. The indent is
        // relative to the margin and negative for a hanging one.
        paragraph.marginLeft = numberAttribute(pPr, "marL").value_or(0) / 12700.0;
        paragraph.indent = numberAttribute(pPr, "indent").value_or(0) / 12700.0;
        paragraph.spaceBefore = spacingPoints(firstChildElement(pPr, "spcBef"), content.baseSize);
        paragraph.spaceAfter = spacingPoints(firstChildElement(pPr, "spcAft"), content.baseSize);

        content.paragraphs.push_back(std::move(paragraph));
    }
    // Must be stored before the analysis, which reads it as the fallback for the dominant face.
    content.defaultFont = defaultFont;
    if (!analyseParagraphs(content)) return std::nullopt;
    return content;
}

// Makes a body of one paragraph that can stand as its own annotation. The base size and default
// face are carried over because runs without their own depend on them; the dominant values are
// worked out afresh from this paragraph alone. An index out of range or a blank paragraph gives
// nullopt.
std::optional<TextBodyContent> paragraphContent(const TextBodyContent& body, size_t index) {
    if (index >= body.paragraphs.size()) return std::nullopt;
    TextBodyContent content;
    content.baseSize = body.baseSize;
    content.defaultFont = body.defaultFont;
    content.paragraphs.push_back(body.paragraphs[index]);
    if (!analyseParagraphs(content)) return std::nullopt;
    return content;
}

// Fills in the derived fields from the paragraphs, baseSize and defaultFont. It appends to
// nonEmptyParagraphs, so it expects content that has not been analysed before. False means there
// is no visible text, and the remaining fields are then left untouched.
bool analyseParagraphs(TextBodyContent& content) {
    const std::optional<std::string>& defaultFont = content.defaultFont;
    std::string plain;
    for (size_t i = 0; i < content.paragraphs.size(); ++i) {
        if (i) plain += '\n';
        for (const TextRun& run : content.paragraphs[i].runs) plain += run.text;
    }
    // Paragraphs are joined by newlines and the whole is trimmed, so blank paragraphs at the start
    // and end do not reach the plain text, while blank ones in the middle stay.
    content.plainText = std::string(Unicode::trimWhitespacesAndNewlines(plain));
    if (content.plainText.empty()) return false;

    // Votes are weighted by characters, not by runs: one 40-character run in black outweighs three
    // short red words. Breaks are left out since they show no color, face or size.
    Tally<std::string> colors, fonts;
    Tally<double> sizes;
    int64_t kerned = 0, unkerned = 0;
    for (const TextParagraph& paragraph : content.paragraphs) {
        for (const TextRun& run : paragraph.runs) {
            if (run.text == "\n") continue;
            const int64_t count = Unicode::characterCount(run.text);
            (run.kern ? kerned : unkerned) += count;
            colors.add(run.color, count);
            if (run.font && !run.font->empty()) fonts.add(*run.font, count);
            // Runs without a size do not vote, so the base size becomes dominant only when no run
            // names one.
            if (run.size > 0) sizes.add(run.size, count);
        }
    }
    content.dominantColor = colors.winner().value_or("#000000");
    content.dominantFont = fonts.winner() ? fonts.winner() : defaultFont;
    content.dominantSize = sizes.winner().value_or(content.baseSize);
    // One flag stands for the whole annotation, so the majority of characters decides. A tie
    // counts as kerned, but text without a single kerned character does not.
    content.kern = kerned > 0 && kerned >= unkerned;

    for (size_t i = 0; i < content.paragraphs.size(); ++i) {
        const auto& runs = content.paragraphs[i].runs;
        if (std::any_of(runs.begin(), runs.end(), [](const TextRun& run) { return !isBlank(run); }))
            content.nonEmptyParagraphs.push_back(i);
    }
    if (!content.nonEmptyParagraphs.empty()) {
        // The range from first to last frames the visible paragraphs and may still enclose blank
        // ones. The spacing lists are built over this range and count positions from first.
        content.first = content.nonEmptyParagraphs.front();
        content.last = content.nonEmptyParagraphs.back();
        content.align = content.paragraphs[content.first].align;
    } else {
        content.first = 0;
        content.last = content.paragraphs.empty() ? 0 : content.paragraphs.size() - 1;
        if (!content.paragraphs.empty()) content.align = content.paragraphs.front().align;
    }
    // Spacing is voted per paragraph here, one each, however long the paragraph is. The factor is
    // counted for every non-empty paragraph, while mode and value are counted only where the
    // paragraph states them, so dominantLineSpacing can be empty.
    Tally<double> factors;
    Tally<std::pair<std::string, double>> spacings;
    std::set<std::string> aligns;
    for (size_t i : content.nonEmptyParagraphs) {
        const TextParagraph& paragraph = content.paragraphs[i];
        factors.add(paragraph.lineSpacingFactor, 1);
        if (paragraph.lineSpacingMode) spacings.add({*paragraph.lineSpacingMode, paragraph.lineSpacingValue}, 1);
        aligns.insert(paragraph.align);
    }
    content.dominantLineSpacingFactor = factors.winner().value_or(1.0);
    content.dominantLineSpacing = spacings.winner();

    // Plain or rich.
    std::vector<const TextRun*> nonBlank;
    // Blank runs can set these flags, though only runs with visible text are compared with them
    // below.
    bool anyBold = false, anyItalic = false;
    for (const TextParagraph& paragraph : content.paragraphs) {
        for (const TextRun& run : paragraph.runs) {
            anyBold |= run.bold;
            anyItalic |= run.italic;
            if (!isBlank(run)) nonBlank.push_back(&run);
        }
    }
    std::set<std::string> scripts, underlines;
    // Differing alignments alone force markup, as one annotation has a single textAlign.
    bool rich = aligns.size() > 1;
    // A run set in a face of its own keeps it (a word in mono or serif amid sans text).
    const auto ownFont = [&](const TextRun& run) {
        // Gives the run's face only where it departs from the dominant one, so the same test
        // serves both the rich decision and the font spans in the markup.
        return run.font && !run.font->empty() && run.font != content.dominantFont ? run.font : std::nullopt;
    };
    for (const TextRun* run : nonBlank) {
        // Text is rich when a visible run differs from the rest. Uniformly bold text stays plain,
        // since a single key can express it; one bold word in regular text makes the regular runs
        // fail the first test. Sizes within 0.01 pt count as equal.
        if ((anyBold && !run->bold) || (anyItalic && !run->italic) || run->color != content.dominantColor ||
            (run->size > 0 && std::abs(run->size - content.dominantSize) > 0.01) || ownFont(*run))
            rich = true;
        // An absent script or underline is entered as an empty string, so a mix of superscript and
        // normal text gives two members and is seen as a difference.
        scripts.insert(run->script.value_or(""));
        underlines.insert(run->underline.value_or(""));
    }
    rich = rich || scripts.size() > 1 || underlines.size() > 1;
    content.rich = rich;
    if (!rich) return true;

    // Paragraphs that differ in alignment each need a block of their own to carry it; otherwise
    // plain breaks between them are enough.
    const bool divs = aligns.size() > 1;
    std::string markup;
    for (size_t i = 0; i < content.paragraphs.size(); ++i) {
        std::string fragment;
        for (const TextRun& run : content.paragraphs[i].runs) {
            if (run.text == "\n") {
                fragment += "<br>";
                continue;
            }
            // Each wrapper encloses the previous one, with italic innermost and the face
            // outermost. Text is escaped first, before any tag is added, or the tags themselves
            // would be escaped.
            std::string piece = escapeRunText(run.text);
            if (run.italic) piece = "<i>" + piece + "</i>";
            if (run.bold) piece = "<b>" + piece + "</b>";
            if (run.script) piece = "<" + *run.script + ">" + piece + "</" + *run.script + ">";
            // The underline sits inside the size and color spans, so its line is drawn in the
            // run's own color. The style is kept as a key in the attribute beside the CSS that
            // renders it.
            if (auto key = UnderlineStyle::normalized(run.underline)) {
                piece = "<u data-us=\"" + *key + "\" style=\"" + UnderlineStyle::cssDecorationDeclaration(*key) + "\">" +
                        piece + "</u>";
            }
            // Sizes are written relative to the dominant size, so scaling the annotation scales
            // every run: 24 pt among 18 pt text becomes 1.333333em.
            if (run.size > 0 && content.dominantSize > 0 && std::abs(run.size - content.dominantSize) > 0.01) {
                piece = "<span style=\"font-size:" + NumberText::fixed(run.size / content.dominantSize, 6) + "em\">" +
                        piece + "</span>";
            }
            if (run.color != content.dominantColor) piece = "<span style=\"color:" + run.color + "\">" + piece + "</span>";
            if (const std::optional<std::string> font = ownFont(run)) {
                std::string family;  // quotes and markup characters have no place in a family name
                for (char c : *font)
                    if (c != '"' && c != '\'' && c != '<' && c != '>' && c != '&' && c != ';') family += c;
                if (!family.empty()) piece = "<span style=\"font-family:'" + family + "'\">" + piece + "</span>";
            }
            fragment += piece;
        }
        if (divs) {
            // A paragraph without content still gets a break inside its block, since an empty div
            // would collapse and lose the line.
            markup += "<div style=\"text-align:" + content.paragraphs[i].align + ";margin:0\">" +
                      (fragment.empty() ? std::string("<br>") : fragment) + "</div>";
        } else {
            if (i) markup += "<br>";
            markup += fragment;
        }
    }
    content.markup = std::move(markup);
    return true;
}

// Writes the keys that follow from the analysis. The size is left to the caller, and must be in
// the object before the spacing keys are worked out.
void textStyleKeys(const TextBodyContent& content, JSONValue::Object& annot) {
    annot["text"] = content.plainText;
    annot["color"] = content.dominantColor;
    annot["textAlign"] = content.align;
    if (content.kern) annot["kern"] = true;
    if (content.dominantFont) {
        annot["fontName"] = *content.dominantFont;
        if (TextLayout::monoFontName(*content.dominantFont)) annot["mono"] = true;
    }
    // Rich text carries weight, script and underline in its markup, so the whole-annotation keys
    // below are left out to avoid applying them twice.
    if (content.rich) {
        annot["html"] = content.markup;
        return;
    }
    bool anyBold = false, anyItalic = false;
    std::set<std::string> scripts, underlines;
    for (const TextParagraph& paragraph : content.paragraphs) {
        for (const TextRun& run : paragraph.runs) {
            anyBold |= run.bold;
            anyItalic |= run.italic;
            if (run.text == "\n") continue;
            scripts.insert(run.script.value_or(""));
            underlines.insert(run.underline.value_or(""));
        }
    }
    // Content that reaches this point is uniform among its visible runs, so one bold or italic run
    // speaks for them all.
    if (anyBold) annot["bold"] = true;
    if (anyItalic) annot["italic"] = true;
    if (scripts.size() == 1 && !scripts.begin()->empty()) annot["script"] = *scripts.begin();
    if (underlines.size() == 1 && !underlines.begin()->empty()) annot["underline"] = *underlines.begin();
}

namespace {
// Declared ahead because its definition relies on the layout helper further down.
double singleSpacingMultiple(const JSONValue::Object& textAnnot);
}  // namespace

// Here r is the fraction taken off proportional spacing, so 0.1 leaves 90 percent; exact point
// spacing is not reduced. The object must already hold the size and face, which the single-spacing
// measurement reads.
void paragraphSpacingKeys(const TextBodyContent& content, double r, JSONValue::Object& annot) {
    const auto& dominant = content.dominantLineSpacing;
    // A percentage in the file is of single spacing there, 1.2 times the size; the layout's multiple
    // is of its face's own line.
    const double single = singleSpacingMultiple(annot);
    // With r of 0.1, spacing of 1.0 and a face whose single spacing measures 1.05, e is 0.945 and
    // is written. A result within 0.01 of the layout's natural spacing is left out.
    const double e = (1 - r) * (dominant && dominant->first != "pt" ? dominant->second : 1.0) * single;
    if (dominant && dominant->first == "pt") {
        annot["lineSpacingMode"] = "pt";
        annot["lineSpacingPt"] = dominant->second;
    } else if (std::abs(e - 1) > 0.01) {
        annot["lineSpacingMode"] = "mult";
        annot["lineSpacing"] = e;
    }
    if (content.nonEmptyParagraphs.empty()) return;

    // Builds one entry per paragraph from first to last so that position identifies the paragraph.
    // A paragraph without spacing gets an empty object as a placeholder, and the key is omitted
    // when no paragraph has any.
    auto spaceList = [&](double TextParagraph::*field, const char* key) {
        JSONValue::Array list;
        bool any = false;
        for (size_t i = content.first; i <= content.last; ++i) {
            const double value = content.paragraphs[i].*field;
            JSONValue::Object entry;
            if (value > 0) {
                entry["value"] = value;
                any = true;
            }
            list.emplace_back(std::move(entry));
        }
        if (any) annot[key] = std::move(list);
    };
    spaceList(&TextParagraph::spaceBefore, "paraSpaceBefore");
    spaceList(&TextParagraph::spaceAfter, "paraSpaceAfter");

    // Collects only the paragraphs that state a line spacing different from the dominant one,
    // keyed by their offset from the first non-empty paragraph. Percentages are converted with the
    // same single-spacing multiple as the main key; points need no conversion.
    std::map<size_t, JSONValue::Object> entries;
    for (size_t i = content.first; i <= content.last; ++i) {
        const TextParagraph& paragraph = content.paragraphs[i];
        if (!paragraph.lineSpacingMode) continue;
        const bool differs = !dominant || *paragraph.lineSpacingMode != dominant->first ||
                             std::abs(paragraph.lineSpacingValue - dominant->second) >= 0.001;
        if (!differs) continue;
        JSONValue::Object entry;
        entry["mode"] = *paragraph.lineSpacingMode;
        entry["value"] = paragraph.lineSpacingValue * (*paragraph.lineSpacingMode == "pt" ? 1.0 : single);
        entries[i - content.first] = std::move(entry);
    }
    if (entries.empty()) return;
    // The list ends at the last differing paragraph, with empty objects in the gaps: entries at 1
    // and 3 give four elements, of which 0 and 2 are empty. The map is ordered, so its last key
    // gives the length.
    JSONValue::Array list(entries.rbegin()->first + 1, JSONValue(JSONValue::Object{}));
    for (auto& [position, entry] : entries) list[position] = std::move(entry);
    annot["paraLineSpacing"] = std::move(list);
}

// Counts in base 26 without a zero digit, which is why 1 is taken off before each division. For 28
// the rest is 27, giving "b" and leaving 1, which gives "a": the result is "ab". Numbers below 1
// come out as the first letter.
std::string alphaNumeral(int64_t n, bool upper) {
    int64_t m = std::max<int64_t>(n, 1);
    std::string out;
    while (m > 0) {
        const int64_t rest = m - 1;
        out.insert(out.begin(), char((upper ? 'A' : 'a') + rest % 26));
        m = rest / 26;
    }
    return out;
}

// Takes the largest value that fits, again and again, so the table must stay in descending order
// with the subtractive pairs in place. 1994 takes m, cm, xc and iv, giving "mcmxciv". Numbers
// below 1 are raised to 1, as the notation has no zero.
std::string romanNumeral(int64_t n, bool upper) {
    static const std::pair<int64_t, const char*> pairs[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                            {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                            {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"},
                                                            {1, "i"}};
    // Beyond this a marker is no longer text anyone reads; the numeral stops growing there.
    int64_t m = std::clamp<int64_t>(n, 1, 100000);
    std::string out;
    for (const auto& [value, letters] : pairs) {
        while (m >= value) {
            out += letters;
            m -= value;
        }
    }
    if (upper) std::transform(out.begin(), out.end(), out.begin(), [](char c) { return char(c - 'a' + 'A'); });
    return out;
}

namespace {

// A bullet written in a symbol font: the font's code (U+F0xx as a symbol font maps it, or the plain
// byte) as the Unicode character that font draws there, so a font without those codes draws it too.
std::string symbolFontBullet(std::string_view text, std::string_view font) {
    // Only a marker of exactly one character is translated; longer text is returned as it is. The
    // caller passes non-empty text.
    size_t at = 0;
    const char32_t scalar = Unicode::nextScalar(text, at);
    if (at != text.size()) return std::string(text);
    const bool privateUse = scalar >= 0xE000 && scalar <= 0xF8FF;
    const std::string name = Unicode::lowercased(font);
    const bool wingdings = name.starts_with("wingdings"), symbol = name == "symbol";
    // Ordinary characters in ordinary fonts stay as they are. A private-use character is
    // translated whatever the font is called, since other fonts cannot be expected to draw it.
    if (!privateUse && !wingdings && !symbol) return std::string(text);
    // Both spellings come down to one code: U+F0A7 and the plain U+00A7 give 0xA7, which Wingdings
    // maps to a small black square.
    const char32_t code = scalar >= 0xF000 && scalar <= 0xF0FF ? scalar - 0xF000 : scalar;
    static const std::pair<char32_t, const char*> kWingdings[] = {
        {0x6C, "\u25CF"}, {0x6E, "\u25A0"}, {0x6F, "\u25A1"}, {0x71, "\u2751"}, {0x75, "\u25C6"}, {0x76, "\u2756"},
        {0x77, "\u2B25"}, {0x9F, "\u2022"}, {0xA1, "\u25CB"}, {0xA7, "\u25AA"}, {0xA8, "\u25FB"}, {0xD8, "\u27A2"},
        {0xE0, "\u2192"}, {0xE8, "\u2794"}, {0xF0, "\u21E8"}, {0xFC, "\u2713"}, {0xFE, "\u2611"}};
    static const std::pair<char32_t, const char*> kSymbol[] = {
        {0xB7, "\u2022"}, {0x2D, "\u2013"}, {0xAE, "\u2192"}, {0xDE, "\u21D2"}, {0xA8, "\u2666"}, {0xD7, "\u22C5"}};
    // A known font uses its own table. A private-use character in some other font tries Symbol's
    // first and then Wingdings', so the order matters for codes in both: 0xA8 becomes a diamond
    // there, not the square Wingdings would give.
    if (symbol || !wingdings) {
        for (const auto& [from, to] : kSymbol)
            if (from == code && (symbol || privateUse)) return to;
    }
    if (!symbol) {
        for (const auto& [from, to] : kWingdings)
            if (from == code) return to;
    }
    // Symbol shares digits and common punctuation with ASCII, so those are kept, but its letters
    // draw Greek and must not appear as Latin ones. Setting bit 0x20 folds upper case to lower for
    // the test.
    if (symbol && code >= 0x20 && code < 0x7F && !((code | 0x20) >= 'a' && (code | 0x20) <= 'z')) return std::string(1, char(code));
    // A code in neither table still gets a visible marker, a round bullet.
    return "\u2022";
}

}  // namespace

// Nullopt means no marker. An explicit buNone wins over everything, and a bullet character wins
// over numbering. The counter starts at 1 and is kept by the caller; it matters only for numbered
// paragraphs.
std::optional<std::string> bulletMarker(XmlElement pPr, int64_t counter) {
    if (!pPr) return std::nullopt;
    if (firstChildElement(pPr, "buNone")) return std::nullopt;
    if (auto ch = attributeValue(firstChildElement(pPr, "buChar"), "char"); ch && !ch->empty())
        return symbolFontBullet(*ch, attributeValue(firstChildElement(pPr, "buFont"), "typeface").value_or(""));
    const XmlElement autoNum = firstChildElement(pPr, "buAutoNum");
    if (!autoNum) return std::nullopt;
    const std::string_view scheme = attributeValue(autoNum, "type").value_or("arabicPeriod");
    int64_t start = 1;
    if (auto text = attributeValue(autoNum, "startAt")) {
        // Far beyond any real list; keeps n below overflow.
        if (auto value = NumberText::parseInt64(*text); value && std::abs(*value) < (int64_t(1) << 40)) start = *value;
    }
    // The start value counts as the first number: startAt 5 with counter 3 gives 7.
    const int64_t n = start + counter - 1;
    const std::string decimal = NumberText::integer(n);
    if (scheme == "arabicParenR") return decimal + ")";
    if (scheme == "arabicParenBoth") return "(" + decimal + ")";
    if (scheme == "alphaLcPeriod") return alphaNumeral(n, false) + ".";
    if (scheme == "alphaUcPeriod") return alphaNumeral(n, true) + ".";
    if (scheme == "alphaLcParenR") return alphaNumeral(n, false) + ")";
    if (scheme == "alphaUcParenR") return alphaNumeral(n, true) + ")";
    if (scheme == "romanLcPeriod") return romanNumeral(n, false) + ".";
    if (scheme == "romanUcPeriod") return romanNumeral(n, true) + ".";
    // A scheme not listed above is still numbered, in decimal with a period, so the order of the
    // list stays visible.
    return decimal + ".";
}

// Numbers consecutive paragraphs of the same scheme. Any paragraph without automatic numbering, or
// a change of scheme, starts the count again: two arabicPeriod paragraphs, a plain one and another
// arabicPeriod give 1., 2., none, 1.
void assignBulletMarkers(std::vector<TextParagraph>& paragraphs) {
    std::optional<std::string> previous;
    int64_t counter = 1;
    for (TextParagraph& paragraph : paragraphs) {
        const XmlElement autoNum = firstChildElement(paragraph.properties, "buAutoNum");
        if (!autoNum) {
            if (previous) {
                previous.reset();
                counter = 1;
            }
            paragraph.bullet = bulletMarker(paragraph.properties, counter);
            continue;
        }
        const std::string scheme(attributeValue(autoNum, "type").value_or("arabicPeriod"));
        if (!previous || *previous != scheme) {
            counter = 1;
            previous = scheme;
        }
        // The marker is made before the counter advances, so the first paragraph of a list gets 1
        // or its start value.
        paragraph.bullet = bulletMarker(paragraph.properties, counter);
        ++counter;
    }
}

namespace {

// Lays out a text annotation given as JSON by filling a temporary record, so every measurement
// here uses the same layout path. Only the keys copied below affect the result. basePt, if given,
// receives the size the layout pitched the lines by.
std::optional<TextLayout::Result> layoutOf(const JSONValue::Object& textAnnot, double* basePt = nullptr) {
    Annotation record;
    record.type = "text";
    record.size = PptxDict::number(textAnnot, "size");
    // Widths are slide points, while the layout measures text in pixels of 4/3 a point.
    if (const auto w = PptxDict::number(textAnnot, "w")) record.w = *w * (4.0 / 3.0);
    record.lineSpacing = PptxDict::number(textAnnot, "lineSpacing");
    if (const auto pt = PptxDict::number(textAnnot, "lineSpacingPt")) record.editSpacing().lineSpacingPt = *pt;
    auto text = [&](const char* key) -> std::optional<std::string> {
        const std::string* value = PptxDict::string(textAnnot, key);
        return value ? std::optional<std::string>(*value) : std::nullopt;
    };
    record.text = text("text");
    record.html = text("html");
    record.fontName = text("fontName");
    record.lineSpacingMode = text("lineSpacingMode");
    auto flag = [&](const char* key) -> std::optional<bool> {
        const auto found = textAnnot.find(key);
        // A key that is present but not a boolean is treated as absent.
        if (found == textAnnot.end() || found->second.kind() != JSONValue::Kind::Bool) return std::nullopt;
        return found->second.asBool();
    };
    record.autoWidth = flag("autoWidth");
    record.kern = flag("kern");  // kerned lines break where the page's do
    double base = 0;
    TextLayout::Result result = TextLayout::layoutAtBase(LayoutRender::textModel(record), AnnotFontResolver::shared(), base);
    if (basePt) *basePt = base;
    return result;
}

// Single spacing of the file (1.2 times the size) as a multiple of the layout's own line pitch for
// the annotation's size and face.
double singleSpacingMultiple(const JSONValue::Object& textAnnot) {
    JSONValue::Object probe;
    // No line spacing is copied to the probe, because the face's natural pitch is what is being
    // measured; including it would count the spacing twice.
    for (const char* key : {"size", "fontName", "bold", "italic"}) {
        if (const auto found = textAnnot.find(key); found != textAnnot.end()) probe[key] = found->second;
    }
    // Two short lines are enough, as the difference of their tops is the pitch without any inset.
    // Automatic width keeps them from wrapping.
    probe["text"] = "X\nX";
    probe["autoWidth"] = true;
    const std::optional<double> size = PptxDict::number(textAnnot, "size");
    const std::optional<TextLayout::Result> layout = layoutOf(probe);
    // Without a usable size or pitch the multiple is 1, which leaves spacing as the layout has it.
    if (!size || !(*size > 0) || !layout || layout->lineTops.size() < 2) return 1.0;
    const double pitch = layout->lineTops[1] - layout->lineTops[0];
    if (!(pitch > 0) || !std::isfinite(pitch)) return 1.0;
    // At 18 pt, single spacing in the file is 1.2 * 18 * 4/3 = 28.8 pixels; a face with a pitch of
    // 27 gives about 1.067. The limits keep a face with odd metrics from crushing or spreading the
    // lines.
    return std::clamp(1.2 * *size * (4.0 / 3.0) / pitch, 0.5, 2.0);
}

}  // namespace

// The laid-out box height in points: 48 pixels give 36.
std::optional<double> laidOutHeight(const JSONValue::Object& textAnnot) {
    const std::optional<TextLayout::Result> layout = layoutOf(textAnnot);
    if (!layout) return std::nullopt;
    return layout->bh / (4.0 / 3.0);
}

namespace {

// A text annotation laid out, with two lines of it at the size the layout pitches it by (its largest
// run's) and at its spacing: the pitch of its lines and its face's own line.
struct PitchedLayout {
    TextLayout::Result layout, two;
    double basePt;  // the size the lines are pitched by
};

// The first layout must come before the probe, since it supplies the size the probe is set at.
// Unlike the single-spacing probe, this one carries the line spacing along, so the pitch is that
// of the annotation's actual lines. Nullopt if either layout has too few lines or the size is not
// positive.
std::optional<PitchedLayout> pitchedLayout(const JSONValue::Object& textAnnot) {
    double basePt = 0;
    std::optional<TextLayout::Result> layout = layoutOf(textAnnot, &basePt);
    if (!layout || layout->lineTops.empty() || !(basePt > 0)) return std::nullopt;
    JSONValue::Object probe;
    for (const char* key : {"fontName", "lineSpacingMode", "lineSpacing", "lineSpacingPt"}) {
        if (const auto found = textAnnot.find(key); found != textAnnot.end()) probe[key] = found->second;
    }
    probe["size"] = basePt;
    probe["text"] = "X\nX";
    probe["autoWidth"] = true;
    std::optional<TextLayout::Result> two = layoutOf(probe);
    if (!two || two->lineTops.size() < 2) return std::nullopt;
    return PitchedLayout{std::move(*layout), std::move(*two), basePt};
}

}  // namespace

// The height of the text counted in whole lines: the top of the last line plus one full pitch.
// With the last top at 60 pixels and a pitch of 30 it is 90 pixels, or 67.5 points.
std::optional<double> laidOutAdvance(const JSONValue::Object& textAnnot) {
    const std::optional<PitchedLayout> laid = pitchedLayout(textAnnot);
    if (!laid) return std::nullopt;
    return (laid->layout.lineTops.back() + laid->two.lineTops[1] - laid->two.lineTops[0]) / (4.0 / 3.0);
}

std::optional<double> firstLineDrop(const JSONValue::Object& textAnnot) {
    const std::optional<PitchedLayout> laid = pitchedLayout(textAnnot);
    if (!laid) return std::nullopt;
    const TextLayout::Result& two = laid->two;
    const double pitch = two.lineTops[1] - two.lineTops[0];
    const double descent = 0.2 * laid->basePt * (4.0 / 3.0);
    const double drop = (pitch - descent) - (laid->layout.topInset + laid->layout.ascent);
    if (!std::isfinite(drop)) return std::nullopt;
    return drop / (4.0 / 3.0);
}

// Makes a separate text annotation for each paragraph marker, level with the paragraph's first
// line. The paragraphs need their markers assigned beforehand, and textAnnot must hold the same
// paragraphs in the same order, because lines are matched to them by index.
std::vector<JSONValue::Object> bulletAnnotations(const TextBodyContent& content, const JSONValue::Object& textAnnot,
                                                 const MarkerPlacement& placement) {
    const std::optional<TextLayout::Result> layout = layoutOf(textAnnot);
    if (!layout) return {};

    std::map<int64_t, size_t> firstLine;  // paragraph to its first laid-out line
    // emplace keeps the entry already there, so the wrapped lines that follow do not replace a
    // paragraph's first line.
    for (size_t line = 0; line < layout->paraOf.size(); ++line) firstLine.emplace(layout->paraOf[line], line);
    std::vector<JSONValue::Object> markers;
    for (size_t i = 0; i < content.paragraphs.size(); ++i) {
        const TextParagraph& paragraph = content.paragraphs[i];
        // A paragraph without runs shows no marker, even when it has been given a number.
        if (!paragraph.bullet || paragraph.runs.empty()) continue;
        const auto line = firstLine.find(int64_t(i));
        if (line == firstLine.end()) continue;
        const size_t position = line->second;
        if (position >= layout->lineTops.size()) continue;
        std::string color = "#000000";
        // The marker takes the color of the first visible run, so a leading run of spaces has no
        // say.
        for (const TextRun& run : paragraph.runs) {
            if (!isBlank(run)) {
                color = run.color;
                break;
            }
        }
        // A character marker is in the face its list names, unless that face's codes were read as the
        // characters they draw; numbers and other markers are in the paragraph's face.
        std::optional<std::string> face;
        for (const TextRun& run : paragraph.runs) {
            if (!isBlank(run)) {
                face = run.font ? run.font : content.dominantFont;
                break;
            }
        }
        // Comparing the file's character with the marker tells whether it was translated. If
        // unchanged, it needs the list's own face; if it was replaced by a Unicode character, that
        // face would draw the wrong glyph. Names starting with "+" are theme references, not real
        // faces.
        const XmlElement buChar = firstChildElement(paragraph.properties, "buChar");
        const auto listFace = attributeValue(firstChildElement(paragraph.properties, "buFont"), "typeface");
        if (buChar && listFace && !listFace->empty() && !listFace->starts_with("+") &&
            attributeValue(buChar, "char") == std::optional<std::string_view>(*paragraph.bullet))
            face = std::string(*listFace);
        // A hanging indent puts the marker where the paragraph's first line starts, left of its margin.
        const double hanging = paragraph.indent < 0 ? std::max(0.0, paragraph.marginLeft + paragraph.indent) : 0;
        const double bx = placement.leftX + hanging;
        const auto textSize = PptxDict::number(textAnnot, "size");
        // In thousandths of a percent, so 50000 makes the marker half the text size. The share is
        // held between a quarter and four times.
        const auto share = numberAttribute(firstChildElement(paragraph.properties, "buSzPct"), "val");
        const double markerShare = share ? std::clamp(*share / 100000, 0.25, 4.0) : 1.0;
        // A smaller marker sits on the line's baseline, not at its top.
        const double drop = textSize && placement.scale > 0 ? std::max(0.0, *textSize * (1 - markerShare) * 0.8) / placement.scale : 0;
        // Line tops go from pixels to points, then through the placement's scale into the shape's
        // units. The drop takes 0.8 of the size as the ascent: 20 pt text with a half-size marker
        // gives 8 points before scaling, and a marker larger than the text is not raised.
        const double by = placement.topY + (layout->lineTops[position] / (4.0 / 3.0)) / placement.scale + drop;
        JSONValue::Object marker;
        marker["type"] = "text";
        // The point is taken through the shape's full transform, but only the point; the glyph's
        // own turn is passed on separately as the rotation below.
        marker["x"] = placement.tx + placement.a * bx + placement.c * by;
        marker["y"] = placement.ty + placement.b * bx + placement.d * by;
        marker["text"] = *paragraph.bullet;
        if (textSize) marker["size"] = *textSize * markerShare;  // the bullet's own size, a share of the text's
        marker["color"] = color;
        if (face && !face->empty()) {
            marker["fontName"] = *face;
            if (TextLayout::monoFontName(*face)) marker["mono"] = true;
        }
        marker["fillColor"] = "transparent";
        marker["textAlign"] = "left";
        // The marker has no width of its own, so it is sized to its text and does not wrap.
        marker["autoWidth"] = true;
        marker["rotation"] = placement.rotation;
        markers.push_back(std::move(marker));
    }
    return markers;
}

}  // namespace kestrilo::PptxTextBody
