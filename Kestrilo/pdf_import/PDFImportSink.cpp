/*
 * Connects the content interpreter to the code that turns PDF painting operators into annotations
 * on a VecState. Paths, text, shadings, patterns and images are handed on to their own readers,
 * while forms and soft masks are handled here. A form is decoded through a cache bounded in bytes,
 * run by the same interpreter on the caller's state, and that state is put back afterwards. A soft
 * mask that gives no raster is drawn into a scratch state and boiled down to one opacity or one
 * gradient. The page entry point at the end runs a whole page this way and moves the results out
 * of the state.
 */
#include "pdf_import/PDFImportSink.h"

#include "foundation/NumberText.h"
#include "foundation/RepairLog.h"
#include "pdf_import/PDFFonts.h"
#include "pdf_import/PDFImages.h"
#include "pdf_import/PDFPaint.h"
#include "pdf_import/PDFShadings.h"
#include "pdf_import/PDFTextShowing.h"
#include "pdf_import/PDFWorkBudget.h"
#include "render_records/ColorMath.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace kestrilo {

namespace {

// Gives a copy of the sub-dictionary, because the resolved object is local to this call. A holder
// or entry that is no dictionary gives an empty one, so callers can look names up without a check.
PDFObj::Dict subDict(const PDFDocument2& doc, const PDFObj& holder, std::string_view key) {
    if (!holder.dictValue()) return {};
    const PDFObj v = doc.resolve(holder[key]);
    return v.dictValue() ? *v.dictValue() : PDFObj::Dict{};
}

// A missing key and a value of another kind both give nullopt, which keeps them apart from a
// stored 0.
std::optional<double> number(const JSONValue& d, std::string_view key) {
    const JSONValue* v = d[key];
    if (!v || v->kind() != JSONValue::Kind::Number) return std::nullopt;
    return v->asDouble();
}

}  // namespace

