/*
 * Builds the fixed inputs for export checks (annotations, raw RGBA pixels, base64 and SVG text)
 * and tests what comes back as PDF bytes, SVG text or pixel colours. The builders return values
 * the caller owns; the one thing kept between calls is a static table of base64 pieces. A PDF is
 * read in two stages: a scan rebuilds the bytes with inflated stream data, then passes them to the
 * same text conversion that serves an untouched file. Substring and matrix tests can then run on
 * that text.
 */
#include "selfcheck/ProbesExportFixtures.h"

#include "foundation/Base64.h"
#include "foundation/NumberText.h"
#include "pdf_import/Inflate.h"
#include "text/UnderlineStyle.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorvane::selfcheck::exportfx {

using kestrilo::Annotation;

// The box is 120 by 70 whatever the gradient, so callers only keep the positions apart: in
// gradientFixture the first spans x 10 to 130 and the second starts at 150.
Annotation makeGradientRect(const std::string& id, const kestrilo::Gradient& gradient, double x, double y) {
    Annotation a;
    a.type = "rect";
    a.id = id;
    a.x = x;
    a.y = y;
    a.w = 120;
    a.h = 70;
    a.color = "#333333";
    a.size = 2;
    a.fillGradient = gradient;
    return a;
}

namespace {

kestrilo::GradientStop stop(double pos, std::string color) {
    kestrilo::GradientStop s;
    s.pos = pos;
    s.color = std::move(color);
    return s;
}

}  // namespace

std::vector<Annotation> gradientFixture() {
    kestrilo::Gradient linear;
    linear.type = "linear";
    linear.angle = 0;
    linear.stops = std::vector{stop(0, "#ff0000"), stop(1, "#0000ff")};
    kestrilo::Gradient radial;
    radial.type = "radial";
    radial.stops = std::vector{stop(0, "#ffffff"), stop(1, "#000000")};
    return {makeGradientRect("g1", linear, 10, 10), makeGradientRect("g2", radial, 150, 10)};
}

const std::vector<std::string_view>& jpegBase64Pieces() {
    // Filled on the first call; the views point into string literals, so the returned reference
    // and the views hold until the program ends.
    static const std::vector<std::string_view> pieces{
        "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAICAgICAQICAgIDAgIDAwYEAwMDAwcFBQQGCAcJCAgHCAgJCg0LCQoMCggICw8L",
        "DA0ODg8OCQsQERAOEQ0ODg7/2wBDAQIDAwMDAwcEBAcOCQgJDg4ODg4ODg4ODg4ODg4ODg4ODg4ODg4ODg4ODg4ODg4ODg4O",
        "Dg4ODg4ODg4ODg4ODg7/wAARCAAQABADASIAAhEBAxEB/8QAHwAAAQUBAQEBAQEAAAAAAAAAAAECAwQFBgcICQoL/8QAtRAA",
        "AgEDAwIEAwUFBAQAAAF9AQIDAAQRBRIhMUEGE1FhByJxFDKBkaEII0KxwRVS0fAkM2JyggkKFhcYGRolJicoKSo0NTY3ODk6",
        "Q0RFRkdISUpTVFVWV1hZWmNkZWZnaGlqc3R1dnd4eXqDhIWGh4iJipKTlJWWl5iZmqKjpKWmp6ipqrKztLW2t7i5usLDxMXG",
        "x8jJytLT1NXW19jZ2uHi4+Tl5ufo6erx8vP09fb3+Pn6/8QAHwEAAwEBAQEBAQEBAQAAAAAAAAECAwQFBgcICQoL/8QAtREA",
        "AgECBAQDBAcFBAQAAQJ3AAECAxEEBSExBhJBUQdhcRMiMoEIFEKRobHBCSMzUvAVYnLRChYkNOEl8RcYGRomJygpKjU2Nzg5",
        "OkNERUZHSElKU1RVVldYWVpjZGVmZ2hpanN0dXZ3eHl6goOEhYaHiImKkpOUlZaXmJmaoqOkpaanqKmqsrO0tba3uLm6wsPE",
        "xcbHyMnK0tPU1dbX2Nna4uPk5ebn6Onq8vP09fb3+Pn6/9oADAMBAAIRAxEAPwD2bwp8RVublYY76Jw9vhskr5WVzuPGDnLd",
        "uMjGOlfQ2m/GGy0H4bal4iMsLW+nWsk6RzXWEkYBisIz0LYVenJYYB4I/Hzwx8SR9sM8eoJMSxZEMgiwzHGd2cZAXGcdQOOS",
        "Rt/E/wCM0+n/AAw0HQDO4bWrpRLAjK6NBES+1jnP3zCwI6hWGQCc82M4HjVztUZ0U+dz15W1y80eR86c+XVSbjGcpu8bJQSg",
        "uLhPws/1Z4SxGaqnaVKHu6L437sNHa653Fara+7P/9k=",
    };
    return pieces;
}

