#include "GPXEX_Symbol.h"

#include "GLO_Exception.h"
#include "GLO_String.h"
#include "GPXEX_Document.h"
#include "WIN_Locale.h"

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
    const glo::NoCaseCompare_t compare(win::UserDefaultLocale());
    for (const auto& [symbol, symbolName] : SymbolTable()) {
        if (compare.Equal(symbolName, name)) {
            return symbol;
        }
    }
    return wdb::SymbolWaypoint;
}

}  // namespace gpxex