// Anything but an array of six elements gives a default PDFAffine.
PDFAffine pdfMatrix(const PDFObj& value, const PDFDocument2& doc) {
    const PDFObj m = doc.resolve(value);
    if (!m.isArray() || m.array().size() != 6) return {};
    double v[6];
    for (int i = 0; i < 6; ++i) {
        const PDFObj e = doc.resolve(m.array()[size_t(i)]);
        // An element that is no number counts as 0 and keeps its place, so the ones after it do
        // not shift: [1 0 0 1 /X 5] ends in 0, 5.
        v[i] = e.isNumber() ? e.number() : 0;
    }
    return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

// The weight of an annotation when a soft mask is averaged. The sources are tried in order: w
// times h, then the polygon of "points", then the bounding box of "commands"; 0 means no area
// could be found.
double annotArea(const JSONValue& d) {
    const double wh = number(d, "w").value_or(0) * number(d, "h").value_or(0);
    // Negative sizes count by magnitude, so w = -4 and h = 3 give 12. A zero or NaN product falls
    // through to the geometry below.
    if (wh != 0 && !std::isnan(wh)) return std::abs(wh);
    // Three entries settle the choice: if fewer than three of them turn out to be number pairs the
    // result is 0, and "commands" is not tried.
    if (const JSONValue* pts = d["points"]; pts && pts->asArray() && pts->asArray()->size() >= 3) {
        std::vector<PDFPoint> p;
        for (const JSONValue& e : *pts->asArray()) {
            const JSONValue::Array* pair = e.asArray();
            if (pair && pair->size() >= 2 && (*pair)[0].kind() == JSONValue::Kind::Number &&
                (*pair)[1].kind() == JSONValue::Kind::Number) {
                p.push_back({*(*pair)[0].asDouble(), *(*pair)[1].asDouble()});
            }
        }
        if (p.size() < 3) return 0;
        double s = 0;
        for (size_t i = 0; i < p.size(); ++i) {
            // The shoelace sum, with the index wrapping so that the last point closes onto the
            // first. For (0,0), (4,0), (0,3) the terms are 0, 12 and 0, which gives an area of 6.
            const PDFPoint a = p[i], b = p[(i + 1) % p.size()];
            s += a.x * b.y - b.x * a.y;
        }
        // The sign of the sum depends on the winding direction, so it is dropped.
        return std::abs(s) / 2;
    }
    if (const JSONValue* cmds = d["commands"]; cmds && cmds->asArray()) {
        const JSONValue::Array& list = *cmds->asArray();
        bool any = false;
        double minX = 0, minY = 0, maxX = 0, maxY = 0;
        // The first point sets all four bounds; without the flag the box would start at the origin
        // and take it in.
        const auto add = [&](double x, double y) {
            minX = any ? std::min(minX, x) : x; maxX = any ? std::max(maxX, x) : x;
            minY = any ? std::min(minY, y) : y; maxY = any ? std::max(maxY, y) : y;
            any = true;
        };
        size_t count = 0;
        if (isFlatCommandList(list)) {
            walkFlatCommands(list, [&](const FlatCommand& c) {
                add(c.x, c.y);
                ++count;
            });
        } else {
            // A command without x and y adds no point but still counts towards the three needed
            // below, since the count here is the length of the list.
            for (const JSONValue& c : list) {
                const std::optional<double> x = number(c, "x"), y = number(c, "y");
                if (x && y) add(*x, *y);
            }
            count = list.size();
        }
        // The box stands in for the true area, so the 4 by 3 right triangle that counts 6 as
        // points counts 12 as commands.
        if (count >= 3) return any ? (maxX - minX) * (maxY - minY) : 0;
    }
    return 0;
}

void PDFImportSink::paintPath(VecState& state, bool stroke, bool fill, bool evenOdd) { state.paintPath(stroke, fill, evenOdd); }

void PDFImportSink::applyPendingClip(VecState& state) { state.applyPendingClip(); }

void PDFImportSink::textOperator(std::string_view keyword, ContentScanner& scanner, VecState& state) {
    runTextOperator(keyword, scanner, state);
}

// An unknown name, an entry that is no dictionary or a shading that cannot be reduced to a
// gradient paints nothing.
void PDFImportSink::paintShading(VecState& state, const std::string& name) {
    auto it = state.shadingResources.find(name);
    if (it == state.shadingResources.end()) return;
    const PDFObj entry = doc_.resolve(it->second);
    if (!entry.dictValue()) return;
    std::optional<ImportedGradient> g =
        importShading(doc_, *entry.dictValue(), state.gstate.ctm, state.colorSpaceResources, state.softMaskProbe);
    if (g) state.paintShading(*g);
}

void PDFImportSink::drawImage(VecState& state, const PDFObj& stream) { appendImageXObject(state, stream, doc_); }

// Returns either a cache entry or the caller's "uncached", so that object must live as long as the
// reference is used.
const PDFImportSink::DecodedForm& PDFImportSink::formContent(const PDFObj& stream, DecodedForm& uncached) {
    // The key is made of two addresses, not of the bytes, so a lookup costs no decoding or
    // comparing of content.
    const FormKey key{stream.streamData().data(), stream.dictValue()};
    if (const auto it = forms_.find(key); it != forms_.end()) return it->second;
    std::optional<std::vector<uint8_t>> decoded = doc_.decodeStream(stream);
    DecodedForm& form = uncached;
    // This writes into the caller's object. A stream that cannot be decoded gets null content but
    // still a setup, so "setup" can be dereferenced without a check while "content" must be
    // tested.
    form = DecodedForm{stream, decoded ? std::make_shared<const std::vector<uint8_t>>(std::move(*decoded)) : nullptr, nullptr,
                       std::make_shared<const FormSetup>(formSetup(stream))};
    if (!key.data || !key.dict) return form;
    // The setup's dictionaries are charged too: many forms sharing one large resource dictionary
    // each hold a copy of it.
    const FormSetup& setup = *form.setup;
    const size_t entries = setup.xObjects.size() + setup.extGStates.size() + (setup.colorSpaces ? setup.colorSpaces->size() : 0) +
                           (setup.patterns ? setup.patterns->size() : 0) + (setup.shadings ? setup.shadings->size() : 0);
    const uint64_t size = (form.content ? form.content->size() : 0) + sizeof(FormSetup) + uint64_t(entries) * kDictEntryBytes;
    // A form that would pass the limit is returned without being charged or stored, and a smaller
    // one met later may still fit.
    if (cachedFormBytes_ + size > kMaxCachedFormBytes) return form;
    cachedFormBytes_ += size;
    // Compiled only for a form kept: one drawn once gains nothing by it.
    if (form.content) {
        if (std::optional<ContentProgram> program = ContentProgram::compile(ByteView(*form.content))) {
            const uint64_t programBytes = program->bytes();
            // When only the compiled program does not fit, the form is kept without it and runForm
            // interprets the decoded bytes instead.
            if (cachedFormBytes_ + programBytes <= kMaxCachedFormBytes) {
                cachedFormBytes_ += programBytes;
                form.program = std::make_shared<const ContentProgram>(std::move(*program));
            }
        }
    }
    // The move empties the caller's object, so from here on the map's entry is the one to return.
    return forms_.emplace(key, std::move(form)).first->second;
}

// Resolves all that runForm needs from the form's dictionary once, so that a cached form can be
// drawn again without looking it up.
PDFImportSink::FormSetup PDFImportSink::formSetup(const PDFObj& stream) const {
    FormSetup setup;
    const PDFObj resources = doc_.resolve(stream["Resources"]);
    setup.xObjects = subDict(doc_, resources, "XObject");
    setup.extGStates = subDict(doc_, resources, "ExtGState");
    // These flags tell an empty dictionary from an absent one: a form naming an empty XObject
    // dictionary sees no XObjects, while a form without the key uses its caller's.
    setup.hasX = resources.dictValue() && resources.dictValue()->count("XObject");
    setup.hasG = resources.dictValue() && resources.dictValue()->count("ExtGState");
    setup.matrix = pdfMatrix(stream["Matrix"], doc_);
    setup.group = stream.dictValue() && stream.dictValue()->count("Group");
    if (resources.dictValue()) {
        // These three stay unset unless the value is a dictionary, and unset means that the
        // caller's resources remain in force.
        for (auto [key, target] : {std::pair{"ColorSpace", &setup.colorSpaces}, std::pair{"Pattern", &setup.patterns},
                                   std::pair{"Shading", &setup.shadings}}) {
            const PDFObj v = doc_.resolve(resources[key]);
            if (v.dictValue()) *target = *v.dictValue();
        }
    }
    return setup;
}

namespace {

// Whether a content stream holds two painting operators or more: a group painting one thing (an
// office program's translucent fill) keeps that thing's own opacity instead of becoming a layer.
// Operator-like words inside strings may count too; the price is a layer of one member.
bool paintsSeveralTimes(const std::vector<uint8_t>& content) {
    static constexpr std::string_view kPaints[] = {"f", "F", "f*", "B", "B*", "b", "b*", "S", "s", "Tj", "TJ", "'", "\"",
                                                   "Do", "sh", "BI"};
    // White space and the delimiters part words ("[(a)]TJ" ends in the word TJ).
    static constexpr std::string_view kApart(" \t\r\n\f\0()<>[]{}/%", 16);
    // Counts across different operators as well as repeats of one: "(a) Tj 0 0 5 5 re f" reaches
    // two at the f. The scan stops there, so long content is read to its end only when it paints
    // at most once.
    int found = 0;
    const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && kApart.find(text[at]) != std::string_view::npos) ++at;
        size_t end = at;
        while (end < text.size() && kApart.find(text[end]) == std::string_view::npos) ++end;
        const std::string_view word = text.substr(at, end - at);
        for (std::string_view op : kPaints)
            if (word == op && ++found >= 2) return true;
        at = end;
    }
    return false;
}

}  // namespace

