// The content scanner and operator loop over a recording painter: state after each kind of
// operator, operand handling, inline images, nesting bounds and form depth restore.
#include "pdf_import/ContentInterpreter.h"
#include "pdf_import/PDFObjectParser.h"
#include "pdf_import/PDFWorkBudget.h"

#include "PdfFixtureWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>

using namespace kestrilo;

namespace content_interpreter_test {

struct Painted {
    bool stroke, fill, evenOdd;
    std::vector<VecState::Subpath> path;
    VecState::GraphicsState state;
};

class RecordingSink : public ContentSink {
public:
    void paintPath(VecState& s, bool stroke, bool fill, bool evenOdd) override {
        paints.push_back({stroke, fill, evenOdd, s.path, s.gstate});
    }
    void applyPendingClip(VecState& s) override {
        ++clips;
        s.clipPending = false;
    }
    void textOperator(std::string_view keyword, ContentScanner& scanner, VecState&) override {
        texts.push_back(std::string(keyword) + "/" + std::to_string(scanner.operandCount()));
    }
    void paintShading(VecState&, const std::string& name) override { shadings.push_back(name); }
    void drawImage(VecState&, const PDFObj&) override { ++images; }
    void runForm(ContentInterpreter& interpreter, const ContentRun& run, const PDFObj& stream) override {
        ++forms;
        const std::vector<uint8_t> bytes = run.doc.decodeStream(stream).value_or(std::vector<uint8_t>{});
        interpreter.runNested(ByteView(bytes), ContentRun{run.state, run.doc, run.depth + 1, run.extGStates, run.xObjects});
    }
    void installSoftMask(VecState&, const PDFObj&, const ContentRun&) override { ++softMasks; }
    std::optional<ImportedGradient> shadingPatternGradient(VecState&, const std::string& name) override {
        if (name != "Shade") return std::nullopt;
        ImportedGradient g;
        g.stops = {{0, {0, 0, 1, 1}}, {1, {1, 1, 1, 1}}};
        return g;
    }
    std::optional<RGBAColor> tilingPatternColor(VecState&, const std::string& name, int) override {
        ++tilingCalls;
        if (name == "Tile") return RGBAColor{0.25, 0.5, 0.75, 1};
        return std::nullopt;
    }
    bool paintTilingFill(ContentInterpreter&, const ContentRun&, const std::string&, bool) override { return false; }

