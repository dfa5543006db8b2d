// The map reader's label hooks for the programs: the prefixes that stand for
// highway shield codes in road labels, and the names of feature types, from
// the family's custom draw types or else the built-in tables. Built-in texts
// come from the program's string table in its ANSI code page, each loaded
// once and kept until exit, so the reader may hold the pointers it gets.

#include "GLO_String.h"
#include "MPL_CustomDrawTypes.h"
#include "MPL_LabelUtils.h"
#include "MPL_MdbHooks.h"
#include "WIN_Encoding.h"
#include "WIN_Utilities.h"

#include <cstring>
#include <string>

namespace mpl {

namespace {

std::string LoadNarrow(std::uint32_t number) {
    return glo::WStringToNarrow(win::ResourceString_t(number, __FILE__, __LINE__).GetText(),
                                win::ProgramAnsiCodePage());
}

struct ShieldTexts_t {
    std::string interstate = LoadNarrow(6521);
    std::string federal = LoadNarrow(6522);
    std::string exit = LoadNarrow(6523);
    std::string highway = LoadNarrow(6524);
};

const ShieldTexts_t& ShieldTexts() {
    static const ShieldTexts_t texts;
    return texts;
}

}  // namespace

const char* MdbGetShieldPrefix(std::int8_t code, std::uint8_t plain) {
    switch (code) {
    case 1: return ShieldTexts().interstate.c_str();
    case 2: return ShieldTexts().federal.c_str();
    case 3: return ShieldTexts().highway.c_str();
    case 4:
    case 5:
    case 6: return plain != 0 ? " " : ShieldTexts().highway.c_str();
    case 32: return ShieldTexts().exit.c_str();
    default: return "";
    }
}

namespace {

// The custom type's own label, when the family defines the type and names it.
bool CustomLabel(const CustomDrawTypes_t& types, std::uint8_t kind, std::int32_t type, std::int32_t subtype,
                 char* buffer, std::uint32_t size) {
    switch (kind) {
    case 0: {
        glo::Optional_t<MDB_typ_carea_type> area;
        types.GetArea(type, subtype, area);
        return area.IsSet() && types.GetLabel(area.Get().name_position, buffer, size);
    }
    case 2: {
        glo::Optional_t<MDB_typ_cline_type> line;
        types.GetLine(type, subtype, line);
        return line.IsSet() && types.GetLabel(line.Get().name_position, buffer, size);
    }
    case 4: {
        CustomPoint_t point;
        types.GetPoint(type, subtype, point);
        return point.info.IsSet() && types.GetLabel(point.info.Get().name_position, buffer, size);
    }
    default: return false;
    }
}

}  // namespace

std::uint16_t MdbGetTypeLabel(const MDB_work_area_tag_type* work_area, std::uint8_t kind, std::int32_t type,
                              std::int32_t subtype, char* buffer, std::uint32_t size) {
    const CustomDrawTypes_t* types = GetCustomDrawTypes(work_area->image.familyId);
    if (types->IsOpen() && CustomLabel(*types, kind, type, subtype, buffer, size)) {
        return types->GetCodePage();
    }
    const char* text = kind == 0   ? GetAreaTypeLabel(type, subtype)
                       : kind == 2 ? GetLineTypeLabel(type, subtype)
                       : kind == 4 ? GetPointTypeLabel(type, subtype)
                                   : GetUnknownTypeLabel();
    // The copy always ends with a zero byte, even when the buffer is short.
    if (size > 0) {
        std::strncpy(buffer, text, size);
        buffer[size - 1] = '\0';
    }
    // The code page the built-in texts were converted to, asked once: the
    // system's answer costs a locale look-up.
    static const auto codePage = static_cast<std::uint16_t>(win::ProgramAnsiCodePage());
    return codePage;
}

}  // namespace mpl
