#pragma once
// The copyright lines of a map product, from its "C" (old) or "D" (new)
// record, ordered by text and never twice the same text.

#include <array>
#include <cstdint>
#include <set>
#include <string>

namespace bin {
class istream;
}

namespace tdb {

class Copyright_t {
public:
    struct Entry_t {
        std::array<bool, 6> flags{};
        std::wstring text;
        float value = 0.0f;
    };
    // Ordinal order of the texts' UTF-16 code units.
    struct TextLess_t {
        bool operator()(const Entry_t& a, const Entry_t& b) const;
    };
    using Entries_t = std::set<Entry_t, TextLess_t>;

    Copyright_t() = default;
    Copyright_t(const Copyright_t&) = default;
    Copyright_t& operator=(const Copyright_t&) = default;
    virtual ~Copyright_t() = default;

    // Replaces the entries with those of the next record of the product
    // stream, which must be a "C" or "D" record (glo::Exception_t). A "D"
    // flag word without its text is glo::Exception_t. A record the stream
    // cannot deliver whole is left unread, with the stream failed.
    virtual void Read(bin::istream& product);

    // An entry of the old form: flag 0 when the text holds the maker's name,
    // flags 1 and 5 set, value 0. A text already present is not added again.
    void AddText(const std::wstring& text);

    const Entries_t& GetEntries() const { return m_entries; }
    bool IsEmpty() const { return m_entries.empty(); }

private:
    void ReadOldForm(bin::istream& record);
    void ReadNewForm(bin::istream& record);

    Entries_t m_entries;
};

}  // namespace tdb
