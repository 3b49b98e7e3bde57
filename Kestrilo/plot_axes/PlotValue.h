#pragma once
// The value kind of plot payloads and gate description dictionaries. Unlike a JSON tree it keeps
// integers, reals and Booleans apart, because readers of a payload accept a key only when its value
// has the kind the key is written with.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace kestrilo {

class JSONValue;

class PlotValue {
public:
    enum class Kind { Null, Bool, Int, Double, String, List, Dict };
    using List = std::vector<PlotValue>;
    using Dict = std::map<std::string, PlotValue, std::less<>>;

    PlotValue() = default;  // null
    PlotValue(std::nullptr_t) {}
    PlotValue(bool value) : value_(value) {}
    template <class T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
    PlotValue(T value) : value_(static_cast<int64_t>(value)) {}
    template <class T>
        requires std::is_floating_point_v<T>
    PlotValue(T value) : value_(static_cast<double>(value)) {}
    PlotValue(const char* text) : value_(std::string(text)) {}
    PlotValue(std::string_view text) : value_(std::string(text)) {}
    PlotValue(std::string text) : value_(std::move(text)) {}
    PlotValue(List items) : value_(std::move(items)) {}
    PlotValue(Dict members) : value_(std::move(members)) {}

    // A JSON number becomes a real; objects and arrays convert member by member.
    static PlotValue fromJSON(const JSONValue& json);

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    // Exact kinds only; nullptr when the kind differs.
    const bool* asBool() const { return std::get_if<bool>(&value_); }
    const int64_t* asInt() const { return std::get_if<int64_t>(&value_); }
    const double* asDouble() const { return std::get_if<double>(&value_); }
    const std::string* asString() const { return std::get_if<std::string>(&value_); }
    const List* asList() const { return std::get_if<List>(&value_); }
    List* asList() { return std::get_if<List>(&value_); }
    const Dict* asDict() const { return std::get_if<Dict>(&value_); }
    Dict* asDict() { return std::get_if<Dict>(&value_); }

    // Any number as a real: a real, an integer, or a Boolean as 1 or 0. Text never counts.
    std::optional<double> number() const;
    // A number as an integer: an integer as it is, a Boolean as 1 or 0, a real truncated toward zero.
    // A real that is not finite or lies outside the 64-bit range gives nothing.
    std::optional<int64_t> integer() const;

    // Member of a dictionary; nullptr when this is no dictionary or has no such key.
    const PlotValue* find(std::string_view key) const;

    friend bool operator==(const PlotValue&, const PlotValue&) = default;

private:
    std::variant<std::nullptr_t, bool, int64_t, double, std::string, List, Dict> value_;
};

// Lenient readers of one dictionary entry; a missing key or a value of another kind gives nothing.
namespace plotvalue {
const PlotValue* get(const PlotValue::Dict& dict, std::string_view key);
std::optional<double> number(const PlotValue::Dict& dict, std::string_view key);
std::optional<int64_t> integer(const PlotValue::Dict& dict, std::string_view key);
std::optional<bool> boolean(const PlotValue::Dict& dict, std::string_view key);  // exactly a Boolean
const std::string* text(const PlotValue::Dict& dict, std::string_view key);
const PlotValue::Dict* dict(const PlotValue::Dict& dict, std::string_view key);
const PlotValue::List* list(const PlotValue::Dict& dict, std::string_view key);
// A list whose every element is a dictionary (an empty list included).
const PlotValue::List* dictList(const PlotValue::Dict& dict, std::string_view key);
}  // namespace plotvalue

}  // namespace kestrilo
