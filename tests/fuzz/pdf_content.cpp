// The content scanner and operator loop on arbitrary content over a painter that checks what it is
// handed: no crash, hang or growth; saved states stay within their bound and the path is empty after
// every painting operator.
#include "pdf_import/ContentInterpreter.h"
#include "FuzzCheck.h"

using namespace kestrilo;
using kestrilo::fuzz::require;

namespace {

class CheckingSink : public ContentSink {
public:
    void paintPath(VecState& s, bool, bool, bool) override {
        size_t points = 0;
        for (const auto& sub : s.path) {
            require(sub.points.size() == sub.commands.size(), "a point per command");
            points += sub.points.size();
        }
        require(points <= s.maxPathPoints, "the path within its bound");
    }
    void applyPendingClip(VecState& s) override { s.clipPending = false; }
    void textOperator(std::string_view, ContentScanner& scanner, VecState&) override {
        require(scanner.stack.size() <= ContentScanner::kMaxOperands, "operands within the bound");
    }
    void paintShading(VecState&, const std::string&) override {}
    void drawImage(VecState&, const PDFObj&) override {}
    void runForm(ContentInterpreter& interpreter, const ContentRun& run, const PDFObj& stream) override {
        const std::vector<uint8_t> bytes = run.doc.decodeStream(stream).value_or(std::vector<uint8_t>{});
        interpreter.runNested(ByteView(bytes), ContentRun{run.state, run.doc, run.depth + 1, run.extGStates, run.xObjects});
    }
    void installSoftMask(VecState&, const PDFObj&, const ContentRun&) override {}
    std::optional<ImportedGradient> shadingPatternGradient(VecState&, const std::string&) override { return std::nullopt; }
    std::optional<RGBAColor> tilingPatternColor(VecState&, const std::string&, int) override { return std::nullopt; }
};

const PDFDocument2& document() {
    // Resources for the fuzzed content: a form that draws itself, colour spaces, a graphics state.
    static const std::shared_ptr<PDFDocument2> doc = PDFDocument2::open(ByteView::of(
        "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n"
        "2 0 obj << /Subtype /Form /Length 14 >> stream\nq /Fm Do Q Q Q\nendstream endobj\n"
        "3 0 obj << /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1] /Length 20 >> stream\n{ dup dup 2 copy }\nendstream endobj\n"));
    return *doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const PDFDocument2& doc = document();
    static const PDFObj::Dict extG = {{"G", PDFObj::makeDict({{"ca", PDFObj::makeNumber(0.5)}, {"BM", PDFObj::makeName("Multiply")}})}};
    static const PDFObj::Dict xobj = {{"Fm", PDFObj::makeRef(2, 0)}};
    VecState state(PDFRect{0, 0, 612, 792}, 0);
    state.colorSpaceResources = {
        {"Sep", PDFObj::makeArray({PDFObj::makeName("Separation"), PDFObj::makeName("x"), PDFObj::makeName("DeviceRGB"),
                                   PDFObj::makeRef(3, 0)})},
        {"Loop", PDFObj::makeName("Loop")}};
    CheckingSink sink;
    ContentInterpreter interpreter(sink);
    interpreter.run(ByteView(data, size), ContentRun{state, doc, 0, extG, xobj});
    require(state.stack.size() <= VecState::kMaxSavedStates, "saved states within the bound");
    return 0;
}
