/*
 * Runs the operators of PDF content streams against a graphics state and passes what they paint to
 * a ContentSink. Operators arrive either straight from the scanner or from a ContentProgram, a
 * stored form limited to operators with purely numeric operands; both go through runOperatorOn, so
 * they act alike. Path and colour operators change the VecState, and painting operators hand it to
 * the sink and then clear the path. Nested content runs between a save and a restore of that
 * state. When a PDFPageWork is current, content bytes, operators and new objects are charged to
 * it, and work past its budget is reported as left out. interpretPageContent sets up the state and
 * resources for a page and starts the run.
 */
#include "pdf_import/ContentInterpreter.h"
#include "pdf_import/ContentScannerLoop.h"
#include "pdf_import/PDFWorkBudget.h"

#include "foundation/Unicode.h"

#include <algorithm>
#include <type_traits>

namespace kestrilo {

namespace {

// Folds ASCII capitals in text alone, so the needle must already be in lower case.
bool containsIgnoringCase(std::string_view text, std::string_view lowerNeedle) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower.find(lowerNeedle) != std::string::npos;
}

// Anything that does not resolve to a dictionary gives an empty one, so callers can look up keys
// without checking first. The result is a copy and does not depend on the local resolved object.
PDFObj::Dict dictOf(const PDFDocument2& doc, const PDFObj& value) {
    const PDFObj resolved = doc.resolve(value);
    return resolved.dictValue() ? *resolved.dictValue() : PDFObj::Dict{};
}

// Spellings with the same effect share a value: F with f, SCN with SC, scn with sc. The text
// operators share one as well, so the keyword has to travel along to tell them apart. The values
// are stored as bytes in ContentProgram steps.
enum class Op : uint8_t {
    q, Q, cm, w, RG, rg, G, g, K, k, CS, cs, SC, sc, gs, m, l, c, v, y, h, re,
    S, s, f, fStar, B, BStar, b, bStar, n, W, WStar, d, J, text, sh, Do, EI
};

// The operators imported, by keyword; a switch, since every operator of every content stream asks.
std::optional<Op> operatorFor(std::string_view k) {
    switch (k.size()) {
    case 1:
        switch (k[0]) {
        case 'q': return Op::q;
        case 'Q': return Op::Q;
        case 'w': return Op::w;
        case 'G': return Op::G;
        case 'g': return Op::g;
        case 'K': return Op::K;
        case 'k': return Op::k;
        case 'm': return Op::m;
        case 'l': return Op::l;
        case 'c': return Op::c;
        case 'v': return Op::v;
        case 'y': return Op::y;
        case 'h': return Op::h;
        case 'S': return Op::S;
        case 's': return Op::s;
        case 'f': case 'F': return Op::f;
        case 'B': return Op::B;
        case 'b': return Op::b;
        case 'n': return Op::n;
        case 'W': return Op::W;
        case 'd': return Op::d;
        case 'J': return Op::J;
        case '\'': case '"': return Op::text;
        default: return std::nullopt;
        }
    case 2: {
        // Compares two characters without a length check, which the enclosing case for size 2
        // makes valid.
        const auto is = [&](const char (&two)[3]) { return k[0] == two[0] && k[1] == two[1]; };
        if (is("re")) return Op::re;
        if (is("cm")) return Op::cm;
        if (is("rg")) return Op::rg;
        if (is("RG")) return Op::RG;
        if (is("CS")) return Op::CS;
        if (is("cs")) return Op::cs;
        if (is("SC")) return Op::SC;
        if (is("sc")) return Op::sc;
        if (is("gs")) return Op::gs;
        if (is("f*")) return Op::fStar;
        if (is("B*")) return Op::BStar;
        if (is("b*")) return Op::bStar;
        if (is("W*")) return Op::WStar;
        if (is("sh")) return Op::sh;
        if (is("Do")) return Op::Do;
        if (is("EI")) return Op::EI;
        if (is("BT")) return Op::text;
        if (k[0] == 'T') {
            switch (k[1]) {
            case 'f': case 'r': case 's': case 'c': case 'w': case 'z': case 'L': case 'm': case 'd': case 'D':
            case '*': case 'j': case 'J': return Op::text;
            default: return std::nullopt;
            }
        }
        return std::nullopt;
    }
    case 3:
        if (k == "SCN") return Op::SC;
        if (k == "scn") return Op::sc;
        return std::nullopt;
    default: return std::nullopt;
    }
}

// What draws something: painting, shading, text showing and XObjects.
bool isDrawingOperator(std::string_view k) {
    // Asks by keyword because Op::text is too coarse: Tj draws, while Tf and Td merely change text
    // state.
    static constexpr std::string_view kDrawing[] = {"S", "s", "f", "F", "f*", "B", "B*", "b", "b*", "sh",
                                                    "Do", "Tj", "TJ", "'", "\""};
    return std::find(std::begin(kDrawing), std::end(kDrawing), k) != std::end(kDrawing);
}

// The operators whose operands are numbers alone, and the most numbers each pops.
std::optional<uint8_t> numbersTaken(Op op) {
    // An empty result bars an operator from ContentProgram, which can store numbers but no names,
    // strings or arrays. Zero is a real answer: the operator takes no operands and can be
    // compiled.
    switch (op) {
    case Op::q: case Op::Q: case Op::h: case Op::S: case Op::s: case Op::f: case Op::fStar: case Op::B:
    case Op::BStar: case Op::b: case Op::bStar: case Op::n: case Op::W: case Op::WStar: return 0;
    case Op::w: case Op::G: case Op::g: case Op::J: return 1;
    case Op::m: case Op::l: return 2;
    case Op::RG: case Op::rg: return 3;
    case Op::K: case Op::k: case Op::v: case Op::y: case Op::re: return 4;
    case Op::cm: case Op::c: return 6;
    default: return std::nullopt;
    }
}

// A compiled program's numbers of one operator, popped as the scanner pops its operands.
class ProgramOperands {
public:
    ProgramOperands(const double* first, size_t count) : first_(first), count_(count) {}
    // Reads from the back, so the number written last comes out first. Once the numbers run out it
    // gives 0: for a stored "5 l", y is 5 and x is 0.
    double popNumber() { return count_ == 0 ? 0 : first_[--count_]; }

private:
    // Points into the program's own number list, so the program must outlive this object and stay
    // unchanged while it is read.
    const double* first_;
    size_t count_;
};

RGBAColor cmyk(double c, double m, double y, double k) {
    return SorPDFColorSpace::cmykToRGB(c, m, y, k);
}

}  // namespace