    std::vector<Painted> paints;
    std::vector<std::string> texts, shadings;
    int clips = 0, images = 0, forms = 0, softMasks = 0, tilingCalls = 0;
};

struct Run {
    RecordingSink sink;
    std::shared_ptr<PDFDocument2> doc;
    std::unique_ptr<VecState> state;
};

std::shared_ptr<PDFDocument2> emptyDoc(const std::vector<std::string>& objects = {}) {
    std::string file = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n";
    for (size_t k = 0; k < objects.size(); ++k) file += std::to_string(k + 2) + " 0 obj " + objects[k] + " endobj\n";
    return PDFDocument2::open(ByteView::of(file));
}

PDFObj::Dict dict(const std::string& text) {
    return *PDFObjectParser(PDFLexer(ByteView::of(text))).parseObject().value().dictValue();
}

std::unique_ptr<Run> interpret(const std::string& content, const std::vector<std::string>& objects = {},
                               const std::string& extG = "<< >>", const std::string& xobj = "<< >>",
                               const std::string& colorSpaces = "<< >>") {
    auto r = std::make_unique<Run>();
    r->doc = emptyDoc(objects);
    r->state = std::make_unique<VecState>(PDFRect{0, 0, 200, 100}, 0);
    r->state->colorSpaceResources = dict(colorSpaces);
    const PDFObj::Dict e = dict(extG), x = dict(xobj);
    ContentInterpreter interpreter(r->sink);
    interpreter.run(ByteView::of(content), ContentRun{*r->state, *r->doc, 0, e, x});
    return r;
}

TEST(VecState, InitialStateAndRotation) {
    const VecState s(PDFRect{0, 0, 10, 10}, -90);
    EXPECT_EQ(s.pageRotation, 270);
    EXPECT_EQ(s.gstate.strokeColor, (RGBAColor{0, 0, 0, 1}));
    EXPECT_EQ(s.gstate.fillColor, (RGBAColor{0, 0, 0, 0}));
    EXPECT_EQ(VecState(PDFRect{}, 360).pageRotation, 0);
    EXPECT_EQ(VecState(PDFRect{}, 450).pageRotation, 90);
}

TEST(ContentInterpreter, PathConstruction) {
    auto r = interpret("2 0 0 2 0 0 cm 10 10 m 1 0 0 1 5 5 cm 0 0 l 20 20 l h S "
                       "5 5 l 1 2 3 4 5 6 c S  7 8 9 10 v 1 1 2 2 y S  h f  0 0 10 20 re f*");
    ASSERT_EQ(r->sink.paints.size(), 5u);
    const VecState::Subpath& tri = r->sink.paints[0].path.at(0);
    ASSERT_EQ(tri.points.size(), 3u);
    EXPECT_EQ(tri.points[0], (PDFPoint{20, 20}));  // stored transformed; later cm does not move it
    EXPECT_EQ(tri.points[1], (PDFPoint{10, 10}));  // (0,0) through scale 2 after translate 5
    EXPECT_TRUE(tri.closed);
    EXPECT_EQ(tri.commands.size(), 3u);
    // "l" with no current point starts a subpath; "c" after it curves.
    const VecState::Subpath& second = r->sink.paints[1].path.at(0);
    EXPECT_EQ(second.commands[0].kind, VecState::PathCommand::Kind::move);
    EXPECT_EQ(second.commands[1].kind, VecState::PathCommand::Kind::curve);
    // "v" with no current point starts at its end point; "y" repeats its end point as control.
    const VecState::Subpath& third = r->sink.paints[2].path.at(0);
    EXPECT_EQ(third.commands[0].kind, VecState::PathCommand::Kind::move);
    EXPECT_EQ(third.commands[1].c2, third.commands[1].p);
    // "h" on an empty path does nothing; the empty fill still reaches the painter.
    EXPECT_TRUE(r->sink.paints[3].path.empty());
    EXPECT_TRUE(r->sink.paints[4].evenOdd);
    ASSERT_EQ(r->sink.paints[4].path.size(), 1u);
    EXPECT_EQ(r->sink.paints[4].path[0].points.size(), 4u);
    EXPECT_TRUE(r->sink.paints[4].path[0].closed);
    EXPECT_TRUE(r->state->path.empty());
}

TEST(ContentInterpreter, ColoursAndWidths) {
    auto r = interpret("0.1 w 0 0 m S 0 w 0 0 m S 3 w 0 0 m S "
                       "2 0 0 2 0 0 cm 1 0 0 1 10 0 cm 0 0 m S "
                       "0 0 0 1 k 1 0 0 0 K 0 0 m B "
                       "/DeviceGray cs 0.5 sc /Nope cs 0.2 0.4 sc 0 0 m f 0.3 sc 0 0 m f "
                       "/CS0 CS 0 0 m S");
    ASSERT_EQ(r->sink.paints.size(), 8u);
    EXPECT_EQ(r->sink.paints[0].state.lineWidth, 0.5);
    EXPECT_EQ(r->sink.paints[1].state.lineWidth, 0.5);
    EXPECT_EQ(r->sink.paints[2].state.lineWidth, 3);
    EXPECT_EQ(r->sink.paints[3].path[0].points[0], (PDFPoint{20, 0}));
    EXPECT_EQ(r->sink.paints[4].state.fillColor, (RGBAColor{0, 0, 0, 1}));
    EXPECT_EQ(r->sink.paints[4].state.strokeColor, (RGBAColor{0, 1, 1, 1}));
    EXPECT_EQ(r->sink.paints[5].state.fillColor, (RGBAColor{0.2, 0.4, 0, 1}));
    EXPECT_EQ(r->sink.paints[6].state.fillColor, (RGBAColor{0.3, 0.3, 0.3, 1}));
    // "CS" alone does not change the stroke colour.
    EXPECT_EQ(r->sink.paints[7].state.strokeColor, (RGBAColor{0, 1, 1, 1}));
    r = interpret("/DeviceGray cs 0.5 sc 0 0 m f");
    EXPECT_EQ(r->sink.paints[0].state.fillColor, (RGBAColor{0.5, 0.5, 0.5, 1}));
}

TEST(ContentInterpreter, PatternColours) {
    auto r = interpret("/Pattern cs /Shade scn 0 0 m f 1 0 0 rg 0 0 m f "
                       "/Pattern cs /Tile scn 0 0 m f /Tile scn /Bad scn /Bad scn 0 0 m f "
                       "/Pattern CS /Shade SCN 0 0 m S");
    ASSERT_EQ(r->sink.paints.size(), 5u);
    ASSERT_TRUE(r->sink.paints[0].state.fillShading);
    EXPECT_EQ(r->sink.paints[0].state.fillColor, (RGBAColor{0, 0, 1, 1}));
    EXPECT_FALSE(r->sink.paints[1].state.fillShading);  // "rg" drops it
    EXPECT_EQ(r->sink.paints[2].state.fillColor, (RGBAColor{0.25, 0.5, 0.75, 1}));
    EXPECT_EQ(r->sink.paints[3].state.fillColor, (RGBAColor{0.25, 0.5, 0.75, 1}));  // failure keeps the colour
    EXPECT_EQ(r->sink.tilingCalls, 2);  // once per name, the failure included
    EXPECT_EQ(r->sink.paints[4].state.strokeColor, (RGBAColor{0, 0, 1, 1}));
}

TEST(ContentInterpreter, DashesStateStackAndGraphicsStates) {
    auto r = interpret("[3 0] 0 d 0 0 m S [0 0] 0 d 0 0 m S [-2 4] 1 d 0 0 m S [5] d 0 0 m S "
                       "q 1 0 0 rg Q 0 0 m f Q Q 0 0 m f "
                       "/GS1 gs 0 0 m f /GS2 gs 0 0 m f /GS3 gs 0 0 m f",
                       {}, "<< /GS1 << /ca 0.5 /BM [/Multiply /Normal] >> /GS2 << /CA 0.25 /SMask /None /BM /Screen >> "
                           "/GS3 << /SMask << /S /Luminosity >> >> >>");
    ASSERT_EQ(r->sink.paints.size(), 9u);
    EXPECT_EQ(r->sink.paints[0].state.dashPattern, (std::vector<double>{3, 0}));
    EXPECT_FALSE(r->sink.paints[1].state.dashPattern);
    EXPECT_EQ(r->sink.paints[2].state.dashPattern, (std::vector<double>{4}));
    EXPECT_FALSE(r->sink.paints[3].state.dashPattern);  // no phase: the array was the phase
    EXPECT_EQ(r->sink.paints[4].state.fillColor, (RGBAColor{0, 0, 0, 0}));
    EXPECT_EQ(r->sink.paints[5].state.fillColor, (RGBAColor{0, 0, 0, 0}));  // unbalanced Q keeps the state
    EXPECT_EQ(r->sink.paints[6].state.fillAlpha, 0.5);
    EXPECT_EQ(r->sink.paints[6].state.strokeAlpha, 1);
    EXPECT_EQ(r->sink.paints[6].state.blendMode, "Multiply");
    EXPECT_EQ(r->sink.paints[7].state.strokeAlpha, 0.25);
    EXPECT_EQ(r->sink.paints[7].state.blendMode, "Screen");
    EXPECT_EQ(r->sink.softMasks, 1);
}

// Names the state keeps in place and names too long for that come back alike from "Q", copied
// with every saved state.
TEST(ContentInterpreter, StateNamesOfAnyLengthComeBackFromRestore) {
    const std::string longName = "SeparationSpaceNamedAtFarMoreLengthThanMostResourceNamesHave";
    auto r = interpret("/" + longName + " cs q /CS0 cs 0 0 m f q /" + longName + "Too CS 0 0 m f Q 0 0 m f Q 0 0 m f", {}, "<< >>");
    ASSERT_EQ(r->sink.paints.size(), 4u);
    EXPECT_EQ(r->sink.paints[0].state.fillColorSpace, "CS0");
    EXPECT_EQ(r->sink.paints[1].state.strokeColorSpace, longName + "Too");
    EXPECT_EQ(r->sink.paints[2].state.strokeColorSpace, "DeviceRGB");
    EXPECT_EQ(r->sink.paints[2].state.fillColorSpace, "CS0");
    EXPECT_EQ(r->sink.paints[3].state.fillColorSpace, longName);
    const VecState::GraphicsState copied = r->sink.paints[1].state;  // a copy owns its long name
    r->sink.paints.clear();
    EXPECT_EQ(copied.strokeColorSpace, longName + "Too");
}

TEST(ContentInterpreter, ScannerOperands) {
    // An unknown keyword empties the stack, so "w" sees only what follows it.
    auto r = interpret("7 8 9 foo 4 w 0 0 m S 5 bar w 0 0 m S % comment 9 w\r2 w 0 0 m S ) ] } > 0 0 m S");
    ASSERT_EQ(r->sink.paints.size(), 4u);
    EXPECT_EQ(r->sink.paints[0].state.lineWidth, 4);
    EXPECT_EQ(r->sink.paints[1].state.lineWidth, 0.5);
    EXPECT_EQ(r->sink.paints[2].state.lineWidth, 2);
    r = interpret("");
    EXPECT_TRUE(r->sink.paints.empty());
    // Text operators reach the painter with their operands.
    r = interpret("BT /F1 12 Tf (Hi) Tj [(a) 2 (b)] TJ ET");
    EXPECT_EQ(r->sink.texts, (std::vector<std::string>{"BT/0", "Tf/2", "Tj/1", "TJ/1"}));
}

TEST(ContentInterpreter, InlineImages) {
    auto r = interpret("BI /W 1 /H 1 /BPC 8 /CS /G ID \x01\x02 EI Q 0 0 m S");
    EXPECT_EQ(r->sink.paints.size(), 1u);
    EXPECT_EQ(r->sink.images, 1);  // painted as an image
    // A damaged dictionary is still skipped whole, but paints nothing.
    EXPECT_EQ(interpret("BI /W 1 (x) /H 1 ID \x01 EI")->sink.images, 0);
    // Binary data holding "EI" between other bytes does not end the image, so "1 0 0 rg" inside it is
    // never run as an operator.
    r = interpret("BI /W 8 /H 1 /CS /G ID xEI 1 0 0 rg y EI 0 0 m f");
    ASSERT_EQ(r->sink.paints.size(), 1u);
    EXPECT_EQ(r->sink.paints[0].state.fillColor, (RGBAColor{0, 0, 0, 0}));
    // With /L the data is skipped by length even when it holds a delimited " EI ".
    r = interpret("BI /W 6 /H 1 /L 6 ID a EI b EI 0 0 m f");
    ASSERT_EQ(r->sink.paints.size(), 1u);
    // No EI after ID ends the run.
    r = interpret("0 0 m S BI /W 1 ID \x01\x02\x03 0 0 m S");
    EXPECT_EQ(r->sink.paints.size(), 1u);
}

TEST(ContentInterpreter, ClipsShadingsAndXObjects) {
    const std::string form = "<< /Type /XObject /Subtype /Form /Length 23 >> stream\nQ Q Q 1 0 0 rg 0 0 m f\nendstream";
    auto r = interpret("W n 0 0 10 10 re W* n /Sh1 sh sh /Im Do /None Do /Str Do /Ps Do",
                       {"<< /Subtype /Image /Length 0 >> stream\n\nendstream", "(not a stream)",
                        "<< /Subtype /PS /Length 0 >> stream\n\nendstream"},
                       "<< >>", "<< /Im 2 0 R /Str 3 0 R /Ps 4 0 R >>");
    EXPECT_EQ(r->sink.clips, 2);
    EXPECT_TRUE(r->state->path.empty());
    EXPECT_TRUE(r->state->clipPendingEvenOdd);
    EXPECT_EQ(r->sink.shadings, std::vector<std::string>{"Sh1"});
    EXPECT_EQ(r->sink.images, 1);
    // A form with surplus "Q" cannot pop the page's saved state; the page colour after it is the one
    // set before the form.
    r = interpret("q 0 1 0 rg /Fm Do 0 0 m f Q 0 0 m f", {form}, "<< >>", "<< /Fm 2 0 R >>");
    EXPECT_EQ(r->sink.forms, 1);
    ASSERT_EQ(r->sink.paints.size(), 3u);
    EXPECT_EQ(r->sink.paints[0].state.fillColor, (RGBAColor{1, 0, 0, 1}));   // inside the form
    EXPECT_EQ(r->sink.paints[1].state.fillColor, (RGBAColor{0, 1, 0, 1}));   // after it
    EXPECT_EQ(r->sink.paints[2].state.fillColor, (RGBAColor{0, 0, 0, 0}));   // after the page's Q
    EXPECT_TRUE(r->state->stack.empty());
    // A form that draws itself stops at the depth limit.
    const std::string self = "<< /Subtype /Form /Length 12 >> stream\n/Fm Do 0 0 m\nendstream";
    r = interpret("/Fm Do", {self}, "<< >>", "<< /Fm 2 0 R >>");
    EXPECT_EQ(r->sink.forms, ContentInterpreter::kMaxFormDepth + 1);
}

TEST(ContentInterpreter, HostileNestingStaysBounded) {
    // Half a million "q" keep at most the saved-state bound; the matching "Q" run as they should.
    std::string many;
    for (int k = 0; k < 500'000; ++k) many += "q ";
    many += "1 0 0 rg ";
    for (int k = 0; k < 500'000; ++k) many += "Q ";
    many += "0 0 m f";
    auto r = interpret(many);
    ASSERT_EQ(r->sink.paints.size(), 1u);
    EXPECT_EQ(r->sink.paints[0].state.fillColor, (RGBAColor{0, 0, 0, 0}));
    EXPECT_LE(r->state->stack.capacity(), VecState::kMaxSavedStates * 2);
    // More operands before one operator than any takes are capped.
    std::string operands;
    for (int k = 0; k < 100'000; ++k) operands += "1 ";
    size_t seen = 0;
    std::string withOp = operands + "w";
    ContentScanner second(ByteView::of(withOp));
    second.run([&](std::string_view, ContentScanner& s) { seen = s.operandCount(); });
    EXPECT_EQ(seen, ContentScanner::kMaxOperands);
    // Streams without an end: each search for "endstream" is answered from one index of the content.
    std::string streams;
    for (int k = 0; k < 200'000; ++k) streams += "<<>>stream ";
    r = interpret(streams + "0 0 m S");
    EXPECT_EQ(r->sink.paints.size(), 1u);
    // Arrays nested a million deep cost one byte each and end.
    r = interpret(std::string(1'000'000, '[') + " 0 0 m S");
    EXPECT_EQ(r->sink.paints.size(), 1u);
}

TEST(ContentInterpreter, PageSetup) {
    kestrilo::testing::PdfFixtureWriter w;
    const int catalog = w.reserve();
    const int pages = w.reserve();
    const int content = w.addStream("", "/GS1 gs /Fm Do 0 0 m 10 0 l f", true);
    const int form = w.addStream("/Subtype /Form", "0.5 g 0 0 m 5 5 l f");
    const int page = w.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /Rotate -90 /Contents " +
                           std::to_string(content) + " 0 R /Resources << /ExtGState << /GS1 << /ca 0.25 >> >> "
                           "/XObject << /Fm " + std::to_string(form) + " 0 R >> >> >>");
    w.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /MediaBox [0 0 300 200] >>");
    w.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    w.setRoot(catalog);
    const std::vector<uint8_t> file = w.write();
    const auto doc = PDFDocument2::open(ByteView(file));
    ASSERT_TRUE(doc);
    RecordingSink sink;
    const VecState state = interpretPageContent(*doc, doc->pages().at(0), sink);
    EXPECT_EQ(state.pageRotation, 270);
    EXPECT_EQ(state.pageBounds, (PDFRect{0, 0, 300, 200}));
    ASSERT_EQ(sink.paints.size(), 2u);
    EXPECT_EQ(sink.paints[0].state.fillColor, (RGBAColor{0.5, 0.5, 0.5, 1}));
    EXPECT_EQ(sink.paints[0].state.fillAlpha, 0.25);
    EXPECT_EQ(sink.paints[1].state.fillColor, (RGBAColor{0, 0, 0, 0}));
}

// A form's content compiled once and replayed paints what scanning it paints, under a work budget too;
// content with an operator that reads other than numbers is not compiled.
TEST(ContentInterpreter, CompiledFormsPaintAsScannedOnes) {
    struct Outcome {
        std::vector<Painted> paints;
        int clips = 0;
        VecState::GraphicsState state;
        uint64_t leftOut = 0;
    };
    const auto runBoth = [](const std::string& content, std::optional<uint64_t> operators) {
        std::array<Outcome, 2> out;
        const std::optional<ContentProgram> program = ContentProgram::compile(ByteView::of(content));
        EXPECT_TRUE(program) << content;
        if (!program) return out;
        for (int compiled = 0; compiled < 2; ++compiled) {
            const auto doc = emptyDoc();
            RecordingSink sink;
            VecState state(PDFRect{0, 0, 200, 100}, 0);
            const PDFObj::Dict none;
            const ContentRun run{state, *doc, 1, none, none};
            ContentInterpreter interpreter(sink);
            std::optional<PDFPageWork> work;
            if (operators) work.emplace(std::make_shared<PDFWorkBudget>(PDFWorkBudget::Limits{.operators = *operators}));
            state.gstate.ctm = PDFAffine{2, 0, 0, 3, 10, 20};
            if (compiled) interpreter.runNested(*program, run);
            else interpreter.runNested(ByteView::of(content), run);
            Outcome& o = out[size_t(compiled)];
            o.paints = sink.paints;
            o.clips = sink.clips;
            o.state = state.gstate;
            o.leftOut = work ? work->leftOutCount() : 0;
        }
        return out;
    };
    const std::string marker =
        "1 j\n0 J\n\n0 -1 m\n0.265203 -1 0.51958 -0.894634 0.707107 -0.707107 c\n1 0.265203 0.894634 0.51958 0.707107 0.707107 c\n"
        "-1 -0.265203 -0.894634 -0.51958 -0.707107 -0.707107 c\nh\n\nB\n";
    const std::vector<std::string> contents = {
        marker,
        // Colours, widths, matrices and the state stack; an unknown operator with a name operand.
        "q 0.5 g 1 0 0 RG 3 w 2 0 0 2 1 1 cm /Span BMC 0 0 m 5 5 l S EMC Q 0 0 0 1 k 1 0 1 0 K 4 4 m 6 6 l b",
        // Operands past what an operator takes (the topmost count), too few (zeros), none at all.
        "1 2 3 7 8 m 9 l 4 5 6 7 v 1 2 3 4 y h f* re f c s",
        // Clips, "n", rectangles, the even-odd and closing painters.
        "0 0 50 50 re W n 10 10 20 20 re W* n 1 1 m 2 2 l 3 1 l B* 0 0 m 4 0 l 4 4 l b* 5 5 m F",
        "",
    };
    for (const std::string& content : contents) {
        for (const std::optional<uint64_t> operators : {std::optional<uint64_t>(), std::optional<uint64_t>(7)}) {
            SCOPED_TRACE(content + (operators ? " (budget)" : ""));
            const std::array<Outcome, 2> r = runBoth(content, operators);
            ASSERT_EQ(r[0].paints.size(), r[1].paints.size());
            for (size_t k = 0; k < r[0].paints.size(); ++k) {
                const Painted &a = r[0].paints[k], &b = r[1].paints[k];
                EXPECT_EQ(std::tie(a.stroke, a.fill, a.evenOdd), std::tie(b.stroke, b.fill, b.evenOdd)) << k;
                EXPECT_EQ(a.path, b.path) << k;
                EXPECT_EQ(a.state.ctm, b.state.ctm) << k;
                EXPECT_EQ(a.state.fillColor, b.state.fillColor) << k;
                EXPECT_EQ(a.state.strokeColor, b.state.strokeColor) << k;
                EXPECT_EQ(a.state.lineWidth, b.state.lineWidth) << k;
            }
            EXPECT_EQ(r[0].clips, r[1].clips);
            EXPECT_EQ(r[0].state.ctm, r[1].state.ctm);  // the state of the "Do" comes back
            EXPECT_EQ(r[0].state.fillColor, r[1].state.fillColor);
            EXPECT_EQ(r[0].leftOut, r[1].leftOut);
        }
    }
    EXPECT_FALSE(runBoth(marker, std::nullopt)[1].paints.empty());
    EXPECT_EQ(runBoth(contents[1], std::uint64_t(7))[1].leftOut, 2u);  // "S" and "b" past the seventh operator
    for (const char* uncompiled : {"/GS1 gs 0 0 m 1 1 l S", "/Fm Do", "[2 1] 0 d 0 0 m 1 1 l S", "BT (a) Tj ET",
                                   "/DeviceRGB cs 1 0 0 sc", "/Name 0 m", "BI /W 1 /H 1 /BPC 8 /CS /G ID x EI",
                                   "/Sh sh", "1 0 R 2 l"}) {
        EXPECT_FALSE(ContentProgram::compile(ByteView::of(std::string(uncompiled)))) << uncompiled;
    }
    EXPECT_FALSE(ContentProgram::compile(ByteView::of(std::string(ContentProgram::kMaxContentBytes + 1, ' '))));
}

}  // namespace content_interpreter_test
