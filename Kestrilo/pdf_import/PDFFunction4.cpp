/*
 * Parses and runs PostScript calculator programs, the brace-enclosed language of PDF type 4
 * functions. The text becomes a tree of tokens in which a braced procedure holds its own token
 * list, and that tree is then walked against one stack of doubles. Booleans share the stack as 1.0
 * and 0.0. One step counter and one stack pass through all nested procedures, so the limits hold
 * for the whole run. A failure at any depth ends the run without a result.
 */
#include "pdf_import/PDFFunction4.h"

#include "foundation/NumberText.h"
#include "pdf_import/PDFObj.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kestrilo::PDFFunction4 {

namespace {

bool betweenTokens(char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool endsWord(char c) { return c == 9 || c == 10 || c == 13 || c == 32 || c == '%' || c == '{' || c == '}'; }

// Leaves `at` on the first character of a token or at the end of the text. Blanks and comments may
// alternate, hence the outer loop.
void skipSpaceAndComments(std::string_view s, size_t& at) {
    while (at < s.size()) {
        if (betweenTokens(s[at])) {
            ++at;
        } else if (s[at] == '%') {
            while (at < s.size() && s[at] != 10) ++at;
        } else {
            return;
        }
    }
}

// Reads tokens up to the closing brace of the current level and consumes that brace, so the caller
// carries on right after it. Text that ends before the brace also ends the list without an error.
// `at` is shared with the nested calls, while `depth` bounds the recursion.
std::optional<std::vector<Token>> tokenize(std::string_view s, size_t& at, int depth) {
    std::vector<Token> out;
    for (;;) {
        skipSpaceAndComments(s, at);
        if (at >= s.size()) return out;
        if (s[at] == '{') {
            ++at;
            if (depth + 1 > kMaxBraceDepth) return std::nullopt;
            std::optional<std::vector<Token>> body = tokenize(s, at, depth + 1);
            if (!body) return std::nullopt;
            Token t;
            t.kind = Token::Kind::proc;
            t.proc = std::move(*body);
            out.push_back(std::move(t));
            continue;
        }
        if (s[at] == '}') {
            ++at;
            return out;
        }
        // The character here is no blank, comment sign or brace, so the word gets at least one
        // character and the loop always advances.
        const size_t start = at;
        while (at < s.size() && !endsWord(s[at])) ++at;
        const std::string_view word = s.substr(start, at - start);
        Token t;
        // Whatever doesn't parse as a number becomes an operator, even an unknown name. Such a
        // name fails only when execution reaches it, so one in a branch not taken does no harm.
        if (std::optional<double> v = NumberText::parseDouble(word)) {
            t.number = *v;
        } else {
            t.kind = Token::Kind::op;
            t.op = std::string(word);
            // Operators are compared in lower case later, so "Add" and "add" are the same.
            for (char& c : t.op) {
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
        }
        out.push_back(std::move(t));
    }
}

// `out` is written only on success.
bool toInt(double v, int64_t& out) {
    const std::optional<int64_t> i = checkedInt64(v);
    if (!i) return false;
    out = *i;
    return true;
}

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }
double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

}  // namespace

// The outer opening brace is optional. Reading stops at its matching closing brace, and text after
// that is ignored.
std::optional<std::vector<Token>> parse(std::string_view program) {
    size_t at = 0;
    skipSpaceAndComments(program, at);
    if (at < program.size() && program[at] == '{') ++at;
    return tokenize(program, at, 1);
}

// Returns false on the first failure and may leave the stack half changed. `steps` is a reference
// so that tokens inside nested procedures count towards the same limit.
bool execute(const std::vector<Token>& tokens, int64_t& steps, std::vector<double>& stack) {
    for (size_t k = 0; k < tokens.size(); ++k) {
        if (++steps > kMaxSteps) return false;
        const Token& t = tokens[k];
        switch (t.kind) {
        case Token::Kind::number:
            if (stack.size() >= kMaxStack) return false;
            stack.push_back(t.number);
            break;
        case Token::Kind::op:
            // The qualified name keeps std::apply out of the lookup, which the std arguments would
            // otherwise bring in.
            if (!PDFFunction4::apply(t.op, stack)) return false;
            break;
        case Token::Kind::proc: {
            // A procedure runs only through the operator that follows it, so the walk looks ahead.
            // The condition lies on top of the stack and must be popped before the body runs, or
            // the body would see it as an operand.
            if (k + 1 < tokens.size() && tokens[k + 1].kind == Token::Kind::op && tokens[k + 1].op == "if") {
                if (stack.empty()) return false;
                const double cond = stack.back();
                stack.pop_back();
                if (cond != 0.0 && !execute(t.proc, steps, stack)) return false;
                k += 1;
                break;
            }
            if (k + 2 < tokens.size() && tokens[k + 1].kind == Token::Kind::proc &&
                tokens[k + 2].kind == Token::Kind::op && tokens[k + 2].op == "ifelse") {
                if (stack.empty()) return false;
                const double cond = stack.back();
                stack.pop_back();
                if (!execute(cond != 0.0 ? t.proc : tokens[k + 1].proc, steps, stack)) return false;
                // Skips the second procedure and the operator; the loop's own increment then moves
                // past the first procedure.
                k += 2;
                break;
            }
            // A procedure with neither `if` nor `ifelse` behind it has no meaning here.
            return false;
        }
        }
    }
    return true;
}

// Runs one operator on the stack, whose top is the back of the vector. False means too few
// operands, an unusable value, a full stack or an unknown name, which includes `if` without its
// procedure.
bool apply(std::string_view op, std::vector<double>& s) {
    const auto need = [&](size_t n) { return s.size() >= n; };
    const auto pop = [&] { const double v = s.back(); s.pop_back(); return v; };
    const auto push = [&](double v) {
        if (s.size() >= kMaxStack) return false;
        s.push_back(v);
        return true;
    };
    const auto unary = [&](auto f) {
        if (!need(1)) return false;
        s.back() = f(s.back());
        return true;
    };
    // The right operand is on top, so it is popped first: "7 2 sub" gives 5.
    const auto binary = [&](auto f) {
        if (!need(2)) return false;
        const double b = pop();
        const double a = pop();
        return push(f(a, b));
    };
    // Both operands must convert before either is popped. `f` can still refuse the values by
    // returning nothing.
    const auto intBinary = [&](auto f) {
        if (!need(2)) return false;
        int64_t b = 0, a = 0;
        if (!toInt(s[s.size() - 1], b) || !toInt(s[s.size() - 2], a)) return false;
        s.pop_back();
        s.pop_back();
        std::optional<double> r = f(a, b);
        return r && push(*r);
    };
    if (op == "add") return binary([](double a, double b) { return a + b; });
    if (op == "sub") return binary([](double a, double b) { return a - b; });
    if (op == "mul") return binary([](double a, double b) { return a * b; });
    if (op == "div") {
        if (!need(2) || s.back() == 0.0) return false;
        return binary([](double a, double b) { return a / b; });
    }
    if (op == "idiv" || op == "mod") {
        const bool isDiv = op == "idiv";
        return intBinary([isDiv](int64_t a, int64_t b) -> std::optional<double> {
            // Both cases are undefined in C++ integer division; the second overflows because the
            // positive result doesn't fit. Otherwise division truncates towards zero: -7 and 2
            // give -3 for `idiv` and -1 for `mod`.
            if (b == 0 || (a == std::numeric_limits<int64_t>::min() && b == -1)) return std::nullopt;
            return static_cast<double>(isDiv ? a / b : a % b);
        });
    }
    if (op == "neg") return unary([](double a) { return -a; });
    if (op == "abs") return unary([](double a) { return std::fabs(a); });
    // Zero, negative and NaN operands give 0, so no NaN arises here; `ln` and `log` do likewise.
    if (op == "sqrt") return unary([](double a) { return a > 0 ? std::sqrt(a) : 0.0; });
    if (op == "sin") return unary([](double a) { return std::sin(radians(a)); });
    if (op == "cos") return unary([](double a) { return std::cos(radians(a)); });
    if (op == "atan") {
        return binary([](double num, double den) {
            // atan2 gives -180 to 180 degrees, and negative angles are moved up a full turn: "-1 0
            // atan" gives -90, then 270.
            double d = degrees(std::atan2(num, den));
            if (d < 0) d += 360;
            return d;
        });
    }
    if (op == "exp") return binary([](double a, double b) { return std::pow(a, b); });
    if (op == "ln") return unary([](double a) { return a > 0 ? std::log(a) : 0.0; });
    if (op == "log") return unary([](double a) { return a > 0 ? std::log10(a) : 0.0; });
    if (op == "cvi") {
        if (!need(1)) return false;
        int64_t i = 0;
        if (!toInt(s.back(), i)) return false;
        s.back() = static_cast<double>(i);
        return true;
    }
    if (op == "cvr") return true;
    if (op == "floor") return unary([](double a) { return std::floor(a); });
    if (op == "ceiling") return unary([](double a) { return std::ceil(a); });
    if (op == "round") return unary([](double a) { return std::round(a); });
    if (op == "truncate") return unary([](double a) { return std::trunc(a); });
    if (op == "eq") return binary([](double a, double b) { return a == b ? 1.0 : 0.0; });
    if (op == "ne") return binary([](double a, double b) { return a != b ? 1.0 : 0.0; });
    if (op == "gt") return binary([](double a, double b) { return a > b ? 1.0 : 0.0; });
    if (op == "ge") return binary([](double a, double b) { return a >= b ? 1.0 : 0.0; });
    if (op == "lt") return binary([](double a, double b) { return a < b ? 1.0 : 0.0; });
    if (op == "le") return binary([](double a, double b) { return a <= b ? 1.0 : 0.0; });
    // The bitwise operators serve booleans too, since 1.0 and 0.0 convert to the integers 1 and 0.
    if (op == "and") return intBinary([](int64_t a, int64_t b) -> std::optional<double> { return double(a & b); });
    if (op == "or") return intBinary([](int64_t a, int64_t b) -> std::optional<double> { return double(a | b); });
    if (op == "xor") return intBinary([](int64_t a, int64_t b) -> std::optional<double> { return double(a ^ b); });
    if (op == "bitshift") {
        return intBinary([](int64_t a, int64_t shift) -> std::optional<double> {
            // C++ leaves shifts by 64 or more undefined, so they are answered beforehand. Left
            // shifts go through unsigned to let high bits drop off. Right shifts keep the sign and
            // are capped at 63, which also avoids negating the smallest int64: -16 shifted by -2
            // gives -4, by -70 gives -1.
            if (shift >= 64) return 0.0;
            if (shift >= 0) return double(static_cast<int64_t>(static_cast<uint64_t>(a) << shift));
            const int64_t right = shift < -63 ? 63 : -shift;
            return double(a >> right);
        });
    }
    if (op == "not") {
        if (!need(1)) return false;
        // Booleans aren't marked as such on the stack, so 0 and 1 are always flipped logically.
        // Other values get the bitwise complement: 5 becomes -6.
        if (s.back() == 0.0) { s.back() = 1.0; return true; }
        if (s.back() == 1.0) { s.back() = 0.0; return true; }
        int64_t i = 0;
        if (!toInt(s.back(), i)) return false;
        s.back() = static_cast<double>(~i);
        return true;
    }
    if (op == "true") return push(1.0);
    if (op == "false") return push(0.0);
    if (op == "pop") {
        if (!need(1)) return false;
        s.pop_back();
        return true;
    }
    if (op == "exch") {
        if (!need(2)) return false;
        std::swap(s[s.size() - 1], s[s.size() - 2]);
        return true;
    }
    if (op == "dup") return need(1) && push(s.back());
    if (op == "copy" || op == "index") {
        if (!need(1)) return false;
        int64_t n = 0;
        if (!toInt(s.back(), n)) return false;
        // The count goes first, so the checks below measure only the operands beneath it. Negative
        // counts must be refused before the unsigned cast.
        s.pop_back();
        if (n < 0) return false;
        const uint64_t un = static_cast<uint64_t>(n);
        if (op == "copy") {
            if (un > s.size() || s.size() + un > kMaxStack) return false;
            const size_t from = s.size() - un;
            // `from` is an index, which stays valid when push_back reallocates. With 3 5 on the
            // stack, "2 copy" leaves 3 5 3 5.
            for (size_t k = 0; k < un; ++k) s.push_back(s[from + k]);
            return true;
        }
        if (un >= s.size()) return false;
        // Index 0 is the top element, so "0 index" acts like `dup`.
        return push(s[s.size() - 1 - un]);
    }
    if (op == "roll") {
        if (!need(2)) return false;
        int64_t j = 0, n = 0;
        if (!toInt(s[s.size() - 1], j) || !toInt(s[s.size() - 2], n)) return false;
        s.pop_back();
        s.pop_back();
        if (n < 1 || static_cast<uint64_t>(n) > s.size()) return false;
        // Brings any `j`, negative ones included, into 0 to n-1; `n` is known to be at least 1 by
        // now. For 1 2 3, "3 1 roll" has k = 1 and gives 3 1 2, while "3 -1 roll" has k = 2 and
        // gives 2 3 1.
        const int64_t k = ((j % n) + n) % n;
        const auto first = s.end() - n;
        std::rotate(first, s.end() - k, s.end());
        return true;
    }
    return false;
}

// The inputs start out on the stack with the last one on top. The result is the top `outputCount`
// values in stack order, and surplus values below them are dropped.
std::optional<std::vector<double>> run(std::string_view program, std::span<const double> inputs, int64_t outputCount) {
    const std::optional<std::vector<Token>> tokens = parse(program);
    if (!tokens) return std::nullopt;
    if (inputs.size() > kMaxStack) return std::nullopt;
    std::vector<double> stack(inputs.begin(), inputs.end());
    int64_t steps = 0;
    if (!execute(*tokens, steps, stack)) return std::nullopt;
    // The test for less than 1 comes first, as a negative count would turn huge in the unsigned
    // cast.
    if (outputCount < 1 || stack.size() < static_cast<uint64_t>(outputCount)) return std::nullopt;
    return std::vector<double>(stack.end() - outputCount, stack.end());
}

}  // namespace kestrilo::PDFFunction4