// Entries that are not numbers are skipped and leave no gap, so positions can shift: [1 /A 3]
// gives {1, 3}. References are not resolved here, whereas pdfNames does resolve them.
std::vector<double> pdfNumbers(const PDFObj::Array& items) {
    std::vector<double> out;
    for (const PDFObj& e : items) {
        if (e.isNumber()) out.push_back(e.number());
    }
    return out;
}

std::vector<std::string> pdfNames(const PDFObj::Array& items, const PDFDocument2& doc) {
    std::vector<std::string> out;
    for (const PDFObj& e : items) {
        const PDFObj v = doc.resolve(e);
        if (v.isName()) out.push_back(v.name());
    }
    return out;
}

// Guesses the colour model from the component count first and the space name second. Four or more
// components mean CMYK whatever the name says, and a name containing "cmyk" pads a shorter list
// with zeros. A single component is a grey level. The rest is read as RGB, so {1, 0.5} becomes (1,
// 0.5, 0).
RGBAColor rgbaFromComponents(const std::vector<double>& c, std::string_view colorSpaceName) {
    const size_t n = c.size();
    if (n >= 4 || containsIgnoringCase(colorSpaceName, "cmyk")) {
        std::vector<double> p = c;
        p.resize(std::max<size_t>(p.size(), 4), 0.0);
        return cmyk(p[0], p[1], p[2], p[3]);
    }
    if (n == 1) return {c[0], c[0], c[0], 1};
    if (containsIgnoringCase(colorSpaceName, "gray")) {
        if (n == 0) return {0, 0, 0, 1};
        return {c[0], c[0], c[0], 1};
    }
    std::vector<double> p = c;
    p.resize(3, 0.0);
    return {p[0], p[1], p[2], 1};
}

