/*
 * Folds a transform list into one matrix in a single pass from left to right. parse cuts out each
 * function's name and numbers, transform turns that pair into a matrix or into nothing, and parse
 * puts the new matrix ahead of the product so far. The function written last therefore acts on a
 * point first.
 */
#include "pptx_svg/SVGTransform.h"

#include "foundation/NumberText.h"
#include "pptx_svg/SVGNumbers.h"

#include <cmath>
#include <numbers>

namespace kestrilo {

Affine Affine::rotation(double r) {
    const double cosine = std::cos(r), sine = std::sin(r);
    return {cosine, sine, -sine, cosine, 0, 0};
}

std::optional<Affine> SVGTransform::transform(std::string_view name, const std::vector<double>& args) {
    const double toRad = std::numbers::pi / 180;
    if (name == "translate" && !args.empty()) return Affine::translation(args[0], args.size() > 1 ? args[1] : 0);
    if (name == "scale" && !args.empty()) return Affine::scaling(args[0], args.size() > 1 ? args[1] : args[0]);
    if (name == "rotate" && !args.empty()) {
        const Affine r = Affine::rotation(args[0] * toRad);
        if (args.size() < 3) return r;
        // Moves the centre to the origin, turns, and moves back: rotate(90 10 0) takes (11, 0) to
        // (1, 0), then (0, 1), then (10, 1).
        return Affine::concat(Affine::concat(Affine::translation(-args[1], -args[2]), r),
                              Affine::translation(args[1], args[2]));
    }
    if (name == "skewX" && !args.empty()) return Affine{1, 0, std::tan(args[0] * toRad), 1, 0, 0};
    if (name == "skewY" && !args.empty()) return Affine{1, std::tan(args[0] * toRad), 0, 1, 0, 0};
    if (name == "matrix" && args.size() >= 6) return Affine{args[0], args[1], args[2], args[3], args[4], args[5]};
    return std::nullopt;
}

Affine SVGTransform::parse(const std::optional<std::string_view>& input) {
    Affine result;
    if (!input) return result;
    const std::string_view text = *input;
    if (SVGNumbers::trimBlanks(text).empty()) return result;
    auto separator = [](char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r'; };
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    size_t i = 0;
    std::vector<double> args;  // one list for all the functions
    while (true) {
        while (i < text.size() && separator(text[i])) ++i;
        if (i >= text.size() || !letter(text[i])) break;
        const size_t nameStart = i;
        while (i < text.size() && letter(text[i])) ++i;
        const std::string_view name = text.substr(nameStart, i - nameStart);
        while (i < text.size() && separator(text[i])) ++i;
        if (i >= text.size() || text[i] != '(') break;
        const size_t close = text.find(')', i + 1);
        const std::string_view argText =
            text.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
        // Without a closing bracket the rest of the text served as arguments, so jumping to the
        // end makes this function the last one.
        i = close == std::string_view::npos ? text.size() : close + 1;
        args.clear();
        SVGNumbers::forEachPiece(argText, " ,\t\n\r", [&](std::string_view piece) {
            if (auto v = NumberText::parseDouble(piece)) args.push_back(*v);
        });
        // The new matrix goes first: "translate(10) scale(2)" takes x = 3 to 6 and then to 16. A
        // function that gives no matrix is passed over and reading goes on.
        if (auto t = transform(name, args)) result = Affine::concat(*t, result);
    }
    return result;
}

}  // namespace kestrilo
