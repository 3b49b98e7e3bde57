#pragma once
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace kestrilo {

// The FCS reader's failures. The message is the localised Japanese template with the payload
// filled in, fixed when the error is made.
class FCSError : public std::exception {
public:
    enum class Case {
        badParameterCount,           // value: $PAR
        badEventCount,               // value: $TOT
        dataOutOfBounds,             // need, have
        unsupportedDatatype,         // text: $DATATYPE
        unsupportedIntegerBitWidth,  // text: the $PnB values
        unsupportedMode,             // text: $MODE upper-cased
        unsupportedByteOrder,        // text: $BYTEORD as written
        tooShort,
        badHeader,
    };

    static FCSError badParameterCount(int64_t par);
    static FCSError badEventCount(int64_t tot);
    static FCSError dataOutOfBounds(int64_t need, int64_t have);
    static FCSError unsupportedDatatype(std::string datatype);
    static FCSError unsupportedIntegerBitWidth(std::string widths);
    static FCSError unsupportedMode(std::string mode);
    static FCSError unsupportedByteOrder(std::string byteord);
    static FCSError tooShort();
    static FCSError badHeader();

    Case kind() const { return case_; }
    int64_t value() const { return first_; }   // $PAR, $TOT or need
    int64_t need() const { return first_; }
    int64_t have() const { return second_; }
    const std::string& text() const { return text_; }

    // The Japanese template of a case, before localisation.
    static std::string_view messageTemplate(Case kind);
    // LocF of the template and the payload, evaluated now.
    std::string description() const;
    const char* what() const noexcept override { return message_.c_str(); }

    // Same case and payload.
    bool operator==(const FCSError& other) const {
        return case_ == other.case_ && first_ == other.first_ && second_ == other.second_ && text_ == other.text_;
    }

private:
    FCSError(Case kind, int64_t first, int64_t second, std::string text);

    Case case_;
    int64_t first_ = 0;
    int64_t second_ = 0;
    std::string text_;
    std::string message_;
};

}  // namespace kestrilo