// Operands is the scanner, or a replayed program's numbers: these reach only the operators whose
// operands are all numbers (ContentProgram::compile admits no other).
template <class Operands>
[[gnu::always_inline]] inline void ContentInterpreter::runOperatorOn(uint8_t opCode, std::string_view keyword, Operands& sc,
                                                                     const ContentRun& run) {
    // A compile-time choice: ProgramOperands offers popNumber alone, so the code that calls
    // popName or popArrayNumbers must not be instantiated for it.
    constexpr bool kScanning = std::is_same_v<Operands, ContentScanner>;
    const Op op = static_cast<Op>(opCode);
    VecState& st = run.state;
    VecState::GraphicsState& gs = st.gstate;
    switch (op) {
    case Op::q: st.save(); break;
    case Op::Q: st.restore(); break;
    case Op::cm: {
        PDFAffine m;
        // Operands come off in reverse of the written order "a b c d tx ty cm". Each pop is a
        // separate statement or declarator throughout this switch, which fixes the order; pops
        // placed as arguments of one call would have no fixed order.
        m.ty = sc.popNumber(); m.tx = sc.popNumber(); m.d = sc.popNumber();
        m.c = sc.popNumber(); m.b = sc.popNumber(); m.a = sc.popNumber();
        // The argument order matters, since matrix products do not commute: the new matrix acts on
        // coordinates before the existing one.
        gs.ctm = PDFAffine::concat(m, gs.ctm);
        break;
    }
    // Widths below 0.5 are raised to it, including 0 and a missing operand, which also reads as 0.
    case Op::w: gs.lineWidth = std::max(sc.popNumber(), 0.5); break;
    case Op::J: gs.capsReachPast = sc.popNumber() >= 0.5; break;  // round (1) or square (2) caps
    case Op::RG: case Op::rg: {
        // Declarators are evaluated left to right, so blue, written last, is popped first.
        const double b = sc.popNumber(), g = sc.popNumber(), r = sc.popNumber();
        if (op == Op::RG) {
            gs.strokeColor = {r, g, b, 1};
            gs.strokePattern = false;
        } else {
            // A plain fill colour also drops the gradient. The tiling name may stay behind,
            // because paint() ignores it while fillPattern is false.
            gs.fillColor = {r, g, b, 1};
            gs.fillPattern = false;
            gs.fillShading.reset();
        }
        break;
    }
    case Op::G: case Op::g: {
        const double v = sc.popNumber();
        if (op == Op::G) {
            gs.strokeColor = {v, v, v, 1};
            gs.strokePattern = false;
        } else {
            gs.fillColor = {v, v, v, 1};
            gs.fillPattern = false;
            gs.fillShading.reset();
        }
        break;
    }
    case Op::K: case Op::k: {
        const double k = sc.popNumber(), y = sc.popNumber(), m = sc.popNumber(), c = sc.popNumber();
        if (op == Op::K) {
            gs.strokeColor = cmyk(c, m, y, k);
            gs.strokePattern = false;
        } else {
            gs.fillColor = cmyk(c, m, y, k);
            gs.fillPattern = false;
            gs.fillShading.reset();
        }
        break;
    }
    case Op::m: { const double y = sc.popNumber(), x = sc.popNumber(); st.moveTo(x, y); break; }
    case Op::l: { const double y = sc.popNumber(), x = sc.popNumber(); st.lineTo(x, y); break; }
    case Op::c: {
        const double y3 = sc.popNumber(), x3 = sc.popNumber(), y2 = sc.popNumber(), x2 = sc.popNumber();
        const double y1 = sc.popNumber(), x1 = sc.popNumber();
        st.curveTo(x1, y1, x2, y2, x3, y3);
        break;
    }
    case Op::v: {
        const double y3 = sc.popNumber(), x3 = sc.popNumber(), y2 = sc.popNumber(), x2 = sc.popNumber();
        // The operator gives no first control point: in PDF the current point serves as that one.
        // For y below, the end point doubles as the second control point.
        st.curveToV(x2, y2, x3, y3);
        break;
    }
    case Op::y: {
        const double y3 = sc.popNumber(), x3 = sc.popNumber(), y1 = sc.popNumber(), x1 = sc.popNumber();
        st.curveToY(x1, y1, x3, y3);
        break;
    }
    case Op::h: st.closePath(); break;
    case Op::re: {
        const double h = sc.popNumber(), w = sc.popNumber(), y = sc.popNumber(), x = sc.popNumber();
        st.appendRect(x, y, w, h);
        break;
    }
    case Op::S: paint(run, true, false, false); break;
    case Op::s: st.closePath(); paint(run, true, false, false); break;
    case Op::f: paint(run, false, true, false); break;
    case Op::fStar: paint(run, false, true, true); break;
    case Op::B: paint(run, true, true, false); break;
    case Op::BStar: paint(run, true, true, true); break;
    case Op::b: st.closePath(); paint(run, true, true, false); break;
    case Op::bStar: st.closePath(); paint(run, true, true, true); break;
    case Op::n:
        // Ends the path without painting. A clip requested by W or W* still has to be applied
        // first, as it needs the path that clearPath removes.
        sink_.applyPendingClip(st);
        st.clearPath();
        break;
    // Marks the request and nothing more; the clip is applied when the path is ended by a painting
    // operator or by n.
    case Op::W: st.clipPending = true; break;
    case Op::WStar: st.clipPending = true; st.clipPendingEvenOdd = true; break;
    default:
        // Operators that read names, strings or arrays: the scanner's alone.
        if constexpr (kScanning) {
            switch (op) {
            case Op::CS: case Op::cs: {
                const std::optional<std::string_view> name = sc.popName();
                if (!name) break;
                // May come back null. setColor then falls back on the component count and the
                // stored space name.
                SorPDFColorSpace::ResolvedPtr resolved =
                    SorPDFColorSpace::resolve(run.doc, PDFObj::makeName(std::string(*name)), st.colorSpaceResources, 0);
                // Producers name pattern spaces as they like ("R7"): what the name resolves to decides.
                const bool pattern = resolved ? resolved->kind == SorPDFColorSpace::Resolved::Kind::pattern
                                              : containsIgnoringCase(*name, "pattern");
                // The pattern flag is settled before this point because both branches move
                // resolved away.
                if (op == Op::CS) {
                    gs.strokeColorSpace = *name;
                    gs.strokePattern = pattern;
                    st.strokeCS = std::move(resolved);
                } else {
                    gs.fillColorSpace = *name;
                    gs.fillPattern = pattern;
                    // Forgets the tiling chosen under the previous space, so a fill before the
                    // next scn does not repeat it.
                    gs.fillTiling = StateName();
                    st.fillCS = std::move(resolved);
                }
                break;
            }
            case Op::SC: setColor(sc, run, true); break;
            case Op::sc: setColor(sc, run, false); break;
            case Op::gs: applyExtGState(sc, run); break;
            case Op::d: {
                (void)sc.popNumber();  // the phase is not imported
                // The array lies below the phase on the operand stack, so the phase must be popped
                // first.
                const std::optional<std::span<const double>> dashes = sc.popArrayNumbers();
                // Negative lengths are dropped; a pattern of no positive length is none.
                if (!dashes || std::none_of(dashes->begin(), dashes->end(), [](double v) { return v > 0; })) {
                    gs.dashPattern.reset();
                    break;
                }
                std::vector<double>& list = gs.dashPattern.emplace(dashes->begin(), dashes->end());
                // The negated test also removes NaN, while zeros stay: [3 -1 0] becomes {3, 0}.
                std::erase_if(list, [](double v) { return !(v >= 0); });
                break;
            }
            // The keyword goes along because the sink has to tell apart the text operators that
            // share this one value.
            case Op::text: sink_.textOperator(keyword, sc, st); break;
            case Op::sh:
                if (const std::optional<std::string_view> name = sc.popName()) sink_.paintShading(st, std::string(*name));
                break;
            case Op::Do: doXObject(sc, run); break;
            // An inline image is painted as an image XObject of the same entries would be.
            case Op::EI:
                if (const PDFObj* image = sc.inlineImage()) sink_.drawImage(st, *image);
                break;
            default: break;
            }
        }
        break;
    }
}

