/*
 * Turns PDF text operators into "text" records appended to the state's annots. runTextOperator
 * pops the operands and either updates the text part of the graphics state or shows a string.
 * Shown bytes are cut where the drawing font changes, decoded to UTF-8, measured from the font's
 * widths, and passed to VecState::showText, which places the run by the current matrices and then
 * moves the text matrix past it. Each run starts where the previous advance ended, so strings have
 * to be shown in file order. The font tables in VecState are keyed by resource name and are read
 * here as already filled.
 */
#include "pdf_import/PDFTextShowing.h"

#include "foundation/Unicode.h"
#include "pdf_import/PDFCodeGlyphs.h"
#include "pdf_import/PDFFonts.h"
#include "pdf_import/PDFPaint.h"
#include "pdf_import/PDFPredefinedCMaps.h"
#include "pdf_import/TextAssembly.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {

namespace {

// The translation goes first in the concat, so tx and ty are in m's own units: under a matrix that
// scales by 12, a tx of 2 moves 24 outside it.
PDFAffine translated(const PDFAffine& m, double tx, double ty) {
    PDFAffine t;
    t.tx = tx;
    t.ty = ty;
    return PDFAffine::concat(t, m);
}

// Steps from the start of the current line, not from where the last string ended. Both matrices
// are set, so advances made by shown text are forgotten.
void nextLine(VecState::GraphicsState& gs, double tx, double ty) {
    gs.textLineMatrix = translated(gs.textLineMatrix, tx, ty);
    gs.textMatrix = gs.textLineMatrix;
}

// The shown bytes cut where the font that draws them changes (a variant drawing one code's glyph);
// one piece for a font without variants.
std::vector<std::pair<int, std::span<const uint8_t>>> variantPieces(std::span<const uint8_t> bytes, const std::string& font,
                                                                    const VecState& state) {
    // The pieces are views into `bytes` and must not outlive it. With one-byte codes A B C where
    // only B has variant 1, the result is (0, A), (1, B), (0, C).
    const auto variants = state.fontCodeVariant.find(font);
    if (variants == state.fontCodeVariant.end() || bytes.empty()) return {{0, bytes}};
    const size_t step = state.fontTwoByte.count(font) ? 2 : 1;
    std::vector<std::pair<int, std::span<const uint8_t>>> out;
    size_t start = 0;
    int current = -1;
    for (size_t i = 0; i + step <= bytes.size(); i += step) {
        const int64_t code = step == 2 ? bytes[i] * 256 + bytes[i + 1] : bytes[i];
        const auto it = variants->second.find(code);
        const int v = it != variants->second.end() ? it->second : 0;
        // current starts at -1, which differs from every first code's variant unless that is -1
        // too; the i > start test keeps that from emitting an empty piece.
        if (v != current && i > start) out.emplace_back(current, bytes.subspan(start, i - start)), start = i;
        current = v;
    }
    // The last piece runs to the end of the bytes, so an odd trailing byte of a two-byte font
    // stays with it. If that byte is all there is, the loop never ran and -1 becomes variant 0.
    out.emplace_back(std::max(current, 0), bytes.subspan(start));
    return out;
}

void showString(const PDFObj::Bytes& bytes, VecState& state) {
    const std::string font = state.gstate.textFontResource.str();
    for (const auto& [variant, piece] : variantPieces(bytes, font, state)) {
        const std::optional<std::string> text = decodeShownText(piece, font, state);
        if (!text) continue;
        // showText reads textVariant to pick the embedded font, so it is set before each piece and
        // put back to 0 after the loop for callers that set none.
        state.textVariant = variant;
        state.showText(*text, shownTextWidth(piece, *text, font, state));
    }
    state.textVariant = 0;
}

// The text record has no opacity entry, so transparency is folded into the colour as if over
// white: black at alpha 0.25 gives 0.75 in each channel. From 0.999 up the colour is kept as it
// is.
std::string colorOverWhite(const RGBAColor& c, double alpha) {
    double r = c.r, g = c.g, b = c.b;
    if (alpha < 0.999) {
        const double a = !(alpha <= 1) ? 1 : alpha < 0 ? 0 : alpha;
        r = r * a + (1 - a);
        g = g * a + (1 - a);
        b = b * a + (1 - a);
    }
    // Rounded as shapes are, so one PDF colour never imports as two.
    return hexRGB(r, g, b);
}

}  // namespace

