/*
 * Turns the slides of a package, one after another, into pages of annotation dictionaries. Each
 * slide first sets the importer's shared state (theme, placeholder defaults, an empty group fill
 * stack), and its shape tree is then walked against that state, so the order of these steps
 * matters. Objects and path points are charged to one budget for the whole import, and the first
 * refused charge ends the drawing for later slides too. Repair messages are captured per slide and
 * travel with its page, while totals are reported once at the end.
 */
#include "pptx_import/SorPPTXImport.h"

#include "foundation/NumberText.h"
#include "foundation/RepairLog.h"
#include "foundation/Unicode.h"
#include "pdf_import/PDFImages.h"
#include "pdf_import/PDFWorkBudget.h"
#include "pptx_import/PptxDictAccess.h"
#include "pptx_import/PptxGeometry.h"
#include "pptx_import/PptxXml.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {

using namespace PptxXml;

const std::map<std::string, std::string, std::less<>>& SorPPTXImport::defaultThemeColors() {
    static const std::map<std::string, std::string, std::less<>> colors = {
        {"dk1", "000000"},     {"lt1", "FFFFFF"},     {"dk2", "44546A"},     {"lt2", "E7E6E6"},
        {"accent1", "4472C4"}, {"accent2", "ED7D31"}, {"accent3", "A5A5A5"}, {"accent4", "FFC000"},
        {"accent5", "5B9BD5"}, {"accent6", "70AD47"}, {"hlink", "0563C1"},   {"folHlink", "954F72"},
    };
    return colors;
}

SorPPTXImport::SorPPTXImport(PPTXMiniZip package)
    : zip(std::move(package)),
      embeddedImageBudget(std::make_shared<PDFImageBudget>()),
      workBudget(std::make_shared<PDFWorkBudget>()) {
    restoreThemeDefaults();
}

// The constructor runs this, so colours and line widths have values before a theme part is read.
void SorPPTXImport::restoreThemeDefaults() {
    themeColors = defaultThemeColors();
    themeLineWidths = {1.0, 1.5, 2.0};
}

// Returns null before an importer exists when the central directory cannot be read. The bytes move
// into a shared read-only buffer handed to the package; slide size and a first theme are read
// before the caller gets the importer.
std::shared_ptr<SorPPTXImport> SorPPTXImport::create(std::vector<uint8_t> data, ImageDecode imageDecode,
                                                     OCRCallback ocr) {
    PPTXMiniZip package(std::make_shared<const std::vector<uint8_t>>(std::move(data)));
    if (!package.readCentralDirectory()) return nullptr;
    auto importer = std::make_shared<SorPPTXImport>(std::move(package));
    importer->imageDecode = std::move(imageDecode);
    importer->ocr = std::move(ocr);
    importer->readPresentationSize();
    importer->readTheme(std::nullopt);
    return importer;
}