// Inlined into the scanner's walk: a call per operator cost more than most operators.
[[gnu::always_inline]] inline void ContentInterpreter::runOperator(std::string_view keyword, ContentScanner& sc, const ContentRun& run) {
    const std::optional<Op> op = operatorFor(keyword);
    if (!op) return;  // unknown or not imported: no effect
    runOperatorOn(static_cast<uint8_t>(*op), keyword, sc, run);
}

// Scans raw content and executes each operator as it is read. Without a current PDFPageWork there
// is no budget, and everything runs.
void ContentInterpreter::run(ByteView content, const ContentRun& run) {
    ContentScanner scanner(content);
    PDFPageWork* const work = PDFPageWork::current();
    if (!work) {
        scanner.runInline([&](std::string_view keyword, ContentScanner& s) { runOperator(keyword, s, run); });
        return;
    }
    // Content is charged by its bytes before it is scanned; past that budget it is not scanned.
    if (!work->takeContentBytes(content.size())) {
        work->leftOut();
        return;
    }
    // Past the import's work budget the rest is only scanned, its drawing operators counted.
    const std::vector<ImportedObject>& annots = run.state.annots;
    scanner.runInline([&](std::string_view keyword, ContentScanner& s) {
        // Unknown operators and those that draw nothing use up budget too. After it runs out they
        // are passed over silently, and the drawing ones are reported.
        if (!work->takeOperator()) {
            if (isDrawingOperator(keyword)) work->leftOut();
            return;
        }
        // A form's own operators charge what they make; the "Do" that ran it charges only the rest.
        const size_t before = annots.size();
        const uint64_t chargedBefore = work->made();
        runOperator(keyword, s, run);
        const uint64_t grown = annots.size() > before ? annots.size() - before : 0;
        const uint64_t charged = work->made() - chargedBefore;
        if (grown > charged) work->madeObjects(grown - charged);
    });
}

