#pragma once
// What the text probes read out of the editor's diagnostic texts, their verdicts, and the quoted
// form of a committed text. Pure functions, no Qt.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::selfcheck {

// The integer after the first "caret=" (its longest run of decimal digits); none when the marker is
// missing or no integer follows.
std::optional<int64_t> caretIndexFromSelection(std::string_view description);
// The number after the first "y:" (its longest run of digits, "." and "-"); none when the marker is
// missing or the run does not read as a number.
std::optional<double> caretYFromDiagnostics(std::string_view diagnostics);
// The number after the first "h:" (digits and "."), −1 when missing or unreadable.
double caretHeightFromDiagnostics(std::string_view diagnostics);
// The integer after the first "tlLines=", −1 when missing or unreadable.
int64_t lineCountFromDiagnostics(std::string_view diagnostics);

// The caret went 10, 9, 8, 7, 6 under five presses of Shift and the left arrow.
bool shiftArrowPasses(const std::vector<int64_t>& carets);
// The caret rose from the end of the wrapped text to its first line: a missing end counts as 0, a
// missing top as −1.
bool wrapLinePasses(std::optional<double> yEnd, std::optional<double> yTop);
// The caret is one line of the pasted bold 32 pt text high (48 px, strictly within 0.5).
bool pastedCaretHeightPasses(double height);

// "[10, 9, 8]".
std::string integerList(const std::vector<int64_t>& values);
// The text between double quotes, with backslash escapes for the quote, the backslash, the line
// breaks and every other control character ("\u{0B}", "\u{85}", "\u{2028}"), as a debug print of a
// text shows it.
std::string debugQuoted(std::string_view text);

}  // namespace sorvane::selfcheck
