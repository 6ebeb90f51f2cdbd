// Splits a program's command-line text into declared named parameters and free arguments.
// The caller declares the parameters it knows; Parse throws one of the four exceptions below
// when the text breaks the declarations, keeping what it parsed before the error.
#pragma once

#include <exception>
#include <string>
#include <utility>
#include <vector>

// A declared parameter, and also a parsed result (then with its value).
struct CCommandLineParameter {
    // Value types: 0 and 3 any text, 1 integer, 2 boolean; any other type rejects every value.
    enum { kAnyText = 0, kInteger = 1, kBoolean = 2, kText = 3 };

    CCommandLineParameter() = default;
    CCommandLineParameter(std::string name_, bool takesValue_ = true, int type_ = kAnyText)
        : name(std::move(name_)), takesValue(takesValue_), type(type_) {}

    std::string name;  // with its leading character, e.g. "-config"
    std::string value;
    bool takesValue = true;
    int type = kAnyText;
};

class WrongTypeException : public std::exception {
public:
    const char* what() const noexcept override { return "Wrong parameter type is used"; }
};

class ValueExpectedException : public std::exception {
public:
    const char* what() const noexcept override { return "Value was expected, but none was given"; }
};

class UnknownParameterException : public std::exception {
public:
    const char* what() const noexcept override { return "Unknown parameters are used"; }
};

class DoubleParametersException : public std::exception {
public:
    const char* what() const noexcept override { return "Parameters are used twice"; }
};

class CCommandLineParser {
public:
    static constexpr int kMaxParameters = 256;

    // Declares a parameter; false (and nothing declared) once kMaxParameters are declared.
    bool AddParameter(const CCommandLineParameter& declaration);

    // Fills the results (emptied first) and appends to the free arguments (kept from earlier calls).
    // Names compare without regard to case. A free argument that begins with '"' runs to the
    // closing quote, so a quoted path with blanks stays one argument (quotes kept).
    void Parse(const std::string& text);

    // A copy of result index, or an empty record (takes value, type 0) when out of range.
    CCommandLineParameter GetResult(int index) const;
    int GetResultCount() const { return static_cast<int>(m_results.size()); }

    int GetFreeArgumentCount() const { return static_cast<int>(m_freeArguments.size()); }
    // Free argument index in the order met; "" when out of range.
    const std::string& GetFreeArgument(int index) const;
    const std::vector<std::string>& GetFreeArguments() const { return m_freeArguments; }

private:
    const CCommandLineParameter* FindDeclaration(const std::string& token) const;
    static bool CheckType(const std::string& value, int type);

    std::vector<CCommandLineParameter> m_declarations;
    std::vector<CCommandLineParameter> m_results;  // at most one per declaration
    std::vector<std::string> m_freeArguments;
};