// Turns content into steps that can be replayed without scanning it again. Returns nothing if the
// content is too long or holds an imported operator that needs more than numbers; such content has
// to be run from its bytes.
std::optional<ContentProgram> ContentProgram::compile(ByteView content) {
    if (content.size() > kMaxContentBytes) return std::nullopt;
    ContentProgram program;
    bool compiles = true;
    ContentScanner scanner(content);
    scanner.run([&](std::string_view keyword, ContentScanner& s) {
        // The scan is not stopped after a failure; the remaining operators are just ignored.
        if (!compiles) return;
        Step step;
        // Taken before this operator's numbers are appended, so it is the index where they begin.
        step.first = static_cast<uint32_t>(program.numbers_.size());
        step.drawing = isDrawingOperator(keyword);
        // A keyword that is not imported still gets a step, with imported left unset. A replay
        // then spends as many operators of the budget as scanning the content would.
        if (const std::optional<Op> op = operatorFor(keyword)) {
            const std::optional<uint8_t> taken = numbersTaken(*op);
            if (!taken) {
                compiles = false;
                return;
            }
            // Every operand a number, as popNumber reads them; the ones below those popped are never read.
            for (size_t k = 0; k < s.operandCount(); ++k) {
                if (!s.peek(k)->isNumber()) {
                    compiles = false;
                    return;
                }
            }
            step.op = static_cast<uint8_t>(*op);
            step.imported = true;
            // Surplus operands are dropped and missing ones are not filled in. "9 1 2 m" stores
            // two numbers, 1 and 2, while "5 l" stores one and leaves popNumber to supply the 0.
            step.count = static_cast<uint8_t>(std::min<size_t>(*taken, s.operandCount()));
            // Goes from the deepest kept operand to the top one, so the numbers are stored in
            // written order and ProgramOperands can pop them from the end.
            for (size_t k = step.count; k > 0; --k) program.numbers_.push_back(s.peek(k - 1)->number());
        }
        program.steps_.push_back(step);
    });
    if (!compiles) return std::nullopt;
    return program;
}

