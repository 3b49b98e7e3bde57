/*
 * Turns drawing calls into SVG markup kept as text. Path calls append commands to d; a stroke or
 * fill wraps d in a path element with the current paint and appends it to body, while texts and
 * images go to body at once. Gradients are collected in defs, and the current paint then refers to
 * them by id. Calls take effect in order: paint has to be set before the stroke or fill that uses
 * it, and later elements lie over earlier ones. toSVGString finally joins head, definitions, body
 * and closing tag.
 */
#include "pptx_svg/SvgCtx.h"

#include "foundation/HugePages.h"
#include "foundation/NumberText.h"
#include "pptx_svg/XmlText.h"
#include "render_records/LayoutRender.h"
#include "text/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace kestrilo {
namespace {

// Limits a value to 0..1. NaN needs its own test, since std::clamp would hand it back unchanged;
// it counts as 1, which is full opacity where the value is an opacity.
double clamped(double v) {
    if (std::isnan(v)) return 1;
    return std::clamp(v, 0.0, 1.0);
}

// The result is a view into the caller's text. Path data ends in a blank after its last token, and
// a path of blanks alone comes out empty, which S() and fill() take as nothing to draw.
std::string_view trimmedBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string attr(std::string_view name, std::string_view value) {
    std::string out = " ";
    out += name;
    out += "=\"";
    XmlText::appendAttribute(out, value);
    out += '"';
    return out;
}

// Two decimals exactly as NumberText::fixed writes them (the nearest, ties to even on the exact
// binary value), written at `at`, which has room for kFastNumberRoom characters; the end, or null
// when the value is left to the library formatter. The hundredths are rounded from the product; a
// product too near a half to tell, or too large, is left to the library.
constexpr size_t kFastNumberRoom = 16;  // sign, 8 digits, point, 2 decimals

// For 12.346 the product is about 1234.6: whole is 1234, the part above one half rounds it to
// 1235, and units 12 with cents 35 give "12.35". Both null returns come before the first character
// is written, so the caller has nothing to undo.
char* writeTwoDecimals(char* at, double v) {
    if (!std::isfinite(v)) v = 0;
    const double scaled = std::abs(v) * 100;
    // The bound keeps the cast to uint32_t in range and the text within the digits that
    // kFastNumberRoom counts.
    if (!(scaled < 1e9)) return nullptr;
    const uint32_t whole = uint32_t(scaled);  // truncation is the floor here
    const double part = scaled - double(whole);
    if (!(std::abs(part - 0.5) > 1e-6)) return nullptr;  // the product is within 1.2e-7 of exact
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    const uint32_t hundredths = whole + (part > 0.5 ? 1 : 0);
    uint32_t units = hundredths / 100;
    const uint32_t cents = hundredths % 100;
    // The sign bit is tested rather than v < 0, so that -0.001 becomes "-0.00", as the library
    // formatter writes it.
    if (std::signbit(v)) *at++ = '-';
    // Rounding up may carry into an eighth digit (999999999.6 hundredths become 10000000.00).
    const int digits = units < 10 ? 1 : units < 100 ? 2 : units < 1000 ? 3 : units < 10000 ? 4 : units < 100000 ? 5
                       : units < 1000000 ? 6 : units < 10000000 ? 7 : 8;
    // With the digit count known, the end is fixed first and the digits are filled in backwards
    // from the point, with no reversing or moving afterwards.
    char* const end = at + digits + 3;
    char* p = end - 3;
    p[0] = '.', p[1] = kPairs[2 * cents], p[2] = kPairs[2 * cents + 1];
    // Takes two digits at a time from the right: 12345 writes 45, then 23, and leaves 1 for the
    // single digit below.
    while (units >= 100) {
        const uint32_t pair = units % 100;
        units /= 100;
        *--p = kPairs[2 * pair + 1];
        *--p = kPairs[2 * pair];
    }
    if (units >= 10) {
        *--p = kPairs[2 * units + 1];
        *--p = kPairs[2 * units];
    } else {
        *--p = char('0' + units);
    }
    return end;
}

// The temporary writer flushes when it is destroyed at the end of the statement, so out is
// complete on return.
void appendTwoDecimals(std::string& out, double v) { SvgTextWriter(out).number(v); }

// A path element's markup around its data, paint included, in the common case.
constexpr size_t kElementRoom = 128;
constexpr size_t kHugePageBytes = size_t(2) << 20;

}  // namespace

