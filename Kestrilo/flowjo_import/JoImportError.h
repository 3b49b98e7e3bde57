#pragma once
// The error of the FlowJo import; its message is shown to the user as it stands.
#include <exception>
#include <string>

namespace kestrilo {

class JoImportError : public std::exception {
public:
    enum class Case { truncated, unsupported, notJoFile };

    static JoImportError truncated(std::string detail);    // detail: what ran out and where
    static JoImportError unsupported(std::string detail);  // detail: a fixed sentence
    static JoImportError notJoFile();

    Case kind() const { return case_; }
    const std::string& detail() const { return detail_; }
    // The description and the localised description alike: never looked up in the table.
    const std::string& message() const { return message_; }
    std::string localizedDescription() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    bool operator==(const JoImportError& other) const { return case_ == other.case_ && detail_ == other.detail_; }

private:
    JoImportError(Case c, std::string detail);
    Case case_;
    std::string detail_;
    std::string message_;
};

}  // namespace kestrilo