// Saves what the form may change, sets up its resources and matrix, runs its content, restores the
// state, and last tags the new annotations if the form became a layer. The restoring must cover
// each piece of state replaced here, or it would leak into the content after the "Do".
void PDFImportSink::runForm(ContentInterpreter& interpreter, const ContentRun& run, const PDFObj& stream) {
    VecState& st = run.state;
    // A cached form is read in place (the cache's entries never move); one not kept lives here.
    DecodedForm uncached;
    const DecodedForm& form = formContent(stream, uncached);
    const FormSetup& setup = *form.setup;
    const PDFObj::Dict &formX = setup.xObjects, &formG = setup.extGStates;
    const bool hasX = setup.hasX, hasG = setup.hasG;
    const PDFAffine M = setup.matrix;
    // A transparency group is painted at the alphas of its "Do" and its content starts at full
    // opacity; a plain form's content paints in the state it finds, so its alphas count once.
    const bool group = setup.group;
    // A group at one constant opacity, with nothing else to blend it by, is a layer of its own: its
    // members paint at full strength inside it, and overlaps among them do not darken.
    const double fillAlpha0 = st.gstate.fillAlpha, strokeAlpha0 = st.gstate.strokeAlpha;
    // Fill and stroke alphas of 0.5 and 0.5 can make a layer; 0.5 and 0.6 cannot, because a layer
    // has a single opacity.
    const bool layer = group && form.content && paintsSeveralTimes(*form.content) && !st.softMaskProbe &&
                       fillAlpha0 < 0.999 && fillAlpha0 >= 0 &&
                       std::abs(fillAlpha0 - strokeAlpha0) < 0.002 && !st.gstate.softMask && !st.gstate.softMaskConstant &&
                       !st.gstate.softMaskGradient && st.groupSoftMaskStack.empty() &&
                       st.groupSoftMaskConstantStack.empty() && st.groupSoftMaskGradientStack.empty() &&
                       st.gstate.blendMode.str() == "Normal" && st.layerOpacity.size() < 4096;
    // Annotations from this index on were made by this form, so it must be read before the content
    // runs.
    const size_t firstMember = st.annots.size();
    // A layer pushes full opacity because its alpha is recorded once in layerOpacity; pushing it
    // here too would apply it twice.
    if (group) st.formAlphaStack.push_back(layer ? std::pair{1.0, 1.0} : std::pair{fillAlpha0, strokeAlpha0});
    // Only runForm sets these, and it puts back what it found: a form naming none of its own leaves
    // them as they are, so they are kept aside only when replaced.
    std::optional<PDFObj::Dict> patterns, shadings, spaces;
    const SorPDFColorSpace::ResolvedPtr fillCS = st.fillCS, strokeCS = st.strokeCS;
    for (auto [own, current, saved] : {std::tuple{&setup.colorSpaces, &st.colorSpaceResources, &spaces},
                                       std::tuple{&setup.patterns, &st.patternResources, &patterns},
                                       std::tuple{&setup.shadings, &st.shadingResources, &shadings}}) {
        // Skipping leaves the saved optional empty, which is how the restoring below knows there
        // is nothing to put back.
        if (!*own) continue;
        *saved = std::move(*current);
        *current = **own;
    }
    // The stack heights are noted before anything is pushed, so that cutting back to them removes
    // this form's entries however many there were.
    const size_t masks = st.groupSoftMaskStack.size(), blends = st.groupBlendStack.size();
    const size_t gradients = st.groupSoftMaskGradientStack.size(), constants = st.groupSoftMaskConstantStack.size();
    if (st.gstate.softMask) st.groupSoftMaskStack.push_back(st.gstate.softMask);
    if (group) {
        st.groupBlendStack.push_back(st.gstate.blendMode.str());
        if (st.gstate.softMaskGradient) st.groupSoftMaskGradientStack.push_back(*st.gstate.softMaskGradient);
        if (st.gstate.softMaskConstant) st.groupSoftMaskConstantStack.push_back(*st.gstate.softMaskConstant);
    }
    if (form.content) {
        // runNested saves and restores around the content; the caller's matrix comes back after it.
        const PDFAffine outer = st.gstate.ctm, outerPatternSpace = st.gstate.patternSpace;
        const double fillAlpha = st.gstate.fillAlpha, strokeAlpha = st.gstate.strokeAlpha;
        // The form's Matrix maps form space to the caller's user space, so it is joined with the
        // caller's matrix before any content runs.
        st.gstate.ctm = PDFAffine::concat(M, outer);
        st.gstate.patternSpace = st.gstate.ctm;  // a form's patterns start from its own space
        if (group) st.gstate.fillAlpha = st.gstate.strokeAlpha = 1;
        // A form's own dictionary replaces the caller's as a whole; names are not merged, so a
        // name missing from it is not looked up further out.
        const ContentRun inner{st, run.doc, run.depth + 1, hasG ? formG : run.extGStates, hasX ? formX : run.xObjects};
        if (form.program) interpreter.runNested(*form.program, inner);
        else interpreter.runNested(ByteView(*form.content), inner);
        st.gstate.ctm = outer;
        st.gstate.patternSpace = outerPatternSpace;
        st.gstate.fillAlpha = fillAlpha;
        st.gstate.strokeAlpha = strokeAlpha;
    }
    st.groupSoftMaskStack.resize(masks);
    st.groupBlendStack.resize(blends);
    st.groupSoftMaskGradientStack.resize(gradients);
    st.groupSoftMaskConstantStack.resize(constants);
    if (patterns) st.patternResources = std::move(*patterns);
    if (shadings) st.shadingResources = std::move(*shadings);
    if (spaces) st.colorSpaceResources = std::move(*spaces);
    st.fillCS = fillCS;
    st.strokeCS = strokeCS;
    if (group && !st.formAlphaStack.empty()) st.formAlphaStack.pop_back();
    // A layer that produced no annotation takes no id and records no opacity.
    if (layer && st.annots.size() > firstMember) {
        // Nested forms finish first and so take the lower numbers. A shape in a layer within a
        // layer first gets groupId "pdflayer1"; the outer form then moves that onto groupStack and
        // sets groupId to "pdflayer2".
        const std::string id = "pdflayer" + NumberText::integer(int64_t(st.layerOpacity.size()) + 1);
        st.layerOpacity.emplace(id, fillAlpha0);
        // As grouping does: a member's group so far becomes the next level of its stack.
        for (size_t i = firstMember; i < st.annots.size(); ++i) {
            // An annotation is held either as a typed shape or as a JSON dictionary, and both get
            // the same regrouping.
            if (Annotation* shape = st.annots[i].shape.get()) {
                if (shape->groupId) {
                    std::vector<std::string> stack = shape->groupStack ? *shape->groupStack : std::vector<std::string>();
                    stack.push_back(*shape->groupId);
                    shape->groupStack = std::move(stack);
                }
                shape->groupId = id;
                continue;
            }
            JSONValue::Object* annot = st.annots[i].asObject();
            if (!annot) continue;
            if (const auto it = annot->find("groupId"); it != annot->end()) {
                JSONValue& stack = (*annot)["groupStack"];
                if (!stack.asArray()) stack = JSONValue(JSONValue::Array{});
                stack.asArray()->push_back(it->second);
            }
            (*annot)["groupId"] = JSONValue(id);
        }
    }
}

