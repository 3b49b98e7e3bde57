#pragma once
// A DrawingML text body read into paragraphs of runs, with the body's dominant style; the pieces
// the text annotation of a shape or table cell is built from.
#include "foundation/XmlDocument.h"
#include "workspace_model/JSONValue.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

class SorPPTXImport;

struct TextRun {
    std::string text;  // "\n" for a line break
    bool bold = false;
    bool italic = false;
    std::string color = "#000000";
    double size = 0;  // points; 0 when the run gives none
    std::optional<std::string> font;
    std::optional<std::string> script;     // "sup" or "sub"
    std::optional<std::string> underline;  // underline style key
    bool kern = true;  // its size is at least the one its "kern" asks kerning from (none: every size)
};

struct TextParagraph {
    std::vector<TextRun> runs;
    XmlElement properties;  // "pPr", or null
    std::string align = "left";
    std::optional<std::string> lineSpacingMode;  // "mult" or "pt"
    double lineSpacingValue = 0;
    double lineSpacingFactor = 1.0;
    std::optional<std::string> bullet;
    double marginLeft = 0;
    double indent = 0;  // "indent" in points: where the first line, and so the marker, starts from marginLeft
    double spaceBefore = 0;
    double spaceAfter = 0;
};

struct TextBodyContent {
    std::vector<TextParagraph> paragraphs;
    std::string plainText;  // trimmed
    double baseSize = 18;
    std::string dominantColor = "#000000";
    std::optional<std::string> dominantFont;
    double dominantSize = 18;
    std::string align = "left";
    std::vector<size_t> nonEmptyParagraphs;
    size_t first = 0;
    size_t last = 0;
    bool rich = false;
    std::string markup;
    double dominantLineSpacingFactor = 1.0;
    std::optional<std::pair<std::string, double>> dominantLineSpacing;
    std::optional<std::string> defaultFont;  // the font the shape's slide placeholder (p:ph) gives runs that name none
    bool kern = false;  // most of its characters are in kerned runs
};

namespace PptxTextBody {

// None without a "txBody" or when its text is blank.
std::optional<TextBodyContent> readTextBody(XmlElement shape, const SorPPTXImport& importer);
// The body-level analysis (plain text, dominant style, plain or rich, markup) of the paragraphs read;
// false when their text is blank.
bool analyseParagraphs(TextBodyContent& content);
// One paragraph of a body as a body of its own; none when it is blank.
std::optional<TextBodyContent> paragraphContent(const TextBodyContent& body, size_t index);
void textStyleKeys(const TextBodyContent& content, JSONValue::Object& annot);
void paragraphSpacingKeys(const TextBodyContent& content, double lineSpacingReduction, JSONValue::Object& annot);

bool isBlank(const TextRun& run);
void assignBulletMarkers(std::vector<TextParagraph>& paragraphs);
std::optional<std::string> bulletMarker(XmlElement paragraphProperties, int64_t counter);
std::string alphaNumeral(int64_t n, bool upper);
std::string romanNumeral(int64_t n, bool upper);

struct MarkerPlacement {
    double leftX = 0, topY = 0;
    double scale = 1;
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    double rotation = 0;
};
// The height in points of a text annotation as the text layout sets it; none when it lays out nothing.
std::optional<double> laidOutHeight(const JSONValue::Object& textAnnot);
// In points, from the top of a text annotation's first line to where a line after its last would
// start, at its own line spacing; none when it lays out nothing.
std::optional<double> laidOutAdvance(const JSONValue::Object& textAnnot);

// In points, how far below a text annotation's top its first line must start for its baseline to sit
// where the file's line spacing puts it: a line is as tall as its spacing, with a fifth of the size
// below the baseline whatever the face (so single spacing puts it one size down, as LibreOffice sets a
// deck) and the rest above. None when it lays out nothing.
std::optional<double> firstLineDrop(const JSONValue::Object& textAnnot);

std::vector<JSONValue::Object> bulletAnnotations(const TextBodyContent& content, const JSONValue::Object& textAnnot,
                                                 const MarkerPlacement& placement);

}  // namespace PptxTextBody
}  // namespace kestrilo