namespace {

// Escapes in one pass over the source, so an ampersand it writes itself is not escaped again.
// Bytes of multi-byte UTF-8 characters match none of the cases and pass through unchanged.
std::string escapeMarkupText(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\n': out += "<br>"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

std::vector<AnnotationDict> SorPPTXImport::extractPages(double dropX, double dropY, bool useOCR) {
    ocrEnabled = useOCR;
    std::vector<AnnotationDict> pages;
    int64_t slideNumber = 0;
    for (const std::string& slidePath : slidePaths()) {
        // Counted before a slide can be skipped, so a page keeps its place in the presentation: if
        // slide 2 of 3 fails, the pages carry 1 and 3.
        ++slideNumber;
        // A page costs an object of its own, so a list naming a slide over and over ends too.
        if (!takeObjects(1)) {
            // The loop goes on instead of breaking, so the closing report can say how many slides
            // were left out.
            ++slidesLeftOut_;
            continue;
        }
        std::optional<XmlDocument> doc;
        JSONValue::Array leftOut;
        {
            // The inner block ends this capture before a failed slide is reported below; that
            // slide has no page to carry the message.
            RepairLog::ThreadCapture capture;  // what this slide leaves out goes with its page
            doc = parsePart(slidePath, true);
            for (std::string& text : capture.take()) leftOut.emplace_back(std::move(text));
        }
        if (!doc) {
            // Why the part did not read goes with the slide it cost.
            std::string why;
            for (const JSONValue& reason : leftOut)
                if (const std::string* text = reason.asString()) why += (why.empty() ? "" : "; ") + *text;
            RepairLog::add("PPTXImport", "slide " + NumberText::integer(slideNumber) + " left out: " +
                                             (why.empty() ? "its part " + slidePath + " could not be read" : why));
            continue;
        }
        const XmlElement spTree = firstChildElement(firstChildElement(doc->root(), "cSld"), "spTree");
        if (!spTree) continue;
        RepairLog::ThreadCapture capture;
        const RelationshipMap rels = relationshipsOfPart(slidePath);

        const std::optional<std::string> layout = relatedPartPath(slidePath, "slideLayout");
        // Layout, master and theme are found by following one part to the next; a break anywhere
        // in the chain hands readTheme no path.
        const std::optional<std::string> master = layout ? relatedPartPath(*layout, "slideMaster") : std::nullopt;
        const std::optional<std::string> theme = master ? relatedPartPath(*master, "theme") : std::nullopt;
        readTheme(theme);

        PlaceholderDefaultsTable table;
        if (layout) readPlaceholderDefaults(*layout, table);
        if (master) {
            readPlaceholderDefaults(*master, table);
            readMasterTextStyles(*master, table);
        }
        // Replaces the whole table, so no default of the previous slide lingers when this one
        // lacks a layout or master.
        phDefaults = std::move(table);

        // Read after the theme and before the shapes, which puts the background at the front of
        // the list.
        std::vector<AnnotationDict> annots = readBackground(doc->root(), slidePath, rels);
        if (!takeObjects(annots.size())) annots.clear();
        // Marked so the page can say how many of its first annotations are the slide's background.
        for (AnnotationDict& annot : annots) annot["slideBackground"] = true;
        groupFillStack.clear();
        walkShapeTree(spTree, PlacementTransform::identity(), rels, annots);
        // Huge numbers from a file can still overflow on the way (a scale times a far offset); such an
        // annotation could not be placed or saved, so it is left out.
        annots.erase(std::remove_if(annots.begin(), annots.end(),
                                    [](const AnnotationDict& annot) {
                                        // One number that is not finite in any member drops the
                                        // whole annotation. This comes before the backgrounds are
                                        // counted, so the count covers only those that remain.
                                        return !std::all_of(annot.begin(), annot.end(), [](const auto& member) {
                                            return allNumbersFinite(member.second);
                                        });
                                    }),
                     annots.end());
        markTextOverImages(annots);
        double backgrounds = 0;
        for (AnnotationDict& annot : annots)
            if (annot.erase("slideBackground") > 0) ++backgrounds;

        JSONValue::Array list;
        list.reserve(annots.size());
        for (AnnotationDict& annot : annots) list.emplace_back(std::move(annot));
        AnnotationDict page;
        page["dropX"] = dropX;
        page["dropY"] = dropY;
        page["width"] = slideWidthPt;
        page["height"] = slideHeightPt;
        page["unitScale"] = 4.0 / 3.0;
        page["annots"] = std::move(list);
        page["slide"] = double(slideNumber);
        if (backgrounds > 0) page["backgroundCount"] = backgrounds;
        // Appended after the messages from parsing, so the page lists them in the order they
        // arose.
        for (std::string& text : capture.take()) leftOut.emplace_back(std::move(text));
        if (!leftOut.empty()) page["leftOut"] = std::move(leftOut);
        pages.push_back(std::move(page));
    }
    if (groupsTooDeep_ > 0)
        RepairLog::add("PPTXImport", "groups nested deeper than " + NumberText::integer(kMaxGroupNesting) +
                                         " levels left out: " + NumberText::integer(groupsTooDeep_));
    if (picturesLeftOut_ > 0)
        RepairLog::add("PPTXImport",
                       NumberText::integer(picturesLeftOut_) + " pictures left out: beyond the decoded-image budget");
    embeddedImageBudget->reportSkipped();
    if (workSpent_) {
        std::string text = "the presentation is too complex: its drawing stops after " +
                           NumberText::integer(int64_t(objectsTaken_)) + " objects";
        if (slidesLeftOut_ > 0) text += ", " + NumberText::integer(slidesLeftOut_) + " slides left out";
        RepairLog::add("PPTXImport", text);
    }
    return pages;
}

namespace {

// All or nothing: when 5 are asked for and 3 granted, the 3 go back and the answer is false.
bool takeAll(PDFWorkBudget& budget, PDFWorkBudget::Kind kind, uint64_t n) {
    const uint64_t granted = budget.take(kind, n);
    if (granted == n) return true;
    budget.giveBack(kind, granted);
    return false;
}

}  // namespace

// A refusal is final: once workSpent_ is set, even a request that would still fit, or one for zero
// objects, gets false.
bool SorPPTXImport::takeObjects(uint64_t n) const {
    if (workSpent_) return false;
    if (n == 0) return true;
    // Charged by count and by the memory the objects take, as the PDF pages of the import are.
    if (!takeAll(*workBudget, PDFWorkBudget::Kind::objects, n)) {
        workSpent_ = true;
        return false;
    }
    if (!takeAll(*workBudget, PDFWorkBudget::Kind::memoryBytes, n * PDFWorkBudget::kObjectBytes)) {
        // Memory was refused after the objects were granted, so the objects are returned to keep
        // both counts in step.
        workBudget->giveBack(PDFWorkBudget::Kind::objects, n);
        workSpent_ = true;
        return false;
    }
    objectsTaken_ += n;
    return true;
}

// Tests by really taking one object and then undoing all three effects: both charges and the
// objectsTaken_ count. A failed test is not neutral, since it marks the work as spent.
bool SorPPTXImport::objectsLeft() const {
    if (!takeObjects(1)) return false;
    workBudget->giveBack(PDFWorkBudget::Kind::objects, 1);
    workBudget->giveBack(PDFWorkBudget::Kind::memoryBytes, PDFWorkBudget::kObjectBytes);
    --objectsTaken_;
    return true;
}

// Points leave objectsTaken_ alone but draw on the same memory allowance as objects. A refusal
// here stops objects as well.
bool SorPPTXImport::takePathPoints(uint64_t n) const {
    if (workSpent_) return false;
    if (n == 0) return true;
    if (takeAll(*workBudget, PDFWorkBudget::Kind::pathPoints, n)) {
        if (takeAll(*workBudget, PDFWorkBudget::Kind::memoryBytes, n * PDFWorkBudget::kPointBytes)) return true;
        workBudget->giveBack(PDFWorkBudget::Kind::pathPoints, n);
    }
    workSpent_ = true;
    return false;
}


// Gives "html" to a text whose box overlaps a picture earlier in the list. Texts that already have
// it are left as they are.
void SorPPTXImport::markTextOverImages(std::vector<AnnotationDict>& annots) {
    struct Box { size_t index; double left, top, right, bottom; };
    std::vector<Box> pictures;
    for (size_t i = 0; i < annots.size(); ++i) {
        if (!PptxDict::typeIs(annots[i], "image")) continue;
        const auto x = PptxDict::number(annots[i], "x"), y = PptxDict::number(annots[i], "y");
        const auto w = PptxDict::number(annots[i], "w"), h = PptxDict::number(annots[i], "h");
        if (!x || !y || !w || !h) continue;
        // Negative sizes are turned round so that left is at most right: x 100 with w -40 spans 60
        // to 100.
        pictures.push_back({i, std::min(*x, *x + *w), std::min(*y, *y + *h), std::max(*x, *x + *w), std::max(*y, *y + *h)});
    }
    if (pictures.empty()) return;
    // Box tests grow with texts times pictures; a slide built to make that huge stops being marked
    // once the budget is spent (the marking only decides how the text is stored).
    uint64_t budget = 50'000'000;
    for (size_t i = 0; i < annots.size() && budget > 0; ++i) {
        AnnotationDict& annot = annots[i];
        if (!PptxDict::typeIs(annot, "text") || annot.count("html")) continue;
        const auto x = PptxDict::number(annot, "x"), y = PptxDict::number(annot, "y");
        if (!x || !y) continue;
        const std::string* text = PptxDict::string(annot, "text");
        const auto size = PptxDict::number(annot, "size");
        double width = 10;
        // Without a width it is estimated from the character count: 10 characters at size 20 give
        // 110. With neither width nor size it stays 10.
        if (auto w = PptxDict::number(annot, "w")) width = *w;
        else if (size) width = *size * double(std::max<int64_t>(text ? Unicode::characterCount(*text) : 1, 1)) * 0.55;
        const double height = size ? *size * 1.3 : 12;
        const double left = std::min(*x, *x + width), right = std::max(*x, *x + width);
        const double top = std::min(*y, *y + height), bottom = std::max(*y, *y + height);
        bool overlaps = false;
        for (const Box& p : pictures) {
            // Pictures were gathered in list order, so the first one at or past this text ends the
            // search; later ones do not lie beneath it.
            if (p.index >= i || budget == 0) break;
            --budget;
            // The comparisons are strict, so boxes that only share an edge do not overlap.
            if (p.left < right && left < p.right && p.top < bottom && top < p.bottom) {
                overlaps = true;
                break;
            }
        }
        if (overlaps) annot["html"] = escapeMarkupText(text ? *text : std::string());
    }
}

}  // namespace kestrilo