// Reached from literal() when s does not fit in the room left. Flushing first keeps the text in
// order; a piece longer than the whole buffer then goes straight to the string, and a shorter one
// starts the emptied buffer.
void SvgTextWriter::spill(std::string_view s) {
    flush();
    if (s.size() > sizeof buffer_) return out_.append(s), void();
    std::memcpy(at_, s.data(), s.size());
    at_ += s.size();
}

void SvgTextWriter::number(double v) {
    // writeTwoDecimals does not check for space itself, so the room has to be there before the
    // call.
    if (size_t(buffer_ + sizeof buffer_ - at_) < kFastNumberRoom) flush();
    if (char* end = writeTwoDecimals(at_, v)) {
        at_ = end;
        return;
    }
    // The library's text is appended to the string directly, so what is still buffered must go out
    // first or it would land behind the number.
    flush();
    out_ += NumberText::fixed(std::isfinite(v) ? v : 0.0, 2);
}

void SvgTextWriter::attribute(std::string_view s) {
    // The escaped text bypasses the buffer as well, so the same order applies here.
    flush();
    XmlText::appendAttribute(out_, s);
}

// Leaves the buffer empty, so a further flush, such as the destructor's, appends nothing twice.
void SvgTextWriter::flush() {
    out_.append(buffer_, size_t(at_ - buffer_));
    at_ = buffer_;
}

void SvgTextWriter::token(double v) {
    number(v);
    literal(" ");
}

void SvgTextWriter::M(double x, double y) {
    literal("M ");
    token(x);
    token(y);
}

void SvgTextWriter::L(double x, double y) {
    literal("L ");
    token(x);
    token(y);
}

void SvgTextWriter::C(double x1, double y1, double x2, double y2, double x, double y) {
    literal("C ");
    for (const double v : {x1, y1, x2, y2, x, y}) token(v);
}

void SvgTextWriter::A(double rx, double ry, double rotationDeg, bool largeArc, bool sweep, double x, double y) {
    literal("A ");
    token(rx);
    token(ry);
    token(rotationDeg);
    // The two flags are written as bare digits and not through token(), because SVG's arc syntax
    // takes a single 0 or 1 there and "1.00" would be read wrongly.
    literal(largeArc ? "1 " : "0 ");
    literal(sweep ? "1 " : "0 ");
    token(x);
    token(y);
}

void SvgTextWriter::h() { literal("Z "); }

std::string SvgCtx::num(double v) { return NumberText::fixed(std::isfinite(v) ? v : 0.0, 2); }

void SvgCtx::appendNum(std::string& out, double v) { appendTwoDecimals(out, v); }

std::string SvgCtx::safePaint(std::string_view c) { return std::string(paintAsWritten(c)); }

// The result may point into c, so the caller's text must outlive it. Matching is exact, with no
// trimming or change of case: "#12ab" has four digits and passes, while "#12" and "RGB(1,2,3)"
// give "#000".
std::string_view SvgCtx::paintAsWritten(std::string_view c) {
    if (c == "none" || c == "transparent") return c;
    if (c.size() > 1 && c.front() == '#') {
        std::string_view digits = c.substr(1);
        const size_t n = digits.size();
        if ((n == 3 || n == 4 || n == 6 || n == 8) && std::all_of(digits.begin(), digits.end(), isHex))
            return c;
        return "#000";
    }
    auto inner = [&](std::string_view prefix, auto allowed) -> bool {
        // The size test asks for at least one character between prefix and bracket, and it also
        // keeps the subtraction below from wrapping around on short text.
        if (c.size() <= prefix.size() + 1 || c.substr(0, prefix.size()) != prefix || c.back() != ')') return false;
        std::string_view body = c.substr(prefix.size(), c.size() - prefix.size() - 1);
        return !body.empty() && std::all_of(body.begin(), body.end(), allowed);
    };
    auto numberChar = [](char ch) {
        return (ch >= '0' && ch <= '9') || ch == '.' || ch == ',' || ch == ' ' || ch == '%' || ch == '-' || ch == '+';
    };
    // These characters cover the ids that applyFill and applyStroke make, such as "fg1", so their
    // url(#...) paints pass.
    auto idChar = [](char ch) {
        return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_' ||
               ch == '-';
    };
    if (inner("rgb(", numberChar) || inner("rgba(", numberChar) || inner("url(#", idChar)) return c;
    return "#000";
}

