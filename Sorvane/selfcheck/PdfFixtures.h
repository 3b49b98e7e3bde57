#pragma once
// The five small PDF files the import probes feed to the reader: every object, coordinate and byte
// offset known in advance. Plain PDF 1.4: catalog, page tree, pages, unfiltered content streams, a
// classic cross-reference table. Pure code, no GUI.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::selfcheck::PdfFixtures {

// "<< /Length n >>", stream, the content, endstream; n counts the content alone.
std::string streamBody(std::string_view content);

// Objects numbered from 1 in list order, generation 0, each entry of the cross-reference table 20
// bytes; "%%EOF" closes the text, followed by a line feed when asked.
std::string writeObjects(const std::vector<std::string>& bodies, bool lineFeedAfterEOF);

// UTF-8 text as ISO Latin-1 bytes, one per character; none when a character lies outside it.
std::optional<std::vector<uint8_t>> latin1Bytes(std::string_view text);

// A: two 200 × 200 pages, a red diagonal line and a blue one (662 bytes).
std::optional<std::vector<uint8_t>> twoPageLines();
// B: two pages, the first with an empty content stream, the second a green line (630 bytes).
std::optional<std::vector<uint8_t>> emptyFirstPage();
// C: one page painted by an axial shading whose function stitches two linear pieces (1017 bytes).
std::vector<uint8_t> stitchedGradient();
// D: one red 50 × 30 rectangle on a 200 × 200 page (455 bytes).
std::vector<uint8_t> basicRectangle();
// E: a green square on a 200 × 200 media box with a 100 × 100 crop box (488 bytes).
std::vector<uint8_t> cropBox();

}  // namespace sorvane::selfcheck::PdfFixtures
