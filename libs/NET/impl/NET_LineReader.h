#pragma once
// Lines of a text answer: a line ends at LF, CR, CR LF or LF CR (at most one
// LF and one CR, in either order, end one line).

#include <cstddef>
#include <string>
#include <string_view>

namespace net::impl {

class LineReader_t {
public:
    explicit LineReader_t(std::string_view data, std::size_t position = 0) : m_data(data), m_position(position) {}

    // The next line without its end; false when neither a byte of text nor
    // a line end was left.
    bool ReadLine(std::string& line);
    bool IsEndOfData() const { return m_position >= m_data.size(); }
    std::size_t GetPosition() const { return m_position; }

private:
    std::string_view m_data;
    std::size_t m_position;
};

// The answer as the text exchange stores it: each line ended by one LF.
std::string NormaliseLines(std::string_view data);

}  // namespace net::impl
