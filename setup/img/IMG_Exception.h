#pragma once
// The image library's one exception: the raising source file and line, a code
// of the library's table and the system's error number (0 when none).

#include <exception>
#include <string>

class IMG_Exception : public std::exception {
public:
    IMG_Exception(const char* sourceFile, int line, int code, int systemError = 0);

    // The code's text of the table.
    const char* what() const noexcept override;
    // The text shown to people: with a system error the code's text, an empty
    // line, "[ErrCode: n] - " and the system's own text for it.
    std::string FormatText() const;

    int Code() const { return m_code; }
    int Line() const { return m_line; }
    int SystemError() const { return m_systemError; }
    const std::string& SourceFile() const { return m_sourceFile; }
    // The raising class: the source file's name without folder and extension.
    std::string SourceName() const;

    static const char* TextOf(int code);
    static constexpr int CodeCount = 39;

private:
    std::string m_sourceFile;
    int m_line;
    int m_code;
    int m_systemError;
};

#define IMG_RAISE(code) throw IMG_Exception(__FILE__, __LINE__, (code))
#define IMG_RAISE_SYS(code, error) throw IMG_Exception(__FILE__, __LINE__, (code), (error))
