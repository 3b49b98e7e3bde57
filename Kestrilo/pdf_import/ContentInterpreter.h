#pragma once
// Operators to effects: the executor behind the content scanner. It keeps the graphics state,
// path, colour and resources in a VecState; painting, text, images, shadings, patterns, forms and
// soft masks go to a ContentSink, which the importer's painters implement.
#include "pdf_import/ContentScanner.h"
#include "pdf_import/PDFDocument2.h"
#include "pdf_import/VecState.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

class ContentInterpreter;

// The resources and nesting of one content run (a page, a form, a soft-mask group, a pattern cell).
struct ContentRun {
    VecState& state;
    const PDFDocument2& doc;
    int depth = 0;
    const PDFObj::Dict& extGStates;
    const PDFObj::Dict& xObjects;
};

class ContentSink {
public:
    virtual ~ContentSink() = default;
    // Turns state.path into annotations; the interpreter empties the path afterwards.
    virtual void paintPath(VecState& state, bool stroke, bool fill, bool evenOdd) = 0;
    // "W"/"W*" seen: makes the current path the clip (before a painting operator or "n").
    virtual void applyPendingClip(VecState& state) = 0;
    // BT, Tf, Tr, Ts, Tc, Tw, Tz, TL, Tm, Td, TD, T*, Tj, ', ", TJ with their operands on the scanner.
    virtual void textOperator(std::string_view keyword, ContentScanner& scanner, VecState& state) = 0;
    virtual void paintShading(VecState& state, const std::string& name) = 0;
    virtual void drawImage(VecState& state, const PDFObj& stream) = 0;
    // A form XObject below the depth limit; run its content with ContentInterpreter::runNested.
    virtual void runForm(ContentInterpreter& interpreter, const ContentRun& run, const PDFObj& stream) = 0;
    virtual void installSoftMask(VecState& state, const PDFObj& softMask, const ContentRun& run) = 0;
    // The gradient of a shading pattern, or none (a tiling pattern or no such pattern).
    virtual std::optional<ImportedGradient> shadingPatternGradient(VecState& state, const std::string& name) = 0;
    // The representative colour of a tiling pattern; the interpreter caches it per state and name.
    virtual std::optional<RGBAColor> tilingPatternColor(VecState& state, const std::string& name, int depth) = 0;
    // Fills state.path with the tiling pattern's cells, each clipped to the path and to its own
    // box; false when it does not (no such pattern, too many tiles), and the fill takes the
    // pattern's colour instead. The path is left as it was.
    virtual bool paintTilingFill(ContentInterpreter& interpreter, const ContentRun& run, const std::string& name,
                                 bool evenOdd) = 0;
};

// A form's content read once into its operators and their numbers, so that a form drawn many times
// over (a marker) is not scanned again at every use. Only content whose imported operators all take
// numbers alone (paths, painting, matrices, colours by value) reads so; other operators' operands
// are not kept, since they have no effect.
class ContentProgram {
public:
    // The content's operators in order; none when an imported operator takes other than numbers,
    // or the content is longer than is worth keeping so.
    static std::optional<ContentProgram> compile(ByteView content);
    static constexpr uint64_t kMaxContentBytes = 64 << 10;
    size_t size() const { return steps_.size(); }
    uint64_t bytes() const { return steps_.size() * sizeof(Step) + numbers_.size() * sizeof(double); }

private:
    friend class ContentInterpreter;
    struct Step {
        uint8_t op = 0;        // the interpreter's operator, when imported
        bool imported = false;
        bool drawing = false;  // counted as left out past the work budget
        uint8_t count = 0;     // numbers kept: the topmost ones, as many as any operator pops
        uint32_t first = 0;    // into numbers_
    };
    std::vector<Step> steps_;
    std::vector<double> numbers_;
};

class ContentInterpreter {
public:
    // Forms nest at most this deep below the page.
    static constexpr int kMaxFormDepth = 23;

    explicit ContentInterpreter(ContentSink& sink) : sink_(sink) {}

    // Runs a content stream over the state (one scanner of its own).
    void run(ByteView content, const ContentRun& run);
    // Runs nested content (a form) between a save and a restore of the graphics state; a surplus
    // "Q" inside it cannot pop the states saved outside, and states it leaves saved are dropped.
    void runNested(ByteView content, const ContentRun& run);
    // The same for content compiled before: the operators it holds, as the scanner would hand them.
    void runNested(const ContentProgram& program, const ContentRun& run);
    std::optional<RGBAColor> tilingColor(VecState& state, const std::string& pattern, int depth);

private:
    void runOperator(std::string_view keyword, ContentScanner& scanner, const ContentRun& run);
    template <class Operands>
    void runOperatorOn(uint8_t op, std::string_view keyword, Operands& operands, const ContentRun& run);
    void run(const ContentProgram& program, const ContentRun& run);
    template <class Body>
    void runNestedWith(const ContentRun& run, Body&& body);
    void setColor(ContentScanner& scanner, const ContentRun& run, bool stroke);
    void applyExtGState(ContentScanner& scanner, const ContentRun& run);
    void doXObject(ContentScanner& scanner, const ContentRun& run);
    void paint(const ContentRun& run, bool stroke, bool fill, bool evenOdd);

    ContentSink& sink_;
};

// The page's content through the sink, with the page box, rotation and resources set up; returns
// the state it built (its annots are the sink's output).
// `setup` runs on the fresh state before the content (fonts, budgets).
VecState interpretPageContent(const PDFDocument2& doc, const PDFDocument2::Page& page, ContentSink& sink,
                              const std::function<void(VecState&)>& setup = {});

std::vector<double> pdfNumbers(const PDFObj::Array& items);
std::vector<std::string> pdfNames(const PDFObj::Array& items, const PDFDocument2& doc);
RGBAColor rgbaFromComponents(const std::vector<double>& components, std::string_view colorSpaceName);

}  // namespace kestrilo