// Leaves at most one kind of mask in the graphics state: a raster if one can be made, else a
// constant or a gradient. The others are reset each time so that an earlier mask does not linger.
void PDFImportSink::installSoftMask(VecState& state, const PDFObj& softMask, const ContentRun& run) {
    VecState::GraphicsState& gs = state.gstate;
    if (std::optional<LumMask> raster = lumMaskFromSoftMask(softMask, doc_)) {
        gs.softMask = std::make_shared<const LumMask>(std::move(*raster));
        gs.softMaskConstant.reset();
        gs.softMaskGradient.reset();
        return;
    }
    gs.softMask.reset();
    // While a mask is being probed, a mask inside it is dropped rather than summarised, which
    // keeps summariseSoftMask from calling itself through the interpreter.
    if (state.softMaskProbe) {
        gs.softMaskConstant.reset();
        gs.softMaskGradient.reset();
        return;
    }
    // The summary may hold neither value, which leaves the state without a mask.
    SoftMaskSummary s = summariseSoftMask(softMask, doc_, run.depth, state.pageBounds);
    gs.softMaskConstant = s.constant;
    gs.softMaskGradient = std::move(s.gradient);
}

std::optional<ImportedGradient> PDFImportSink::shadingPatternGradient(VecState& state, const std::string& name) {
    // The qualification is needed: the bare name would find this member function instead of the
    // free one.
    return kestrilo::shadingPatternGradient(doc_, name, state.patternResources, state.colorSpaceResources);
}

