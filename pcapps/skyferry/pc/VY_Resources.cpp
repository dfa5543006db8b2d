#include "VY_Resources.h"

#include "GLO_Exception.h"
#include "WIN_LoadCustomResource.h"

#include <QPixmap>

namespace vy {

namespace {

QImage LoadImage(std::uint32_t number, const wchar_t* type) {
    try {
        const win::MemoryBlock_t block = win::LoadCustomResource(number, type);
        return QImage::fromData(block.data, static_cast<int>(block.size));
    } catch (const glo::Exception_t&) {
        // A picture is no reason to stop: the page is drawn without it.
        return QImage();
    }
}

}  // namespace

QImage LoadBitmapResource(std::uint32_t number) { return LoadImage(number, L"BITMAP"); }

QIcon LoadIconResource(std::uint32_t number) { return QIcon(QPixmap::fromImage(LoadImage(number, L"ICON"))); }

}  // namespace vy
