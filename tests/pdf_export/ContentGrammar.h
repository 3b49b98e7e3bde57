#pragma once
// A checker of PDF content streams for the tests: inside a path object (from m or re) only
// path-construction operators may come until a painting operator (clipping operators just before
// it); q and Q balance; text objects do not nest and hold no path. Returns the first violation.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo::testing {

inline std::vector<std::string> contentOperators(std::string_view content) {
    std::vector<std::string> ops;
    size_t i = 0;
    const auto delimiter = [](char c) { return std::string_view("()<>[]{}/%").find(c) != std::string_view::npos; };
    const auto space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; };
    while (i < content.size()) {
        const char c = content[i];
        if (space(c)) { ++i; continue; }
        if (c == '(') {  // literal string, nested parentheses and escapes
            int depth = 0;
            for (; i < content.size(); ++i) {
                if (content[i] == '\\') { ++i; continue; }
                if (content[i] == '(') ++depth;
                if (content[i] == ')' && --depth == 0) { ++i; break; }
            }
            continue;
        }
        if (c == '<' || c == '>' || c == '[' || c == ']') {  // hex strings and arrays hold no operators
            if (c == '<') i = content.find('>', i);
            ++i;
            continue;
        }
        if (c == '/') {  // a name operand
            ++i;
            while (i < content.size() && !space(content[i]) && !delimiter(content[i])) ++i;
            continue;
        }
        const size_t start = i;
        while (i < content.size() && !space(content[i]) && !delimiter(content[i])) ++i;
        const std::string token(content.substr(start, i - start));
        if (token.empty()) { ++i; continue; }
        const bool number = token.find_first_not_of("+-.0123456789") == std::string::npos;
        if (!number && token != "true" && token != "false") ops.push_back(token);
    }
    return ops;
}

inline std::optional<std::string> contentGrammarViolation(std::string_view content) {
    static const std::set<std::string> construction{"m", "l", "c", "v", "y", "h", "re"};
    static const std::set<std::string> painting{"S", "s", "f", "F", "f*", "B", "B*", "b", "b*", "n"};
    bool inPath = false, clipped = false, inText = false;
    int depth = 0;
    for (const std::string& op : contentOperators(content)) {
        if (inPath) {
            if (construction.count(op) && !clipped) continue;
            if (op == "W" || op == "W*") { clipped = true; continue; }
            if (painting.count(op)) { inPath = false; clipped = false; continue; }
            return "operator " + op + " inside a path object";
        }
        if (op == "m" || op == "re") {
            if (inText) return "path inside a text object";
            inPath = true;
            continue;
        }
        if (construction.count(op) || painting.count(op)) return "operator " + op + " outside a path object";
        if (op == "q") ++depth;
        if (op == "Q" && --depth < 0) return "Q without q";
        if (op == "BT") {
            if (inText) return "nested BT";
            inText = true;
        }
        if (op == "ET") {
            if (!inText) return "ET without BT";
            inText = false;
        }
    }
    if (inPath) return "unpainted path at the end";
    if (depth != 0) return "q without Q";
    if (inText) return "BT without ET";
    return std::nullopt;
}

}  // namespace kestrilo::testing
