#pragma once
#include <string>
#include <vector>

namespace kestrilo {

// Detector names and a square matrix of spillover coefficients; mat[i][j] is row i, column j in
// the order of names.
struct Spillover {
    std::vector<std::string> names;
    std::vector<std::vector<double>> mat;

    // As many rows as names, each exactly that long. An empty record is valid.
    bool isValidShape() const {
        if (mat.size() != names.size()) return false;
        for (const auto& row : mat)
            if (row.size() != names.size()) return false;
        return true;
    }
    bool operator==(const Spillover&) const = default;
};

}  // namespace kestrilo