std::string jpegBase64() {
    std::string text;
    for (std::string_view piece : jpegBase64Pieces()) text += piece;
    return text;
}

std::vector<uint8_t> solidRGBA(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    std::vector<uint8_t> rgba;
    // The clamp comes before the cast: size_t(-1) is a huge number and reserve would throw. A
    // width of 3 and a height of 2 reserve 24 bytes.
    rgba.reserve(size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * 4);
    for (int i = 0; i < width * height; ++i) rgba.insert(rgba.end(), {r, g, b, a});
    return rgba;
}

Annotation imageAnnotation(std::optional<std::string> id, std::string_view mime, std::span<const uint8_t> bytes, double x,
                           double y, double w, double h) {
    Annotation a;
    a.type = "image";
    // Without an id the annotation keeps its default one.
    if (id) a.id = std::move(*id);
    a.x = x;
    a.y = y;
    a.w = w;
    a.h = h;
    // The mime type is written as given and not compared with the bytes: "image/png" with the
    // bytes 1, 2, 3 gives "data:image/png;base64,AQID".
    a.dataUrl = kestrilo::SharedText("data:" + std::string(mime) + ";base64," + kestrilo::Base64::encode(bytes));
    return a;
}

std::vector<Annotation> underlineFixture() {
    const std::vector<std::string>& styles = kestrilo::UnderlineStyle::all();
    const auto text = [](std::string id, double y, std::string body) {
        Annotation a;
        a.type = "text";
        a.id = std::move(id);
        a.x = 20;
        a.y = y;
        a.size = 18;
        a.color = "#000000";
        a.autoWidth = true;
        a.text = std::move(body);
        return a;
    };
    std::vector<Annotation> out;
    // The number in the id is the style's index in all(), so reordering that list changes which
    // style "ul0" carries. Rows stand 40 apart from y 20; with five styles the last is at 180 and
    // "ulnone" follows at 220.
    for (size_t i = 0; i < styles.size(); ++i) {
        Annotation a = text("ul" + kestrilo::NumberText::integer(int64_t(i)), 20 + 40 * double(i),
                            kestrilo::UnderlineStyle::label(styles[i]) + " Underline Sample");
        a.underline = styles[i];
        out.push_back(std::move(a));
    }
    out.push_back(text("ulnone", 20 + 40 * double(styles.size()), "No Underline Sample"));
    return out;
}

std::string pdfText(std::span<const uint8_t> pdf) {
    // The length is passed explicitly, so a zero byte does not end the text. Offsets in the result
    // differ from those in the file, because one invalid byte becomes the three bytes of U+FFFD.
    return QString::fromUtf8(reinterpret_cast<const char*>(pdf.data()), qsizetype(pdf.size())).toStdString();
}