// A guess from the name alone, used by showText only when fontStyle has no entry for the font; the
// same holds for the italic test below.
bool baseFontLooksBold(std::string_view name) {
    return nameContainsAny(Unicode::lowercased(name), {"bold", "heavy", "black", "demi", "ultra", "extrab"});
}

bool baseFontLooksItalic(std::string_view name) {
    return nameContainsAny(Unicode::lowercased(name), {"italic", "oblique", "slanted"});
}

// Tries the font's text map first, then a predefined CMap, then Latin-1. An empty map counts as
// none. nullopt means there is nothing to show, and callers skip the piece.
std::optional<std::string> decodeShownText(std::span<const uint8_t> bytes, const std::string& font, VecState& state) {
    const auto mapIt = state.fontUnicodeMaps.find(font);
    const bool twoByte = state.fontTwoByte.count(font) > 0;
    if (mapIt != state.fontUnicodeMaps.end() && !mapIt->second.empty()) {
        const auto& map = mapIt->second;
        std::string out;
        size_t i = 0;
        while (i < bytes.size()) {
            // Two-byte codes are tried even when the font is not marked two-byte. For bytes 41 42
            // hex, code 4142 is looked up first; if it is absent, a one-byte font goes on with 41
            // alone, while a two-byte font drops the pair.
            if (bytes.size() - i >= 2) {
                const int64_t code = bytes[i] * 256 + bytes[i + 1];
                if (auto it = map.find(code); it != map.end()) {
                    out += it->second;
                    i += 2;
                    continue;
                }
                if (twoByte) {
                    i += 2;
                    continue;
                }
            } else if (twoByte) {
                break;  // a last odd byte of a two-byte font
            }
            // A byte without a mapping is taken as the code point of the same value, so 41 hex
            // becomes "A".
            if (auto it = map.find(bytes[i]); it != map.end()) out += it->second;
            else Unicode::appendUtf8(out, bytes[i]);
            ++i;
        }
        if (out.empty()) return std::nullopt;
        return out;
    }
    if (state.fontTwoByteWithoutToUnicode.count(font)) {
        // Two-byte codes without any text map cannot be read as characters; the piece is counted
        // here rather than imported as wrong letters.
        ++state.undecodableRuns;
        return std::nullopt;
    }
    if (auto it = state.fontPredefinedCMap.find(font); it != state.fontPredefinedCMap.end()) {
        return decodeWithPredefinedCMap(bytes, it->second);
    }
    std::string out = Unicode::decodeLatin1(bytes);
    if (out.empty()) return std::nullopt;
    return out;
}

// The advance in text space, or nullopt when the font has no widths. `text` must be the decoding
// of these same bytes, because the character and word spacing are counted from it.
std::optional<double> shownTextWidth(std::span<const uint8_t> bytes, const std::string& text, const std::string& font,
                                     const VecState& state) {
    const auto wIt = state.fontWidthMaps.find(font);
    if (wIt == state.fontWidthMaps.end() || wIt->second.empty() || bytes.empty()) return std::nullopt;
    const auto& widths = wIt->second;
    const auto uIt = state.fontUnicodeMaps.find(font);
    const auto inUnicode = [&](int64_t code) {
        return uIt != state.fontUnicodeMaps.end() && uIt->second.count(code) > 0;
    };
    const auto widthOf = [&](int64_t code) -> std::optional<double> {
        auto it = widths.find(code);
        if (it == widths.end()) return std::nullopt;
        return it->second;
    };
    double W = 0;
    size_t i = 0;
    while (i < bytes.size()) {
        if (bytes.size() - i >= 2) {
            const int64_t code = bytes[i] * 256 + bytes[i + 1];
            // Either table knowing the code is enough to take two bytes as one, which keeps the
            // steps close to those of decodeShownText.
            if (inUnicode(code) || widths.count(code)) {
                // Widths are in thousandths of the font size. A pair without a width tries its low
                // byte, then counts as a full 1000; a single byte without one counts as 600.
                W += widthOf(code).value_or(widthOf(bytes[i + 1]).value_or(1000));
                i += 2;
                continue;
            }
        }
        W += widthOf(bytes[i]).value_or(600);
        ++i;
    }
    const int64_t n = Unicode::characterCount(text);
    const int64_t spaces = std::count(text.begin(), text.end(), ' ');
    const VecState::GraphicsState& gs = state.gstate;
    // Character spacing goes between characters, not after the last. Widths summing to 1200 at
    // size 10, with three characters, no spaces, spacing 0.5 and scale 1, give 12 + 1 = 13.
    return gs.textHorizontalScale * (W / 1000 * gs.textFontSize + gs.textCharSpacing * static_cast<double>(std::max<int64_t>(n - 1, 0)) +
                                     gs.textWordSpacing * static_cast<double>(spaces));
}

