#pragma once
// PDF functions of one input: sampled (0), exponential (2), stitching (3) and calculator (4), read
// afresh from the document at every evaluation. Stitching is bounded in depth, so a function that
// leads back to itself ends.
#include "pdf_import/PDFObj.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrilo {

class PDFDocument2;

inline constexpr int kMaxFunctionDepth = 32;

// A function or an array of functions; the outputs concatenated; empty gives none.
std::optional<std::vector<double>> evaluateFunctions(const PDFDocument2& doc, const PDFObj& functions, double x);
std::optional<std::vector<double>> evaluateFunction(const PDFDocument2& doc, const PDFObj& function, double x,
                                                    int depth = 0);
uint64_t readSampleBits(const std::vector<uint8_t>& data, uint64_t bitOffset, uint64_t count);

std::optional<std::vector<double>> numberArray(const PDFObj::Dict& dict, std::string_view key, const PDFDocument2& doc);
std::optional<std::vector<int64_t>> intArray(const PDFObj::Dict& dict, std::string_view key, const PDFDocument2& doc);
// (a, b, c, d, tx, ty) when the entry holds exactly six numbers.
std::optional<std::array<double, 6>> matrixValue(const PDFObj::Dict& dict, std::string_view key, const PDFDocument2& doc);

}  // namespace kestrilo