// `copied` is the first input byte not yet in `out`, `at` the place to search from. A stream that
// is passed over needs no handling: its bytes go out unchanged with the next copied stretch.
std::string pdfTextInflated(std::span<const uint8_t> pdf) {
    const std::string_view raw(reinterpret_cast<const char*>(pdf.data()), pdf.size());
    std::vector<uint8_t> out;
    out.reserve(pdf.size());
    size_t copied = 0;
    size_t at = 0;
    while ((at = raw.find("stream", at)) != std::string_view::npos) {
        const size_t keyword = at;
        // Stepping past the keyword before the first `continue` keeps the loop moving forward on
        // each rejected match.
        at += 6;
        // "endstream" ends a stream; only a keyword after a dictionary opens one.
        if (keyword >= 3 && raw.substr(keyword - 3, 3) == "end") continue;
        const size_t dictEnd = raw.rfind(">>", keyword);
        const size_t objStart = raw.rfind(" obj", keyword);
        // The nearest ">>" must come after the nearest " obj"; otherwise it closes the dictionary
        // of an earlier object.
        if (dictEnd == std::string_view::npos || objStart == std::string_view::npos || dictEnd < objStart) continue;
        // Between the dictionary and the keyword only blanks and line ends may stand, which
        // rejects the word "stream" inside ordinary text.
        if (raw.substr(dictEnd + 2, keyword - dictEnd - 2).find_first_not_of(" \r\n") != std::string_view::npos) continue;
        const std::string_view dict = raw.substr(objStart, dictEnd - objStart);
        size_t data = keyword + 6;
        if (raw.substr(data, 2) == "\r\n") data += 2;
        else if (raw.substr(data, 1) == "\n") data += 1;
        else continue;
        const size_t lengthKey = dict.find("/Length ");
        if (dict.find("/FlateDecode") == std::string_view::npos || lengthKey == std::string_view::npos) continue;
        // When the digits run to the end of the dictionary the search gives npos and substr cuts
        // the huge count to what is there. "/Length 42/Filter" yields "42".
        const std::string_view digits = dict.substr(lengthKey + 8, dict.find_first_not_of("0123456789", lengthKey + 8) - lengthKey - 8);
        const std::optional<int64_t> length = kestrilo::NumberText::parseInt64(digits);
        // The sign is tested before the cast to unsigned, and the length is compared with the
        // bytes left, not added to `data`, so a huge value cannot wrap around.
        if (!length || *length < 0 || uint64_t(*length) > raw.size() - data) continue;
        kestrilo::InflateLimits limits;
        limits.maxOutputBytes = kestrilo::inflationCeiling(pdf.size(), uint64_t(256) << 20);
        const std::optional<std::vector<uint8_t>> inflated =
            kestrilo::inflateAllowingZlibHeader(kestrilo::ByteView(pdf.data() + data, size_t(*length)), limits);
        if (!inflated) continue;
        // The dictionary is copied as it stands, so it still names /FlateDecode and the compressed
        // length in front of plain data. The result is for searching, not for opening as a PDF.
        out.insert(out.end(), pdf.begin() + copied, pdf.begin() + data);
        out.insert(out.end(), inflated->begin(), inflated->end());
        // The search resumes behind the compressed data, so bytes in it that happen to spell
        // "stream" are not looked at.
        copied = data + size_t(*length);
        at = copied;
    }
    // If no stream was inflated, `copied` is still 0 and this takes the whole input, which gives
    // the same text as pdfText.
    out.insert(out.end(), pdf.begin() + copied, pdf.end());
    return pdfText(out);
}

bool containsRun(std::span<const uint8_t> haystack, std::span<const uint8_t> needle) {
    // The size test also guards the first-byte comparison below, which reads needle[0].
    if (needle.empty() || haystack.size() < needle.size()) return false;
    for (size_t i = 0; i + needle.size() <= haystack.size(); ++i)
        if (haystack[i] == needle[0] && std::memcmp(haystack.data() + i, needle.data(), needle.size()) == 0) return true;
    return false;
}

bool hasRotatingCm(std::string_view text) {
    size_t start = 0;
    // With `<=` a last line without a line break is still read; `start` then becomes size + 1 and
    // ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view row = text.substr(start, end - start);
        start = end + 1;
        if (row.size() < 3 || row.substr(row.size() - 3) != " cm") continue;
        row.remove_suffix(3);
        std::vector<double> numbers;
        size_t p = 0;
        while (p < row.size()) {
            const size_t q = std::min(row.find(' ', p), row.size());
            // Empty pieces from doubled blanks are skipped, and words that are no number are
            // dropped without rejecting the line.
            if (q > p)
                if (const auto value = kestrilo::NumberText::parseDouble(row.substr(p, q - p))) numbers.push_back(*value);
            p = q + 1;
        }
        // The second and third numbers are the off-diagonal terms of the matrix: "0 1 -1 0 50 60
        // cm" passes, the pure shift "1 0 0 1 50 60 cm" does not. A matrix that skews along both
        // axes passes as well.
        if (numbers.size() == 6 && std::abs(numbers[1]) > 1e-9 && std::abs(numbers[2]) > 1e-9) return true;
    }
    return false;
}

std::vector<uint8_t> halfTransparentRGBA() {
    std::vector<uint8_t> rgba;
    for (int row = 0; row < 30; ++row)
        for (int col = 0; col < 40; ++col) rgba.insert(rgba.end(), {0, 200, 0, uint8_t(col < 20 ? 0 : 255)});
    return rgba;
}

std::vector<uint8_t> diagonalGradientRGBA() {
    std::vector<uint8_t> rgba;
    rgba.reserve(120 * 120 * 4);
    for (int r = 0; r < 120; ++r)
        for (int c = 0; c < 120; ++c) {
            // The largest r + c is 119 + 119 = 238, so t runs from exactly 0 to exactly 1.
            const double t = double(r + c) / 238.0;
            const double red = t < 0.5 ? 255.0 : (2.0 - 2.0 * t) * 255.0;
            // Both halves meet at t = 0.5 in yellow (255, 255, 0): green has climbed from 165 by
            // 90, and red starts to fall from there to 0.
            const double green = t < 0.5 ? 165.0 + 180.0 * t : 255.0;
            rgba.insert(rgba.end(), {uint8_t(std::round(red)), uint8_t(std::round(green)), 0, 255});
        }
    return rgba;
}