// The colour is stored as given and is checked against the accepted forms only when S() writes it.
// The opacity is limited here.
void SvgCtx::stroke(std::string color, double opacity) {
    strokeColor = std::move(color);
    strokeOpacity = clamped(opacity);
}

void SvgCtx::fillc(std::string color, double opacity) {
    fillColor = std::move(color);
    fillOpacity = clamped(opacity);
}

void SvgCtx::A(double rx, double ry, double rotationDeg, bool largeArc, bool sweep, double x, double y) {
    SvgTextWriter(d).A(rx, ry, rotationDeg, largeArc, sweep, x, y);
}
void SvgCtx::M(double x, double y) { SvgTextWriter(d).M(x, y); }
void SvgCtx::L(double x, double y) { SvgTextWriter(d).L(x, y); }
void SvgCtx::C(double x1, double y1, double x2, double y2, double x, double y) {
    SvgTextWriter(d).C(x1, y1, x2, y2, x, y);
}
void SvgCtx::h() { d += "Z "; }

// Adds a closed rectangle to the current path, from the top left corner clockwise on screen.
// Nothing is drawn yet, so several shapes can share one S() or F().
void SvgCtx::rectS(double x, double y, double w, double hh) {
    M(x, y);
    L(x + w, y);
    L(x + w, y + hh);
    L(x, y + hh);
    h();
}

// Called before an element is appended. Room that suffices is left alone; otherwise the capacity
// at least doubles, so a full body of 3 MiB moves into 6 MiB, and the cost of copying stays in
// proportion to the final size.
void SvgCtx::makeRoomInBody(size_t bytes) {
    if (body.capacity() - body.size() >= bytes) return;
    const size_t capacity = std::max(body.size() + bytes, 2 * body.capacity());  // as the string grows
    if (capacity < kHugePageBytes) return;  // the string's own growth, which the allocator is used to
    // Grown to the same size, but into storage advised for huge pages before the copy touches it: a
    // document of many megabytes otherwise pays a page fault every 4 KiB, again at every doubling.
    std::string grown;
    grown.reserve(capacity);
    adviseHugePages(grown.data(), grown.capacity());
    // The copy fits in the reserved capacity, so the string keeps the advised storage. After the
    // swap the old storage is released with the local string.
    grown.append(body);
    body.swap(grown);
}

// Writes the current path as an outline without fill and starts a new path. Colour, width and
// opacity stay set for the next one.
void SvgCtx::S() {
    const std::string_view path = trimmedBlanks(d);
    if (path.empty()) return;
    // The element room is an estimate for the usual markup. A longer paint text still fits,
    // because the string then grows by itself.
    makeRoomInBody(path.size() + kElementRoom);
    {
        // The writer lives in a block of its own, so its destructor has put the last buffered
        // piece into body before the path is cleared.
        SvgTextWriter out(body);
        out.literal("<path d=\"");
        out.literal(path);
        out.literal("\" fill=\"none\" stroke=\"");
        out.attribute(paintAsWritten(strokeColor));
        out.literal("\" stroke-width=\"");
        out.number(lineWidth);
        out.literal("\"");
        // Opacity 1 is SVG's default and is left out.
        if (strokeOpacity < 1) {
            out.literal(" stroke-opacity=\"");
            out.number(strokeOpacity);
            out.literal("\"");
        }
        out.literal("/>\n");
    }
    d.clear();
}

void SvgCtx::F() { fill(false); }

void SvgCtx::fillKeepingPath() { fill(true); }

// Shared by F() and fillKeepingPath(). With keepPath the same data can be written again by S(), as
// a second element whose outline lies over the fill.
void SvgCtx::fill(bool keepPath) {
    const std::string_view path = trimmedBlanks(d);
    if (path.empty()) return;
    makeRoomInBody(path.size() + kElementRoom);
    {
        SvgTextWriter out(body);
        out.literal("<path d=\"");
        out.literal(path);
        out.literal("\" fill=\"");
        out.attribute(paintAsWritten(fillColor));
        out.literal("\"");
        if (fillOpacity < 1) {
            out.literal(" fill-opacity=\"");
            out.number(fillOpacity);
            out.literal("\"");
        }
        out.literal(" stroke=\"none\"/>\n");
    }
    if (!keepPath) d.clear();
}

