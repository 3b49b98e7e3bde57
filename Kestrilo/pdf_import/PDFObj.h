#pragma once
// One parsed PDF value. Arrays, dictionaries and byte strings are shared and never change once
// parsed, so copying a PDFObj is cheap and a copy is a snapshot.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

class PDFObj {
public:
    enum class Kind : uint8_t { boolean, number, name, string, array, dict, ref, stream, null };
    using Array = std::vector<PDFObj>;
    using Dict = std::map<std::string, PDFObj, std::less<>>;
    using Bytes = std::vector<uint8_t>;
    struct Ref {
        int64_t num = 0;
        int64_t gen = 0;
        bool operator==(const Ref&) const = default;
    };

    PDFObj() = default;  // null
    static PDFObj makeBool(bool v);
    static PDFObj makeNumber(double v) {
        PDFObj o;
        o.kind_ = Kind::number;
        o.number_ = v;
        return o;
    }
    static PDFObj makeName(std::string v);
    static PDFObj makeString(Bytes v);
    static PDFObj makeArray(Array v);
    static PDFObj makeDict(Dict v);
    static PDFObj makeRef(int64_t num, int64_t gen);
    static PDFObj makeStream(Dict dict, Bytes data);
    static PDFObj makeStream(std::shared_ptr<const Dict> dict, std::shared_ptr<const Bytes> data);

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::null; }
    bool isNumber() const { return kind_ == Kind::number; }
    bool isName() const { return kind_ == Kind::name; }
    bool isName(std::string_view n) const { return kind_ == Kind::name && *name_ == n; }
    bool isString() const { return kind_ == Kind::string; }
    bool isArray() const { return kind_ == Kind::array; }
    bool isDict() const { return kind_ == Kind::dict; }
    bool isRef() const { return kind_ == Kind::ref; }
    bool isStream() const { return kind_ == Kind::stream; }

    bool boolValue() const { return boolean_; }
    double number() const { return number_; }               // 0 unless a number
    const std::string& name() const;                        // empty unless a name
    const Bytes& stringBytes() const;                       // empty unless a string
    const Array& array() const;                             // empty unless an array
    Ref ref() const { return ref_; }
    const Bytes& streamData() const;                        // empty unless a stream

    // The dictionary of a dict, or the stream dictionary of a stream.
    const Dict* dictValue() const;
    // A number truncated toward zero; nullopt for other kinds, non-finite or out-of-range values.
    std::optional<int64_t> intValue() const;
    // Entry of dictValue(), null when absent.
    const PDFObj& operator[](std::string_view key) const;

    bool operator==(const PDFObj& other) const;

    static const PDFObj& nullObject();

private:
    Kind kind_ = Kind::null;
    bool boolean_ = false;
    double number_ = 0;
    Ref ref_{};
    std::shared_ptr<const std::string> name_;
    std::shared_ptr<const Bytes> bytes_;  // string or stream data
    std::shared_ptr<const Array> array_;
    std::shared_ptr<const Dict> dict_;    // dict or stream dictionary
};

// Truncation toward zero of a double that is finite and within the signed 64-bit range.
std::optional<int64_t> checkedInt64(double v);

}  // namespace kestrilo
