#pragma once
// Opening the maps database of an installed product (its map set images, its
// folder bundle or its card), of a product's basemap and of a family's map
// directory. Each answers a new database that owns everything it opened.

#include "DSK_MediaPrompter.h"
#include "GLO_AutoPtr.h"
#include "MPL_MapsDatabaseIntf.h"

#include <cstdint>
#include <string>

namespace tdb {
class Family_t;
class Product_t;
}  // namespace tdb

namespace win {
class Event_t;
}

namespace mpl {

// Media kinds of a product: 0 map set images, 1 a folder bundle, 2 and 3 a
// card.
inline constexpr std::uint32_t MediaImages = 0;
inline constexpr std::uint32_t MediaBundle = 1;
inline constexpr std::uint32_t MediaCard = 2;
inline constexpr std::uint32_t MediaCard2 = 3;

// The disk prompt of a product's map set image: string 6663 naming the
// product, then the suffix; its "%s" stays for the medium to name the drive.
std::wstring ImagePromptText(const tdb::Product_t& product, const std::wstring& promptSuffix);

// A map set image file, read-only, prompting for its disk (when the prompt
// text is not empty and the file lies on a removable drive) and stopping with
// glo::Terminate_t once the abort event is set. The prompter is taken over.
MapsDatabasePtr_t OpenImageDatabase(const std::wstring& path, const std::wstring& promptText,
                                    glo::AutoPtr_t<dsk::MediaPrompterIntf_t>&& prompter, const win::Event_t& abort);
// The calling thread's card disk, for the map of that name; the prompter is
// dropped.
MapsDatabasePtr_t OpenCardDatabase(const std::wstring& name, const std::wstring& promptText,
                                   glo::AutoPtr_t<dsk::MediaPrompterIntf_t>&& prompter, const win::Event_t& abort);

// Image N of the installed product: location + "/" + N + ".img" (kind 0,
// with the disk prompt of string 6663 naming the product plus the suffix),
// the folder location + N + "/" (kind 1), or map N of the card (kinds 2, 3).
// A missing file: mpl::MapException_t "File not found looking for image N\n"
// "Product id: " "Path: ". A bundle's N must be one path component
// (fil::BadFileName_t otherwise).
MapsDatabasePtr_t OpenMapsDatabase(const tdb::Product_t& product, const std::wstring& imageName,
                                   const std::wstring& promptSuffix);
// The same by product id; mpl::MapException_t when it is not installed or
// its product file cannot be used.
MapsDatabasePtr_t OpenMapsDatabase(std::uint32_t productId, const std::wstring& imageName,
                                   const std::wstring& promptSuffix);
// For the map set builder: kinds 0 and 1 only (glo::Assert_t otherwise), with
// the builder's prompt text, prompter and abort event.
MapsDatabasePtr_t OpenMapsDatabase(const tdb::Product_t& product, const std::wstring& imageName,
                                   const std::wstring& promptText, glo::AutoPtr_t<dsk::MediaPrompterIntf_t>&& prompter,
                                   const win::Event_t& abort);
// The product's basemap image, folder or card map.
MapsDatabasePtr_t OpenBasemapDatabase(const tdb::Product_t& product, const std::wstring& promptText);
// The family's map directory (image or bundle), never prompting. A missing
// image: fil::MediaUnavailable_t "Error finding MDR image file.\n" ...; a
// medium that became unavailable gets "Error opening map directory image.\n"
// ... appended.
MapsDatabasePtr_t OpenMapsDatabase(const tdb::Family_t& family, const win::Event_t& abort);

}  // namespace mpl
