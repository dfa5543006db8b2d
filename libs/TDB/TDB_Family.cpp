/*
 * Holds the data of one installed product family and checks it once, in the constructor: a map
 * directory without an index file throws, so no such family can be built. The reverse, an index
 * without a map directory, is accepted, as is a family with no paths.
 */
#include "TDB_Family.h"

#include "TDB_Exception.h"

namespace tdb {

Family_t::Family_t(std::uint16_t id, const std::wstring& name, std::int32_t kind,
                   const glo::Optional_t<std::wstring>& mapDirectoryPath,
                   const glo::Optional_t<std::wstring>& indexFilePath,
                   const glo::Optional_t<std::wstring>& trafficFilePath,
                   const glo::Optional_t<std::wstring>& drawTypesFilePath)
    : m_id(id),
      m_name(name),
      m_kind(kind),
      m_mapDirectoryPath(mapDirectoryPath),
      m_indexFilePath(indexFilePath),
      m_trafficFilePath(trafficFilePath),
      m_drawTypesFilePath(drawTypesFilePath) {
    // The map directory is only read through the family's index.
    if (m_mapDirectoryPath.IsSet() && !m_indexFilePath.IsSet()) {
        throw BadProductInstallation_t(__FILE__, __LINE__, m_name);
    }
}

}  // namespace tdb
