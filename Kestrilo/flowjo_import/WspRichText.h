#pragma once
// The rich text of FlowJo layout text boxes ("StyledText" with HTML-like "Content"): character
// references, live-field placeholders, markup reduced to plain text, and one box turned into a text
// annotation of the workspace JSON.
#include "workspace_model/JSONValue.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

class WXNode;

namespace WspConvert {

// One level of escaping: numeric references (hex and decimal) that name a Unicode scalar, then
// &lt; &gt; &quot; &nbsp; in any case, then &amp; as written. Anything else stays.
std::string decodeHtmlEntities(std::string_view text);
// "%XX" sequences decoded; nothing when a "%" lacks two hex digits or the bytes are not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text);
// Input elements whose value is a url-encoded element: an annotation field becomes the sample name
// without ".fcs", any other field is removed.
std::string replaceInputValues(std::string_view text, std::string_view sampleName);
// Entities decoded twice, placeholders replaced, other inputs dropped, white space folded.
std::string cleanStyledHtml(std::string_view content, std::string_view sampleName);
// Every "font-size: N" of the markup that reads as an integer, in order.
std::vector<int64_t> styledFontSizes(std::string_view markup);
// The first "font-size: N" of the text, when N reads as an integer.
std::optional<int64_t> firstFontSize(std::string_view text);
// For one font element match (whole, opening tag, content, closing tag): nothing when its own size
// is below half the largest, else the match unchanged.
std::string smallFontFilter(const std::vector<std::string>& groups, int64_t maxSize);
// "#RRGGBB" of the box's fill, or nothing for a missing, malformed or fully transparent one.
std::optional<std::string> styledTextFill(const WXNode& box);

// The first `count` user-perceived characters of the text.
std::string_view leadingCharacters(std::string_view text, int64_t count);
// Page points to 96-per-inch pixels, halves away from zero. Values beyond ±2^53 are clamped and NaN
// gives 0, so any attribute gives an exact JSON integer.
int64_t pointsToPixels(double points);
int64_t roundedClamped(double value);

// What the text boxes of one page share while it is converted.
struct TextBoxContext {
    double scale = 1.0;              // the page's print scaling, at least 1
    std::set<std::string> seenKeys;  // position cell and leading text of the boxes kept so far
};

// One text box as a "text" annotation, or nothing for a box without visible text or one that repeats
// an earlier box of the page at the same place. `counter` numbers the annotations of the whole
// conversion and grows only when one is made.
std::optional<JSONValue::Object> textBoxAnnotation(const WXNode& box, std::string_view content,
                                                   TextBoxContext& page, int64_t& counter);

}  // namespace WspConvert
}  // namespace kestrilo
