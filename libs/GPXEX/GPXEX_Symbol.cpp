#include "GPXEX_Symbol.h"

#include "GLO_Exception.h"
#include "GLO_String.h"
#include "GPXEX_Document.h"
#include "WIN_Locale.h"

#include <cstddef>
#include <string>
#include <unordered_map>

namespace gpxex {

const SymbolTable_t& SymbolTable() {
    // The database's own names of its symbols are the GPX names: one list of
    // them in the program.
    static const SymbolTable_t table = [] {
        SymbolTable_t rows;
        for (std::uint32_t value = 0; value <= wdb::SymbolLastCustom; ++value) {
            if (wdb::IsValidSymbol(value)) {
                const auto symbol = static_cast<wdb::Symbol_t>(value);
                rows.emplace(symbol, wdb::GetSymbolName(symbol));
            }
        }
        return rows;
    }();
    return table;
}

std::wstring SymbolToName(wdb::Symbol_t symbol) {
    const SymbolTable_t& table = SymbolTable();
    const auto row = table.find(symbol);
    if (row == table.end()) {
        throw glo::OutOfRange_t(__FILE__, __LINE__, std::wstring());
    }
    return row->second;
}

wdb::Symbol_t Document_t::NameToSymbol(const std::wstring& name) {
    // A file names the same few symbols again and again, and each look
    // through the table compares in the user's locale, which the process
    // keeps: the answers are kept, up to a bound, on each thread.
    constexpr std::size_t kKeptAnswers = 1024;
    thread_local std::unordered_map<std::wstring, wdb::Symbol_t> answers;
    if (const auto kept = answers.find(name); kept != answers.end()) {
        return kept->second;
    }
    wdb::Symbol_t found = wdb::SymbolWaypoint;
    const glo::NoCaseCompare_t compare(win::UserDefaultLocale());
    for (const auto& [symbol, symbolName] : SymbolTable()) {
        if (compare.Equal(symbolName, name)) {
            found = symbol;
            break;
        }
    }
    if (answers.size() < kKeptAnswers) {
        answers.emplace(name, found);
    }
    return found;
}

}  // namespace gpxex