// Alpha is not looked at, so a transparent pixel with red components counts too.
bool isRedPixel(const PixelColor& c) { return c.r > 0.6 && c.g < 0.4 && c.b < 0.4; }

GreyTest greyPixel(const PixelColor& c) {
    GreyTest t;
    t.r = int(std::round(c.r * 255));
    t.g = int(std::round(c.g * 255));
    t.b = int(std::round(c.b * 255));
    const int spread = std::max({t.r, t.g, t.b}) - std::min({t.r, t.g, t.b});
    const double luminance = 0.3 * t.r + 0.59 * t.g + 0.11 * t.b;
    // The weights add up to 1, so a pure grey has its own value as luminance: 128 passes, 30 and
    // 230 fail. The components are filled in even when the test fails.
    t.grey = spread < 20 && luminance > 40 && luminance < 215 && c.a > 0.15;
    return t;
}

std::string clipboardSVG() {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill="red"/></svg>)";
}

std::vector<Annotation> dashFixture() {
    std::vector<Annotation> out;
    const char* heads[] = {"start", "end", "both"};
    for (int i = 0; i < 3; ++i) {
        Annotation a;
        a.type = "arrow";
        a.x = 40;
        a.y = 500 + 45 * i;
        a.x2 = 340;
        a.y2 = 500 + 45 * i;
        a.color = "#a6192e";
        a.size = 3;
        a.arrowHead = heads[i];
        a.arrowStyle = "classic";
        a.arrowSize = "medium";
        out.push_back(std::move(a));
    }
    const char* dashes[] = {"dot", "shortDash", "longDash", "dashDot"};
    const char* types[] = {"rect", "ellipse", "polygon", "bezier"};
    // Shape (r, c) is element 3 + 4 * r + c of the result; the longDash polygon (2, 2) is element
    // 13. The lowest row's boxes end at y 450, above the first arrow at 500.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const double x = 40 + 150 * c, y = 40 + 110 * r;
            Annotation a;
            a.type = types[c];
            a.lineDash = dashes[r];
            a.x = x;
            a.y = y;
            a.w = 110;
            a.h = 80;
            a.size = 2;
            a.color = "#1f3864";
            a.fillColor = "#dae3f3";
            if (c == 2) {
                // Points are absolute, not relative to the box, and their extent is exactly the
                // 110 by 80 of a.w and a.h.
                a.points = kestrilo::PolygonPoints{{x, y}, {x + 110, y + 15}, {x + 85, y + 80}, {x + 10, y + 65}};
                a.closed = true;
            } else if (c == 3) {
                kestrilo::BezierCmd2 move;
                move.cmd = "M";
                move.x = x;
                move.y = y + 40;
                const auto curve = [](double x1, double y1, double x2, double y2, double ex, double ey) {
                    kestrilo::BezierCmd2 cmd;
                    cmd.cmd = "C";
                    cmd.x1 = x1;
                    cmd.y1 = y1;
                    cmd.x2 = x2;
                    cmd.y2 = y2;
                    cmd.x = ex;
                    cmd.y = ey;
                    return cmd;
                };
                // The path starts at mid-height on the left, runs over the top to the right edge
                // and returns below. Halfway along, the curves reach y - 5 and y + 85.
                a.commands = std::vector{move, curve(x + 20, y - 20, x + 90, y - 20, x + 110, y + 40),
                                         curve(x + 90, y + 100, x + 20, y + 100, x, y + 40)};
                a.closed = true;
            }
            out.push_back(std::move(a));
        }
    return out;
}

// Equals the number of subpaths if M occurs nowhere else in the text: "M0 0L9 0ZM2 2L4 2Z" gives
// 2.
int64_t countMoves(std::string_view svg) { return std::count(svg.begin(), svg.end(), 'M'); }

std::vector<Annotation> triangleFixture() {
    std::vector<Annotation> out;
    for (int i = 0; i < 3; ++i) {
        // Each base is 100 wide and the step is 60, so neighbours share 40 at the base (60 to 160,
        // 120 to 220). The first and third do not touch; the middle one links them.
        const double d = 60.0 * i;
        Annotation a;
        a.id = "tri" + kestrilo::NumberText::integer(int64_t(i));
        a.type = "polygon";
        a.points = kestrilo::PolygonPoints{{d + 110, 60}, {d + 160, 140}, {d + 60, 140}};
        a.closed = true;
        a.x = d + 60;
        a.y = 60;
        a.w = 100;
        a.h = 80;
        a.color = "#000000";
        a.fillColor = "#3366cc";
        a.size = 1;
        out.push_back(std::move(a));
    }
    return out;
}

}  // namespace sorvane::selfcheck::exportfx