// Replays compiled steps in order with the same effect on the state and the budget as scanning
// their content. Content bytes are not charged here.
void ContentInterpreter::run(const ContentProgram& program, const ContentRun& run) {
    const auto runStep = [&](const ContentProgram::Step& step) {
        if (!step.imported) return;
        ProgramOperands operands(program.numbers_.data() + step.first, step.count);
        // The keyword is empty because the text operators, which need it, do not compile.
        runOperatorOn(step.op, {}, operands, run);
    };
    PDFPageWork* const work = PDFPageWork::current();
    if (!work) {
        for (const ContentProgram::Step& step : program.steps_) runStep(step);
        return;
    }
    // Charged as run(ByteView) charges the content it came from.
    const std::vector<ImportedObject>& annots = run.state.annots;
    for (const ContentProgram::Step& step : program.steps_) {
        if (!work->takeOperator()) {
            if (step.drawing) work->leftOut();
            continue;
        }
        const size_t before = annots.size();
        const uint64_t chargedBefore = work->made();
        runStep(step);
        const uint64_t grown = annots.size() > before ? annots.size() - before : 0;
        const uint64_t charged = work->made() - chargedBefore;
        if (grown > charged) work->madeObjects(grown - charged);
    }
}

// Shields the caller's state from the nested body, whatever saves and restores that body leaves
// unbalanced. The two counters belong to one nesting level, so the outer values are kept here and
// put back afterwards.
template <class Body>
void ContentInterpreter::runNestedWith(const ContentRun& run, Body&& body) {
    VecState& state = run.state;
    state.save();
    const size_t outerFloor = state.restoreFloor;
    const size_t outerIgnored = state.ignoredSaves;
    // Taken after the save, so the state saved for the caller lies below the floor. If the depth
    // is 4 here and the body leaves two extra saves, the stack is cut from 6 back to 4 before the
    // final restore.
    state.restoreFloor = state.stack.size();
    state.ignoredSaves = 0;
    body();
    // Drop what the form left saved, then restore the state of the "Do".
    if (state.stack.size() > state.restoreFloor) state.stack.resize(state.restoreFloor);
    // Both outer values return before restore(), so that this last restore is measured against the
    // caller's floor and not the nested one.
    state.restoreFloor = outerFloor;
    state.ignoredSaves = outerIgnored;
    state.restore();
}

void ContentInterpreter::runNested(ByteView content, const ContentRun& run) {
    // The parameter run hides the member functions of that name, hence the explicit this.
    runNestedWith(run, [&] { this->run(content, run); });
}

void ContentInterpreter::runNested(const ContentProgram& program, const ContentRun& run) {
    runNestedWith(run, [&] { this->run(program, run); });
}

// Common end of the painting operators: paints the current path by the state's colours or pattern,
// then clears it, so the next operator starts a new one.
void ContentInterpreter::paint(const ContentRun& run, bool stroke, bool fill, bool evenOdd) {
    VecState& state = run.state;
    const VecState::GraphicsState& gs = state.gstate;
    // Tiles are tried when a tiling pattern is selected and no gradient is set. If the sink
    // declines, the path is filled in the ordinary way below, with the fill colour that setColor
    // left as the pattern's tint.
    if (fill && gs.fillPattern && !gs.fillTiling.empty() && !gs.fillShading &&
        sink_.paintTilingFill(*this, run, gs.fillTiling.str(), evenOdd)) {
        // The stroke follows the tiles so that it lies on top of them. Without a stroke no
        // paintPath call is made, so a pending clip is applied directly.
        if (stroke) sink_.paintPath(state, true, false, evenOdd);
        else sink_.applyPendingClip(state);
        state.clearPath();
        return;
    }
    sink_.paintPath(state, stroke, fill, evenOdd);
    state.clearPath();
}

