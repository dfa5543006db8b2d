#pragma once
// Maps found by key: a family id and a map id, as one map refers to another.
// The family's map index names the product and image; the calling thread's
// factory context keeps that product's sort table open while the map is
// opened; the sort cache remembers where each product's sort order lives.

#include "GLO_NonCopyable.h"
#include "GLO_Optional.h"
#include "MDB_pub_lib_eplt.h"
#include "MPL_Map.h"

#include <cstdint>
#include <string>
#include <utility>

namespace mpl {

// Where a product's sort order lives.
struct SortInfo_t {
    std::uint16_t sortId = 0;
    // Low 15 bits.
    std::uint16_t sortVariant = 0;
    // 1: from the family's map directory; 0: from the product's basemap.
    std::int32_t fromMapDirectory = 0;
    // Base name of the sort subfile; empty when the product has none.
    std::string sortName;
    std::uint32_t codePage = 0;
};

// (product id, image number) of the map: mpl::MapException_t for an empty
// index or a map it lacks; every error names the family and the map.
std::pair<std::uint32_t, std::uint32_t> FindMapInFamily(std::uint16_t familyId, std::uint32_t mapId);

// Opens the map of the key into map.
void OpenMapByKey(std::uint16_t familyId, std::uint32_t mapId, Map_t& map);

// The product's sort information, computed once per run.
SortInfo_t GetSortInfo(std::uint32_t productId);

// One thread's factory state: the product whose sort table is open.
class MapFactoryContext_t : public glo::NonCopyable_t {
public:
    MapFactoryContext_t();
    ~MapFactoryContext_t();

    // Opens the product's sort table; when it cannot be opened the product
    // is still taken, without a sort table.
    void SetProduct(std::uint32_t productId);
    // Opens the map of the id (the first map without one) of the product's
    // image: mpl::MapException_t when the image has no such map.
    void OpenMap(std::uint32_t imageNumber, const glo::Optional_t<std::uint32_t>& mapId,
                 const std::wstring& promptSuffix, Map_t& map);

    std::uint32_t GetProductId() const { return m_productId; }
    const MDB_srt_info_type& GetSortTable() const { return m_sortTable; }
    std::uint32_t GetCodePage() const { return m_codePage; }

    // Closes the sort table and forgets the product.
    void Reset();

private:
    friend class MapFactoryContextRef_t;
    friend class MapFactoryImpl_t;

    std::int32_t m_useCount = 0;
    std::uint32_t m_productId = 0;
    MDB_srt_info_type m_sortTable;
    std::uint32_t m_codePage;
};

// One use of the calling thread's context; the last use of a thread drops
// the context.
class MapFactoryContextRef_t : public glo::NonCopyable_t {
public:
    explicit MapFactoryContextRef_t(MapFactoryContext_t* context);
    ~MapFactoryContextRef_t();
    MapFactoryContext_t* operator->() const { return m_context; }
    MapFactoryContext_t& operator*() const { return *m_context; }

private:
    MapFactoryContext_t* m_context;
};

class MapFactoryImpl_t;
MapFactoryImpl_t& GetMapFactory();
// Nested calls on one thread share one context.
MapFactoryContextRef_t AcquireMapFactoryContext();

}  // namespace mpl
