/*
 * Opens the maps database that fits a product, its basemap or a family's map directory. The
 * product's media kind decides: an image file is wrapped in a medium, a disk and an image
 * database, a folder becomes a bundle, and the remaining kinds go to the card reader. Most of the
 * work besides that is turning low-level "not found" errors into messages that name the image,
 * product or family. The overload taking a product id looks the product up and passes it on to the
 * one taking a product.
 */
#include "MPL_OpenMapsDatabase.h"

#include "DSK_Disk.h"
#include "FIL_FileError.h"
#include "FIL_MediaUnavailable.h"
#include "MPL_CardMedia.h"
#include "MPL_Exception.h"
#include "MPL_FileMedia.h"
#include "MPL_MapsDatabaseBundle.h"
#include "MPL_MapsDatabaseCard.h"
#include "MPL_MapsDatabaseImage.h"
#include "TDB_Exception.h"
#include "TDB_Family.h"
#include "TDB_Product.h"
#include "TDB_ProductDir.h"
#include "THR_CancelRequested.h"
#include "WIN_Event.h"
#include "WIN_FileNotFound.h"
#include "WIN_Utilities.h"

namespace mpl {

namespace {

constexpr std::uint32_t ImagePromptId = 6663;
constexpr std::uint32_t DiskCacheBlocks = 64;

glo::AutoPtr_t<dsk::MediaPrompterIntf_t> DefaultPrompter() {
    return glo::AutoPtr_t<dsk::MediaPrompterIntf_t>(new dsk::MediaPrompter_t());
}

// A bundle's folder is built from the image name: it must stay one path
// component below the location.
std::wstring BundleFolder(const std::wstring& location, const std::wstring& imageName) {
    // Checked before the path is joined: a name such as "../x" would otherwise lead out of the
    // product's location.
    if (!MapsDatabaseBundle_t::IsPlainName(imageName)) {
        throw fil::BadFileName_t(__FILE__, __LINE__, imageName);
    }
    return location + imageName + L"/";
}

// Gives a missing folder the exception type win::FileNotFound_t. Two of the callers catch only
// that type, so without the translation their messages about the image or the family would be
// lost.
MapsDatabasePtr_t NewBundle(const std::wstring& folder) {
    // The bundle reports a missing folder as the file layer does; the callers
    // treat it as a missing image.
    try {
        return MapsDatabasePtr_t(new MapsDatabaseBundle_t(folder));
    } catch (const fil::FileNotFound_t&) {
        throw win::FileNotFound_t(__FILE__, __LINE__, folder);
    }
}

// Being noreturn, it lets the callers end in a catch block without a return value.
[[noreturn]] void ImageNotFound(const tdb::Product_t& product, const std::wstring& imageName) {
    throw MapException_t(__FILE__, __LINE__,
                         L"File not found looking for image " + imageName + L"\n" + L"Product id: " +
                             std::to_wstring(static_cast<std::int32_t>(product.GetId())) + L"\n" + L"Path: " +
                             product.GetLocation() + L"\n");
}

}  // namespace

// The string resource is filled in with the product's name; the suffix is appended as it stands,
// so it must bring its own spacing.
std::wstring ImagePromptText(const tdb::Product_t& product, const std::wstring& promptSuffix) {
    return win::ResourceString_t(ImagePromptId, __FILE__, __LINE__).Format1(product.GetName(), __FILE__, __LINE__) +
           promptSuffix;
}

MapsDatabasePtr_t OpenImageDatabase(const std::wstring& path, const std::wstring& promptText,
                                    glo::AutoPtr_t<dsk::MediaPrompterIntf_t>&& prompter, const win::Event_t& abort) {
    // The medium gets a functor that watches the abort event's handle, which is how a caller can
    // cancel.
    glo::AutoPtr_t<thr::CancelRequested_t> cancel(new thr::AbortSignaledFunctor_t(abort.GetHandle()));
    const dsk::MediaPtr_t medium(new FileMedia_t(path, true, promptText, std::move(prompter), std::move(cancel)));
    const dsk::DiskPtr_t disk(new dsk::Disk_t(medium, DiskCacheBlocks));
    // The medium is passed beside the disk that reads from it, so that SetPromptText on the
    // database changes the prompts of that same medium.
    return MapsDatabasePtr_t(new MapsDatabaseImage_t(disk, medium));
}

MapsDatabasePtr_t OpenCardDatabase(const std::wstring& name, const std::wstring& /*promptText*/,
                                   glo::AutoPtr_t<dsk::MediaPrompterIntf_t>&& prompter, const win::Event_t& /*abort*/) {
    // An rvalue reference by itself takes nothing over. Moving the prompter into a local ends it
    // here, so the caller gives it up just as with OpenImageDatabase.
    glo::AutoPtr_t<dsk::MediaPrompterIntf_t> dropped(std::move(prompter));
    return MapsDatabasePtr_t(new MapsDatabaseCard_t(GetCardDiskRegistry().GetThreadDisk(), name));
}

MapsDatabasePtr_t OpenMapsDatabase(const tdb::Product_t& product, const std::wstring& imageName,
                                   const std::wstring& promptSuffix) {
    const std::uint32_t kind = product.GetMediaKind();
    // The two tests below single out images and bundles; whatever else passes this bound is opened
    // as a card.
    GLO_ASSERT(kind <= MediaCard2);
    try {
        if (kind == MediaImages) {
            const std::wstring prompt = ImagePromptText(product, promptSuffix);
            // Nothing sets this event: the form cannot be cancelled.
            const win::Event_t never(true, false);
            // With location "/maps/p" and image name "I1" this opens "/maps/p/I1.img".
            return OpenImageDatabase(product.GetLocation() + L"/" + imageName + L".img", prompt, DefaultPrompter(),
                                     never);
        }
        if (kind == MediaBundle) {
            return NewBundle(BundleFolder(product.GetLocation(), imageName));
        }
        // The card reader ignores the event and the prompt text; they only fill its parameter
        // list. The image name serves as the map name to look for on the card.
        const win::Event_t never(true, false);
        return OpenCardDatabase(imageName, std::wstring(), DefaultPrompter(), never);
    } catch (const win::FileNotFound_t&) {
        ImageNotFound(product, imageName);
    } catch (const fil::FileNotFound_t&) {
        ImageNotFound(product, imageName);
    }
}

MapsDatabasePtr_t OpenMapsDatabase(std::uint32_t productId, const std::wstring& imageName,
                                   const std::wstring& promptSuffix) {
    const tdb::Product_t* product = nullptr;
    // Only the lookup is inside the try. Errors from opening the database come from the other
    // overload, which words them itself.
    try {
        product = &tdb::ProductDir_t::Instance().GetProduct(productId);
    } catch (const tdb::ProductDir_t::ProductNotFound_t& notFound) {
        throw MapException_t(__FILE__, __LINE__, notFound.GetMessage() + L"Image: " + imageName + L"\n");
    } catch (const tdb::BadProductInstallation_t& damaged) {
        // Installed, but its product file cannot be used: no map of it opens.
        throw MapException_t(__FILE__, __LINE__,
                             L"Product " + std::to_wstring(productId) + L" (" + damaged.GetProductName() +
                                 L") is damaged.\nImage: " + imageName + L"\n");
    }
    // Both handlers throw, so the pointer is set whenever this point is reached.
    GLO_ASSERT(product != nullptr);
    return OpenMapsDatabase(*product, imageName, promptSuffix);
}

MapsDatabasePtr_t OpenMapsDatabase(const tdb::Product_t& product, const std::wstring& imageName,
                                   const std::wstring& promptText, glo::AutoPtr_t<dsk::MediaPrompterIntf_t>&& prompter,
                                   const win::Event_t& abort) {
    const std::uint32_t kind = product.GetMediaKind();
    // Cards are not accepted here, unlike in the overload that makes its own prompter.
    GLO_ASSERT(kind == MediaImages || kind == MediaBundle);
    try {
        if (kind == MediaImages) {
            return OpenImageDatabase(product.GetLocation() + L"/" + imageName + L".img", promptText,
                                     std::move(prompter), abort);
        }
        // A folder needs no prompts, but the prompter is still taken from the caller and
        // destroyed, so ownership passes for both kinds.
        glo::AutoPtr_t<dsk::MediaPrompterIntf_t> dropped(std::move(prompter));
        return NewBundle(BundleFolder(product.GetLocation(), imageName));
    } catch (const win::FileNotFound_t&) {
        ImageNotFound(product, imageName);
    }
}

// The basemap path is used whole, with no image name or ".img" added: a file for images, a folder
// for bundles, a map name for cards. Nothing is caught or translated, so a missing bundle folder
// reaches the caller as fil::FileNotFound_t, not as the MapException_t of the other functions.
MapsDatabasePtr_t OpenBasemapDatabase(const tdb::Product_t& product, const std::wstring& promptText) {
    const std::uint32_t kind = product.GetMediaKind();
    GLO_ASSERT(kind <= MediaCard2);
    const win::Event_t never(true, false);
    if (kind == MediaImages) {
        return OpenImageDatabase(product.GetBasemapPath(), promptText, DefaultPrompter(), never);
    }
    if (kind == MediaBundle) {
        return MapsDatabasePtr_t(new MapsDatabaseBundle_t(product.GetBasemapPath()));
    }
    return OpenCardDatabase(product.GetBasemapPath(), promptText, DefaultPrompter(), never);
}

MapsDatabasePtr_t OpenMapsDatabase(const tdb::Family_t& family, const win::Event_t& abort) {
    // The caller must have made sure that the family has a map directory.
    GLO_ASSERT(family.GetMapDirectoryPath().IsSet());
    const std::wstring& path = family.GetMapDirectoryPath().Get();
    // Built before the try, since both handlers append it to their message.
    const std::wstring context =
        L"Family: " + std::to_wstring(family.GetId()) + L"\n" + L"Mdr file name: " + path + L"\n";
    try {
        // For a product folder the path names a folder to list; for a registry family it names an
        // image file.
        if (family.GetKind() == tdb::Family_t::KindProductFolder) {
            return NewBundle(path);
        }
        GLO_ASSERT(family.GetKind() == tdb::Family_t::KindRegistry);
        // No prompt text: the user is never asked for a family's directory.
        return OpenImageDatabase(path, std::wstring(), DefaultPrompter(), abort);
    } catch (const win::FileNotFound_t&) {
        // Thrown from one handler, this is not caught by the next one of the same try, so the
        // context is added only once.
        throw fil::MediaUnavailable_t(__FILE__, __LINE__, fil::MediaUnavailable_t::MessageOnly_t(),
                                      L"Error finding MDR image file.\n" + context);
    } catch (fil::MediaUnavailable_t& unavailable) {
        unavailable.AppendMessage(L"Error opening map directory image.\n" + context);
        throw;
    }
}

}  // namespace mpl