// A gradient with at least one stop wins over the colour; without either, the fill is "#000". The
// definition is laid out for bbox, so a shape elsewhere needs its own call, and each such call
// adds a new definition. The opacity applies on top of the opacities of the stops.
void SvgCtx::applyFill(const std::optional<std::string>& color, double opacity,
                       const std::optional<Gradient>& gradient, SvgBox bbox) {
    const double op = clamped(opacity);
    if (gradient && gradient->stops && !gradient->stops->empty()) {
        // The counter is shared with applyStroke: a fill followed by a stroke gives "fg1" and
        // "sg2".
        const std::string id = "fg" + NumberText::integer(++nextGradSeq);
        defs += SVGExport::gradientMarkup(*gradient, id, bbox) + "\n";
        fillColor = "url(#" + id + ")";
    } else {
        fillColor = color.value_or("#000");
    }
    fillOpacity = op;
}

// Works as applyFill does, but for the paint that S() uses.
void SvgCtx::applyStroke(const std::optional<std::string>& color, double opacity,
                         const std::optional<Gradient>& gradient, SvgBox bbox) {
    const double op = clamped(opacity);
    if (gradient && gradient->stops && !gradient->stops->empty()) {
        const std::string id = "sg" + NumberText::integer(++nextGradSeq);
        defs += SVGExport::gradientMarkup(*gradient, id, bbox) + "\n";
        strokeColor = "url(#" + id + ")";
    } else {
        strokeColor = color.value_or("#000");
    }
    strokeOpacity = op;
}

std::string SvgCtx::stopMarkup(double position, std::string_view color, double opacity) {
    const TextLayout::RGBA c = TextLayout::cssColor(color, 1);
    // Takes a channel from 0..1 to 0..255, rounding halves up: 0.5 gives 127.5 and so 128. Range
    // and finiteness are settled before the cast to int, which is undefined for values it cannot
    // hold.
    auto channel = [](float v) {
        double r = std::round(double(v) * 255);
        return NumberText::integer(int(std::isfinite(r) ? std::clamp(r, 0.0, 255.0) : 0.0));
    };
    std::string out = "<stop offset=\"" + num(position * 100) + "%\" stop-color=\"rgb(" + channel(c.r) + "," +
                      channel(c.g) + "," + channel(c.b) + ")\"";
    if (opacity < 1) out += " stop-opacity=\"" + NumberText::fixed(std::isfinite(opacity) ? opacity : 0.0, 3) + "\"";
    return out + "/>";
}