// Operands come off the scanner last first, so every branch pops in the reverse of the order in
// which the file writes them.
void runTextOperator(std::string_view k, ContentScanner& sc, VecState& state) {
    VecState::GraphicsState& gs = state.gstate;
    if (k == "BT") {
        gs.textMatrix = PDFAffine{};
        gs.textLineMatrix = PDFAffine{};
    } else if (k == "Tf") {
        // Sizes under 1, zero and negative ones included, are raised to 1.
        gs.textFontSize = std::max(sc.popNumber(), 1.0);
        const std::string name(sc.popName().value_or(std::string_view()));
        gs.textFontName = name;
        gs.textFontResource = name;
    } else if (k == "Tr") {
        // A mode without an integer value shows as fill (mode 0).
        gs.textRenderMode = checkedInt64(sc.popNumber()).value_or(0);
    } else if (k == "Ts") {
        gs.textRise = sc.popNumber();
    } else if (k == "Tc") {
        gs.textCharSpacing = sc.popNumber();
    } else if (k == "Tw") {
        gs.textWordSpacing = sc.popNumber();
    } else if (k == "Tz") {
        // The operand is a percentage: 80 is stored as 0.8.
        gs.textHorizontalScale = sc.popNumber() / 100;
    } else if (k == "TL") {
        gs.textLeading = sc.popNumber();
    } else if (k == "Tm") {
        PDFAffine m;
        // The file writes a b c d tx ty. The new matrix replaces both text matrices instead of
        // being combined with them.
        m.ty = sc.popNumber(); m.tx = sc.popNumber(); m.d = sc.popNumber();
        m.c = sc.popNumber(); m.b = sc.popNumber(); m.a = sc.popNumber();
        gs.textMatrix = m;
        gs.textLineMatrix = m;
    } else if (k == "Td") {
        const double ty = sc.popNumber(), tx = sc.popNumber();
        nextLine(gs, tx, ty);
    } else if (k == "TD") {
        const double ty = sc.popNumber(), tx = sc.popNumber();
        // "0 -14 TD" stores a leading of 14, so a later T* goes down by the same 14.
        gs.textLeading = -ty;
        nextLine(gs, tx, ty);
    } else if (k == "T*") {
        nextLine(gs, 0, -gs.textLeading);
    } else if (k == "Tj") {
        if (const PDFObj::Bytes* s = sc.popString()) showString(*s, state);
    } else if (k == "'") {
        const PDFObj::Bytes* s = sc.popString();
        // The line moves even when the operand is not a string, and it has to move before the
        // string is shown.
        nextLine(gs, 0, -gs.textLeading);
        if (s) showString(*s, state);
    } else if (k == "\"") {
        const PDFObj::Bytes* s = sc.popString();
        // Written as word spacing, character spacing, string. Both spacings stay in the graphics
        // state for later strings, and are set first because the width of this one uses them.
        const double ac = sc.popNumber(), aw = sc.popNumber();
        gs.textCharSpacing = ac;
        gs.textWordSpacing = aw;
        nextLine(gs, 0, -gs.textLeading);
        if (s) showString(*s, state);
    } else if (k == "TJ") {
        // The array's strings are gathered into one run with its summed advance, so small kerns
        // don't break words apart. A run is cut only at a font variant change, a word gap or a
        // step back.
        const PDFObj::Array* items = sc.popArray();
        if (!items) return;
        std::string text;
        double total = 0;
        bool known = false;
        const std::string font = gs.textFontResource.str();
        const double wordGap = kTJWordGapOfSpace * fontSpaceWidth(font, state) * gs.textFontSize;
        bool afterGap = false;
        int variant = 0;
        const auto show = [&](const std::optional<double>& advance) {
            // showText adds no record for blank or invisible text. Comparing the count keeps the
            // word gap mark from landing on an older record.
            const size_t before = state.annots.size();
            state.textVariant = variant;
            state.showText(text, advance);
            state.textVariant = 0;
            if (afterGap && state.annots.size() > before)
                if (JSONValue::Object* o = state.annots.back().asObject()) (*o)[kAfterWordGapKey] = true;
            afterGap = false;
        };
        for (const PDFObj& e : *items) {
            if (e.isString()) {
                for (const auto& [pieceVariant, piece] : variantPieces(e.stringBytes(), font, state)) {
                    const std::optional<std::string> t = decodeShownText(piece, font, state);
                    if (!t) continue;
                    // Another font draws this piece: what came before is a run of its own.
                    if (pieceVariant != variant && !text.empty() && known) {
                        show(total);
                        text.clear();
                        total = 0;
                        known = false;
                    }
                    if (text.empty()) variant = pieceVariant;
                    text += *t;
                    if (std::optional<double> w = shownTextWidth(piece, *t, font, state)) {
                        total += *w;
                        known = true;
                    }
                }
            } else if (e.isNumber()) {
                // Positive numbers move back and negative ones forward: -250 at size 12 is a move
                // of 3 to the right, 100 is one of 1.2 to the left.
                const double move = e.number() / -1000 * gs.textFontSize;
                // Producers (TeX above all) write word spaces as displacements: one wider than a
                // part of the font's space ends the run there, as text extractors read it.
                if (move > wordGap && std::isfinite(move)) {
                    if (text.empty()) {
                        // No text is waiting, so the gap only shifts where the next run begins.
                        gs.textMatrix = translated(gs.textMatrix, move, 0);
                        afterGap = true;
                        continue;
                    }
                    if (known) {
                        // The run goes first, since showing it moves the matrix over its own
                        // width; the gap is then added from there. In [(AB) -400 (CD)] at size 10,
                        // if 4 exceeds the word gap, CD starts 4 past the end of AB.
                        show(total);
                        gs.textMatrix = translated(gs.textMatrix, move, 0);
                        text.clear();
                        total = 0;
                        known = false;
                        afterGap = true;
                        continue;
                    }
                    // Without widths the run cannot be cut at its place: the gap is a space in it.
                    if (text.back() != ' ') text += ' ';
                    continue;
                }
                // A step back over what was shown (TeX puts an accent, then its letter under it) starts
                // a run of its own, so each is drawn where the file draws it.
                if (move < -kTJOverprintOfSize * gs.textFontSize && known && !text.empty()) {
                    show(total);
                    gs.textMatrix = translated(gs.textMatrix, move, 0);
                    text.clear();
                    total = 0;
                    known = false;
                    continue;
                }
                // Smaller moves become part of the run's width: two glyphs of 600 with a kern of
                // 50 between them at size 10 make 6 - 0.5 + 6 = 11.5.
                total += move;
                known = true;
            }
        }
        if (text.empty()) return;
        // Without an advance the run gets an automatic width and the matrix stays where it is.
        show(known ? std::optional<double>(total) : std::nullopt);
    }
}

