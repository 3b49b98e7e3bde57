// The content scanner and operator loop on arbitrary content over the importer's own painters (paths,
// clips, text through the page's fonts, images, shadings, patterns, forms and soft masks), then the
// clean-up pass and decoding: no crash, hang or growth; saved states stay within their bound, the path
// is empty after every painting operator, and every dictionary the pass keeps is an object.
#include "pdf_import/ContentInterpreter.h"
#include "pdf_import/PDFCleanUp.h"
#include "pdf_import/PDFFonts.h"
#include "pdf_import/PDFImportSink.h"
#include "pdf_import/PDFWorkBudget.h"
#include "pdf_import/SorPDFDecodeAnnots.h"
#include "FuzzCheck.h"

using namespace kestrilo;
using kestrilo::fuzz::require;

namespace {

class CheckingSink : public PDFImportSink {
public:
    using PDFImportSink::PDFImportSink;
    void paintPath(VecState& s, bool stroke, bool fill, bool evenOdd) override {
        size_t points = 0;
        for (const auto& sub : s.path) {
            require(sub.points.size() == sub.commands.size(), "a point per command");
            points += sub.points.size();
        }
        require(points <= s.maxPathPoints, "the path within its bound");
        PDFImportSink::paintPath(s, stroke, fill, evenOdd);
        require(s.path.empty(), "the painter empties the path");
    }
    void textOperator(std::string_view keyword, ContentScanner& scanner, VecState& state) override {
        require(scanner.operandCount() <= ContentScanner::kMaxOperands, "operands within the bound");
        PDFImportSink::textOperator(keyword, scanner, state);
    }
};

const PDFDocument2& document() {
    // Resources for the fuzzed content: a form that draws itself, a calculator function, a font with a
    // ToUnicode map and widths, an image, a soft-mask group, a tiling and a shading pattern.
    static const std::shared_ptr<PDFDocument2> doc = PDFDocument2::open(ByteView::of(
        "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 10 0 R >> endobj\n"
        "2 0 obj << /Subtype /Form /Group << >> /Length 14 >> stream\nq /Fm Do Q Q Q\nendstream endobj\n"
        "3 0 obj << /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1] /Length 20 >> stream\n{ dup dup 2 copy }\nendstream endobj\n"
        "4 0 obj << /Length 60 >> stream\n1 beginbfrange\n<0000> <00FF> <0041>\nendbfrange\n<01> <0042> xx\nendstream endobj\n"
        "5 0 obj << /Subtype /Image /Width 3 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length 18 >> stream\n"
        "\x10\x20\x30\x40\x50\x60\x70\x80\x90\xA0\xB0\xC0\xD0\xE0\xF0\x01\x02\x03\nendstream endobj\n"
        "6 0 obj << /Subtype /Form /Resources << /XObject << /I 5 0 R >> >> /Length 20 >> stream\n0.5 g 0 0 50 50 re f\nendstream endobj\n"
        "7 0 obj << /PatternType 1 /BBox [0 0 10 10] /XStep 20 /YStep 20 /Length 16 >> stream\n1 0 0 rg 0 0 5 5 re f\nendstream endobj\n"
        "8 0 obj << /PatternType 2 /Shading << /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 0 10 10 50] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >> endobj\n"
        "9 0 obj << /Subtype /Form /Length 12 >> stream\n0 0 50 50 re f\nendstream endobj\n"
        "10 0 obj << /Type /Pages /Kids [11 0 R] /Count 1 >> endobj\n"
        "11 0 obj << /Type /Page /Parent 10 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 << /Subtype /Type0 "
        "/Encoding /Identity-H /ToUnicode 4 0 R /DescendantFonts [<< /W [0 [500 600] 10 20 700] >>] >> "
        "/F2 << /Subtype /Type1 /BaseFont /Helvetica-Bold /FirstChar 32 /Widths [278 278 355] /Encoding << "
        "/Differences [32 /space /A /uni00E9] >> >> /F3 << /Subtype /Type0 /Encoding /90ms-RKSJ-H >> >> >> >> endobj\n"
        "trailer << /Root 1 0 R >>\n"));
    return *doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const PDFDocument2& doc = document();
    static const PDFFontTables fonts = loadPDFFont(doc, doc.pages().front());
    static const PDFObj::Dict extG = {
        {"G", PDFObj::makeDict({{"ca", PDFObj::makeNumber(0.5)}, {"BM", PDFObj::makeName("Multiply")}})},
        {"M", PDFObj::makeDict({{"SMask", PDFObj::makeDict({{"S", PDFObj::makeName("Luminosity")}, {"G", PDFObj::makeRef(9, 0)}})}})},
        {"R", PDFObj::makeDict({{"SMask", PDFObj::makeDict({{"G", PDFObj::makeRef(6, 0)}})}})}};
    static const PDFObj::Dict xobj = {{"Fm", PDFObj::makeRef(2, 0)}, {"Im", PDFObj::makeRef(5, 0)}};
    VecState state(PDFRect{0, 0, 612, 792}, size > 0 ? int64_t(data[0] % 4) * 90 : 0);
    fonts.installInto(state);
    state.colorSpaceResources = {
        {"Sep", PDFObj::makeArray({PDFObj::makeName("Separation"), PDFObj::makeName("x"), PDFObj::makeName("DeviceRGB"),
                                   PDFObj::makeRef(3, 0)})},
        {"Loop", PDFObj::makeName("Loop")}};
    state.patternResources = {{"T", PDFObj::makeRef(7, 0)}, {"S", PDFObj::makeRef(8, 0)}};
    state.shadingResources = {{"Sh", doc.resolveObject(8)["Shading"]}};
    CheckingSink sink(doc);
    ContentInterpreter interpreter(sink);
    // A budget of work as an import has, small enough that the self-drawing form stays quick.
    PDFPageWork work(std::make_shared<PDFWorkBudget>(
        PDFWorkBudget::Limits{.operators = 20'000, .pathPoints = 20'000, .objects = 500}));
    interpreter.run(ByteView(data, size), ContentRun{state, doc, 0, extG, xobj});
    require(work.spent() || work.leftOutCount() == 0, "drawing left out only once the budget is spent");
    require(state.stack.size() <= VecState::kMaxSavedStates, "saved states within the bound");
    std::vector<ImportedObject> placed = cleanUpImportedObjects(std::move(state.annots), size > 1 && (data[1] & 1), nullptr,
                                                                PDFRect{0, 0, 612, 792});
    for (const ImportedObject& a : placed)
        require(a.shape != nullptr || a.asObject() != nullptr, "every object is a shape's record or a dictionary");
    (void)SorPDFImport::decodeObjects(std::move(placed));
    return 0;
}
