/*
 * Builds the FCS reader's errors and their messages. Each factory passes a case and its payload to
 * the private constructor, which formats the message at once by way of description, so what can
 * return stored text without doing any work that might throw.
 */
#include "sample_data/FCSError.h"

#include "sample_data/Localization.h"

#include <utility>

namespace kestrilo {

// message_ has to be initialised last, because description reads the other four members. Members
// are initialised in the order the class declares them, so that order must keep message_ at the
// end.
FCSError::FCSError(Case kind, int64_t first, int64_t second, std::string text)
    : case_(kind), first_(first), second_(second), text_(std::move(text)), message_(description()) {}

// Payload fields a case does not use stay 0 or empty, which matters because equality compares all
// of them.
FCSError FCSError::badParameterCount(int64_t par) { return FCSError(Case::badParameterCount, par, 0, {}); }
FCSError FCSError::badEventCount(int64_t tot) { return FCSError(Case::badEventCount, tot, 0, {}); }
FCSError FCSError::dataOutOfBounds(int64_t need, int64_t have) {
    return FCSError(Case::dataOutOfBounds, need, have, {});
}
FCSError FCSError::unsupportedDatatype(std::string datatype) {
    return FCSError(Case::unsupportedDatatype, 0, 0, std::move(datatype));
}
FCSError FCSError::unsupportedIntegerBitWidth(std::string widths) {
    return FCSError(Case::unsupportedIntegerBitWidth, 0, 0, std::move(widths));
}
FCSError FCSError::unsupportedMode(std::string mode) {
    return FCSError(Case::unsupportedMode, 0, 0, std::move(mode));
}
FCSError FCSError::unsupportedByteOrder(std::string byteord) {
    return FCSError(Case::unsupportedByteOrder, 0, 0, std::move(byteord));
}
FCSError FCSError::tooShort() { return FCSError(Case::tooShort, 0, 0, {}); }
FCSError FCSError::badHeader() { return FCSError(Case::badHeader, 0, 0, {}); }

// The number of %@ marks in a template must match the arguments description passes for that case.
std::string_view FCSError::messageTemplate(Case kind) {
    switch (kind) {
        case Case::badParameterCount: return "FCS: $PAR が不正です (%@)";
        case Case::badEventCount: return "FCS: $TOT が不正です (%@)";
        case Case::dataOutOfBounds: return "FCS: DATA 範囲がファイル外です (need %@, have %@)";
        case Case::unsupportedDatatype: return "FCS: 未対応の $DATATYPE '%@'";
        case Case::unsupportedIntegerBitWidth: return "FCS: 未対応の $PnB 構成です (%@)";
        case Case::unsupportedMode: return "FCS: 未対応の $MODE '%@'（リストモードのみ対応）";
        case Case::unsupportedByteOrder: return "FCS: 未対応の $BYTEORD '%@'";
        case Case::tooShort: return "FCS: ファイルが短すぎます";
        case Case::badHeader: return "FCS: ヘッダが不正です";
    }
    return {};
}

std::string FCSError::description() const {
    const std::string_view key = messageTemplate(case_);
    switch (case_) {
        case Case::badParameterCount:
        case Case::badEventCount: return LocF(key, {first_});
        // Need comes before have, as in the template: 500 and 300 fill in as need 500, have 300.
        case Case::dataOutOfBounds: return LocF(key, {first_, second_});
        case Case::unsupportedDatatype:
        case Case::unsupportedIntegerBitWidth:
        case Case::unsupportedMode:
        case Case::unsupportedByteOrder: return LocF(key, {text_});
        case Case::tooShort:
        case Case::badHeader: return Loc(key);
    }
    // Reached only for a value outside the enumerators, where the template is empty too.
    return std::string(key);
}

}  // namespace kestrilo
