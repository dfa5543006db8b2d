#pragma once
// An installed map product family: its id, its name and the paths of its
// family-wide files.

#include "GLO_Optional.h"

#include <cstdint>
#include <string>

namespace tdb {

class Family_t {
public:
    // Where the family was installed.
    enum : std::int32_t { KindRegistry = 0, KindProductFolder = 1 };

    // A map directory path without an index file path is refused with
    // tdb::BadProductInstallation_t naming the family.
    Family_t(std::uint16_t id, const std::wstring& name, std::int32_t kind,
             const glo::Optional_t<std::wstring>& mapDirectoryPath, const glo::Optional_t<std::wstring>& indexFilePath,
             const glo::Optional_t<std::wstring>& trafficFilePath,
             const glo::Optional_t<std::wstring>& drawTypesFilePath);

    std::uint16_t GetId() const { return m_id; }
    const std::wstring& GetName() const { return m_name; }
    std::int32_t GetKind() const { return m_kind; }
    // "MDR", "IDX", "TRF" and "TYP".
    const glo::Optional_t<std::wstring>& GetMapDirectoryPath() const { return m_mapDirectoryPath; }
    const glo::Optional_t<std::wstring>& GetIndexFilePath() const { return m_indexFilePath; }
    const glo::Optional_t<std::wstring>& GetTrafficFilePath() const { return m_trafficFilePath; }
    const glo::Optional_t<std::wstring>& GetDrawTypesFilePath() const { return m_drawTypesFilePath; }

private:
    std::uint16_t m_id;
    std::wstring m_name;
    std::int32_t m_kind;
    glo::Optional_t<std::wstring> m_mapDirectoryPath;
    glo::Optional_t<std::wstring> m_indexFilePath;
    glo::Optional_t<std::wstring> m_trafficFilePath;
    glo::Optional_t<std::wstring> m_drawTypesFilePath;
};

}  // namespace tdb