// Handles SC, SCN, sc and scn. In a pattern space the operand on top is a pattern name; in other
// spaces the operands are components, read by the resolved colour space or, failing that, by their
// count.
void ContentInterpreter::setColor(ContentScanner& sc, const ContentRun& run, bool stroke) {
    VecState& st = run.state;
    VecState::GraphicsState& gs = st.gstate;
    const std::string_view spaceName = stroke ? gs.strokeColorSpace.view() : gs.fillColorSpace.view();
    if (stroke ? gs.strokePattern : gs.fillPattern) {
        const std::optional<std::string_view> name = sc.popName();
        if (!name) {
            // Without a name the fill loses its gradient and tiling but keeps its last plain
            // colour.
            if (!stroke) gs.fillShading.reset(), gs.fillTiling = StateName();
            return;
        }
        const std::string pattern(*name);
        if (!stroke) {
            // Operands before the name colour an uncoloured pattern's cells.
            const std::vector<double> components = sc.popNumbers();
            // Cleared first, so a colour given for an earlier pattern does not reach one that has
            // none.
            gs.fillTilingColor.reset();
            if (!components.empty()) gs.fillTilingColor = rgbaFromComponents(components, "");
        }
        // A result means a shading pattern; none means the name is treated as a tiling pattern.
        std::optional<ImportedGradient> gradient = sink_.shadingPatternGradient(st, pattern);
        if (stroke) {
            // Strokes are reduced to one colour, the gradient's first. For other patterns the
            // stroke colour stays as it was.
            if (gradient && !gradient->stops.empty()) gs.strokeColor = gradient->stops.front().color;
            return;
        }
        if (gradient) {
            // The flat colour is set beside the gradient, with mid grey if it has no stops. It has
            // to be read before the gradient is moved on the next line.
            gs.fillColor = gradient->stops.empty() ? RGBAColor{0.5, 0.5, 0.5, 1} : gradient->stops.front().color;
            gs.fillShading = std::move(gradient);
            gs.fillTiling = StateName();
            return;
        }
        const std::optional<RGBAColor> tint = tilingColor(st, pattern, run.depth);
        if (tint) gs.fillColor = *tint;
        gs.fillShading.reset();
        gs.fillTiling = pattern;  // tiled when painted, whether or not the cell gives a tint
        return;
    }
    // A plain colour replaces an earlier gradient, which would otherwise stay attached to the
    // fill.
    if (!stroke) gs.fillShading.reset();
    const std::vector<double> components = sc.popNumbers();
    const SorPDFColorSpace::ResolvedPtr& space = stroke ? st.strokeCS : st.fillCS;
    std::optional<RGBAColor> color;
    if (space) color = SorPDFColorSpace::toRGB(run.doc, *space, components);
    // Used when the space did not resolve or could not convert the components; a lone 0.3 then
    // becomes grey 0.3.
    const RGBAColor chosen = color ? *color : rgbaFromComponents(components, spaceName);
    if (stroke) gs.strokeColor = chosen;
    else gs.fillColor = chosen;
}

std::optional<RGBAColor> ContentInterpreter::tilingColor(VecState& state, const std::string& pattern, int depth) {
    if (auto it = state.tilingColorCache.find(pattern); it != state.tilingColorCache.end()) return it->second;
    std::optional<RGBAColor> color = sink_.tilingPatternColor(state, pattern, depth);
    // An empty result is stored as well, so a pattern without a tint is not worked out again each
    // time it is selected.
    state.tilingColorCache[pattern] = color;
    return color;
}

// Applies a named graphics state dictionary. Entries that are absent or of an unexpected type
// leave the current value alone, and an unknown name changes nothing.
void ContentInterpreter::applyExtGState(ContentScanner& sc, const ContentRun& run) {
    const std::optional<std::string_view> name = sc.popName();
    if (!name) return;
    auto it = run.extGStates.find(*name);
    if (it == run.extGStates.end()) return;
    const PDFObj dictObj = run.doc.resolve(it->second);
    if (!dictObj.dictValue()) return;
    VecState::GraphicsState& gs = run.state.gstate;
    // The names differ in case alone: ca is the alpha of fills, CA that of strokes.
    const PDFObj ca = run.doc.resolve(dictObj["ca"]);
    if (ca.isNumber()) gs.fillAlpha = ca.number();
    const PDFObj CA = run.doc.resolve(dictObj["CA"]);
    if (CA.isNumber()) gs.strokeAlpha = CA.number();
    const PDFObj bm = run.doc.resolve(dictObj["BM"]);
    if (bm.isName()) {
        gs.blendMode = bm.name();
    } else if (bm.isArray()) {
        const std::vector<std::string> names = pdfNames(bm.array(), run.doc);
        if (!names.empty()) gs.blendMode = names.front();
    }
    const PDFObj smask = run.doc.resolve(dictObj["SMask"]);
    // None removes a mask in all three forms the state can hold; a leftover one would keep acting
    // on later painting. A missing entry keeps the current mask.
    if (smask.isName("None")) {
        gs.softMask.reset();
        gs.softMaskConstant.reset();
        gs.softMaskGradient.reset();
    } else if (smask.dictValue()) {
        sink_.installSoftMask(run.state, smask, run);
    }
}