// A fraction of the font size, 250 becoming 0.25, used to judge the gaps in TJ arrays. It always
// has an answer: two-byte fonts and those with a missing or implausible width get the default.
double fontSpaceWidth(const std::string& font, const VecState& state) {
    // Code 32 is a space only where the font says so: TeX's maths fonts draw ψ or an arrow there.
    const auto map = state.fontUnicodeMaps.find(font);
    const bool spaceCode = map == state.fontUnicodeMaps.end() || !map->second.count(32) || map->second.at(32) == " ";
    if (!state.fontTwoByte.count(font) && spaceCode) {
        if (auto widths = state.fontWidthMaps.find(font); widths != state.fontWidthMaps.end()) {
            if (auto space = widths->second.find(32); space != widths->second.end() && space->second > 0 &&
                                                      space->second < 2000)
                return space->second / 1000;
        }
    }
    return kDefaultSpaceWidth;
}

namespace {

// The width of the font's own space, in thousandths of its size: the code whose text is a space
// (an office program's subset puts it anywhere), code 32 in a simple font without a text map.
std::optional<double> fontOwnSpaceWidth(const std::string& font, const VecState& state) {
    const auto widths = state.fontWidthMaps.find(font);
    if (widths == state.fontWidthMaps.end()) return std::nullopt;
    std::optional<int64_t> code;
    if (const auto map = state.fontUnicodeMaps.find(font); map != state.fontUnicodeMaps.end()) {
        // Code 32 is preferred when its text is a space; the other codes are searched only if it
        // is not.
        if (auto it = map->second.find(32); it != map->second.end() && it->second == " ") code = 32;
        for (auto it = map->second.begin(); !code && it != map->second.end(); ++it)
            if (it->second == " ") code = it->first;
    } else if (!state.fontTwoByte.count(font)) {
        code = 32;
    }
    if (!code) return std::nullopt;
    const auto w = widths->second.find(*code);
    // Unlike fontSpaceWidth this reports failure instead of a default, so the caller can leave the
    // entry out. Written as a negated range, the test also rejects NaN.
    if (w == widths->second.end() || !(w->second > 0 && w->second < 2000)) return std::nullopt;
    return w->second;
}

}  // namespace