std::optional<RGBAColor> PDFImportSink::tilingPatternColor(VecState& state, const std::string& name, int depth) {
    return importPattern(doc_, name, state.patternResources, depth, state.pageBounds, *this);
}

bool PDFImportSink::paintTilingFill(ContentInterpreter& interpreter, const ContentRun& run, const std::string& name,
                                    bool evenOdd) {
    return paintTilingPattern(interpreter, run, name, evenOdd);
}

// Draws the mask's group into a scratch state and judges the annotations that come out by area and
// luminosity. The result has a constant, a gradient, or neither when the mask is empty, too deep,
// of the Alpha kind or unreadable.
SoftMaskSummary summariseSoftMask(const PDFObj& softMask, const PDFDocument2& doc, int depth, const PDFRect& pageBounds) {
    if (depth > kMaxSoftMaskDepth || !softMask.dictValue() || softMask.dictValue()->empty()) return {};
    if (doc.resolve(softMask["S"]).isName("Alpha")) return {};
    const PDFObj group = doc.resolve(softMask["G"]);
    if (!group.isStream()) return {};
    const std::optional<std::vector<uint8_t>> content = doc.decodeStream(group);
    if (!content) return {};
    VecState probe(pageBounds, 0);
    const PDFObj resources = doc.resolve(group["Resources"]);
    probe.patternResources = subDict(doc, resources, "Pattern");
    probe.shadingResources = subDict(doc, resources, "Shading");
    probe.colorSpaceResources = subDict(doc, resources, "ColorSpace");
    if (const PDFObj m = doc.resolve(group["Matrix"]); m.isArray()) {
        std::vector<double> v;
        for (const PDFObj& e : m.array()) {
            const PDFObj n = doc.resolve(e);
            if (n.isNumber()) v.push_back(n.number());
        }
        // Elements that are no numbers are left out here rather than read as 0, so such an array
        // falls short of six and the probe keeps its initial matrix.
        if (v.size() == 6) probe.gstate.ctm = {v[0], v[1], v[2], v[3], v[4], v[5]};
    }
    // Must be set before the content runs: installSoftMask and runForm both read it, the first to
    // drop nested masks and the second to make no layers.
    probe.softMaskProbe = true;
    PDFImportSink sink(doc);
    ContentInterpreter interpreter(sink);
    const PDFObj::Dict extG = subDict(doc, resources, "ExtGState"), xobj = subDict(doc, resources, "XObject");
    interpreter.run(ByteView(*content), ContentRun{probe, doc, depth + 1, extG, xobj});
    double b = 0;
    if (const PDFObj bc = doc.resolve(softMask["BC"]); bc.isArray()) {
        std::vector<double> c;
        for (const PDFObj& e : bc.array()) {
            const PDFObj n = doc.resolve(e);
            if (n.isNumber()) c.push_back(n.number());
        }
        // Three components or more are weighed as red, green and blue, so [0.2 0.4 0.6] gives 0.06
        // + 0.236 + 0.066 = 0.362. With one or two the first is taken as grey, and without BC the
        // backdrop stays 0.
        if (c.size() >= 3) b = 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2];
        else if (!c.empty()) b = c[0];
        // NaN is tested first because clamp would let it through.
        b = std::isnan(b) ? 0 : std::clamp(b, 0.0, 1.0);
    }
    // With nothing painted, the backdrop's luminosity is the whole mask.
    if (probe.annots.empty()) return {b, std::nullopt};
    // P sums the areas of plainly coloured annotations and S the same areas times their
    // luminosity, so S / P is the mean. White over 300 and black over 100 give 300 / 400 = 0.75.
    double bestArea = 0, P = 0, S = 0;
    std::optional<ImportedGradient> best;
    for (const ImportedObject& object : probe.annots) {
        JSONValue made;
        const JSONValue& a = dictView(object, made);
        const double A = annotArea(a);
        // Written as a negation so that a NaN area is skipped along with zero.
        if (!(A > 0)) continue;
        if (const JSONValue::Object* obj = a.asObject()) {
            // The gradient covering the largest area wins, and of two equal ones the first painted
            // stays.
            if (std::optional<ImportedGradient> g = probe.probedGradient(*obj); g && A > bestArea) {
                best = std::move(g);
                bestArea = A;
            }
        }
        const JSONValue* fill = a["fillColor"];
        const JSONValue* stroke = a["color"];
        // The fill colour decides if there is one, even when it is "transparent"; the stroke
        // colour counts only when no fill string is present.
        const std::string colour = fill && fill->asString() ? *fill->asString()
                                   : stroke && stroke->asString() ? *stroke->asString() : std::string("transparent");
        if (colour == "transparent") continue;
        const std::array<int, 3> rgb = ColorMath::hexToRGB(colour);
        const double L = std::clamp(0.3 * rgb[0] / 255 + 0.59 * rgb[1] / 255 + 0.11 * rgb[2] / 255, 0.0, 1.0);
        P += A;
        S += A * L;
    }
    // The gradient gives way only when plain colour covers more than twice its area: against a
    // gradient of 100, a P of 200 keeps it and 201 does not.
    if (best && !(P * 0.5 > bestArea)) {
        for (ImportedGradient::Stop& s : best->stops) {
            // Each stop becomes white with its luminosity as alpha, so pure red turns into alpha
            // 0.3. Stored components are not clamped, hence the clamp and the NaN test here.
            const double L = std::clamp(0.3 * s.color.r + 0.59 * s.color.g + 0.11 * s.color.b, 0.0, 1.0);
            s.color = {1, 1, 1, std::isnan(L) ? 0 : L};
        }
        return {std::nullopt, std::move(best)};
    }
    if (P > 0) return {std::clamp(S / P, 0.0, 1.0), std::nullopt};
    // Reached when the annotations had no area or were all transparent, which counts as nothing
    // painted.
    return {b, std::nullopt};
}

InterpretedPage interpretPageContent(const PDFDocument2& doc, const PDFDocument2::Page& page,
                                     std::shared_ptr<PDFImageBudget> budget, std::shared_ptr<PDFWorkBudget> work) {
    PDFPageWork pageWork(std::move(work));
    PDFImportSink sink(doc);
    // This calls the overload taking a sink and a setup callback, not itself. The callback puts
    // the page's fonts and the shared image budget on the state.
    VecState state = interpretPageContent(doc, page, sink, [&](VecState& s) {
        loadPDFFont(doc, page).installInto(s);
        s.imageBudget = budget;
    });
    if (state.undecodableRuns > 0) {
        RepairLog::add("PDFImport", NumberText::integer(state.undecodableRuns) +
                                        " text runs dropped: two-byte font without a text mapping");
    }
    pageWork.report();
    InterpretedPage out;
    out.embeddedFonts = EmbeddedFontImport::dedupByContentId(state.fontEmbeddedFont);
    out.annots = std::move(state.annots);
    // The keys of this map are the ids that runForm wrote into groupId and groupStack, so it has
    // to travel with the annotations.
    out.groupOpacity = std::move(state.layerOpacity);
    return out;
}

}  // namespace kestrilo