void ContentInterpreter::doXObject(ContentScanner& sc, const ContentRun& run) {
    const std::optional<std::string_view> name = sc.popName();
    if (!name) return;
    auto it = run.xObjects.find(*name);
    if (it == run.xObjects.end()) return;
    const PDFObj stream = run.doc.resolve(it->second);
    if (!stream.isStream()) return;
    const PDFObj subtype = run.doc.resolve(stream["Subtype"]);
    if (subtype.isName("Image")) {
        sink_.drawImage(run.state, stream);
    } else if (subtype.isName("Form") && run.depth <= kMaxFormDepth) {
        sink_.runForm(*this, run, stream);
    }
}

// Interprets the content of one page and returns the state it ends in. If there is no content, or
// it exceeds the byte budget, the state is returned as it was set up.
VecState interpretPageContent(const PDFDocument2& doc, const PDFDocument2::Page& page, ContentSink& sink,
                              const std::function<void(VecState&)>& setup) {
    const PDFPageBox box = doc.pageBox(page);
    int64_t rotation = 0;
    if (auto it = page.find("Rotate"); it != page.end()) {
        const PDFObj r = doc.resolve(it->second);
        // A rotation without an integer value (not finite, out of range) counts as none.
        if (r.isNumber()) rotation = r.intValue().value_or(0);
    }
    VecState state(box.rect, rotation);
    PDFObj::Dict resources;
    if (auto it = page.find("Resources"); it != page.end()) resources = dictOf(doc, it->second);
    // Gives one resource category, or an empty dictionary if the page has none, so lookups of
    // names in it just fail.
    const auto sub = [&](std::string_view key) {
        auto r = resources.find(key);
        return r == resources.end() ? PDFObj::Dict{} : dictOf(doc, r->second);
    };
    const PDFObj::Dict extGStates = sub("ExtGState");
    const PDFObj::Dict xObjects = sub("XObject");
    state.patternResources = sub("Pattern");
    state.shadingResources = sub("Shading");
    state.colorSpaceResources = sub("ColorSpace");
    // Runs after the resources are in place and before the first operator, so it can adjust both
    // them and the initial state. It is called for pages without content too.
    if (setup) setup(state);
    const std::vector<std::shared_ptr<const std::vector<uint8_t>>> pieces = doc.contentPieces(page);
    ContentInterpreter interpreter(sink);
    const ContentRun run{state, doc, 0, extGStates, xObjects};
    // A single piece is run where it lies, which spares the copy made below.
    if (pieces.size() == 1) {
        interpreter.run(ByteView(*pieces.front()), run);
        return state;
    }
    if (pieces.empty()) return state;
    // Pieces are joined only when the budget can take them all (the run then charges them).
    uint64_t total = 0;
    // The extra byte is the line feed added after each piece: pieces of 100 and 50 bytes total
    // 152, the exact size that run() charges.
    for (const auto& piece : pieces) total += piece->size() + 1;
    PDFPageWork* const work = PDFPageWork::current();
    if (work) {
        if (!work->takeContentBytes(total)) {
            work->leftOut();
            return state;
        }
        // Taking the bytes was just a test made before allocating. They are given back because
        // run() takes the same amount itself and would otherwise charge it twice.
        work->returnContentBytes(total);
    }
    std::vector<uint8_t> content;
    content.reserve(total);
    for (const auto& piece : pieces) {
        content.insert(content.end(), piece->begin(), piece->end());
        // A line feed keeps the last token of one piece apart from the first of the next: "q" and
        // "Q" would otherwise join into the unknown operator "qQ".
        content.push_back(10);
    }
    interpreter.run(ByteView(content), run);
    return state;
}

}  // namespace kestrilo