// Builds one gradient element in layout pixels. Absent fields get defaults: the centre is the
// middle of the box, and the focal point is the centre. Positions in the gradient are fractions of
// the box, so fx = 0.25 in a box from 100 to 300 lies at 150.
std::string SVGExport::gradientMarkup(const Gradient& g, std::string_view id, SvgBox box) {
    auto unit = [](std::optional<double> v, double fallback) { return v ? clamped(*v) : fallback; };
    const double cx = unit(g.cx, 0.5), cy = unit(g.cy, 0.5);
    const double fx = unit(g.fx, cx), fy = unit(g.fy, cy);
    const double radius = g.radius && *g.radius > 0 ? *g.radius : 0.75;
    const double aspect = g.aspect && *g.aspect > 0 ? *g.aspect : 1;
    std::vector<LayoutRender::StopInput> stops;
    if (g.stops)
        for (const GradientStop& s : *g.stops) {
            double pos = s.pos.value_or(0);
            pos = std::isnan(pos) ? 1 : std::clamp(pos, 0.0, 1.0);
            stops.push_back({pos, s.color.value_or("#000000"), clamped(s.opacity.value_or(1)), clamped(s.mid.value_or(0.5))});
        }
    // SVG wants offsets that do not decrease. The sort is stable so that two stops at one
    // position, a hard colour edge, keep their given order.
    std::stable_sort(stops.begin(), stops.end(),
                     [](const auto& a, const auto& b) { return a.position < b.position; });
    // One stop or none cannot make a blend, so this fixed pair replaces the list.
    if (stops.size() < 2) stops = {{0, "#ffffff", 1, 0.5}, {1, "#1565c0", 1, 0.5}};
    std::string stopText;
    for (const auto& s : LayoutRender::expandGradientMidpoints(std::move(stops)))
        stopText += SvgCtx::stopMarkup(s.position, s.color, s.opacity);
    double w = box.r - box.l, h = box.b - box.t;
    // Written as a negated comparison so that NaN is caught along with zero and negative sizes.
    if (!(w > 0.000001)) w = 0.000001;
    if (!(h > 0.000001)) h = 0.000001;
    const std::string idAttr = attr("id", id);
    if (g.type && *g.type == "radial") {
        // The radius is a fraction of half the longer side: 0.75 in a box of 200 by 100 gives 75.
        const double CX = box.l + cx * w, CY = box.t + cy * h, R = radius * std::max(w, h) * 0.5;
        std::string transform;
        // The transform stretches y about the centre, so an aspect of 2 makes an ellipse twice as
        // tall as wide. Within 0.01 of 1 it stays a circle and no transform is written.
        if (std::abs(aspect - 1) > 0.01)
            transform = " gradientTransform=\"translate(" + SvgCtx::num(CX) + " " + SvgCtx::num(CY) + ") scale(1 " +
                        SvgCtx::num(aspect) + ") translate(" + SvgCtx::num(-CX) + " " + SvgCtx::num(-CY) + ")\"";
        return "<radialGradient" + idAttr + " gradientUnits=\"userSpaceOnUse\" cx=\"" + SvgCtx::num(CX) + "\" cy=\"" +
               SvgCtx::num(CY) + "\" r=\"" + SvgCtx::num(R) + "\" fx=\"" + SvgCtx::num(box.l + fx * w) + "\" fy=\"" +
               SvgCtx::num(box.t + fy * h) + "\"" + transform + ">" + stopText + "</radialGradient>";
    }
    const double mx = (box.l + box.r) / 2, my = (box.t + box.b) / 2;
    // The angle runs clockwise on screen, because y points down: 0 goes from left to right, and
    // the default 90 from top to bottom.
    const double degrees = g.angle.value_or(90);
    double c = std::cos(degrees * std::numbers::pi / 180), s = std::sin(degrees * std::numbers::pi / 180);
    // Right angles exactly: cos 90° in binary is 6e-17, which would put "-0.00" on the box edge.
    if (std::isfinite(degrees) && std::fmod(degrees, 90) == 0) {
        // Adding 4 between the two remainders brings negative angles into 0..3: -90 gives -1 and
        // then 3, which points up; 450 gives 5 and then 1, the same as 90.
        const int quarter = int(std::fmod(std::fmod(degrees / 90, 4) + 4, 4));
        c = quarter == 0 ? 1 : quarter == 2 ? -1 : 0;
        s = quarter == 1 ? 1 : quarter == 3 ? -1 : 0;
    }
    // Half the extent of the box along the gradient's direction, so that the end colours fall on
    // the outermost corners: 100 by 50 at 45 degrees gives about 53.
    double half = (w * std::abs(c) + h * std::abs(s)) / 2;
    if (!(half > 0)) half = 1;
    return "<linearGradient" + idAttr + " gradientUnits=\"userSpaceOnUse\" x1=\"" + SvgCtx::num(mx - c * half) +
           "\" y1=\"" + SvgCtx::num(my - s * half) + "\" x2=\"" + SvgCtx::num(mx + c * half) + "\" y2=\"" +
           SvgCtx::num(my + s * half) + "\">" + stopText + "</linearGradient>";
}

