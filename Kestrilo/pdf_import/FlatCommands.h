#pragma once
// The importer's flat command lists of paths, apart from the painters' other helpers so that readers of
// imported dictionaries elsewhere can take them alone.
#include "workspace_model/JSONValue.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestrilo {

// A path's commands as the importer's dictionaries carry them under "commands": one flat list, each
// command's letter ("M", "L" or "C") followed by its numbers (x y, or x1 y1 x2 y2 x y for "C"), so a
// path costs one list instead of a dictionary a command. The readers below take either that list or
// a list of command dictionaries ("cmd", "x", "y", "x1", "y1", "x2", "y2").
struct FlatCommand {
    char cmd = 'M';
    double x = 0, y = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
void appendFlatCommand(JSONValue::Array& list, const FlatCommand& c);
// Whether `commands` is the flat form (its first entry is a letter).
bool isFlatCommandList(const JSONValue::Array& commands);
// Hands each command of a flat list to `visit` in order; false at the first entry that is not a known
// letter followed by its numbers (the commands before it have been handed on). Numbers need not be
// finite: a value the dictionary form would hold reads the same here.
template <class Visit>
bool walkFlatCommands(const JSONValue::Array& commands, Visit&& visit) {
    size_t i = 0;
    const auto number = [&](double& out) {
        const double* v = i < commands.size() ? commands[i++].asNumber() : nullptr;
        if (v) out = *v;
        return v != nullptr;
    };
    while (i < commands.size()) {
        const std::string* letter = commands[i++].asString();
        if (!letter || letter->size() != 1) return false;
        FlatCommand c;
        c.cmd = (*letter)[0];
        if (c.cmd == 'C') {
            if (!number(c.x1) || !number(c.y1) || !number(c.x2) || !number(c.y2)) return false;
        } else if (c.cmd != 'M' && c.cmd != 'L') {
            return false;
        }
        if (!number(c.x) || !number(c.y)) return false;
        visit(c);
    }
    return true;
}
// The number of commands in either form: of a list of dictionaries only when every entry is one, of
// a flat list only when it reads whole; else 0.
size_t commandCount(const JSONValue::Array& commands);
// Each command's points whose coordinates are both numbers, in either form, end point first and
// then the control points (of a flat list as far as it reads).
template <class Point>
void forEachCommandPoint(const JSONValue::Array& commands, Point&& point) {
    if (isFlatCommandList(commands)) {
        walkFlatCommands(commands, [&](const FlatCommand& c) {
            point(c.x, c.y);
            if (c.cmd == 'C') {
                point(c.x1, c.y1);
                point(c.x2, c.y2);
            }
        });
        return;
    }
    const auto number = [](const JSONValue& d, std::string_view key) -> std::optional<double> {
        const JSONValue* v = d[key];
        if (!v || v->kind() != JSONValue::Kind::Number) return std::nullopt;
        return v->asDouble();
    };
    for (const JSONValue& cmd : commands) {
        for (auto [kx, ky] : {std::pair{"x", "y"}, std::pair{"x1", "y1"}, std::pair{"x2", "y2"}}) {
            const std::optional<double> x = number(cmd, kx), y = number(cmd, ky);
            if (x && y) point(*x, *y);
        }
    }
}
// The dictionary form of a flat list (for the workspace's JSON decoding); absent when it does not read.
std::optional<JSONValue::Array> commandDictionaries(const JSONValue::Array& flat);

}  // namespace kestrilo
