/*
 * Cuts a text answer into lines by moving a position through a view of the data, which must
 * therefore outlive the reader.
 */
#include "impl/NET_LineReader.h"

namespace net::impl {

bool LineReader_t::ReadLine(std::string& line) {
    const std::size_t start = m_position;
    while (m_position < m_data.size() && m_data[m_position] != '\n' && m_data[m_position] != '\r') {
        ++m_position;
    }
    line.assign(m_data.substr(start, m_position - start));
    bool lineFeed = false;
    bool carriageReturn = false;
    // Each flag admits its character once, so "\r\n" is one end, while "a\n\nb" gives "a", an
    // empty line and "b".
    while (m_position < m_data.size()) {
        const char c = m_data[m_position];
        if (c == '\n' && !lineFeed) {
            lineFeed = true;
        } else if (c == '\r' && !carriageReturn) {
            carriageReturn = true;
        } else {
            break;
        }
        ++m_position;
    }
    // An empty line counts as a line when an end was consumed.
    return !line.empty() || lineFeed || carriageReturn;
}

std::string NormaliseLines(std::string_view data) {
    LineReader_t reader(data);
    std::string text;
    std::string line;
    while (!reader.IsEndOfData() && reader.ReadLine(line)) {
        text += line;
        text += '\n';
    }
    return text;
}

}  // namespace net::impl