// Appends one text element directly to body. It takes its colour from the argument and neither
// reads nor changes the current path and paint.
void SvgCtx::text(double x, double y, double size, std::string_view color, std::string_view content,
                  double rotation, const TextOpts& opts) {
    const double dy = opts.baselineOffset.value_or(0.8 * size);
    const double th = rotation * std::numbers::pi / 180;
    // SVG places text by its baseline, so the point moves down by dy in the text's own turned
    // direction. At size 10 and 90 degrees, dy is 8 and (100, 50) becomes (92, 50).
    const double PX = x - dy * std::sin(th), PY = y + dy * std::cos(th);
    std::string transform;
    // The list acts from its right end: the anchor goes to the origin, the text is mirrored, then
    // turned, then moved back. A horizontal flip therefore makes unrotated text run leftwards from
    // the anchor.
    if (opts.flipH || opts.flipV) {
        transform = " transform=\"translate(" + num(PX) + " " + num(PY) + ") ";
        if (rotation != 0) transform += "rotate(" + num(rotation) + ") ";
        transform += "scale(" + num(opts.flipH ? -1 : 1) + " " + num(opts.flipV ? -1 : 1) + ") translate(" +
                     num(-PX) + " " + num(-PY) + ")\"";
    } else if (rotation != 0) {
        transform = " transform=\"rotate(" + num(rotation) + " " + num(PX) + " " + num(PY) + ")\"";
    }
    // The family stands in single quotes inside a double-quoted attribute and does not pass
    // through attr(), so the characters that could end either one or break the markup are dropped
    // here.
    std::string named;
    for (char c : opts.family)
        if (c != '\'' && c != '"' && c != '<' && c != '>' && c != '&') named += c;
    if (!named.empty()) named = "'" + named + "',";
    body += "<text x=\"" + num(PX) + "\" y=\"" + num(PY) + "\" font-size=\"" + num(size) + "\" font-family=\"" + named +
            (opts.mono    ? "'Courier New',Courier,monospace"
             : opts.serif ? "'Times New Roman',Times,serif"
                          : "Arial,Helvetica,sans-serif") +
            "\"";
    if (opts.bold) body += " font-weight=\"bold\"";
    if (opts.italic) body += " font-style=\"italic\"";
    body += attr("fill", safePaint(color));
    if (opts.opacity < 1) body += " fill-opacity=\"" + num(clamped(opts.opacity)) + "\"";
    if (opts.gloss) {
        body += attr("stroke", safePaint(opts.gloss->color)) + " stroke-width=\"" + num(opts.gloss->width) + "\"";
        if (opts.gloss->opacity && *opts.gloss->opacity < 1)
            body += " stroke-opacity=\"" + num(*opts.gloss->opacity) + "\"";
        // The stroke is painted before the fill, so the glyphs keep their full shape and the
        // outline shows only around them.
        body += " stroke-linejoin=\"round\" paint-order=\"stroke\"";
    }
    // A reader collapses white space at a text's ends and inside it unless told to keep it; a run of
    // a styled text is placed on its own, and its spaces are what part it from the run before.
    const bool spaced = !content.empty() && (content.front() == ' ' || content.back() == ' ' ||
                                             content.find("  ") != std::string_view::npos);
    if (spaced) body += " xml:space=\"preserve\"";
    body += transform + ">";
    XmlText::appendText(body, content);
    body += "</text>\n";
}

// Stretches the picture to exactly w by h, ignoring its own proportions. Unlike text, it is turned
// and mirrored about its centre. A source that does not begin with "data:" in lower case adds
// nothing.
void SvgCtx::addImage(std::string_view dataURL, double x, double y, double w, double hh, double opacity, double rot,
                      bool flipH, bool flipV) {
    if (dataURL.substr(0, 5) != "data:") return;
    std::string opacityAttr;
    if (opacity < 1) opacityAttr = " opacity=\"" + num(std::max(opacity, 0.0)) + "\"";
    const double CX = x + w / 2, CY = y + hh / 2;
    std::string transform;
    if (flipH || flipV) {
        transform = " transform=\"translate(" + num(CX) + " " + num(CY) + ") ";
        if (rot != 0) transform += "rotate(" + num(rot) + ") ";
        transform += "scale(" + num(flipH ? -1 : 1) + " " + num(flipV ? -1 : 1) + ") translate(" + num(-CX) + " " +
                     num(-CY) + ")\"";
    } else if (rot != 0) {
        transform = " transform=\"rotate(" + num(rot) + " " + num(CX) + " " + num(CY) + ")\"";
    }
    body += "<image x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) + "\" height=\"" + num(hh) + "\"" +
            attr("href", dataURL) + " preserveAspectRatio=\"none\"" + opacityAttr + transform + "/>\n";
}

// Built when the document is finished, since the definitions stand ahead of the body but keep
// growing while it is drawn. The viewBox equals the size, so one SVG unit is one layout pixel.
std::string SvgCtx::documentHead() const {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<svg "
                      "xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
                      num(W) + "\" height=\"" + num(H) + "\" viewBox=\"0 0 " + num(W) + " " + num(H) + "\">\n";
    if (!defs.empty()) {
        out += "<defs>\n";
        out += defs;
        out += "</defs>\n";
    }
    return out;
}

// Copies the body and leaves the context as it was, so drawing can go on and the document can be
// written again.
std::string SvgCtx::toSVGString() const& {
    std::string out = documentHead();
    out.reserve(out.size() + body.size() + 8);
    out += body;
    out += "</svg>\n";
    return out;
}

std::string SvgCtx::toSVGString() && {
    // The head is made first and its length is included in the reservation, so the insertion below
    // shifts the body within its storage.
    const std::string head = documentHead();
    std::string out = std::move(body);
    out.reserve(head.size() + out.size() + 8);
    out.insert(0, head);
    out += "</svg>\n";
    // A moved-from string has no specified content, so it is emptied explicitly. The definitions
    // and the current path are left as they are.
    body.clear();
    return out;
}

}  // namespace kestrilo
