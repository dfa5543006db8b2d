#pragma once
// The custom draw types of an installed map product family: its TYP file,
// opened through the map reader the first time a thread asks for the family
// and kept open for the rest of the run, one context per family and thread.

#include "GLO_NonCopyable.h"
#include "GLO_Optional.h"
#include "MDB_pub_lib_eplt.h"

#include <cstdint>
#include <string>

namespace mpl {

// A custom point: its information record, which holds the label reference.
struct CustomPoint_t {
    glo::Optional_t<MDB_typ_cpnt_info_type> info;
};

// The reader's TYP context; open exactly when its file is. Queries that the
// reader answers with a code other than 0, 3 or 4 raise mpl::MdbException_t.
class CustomDrawTypes_t : public MDB_typ_type, public glo::NonCopyable_t {
public:
    CustomDrawTypes_t() = default;
    ~CustomDrawTypes_t();

    bool IsOpen() const { return !file.IsNull(); }
    // The code page of the file's texts.
    std::uint16_t GetCodePage() const { return code_page; }

    // Empties the result, then fills it when the type is defined.
    void GetArea(std::int32_t type, std::int32_t subtype, glo::Optional_t<MDB_typ_carea_type>& area) const;
    void GetLine(std::int32_t type, std::int32_t subtype, glo::Optional_t<MDB_typ_cline_type>& line) const;
    // Fills the result's information when the type is defined; leaves it
    // alone otherwise.
    void GetPoint(std::int32_t type, std::int32_t subtype, CustomPoint_t& point) const;
    // The label in the program's map language (else the file's fallback):
    // false when closed or when the file has none.
    bool GetLabel(std::uint32_t label, char* buffer, std::uint32_t size) const;

    // Closes, then opens the file at the full path: mpl::MdbException_t with
    // the reader's code and "Path: " + the path when the reader cannot.
    void Open(const std::wstring& path);
    void Close();
};

// The family's context for the calling thread, never null, kept by the
// process's cache until exit. Opens the family's TYP file on the first call
// of a thread; an open that fails raises mpl::MdbException_t once and
// leaves the context closed for later calls.
CustomDrawTypes_t* GetCustomDrawTypes(std::uint16_t familyId);

}  // namespace mpl