void VecState::showText(const std::string& text, std::optional<double> advance) {
    GraphicsState& gs = gstate;
    // A missing, zero, negative or NaN advance leaves the matrix alone and gives the record an
    // automatic width.
    const bool moves = advance && *advance > 0;
    const auto advanceMatrix = [&] {
        if (moves) gs.textMatrix = translated(gs.textMatrix, *advance, 0);
    };
    // Modes 3 and 7 paint nothing, but the text still takes up room, so the matrix moves for
    // whatever follows. Blank text below is treated the same way.
    if (gs.textRenderMode == 3 || gs.textRenderMode == 7) return advanceMatrix();
    std::string body(Unicode::trimWhitespacesAndNewlines(text));
    if (body.empty()) return advanceMatrix();
    // Text made only of "!" is taken as a bullet glyph when the font's name suggests symbols or
    // the run is short and small: "!!!" at size 7 becomes three U+2731. The count is kept because
    // body is cleared first.
    if (std::all_of(body.begin(), body.end(), [](char c) { return c == '!'; })) {
        const size_t n = body.size();
        const std::string lower = Unicode::lowercased(gs.textFontName);
        const bool dingbats = lower.find("dingbats") != std::string::npos || lower.find("symbol") != std::string::npos;
        const bool small = n <= 6 && (gs.textFontSize <= 8 || std::abs(gs.textMatrix.a) <= 8 || std::abs(gs.textMatrix.d) <= 8);
        if (dingbats || small) {
            body.clear();
            for (size_t i = 0; i < n; ++i) body += "\u2731";
        }
    }
    {
        // Trimming removed all outer white space; one plain space is put back on each side that
        // had any, so "  foo\n" becomes " foo ". Neighbouring runs can then still be told apart as
        // words.
        size_t pos = 0;
        const char32_t first = Unicode::nextScalar(text, pos);
        if (Unicode::isWhitespaceOrNewline(first)) body = " " + body;
        // The last scalar: walk back over UTF-8 continuation bytes.
        size_t lastAt = text.size();
        while (lastAt > 0 && (static_cast<uint8_t>(text[lastAt - 1]) & 0xC0) == 0x80) --lastAt;
        // Steps from the continuation bytes onto the lead byte: for a text ending in E3 80 80,
        // decoding starts at E3.
        if (lastAt > 0) --lastAt;
        size_t p2 = lastAt;
        if (Unicode::isWhitespaceOrNewline(Unicode::nextScalar(text, p2))) body += " ";
    }
    const auto M = [&](double x, double y) {
        return pagePoint(gs.ctm.apply(gs.textMatrix.apply({x, y})));
    };
    const PDFPoint B = M(0, gs.textRise);
    // Taking the mapped origin away from the mapped unit points leaves the page directions and
    // lengths of the text axes, free of any translation.
    const PDFPoint o = M(0, 0), ex = M(1, 0), ey = M(0, 1);
    const double Xx = ex.x - o.x, Xy = ex.y - o.y, Yx = ey.x - o.x, Yy = ey.y - o.y;
    double theta = std::atan2(Xy, Xx) * 180 / M_PI;
    // Keeps the angle above -180 and up to 180, so upside-down text has a single value.
    if (theta <= -180) theta += 360;
    const double sx = std::max(std::hypot(Xx, Xy), 0.0001);
    const double yLen = std::hypot(Yx, Yy);
    // The larger axis gives the size, while widths follow the x axis alone. With axes of 6 and 12
    // and a font size of 1, the size is 12 and an advance of 10 is 60 wide.
    const double scale = yLen >= sx ? yLen : sx;
    const double size = std::max(gs.textFontSize * scale, 0.1);
    const double rad = theta * M_PI / 180;
    JSONValue::Object d;
    d["type"] = "text";
    // The box corner lies 0.85 of the size from the baseline, at right angles to it. A baseline
    // point of (100, 200) at size 20 gives (100, 183) unrotated and (117, 200) at 90 degrees.
    d["x"] = B.x + std::sin(rad) * 0.85 * size;
    d["y"] = B.y - std::cos(rad) * 0.85 * size;
    d["baselineX"] = B.x;
    d["baselineY"] = B.y;
    d["text"] = body;
    d["size"] = size;
    const std::string res = gs.textFontResource.str();
    if (auto it = fontBaseFontName.find(res); it != fontBaseFontName.end()) d["fontName"] = it->second;
    else d["fontName"] = cleanBaseFontName(gs.textFontName);
    const auto mono = fontIsMono.find(res);
    d["mono"] = mono != fontIsMono.end() && mono->second;
    d["color"] = colorOverWhite(gs.fillColor, effectiveFillAlpha());
    d["rotation"] = theta;
    d["fillColor"] = "transparent";
    d["textAlign"] = "left";
    bool bold, italic;
    if (auto it = fontStyle.find(res); it != fontStyle.end()) {
        bold = it->second.first;
        italic = it->second.second;
    } else {
        bold = baseFontLooksBold(gs.textFontName);
        italic = baseFontLooksItalic(gs.textFontName);
    }
    if (bold) d["bold"] = true;
    if (italic) d["italic"] = true;
    if (gs.textFontSize > 0) {
        // The rise is judged against the font size: 3 at size 10 is 0.3 and a superscript, -2 is
        // -0.2 and a subscript, and 1 is neither.
        const double r = gs.textRise / gs.textFontSize;
        if (r > 0.25) d["script"] = "sup";
        else if (r < -0.15) d["script"] = "sub";
    }
    if (auto it = fontEmbeddedFont.find(variantKey(res, textVariant)); it != fontEmbeddedFont.end())
        d["embeddedFontId"] = it->second.contentId;
    if (moves) {
        d["w"] = std::max(sx * *advance, 2.0);
        // body cannot be empty here, so front and back are valid. The entry gives the page width
        // of one edge space, character spacing included, and is left out when the font's own space
        // width is unknown.
        if (body.front() == ' ' || body.back() == ' ')
            if (const std::optional<double> space = fontOwnSpaceWidth(res, *this))
                d[kEdgeSpaceWidthKey] = sx * gs.textHorizontalScale * (*space / 1000 * gs.textFontSize + gs.textCharSpacing);
        d["autoWidth"] = false;
        d["fitWidth"] = true;
        d["fitWidthExact"] = true;
        d["noWrap"] = true;
    } else {
        d["w"] = 2.0;
        d["autoWidth"] = true;
    }
    annots.emplace_back(std::move(d));
    // The matrix moves last, because the position above is worked out from where this run starts.
    advanceMatrix();
}

}  // namespace kestrilo
