/*
 * Assembles complete PDF files as text from lists of object bodies and turns them into bytes.
 * writeObjects numbers the bodies by their place in the list and records where each begins, which
 * gives the cross-reference table its offsets. The references inside the bodies are fixed text, so
 * the order of each list has to agree with them. The fixture texts are all ASCII, so the
 * conversion to bytes leaves every recorded offset valid.
 */
#include "selfcheck/PdfFixtures.h"

#include "foundation/NumberText.h"

#include <array>

namespace sorvane::selfcheck::PdfFixtures {

namespace {

std::string dec(int64_t value) { return kestrilo::NumberText::integer(value); }

// Offsets in the cross-reference table: ten digits with leading zeros.
std::string tenDigits(int64_t value) {
    // The fixed width keeps a table entry at 20 bytes: 10 digits, a blank, 5 digits, a blank, "n",
    // a blank and the line feed. Offset 9 becomes 0000000009.
    std::string digits = dec(value);
    if (digits.size() < 10) digits.insert(0, 10 - digits.size(), '0');
    return digits;
}

std::vector<uint8_t> utf8Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Numbers of D and E: shortest form that reads back, whole numbers with ".0".
std::string n(double value) { return kestrilo::NumberText::description(value); }

std::string box(const std::array<double, 4>& numbers) {
    return n(numbers[0]) + " " + n(numbers[1]) + " " + n(numbers[2]) + " " + n(numbers[3]);
}

// These bodies refer to each other by number: the catalog must be object 1, the page tree 2, the
// first page 3 with its content in 4, and a second page 5 with its content in 6.
const char* const kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const char* const kTwoPages = "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>";
const char* const kOnePage = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
const char* const kPage3 = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>";
const char* const kPage5 = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>";

std::string onePageWith(const std::array<double, 4>& media, const std::optional<std::array<double, 4>>& crop,
                        std::string_view content) {
    std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [" + box(media) + "]";
    if (crop) page += " /CropBox [" + box(*crop) + "]";
    page += " /Contents 4 0 R >>";
    return writeObjects({kCatalog, kOnePage, page, streamBody(content)}, false);
}

}  // namespace

std::string streamBody(std::string_view content) {
    // The line feeds after "stream" and before "endstream" are not counted: the content "abc"
    // gives /Length 3.
    std::string body = "<< /Length " + dec(int64_t(content.size())) + " >>\nstream\n";
    body.append(content);
    body += "\nendstream";
    return body;
}

std::string writeObjects(const std::vector<std::string>& bodies, bool lineFeedAfterEOF) {
    std::string text = "%PDF-1.4\n";
    std::vector<int64_t> offsets;
    offsets.reserve(bodies.size());
    for (size_t i = 0; i < bodies.size(); ++i) {
        // Taken before the object's number is appended, so it points at the first digit of "1 0
        // obj". The first offset is 9, the length of the "%PDF-1.4" line with its line feed.
        offsets.push_back(int64_t(text.size()));
        text += dec(int64_t(i + 1)) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const int64_t xref = int64_t(text.size());
    // Object 0, the head of the free list, counts as an entry too: four bodies give a size of 5.
    const std::string size = dec(int64_t(bodies.size() + 1));
    text += "xref\n0 " + size + "\n0000000000 65535 f \n";
    for (const int64_t offset : offsets) text += tenDigits(offset) + " 00000 n \n";
    text += "trailer\n<< /Size " + size + " /Root 1 0 R >>\nstartxref\n" + dec(xref) + "\n%%EOF";
    if (lineFeedAfterEOF) text += "\n";
    return text;
}

std::optional<std::vector<uint8_t>> latin1Bytes(std::string_view text) {
    // UTF-8 in, one byte per character out: U+0080 to U+00FF are the two-byte sequences C2 and C3.
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            bytes.push_back(c);
            continue;
        }
        // Another lead byte means a character above U+00FF or malformed UTF-8, and a C2 or C3 at
        // the very end lacks its second byte. Either way there is no result.
        if ((c != 0xC2 && c != 0xC3) || i + 1 >= text.size()) return std::nullopt;
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        // The lead byte gives the top two bits and the next byte the lower six: C3 A9 becomes 0xC0
        // | 0x29 = 0xE9.
        bytes.push_back(static_cast<uint8_t>(((c & 0x03) << 6) | (next & 0x3F)));
        ++i;
    }
    return bytes;
}

std::optional<std::vector<uint8_t>> twoPageLines() {
    return latin1Bytes(writeObjects({kCatalog, kTwoPages, kPage3, streamBody("1 0 0 RG 4 w 20 20 m 180 180 l S"), kPage5,
                                     streamBody("0 0 1 RG 4 w 20 180 m 180 20 l S")},
                                    true));
}

std::optional<std::vector<uint8_t>> emptyFirstPage() {
    // The written-out body equals streamBody(""): length 0, with only the two line feeds around
    // the missing content.
    return latin1Bytes(writeObjects({kCatalog, kTwoPages, kPage3, "<< /Length 0 >>\nstream\n\nendstream", kPage5,
                                     streamBody("0 1 0 RG 4 w 20 100 m 180 100 l S")},
                                    true));
}

std::vector<uint8_t> stitchedGradient() {
    // The list order makes the shading object 4, the content 5, the stitching function 6 and its
    // pieces 7 and 8. The axis runs from x = 0 to 100, so the bound 0.5 lies at x = 50, where both
    // pieces have the same colour. At x = 25 the first piece is halfway, with red (0.8784 + 0.749)
    // / 2 = 0.8137.
    return utf8Bytes(writeObjects(
        {kCatalog, kOnePage,
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /Shading << /Sh1 4 0 R >> >> /Contents 5 0 R >>",
         "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Domain [0 1] /Function 6 0 R /Extend [true true] >>",
         streamBody("0 0 100 100 re W n\n/Sh1 sh"),
         "<< /FunctionType 3 /Domain [0 1] /Functions [7 0 R 8 0 R] /Bounds [0.5] /Encode [0 1 0 1] >>",
         "<< /FunctionType 2 /Domain [0 1] /C0 [0.8784 0.898 0.9686] /C1 [0.749 0.7961 0.9412] /N 1 >>",
         "<< /FunctionType 2 /Domain [0 1] /C0 [0.749 0.7961 0.9412] /C1 [0.5843 0.6706 0.9176] /N 1 >>"},
        false));
}

std::vector<uint8_t> basicRectangle() {
    // The operands are printed as 10.0 10.0 50.0 30.0, so the rectangle covers x from 10 to 60 and
    // y from 10 to 40.
    const double x = 10, y = 10, w = 50, h = 30;
    return utf8Bytes(onePageWith({0, 0, 200, 200}, std::nullopt,
                                 "1 0 0 rg\n" + n(x) + " " + n(y) + " " + n(w) + " " + n(h) + " re f"));
}

std::vector<uint8_t> cropBox() {
    // The crop box is given by its corners, 20 to 120 on both axes. The square spans 30 to 50, so
    // it starts 10 inside the crop box's lower left corner.
    const double x = 30, y = 30, side = 20;
    return utf8Bytes(onePageWith({0, 0, 200, 200}, std::array<double, 4>{20, 20, 120, 120},
                                 "0 1 0 rg\n" + n(x) + " " + n(y) + " " + n(side) + " " + n(side) + " re f"));
}

}  // namespace sorvane::selfcheck::PdfFixtures
