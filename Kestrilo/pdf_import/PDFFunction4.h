#pragma once
// PostScript calculator functions (FunctionType 4): parsed at every run and executed on a stack of
// doubles. Every run is bounded: executed tokens, brace nesting and stack size.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo::PDFFunction4 {

struct Token {
    enum class Kind : uint8_t { number, op, proc };
    Kind kind = Kind::number;
    double number = 0;
    std::string op;            // lower-cased
    std::vector<Token> proc;
};

inline constexpr int64_t kMaxSteps = 100'000;
inline constexpr int kMaxBraceDepth = 100;
inline constexpr size_t kMaxStack = 1000;

std::optional<std::vector<double>> run(std::string_view program, std::span<const double> inputs, int64_t outputCount);
std::optional<std::vector<Token>> parse(std::string_view program);
bool execute(const std::vector<Token>& tokens, int64_t& steps, std::vector<double>& stack);
bool apply(std::string_view op, std::vector<double>& stack);

}  // namespace kestrilo::PDFFunction4
