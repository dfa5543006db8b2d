#include "VY_Resources.h"

#include "GLO_Exception.h"
#include "WIN_LoadCustomResource.h"

#include <QImage>
#include <QPixmap>

namespace vy {

namespace {

QImage LoadImage(std::uint32_t number, const wchar_t* type) {
    try {
        const win::MemoryBlock_t block = win::LoadCustomResource(number, type);
        return QImage::fromData(block.data, static_cast<int>(block.size));
    } catch (const glo::Exception_t&) {
        // An icon is no reason to stop: the window manager shows its own.
        return QImage();
    }
}

}  // namespace

QIcon LoadIconResource(std::uint32_t number) { return QIcon(QPixmap::fromImage(LoadImage(number, L"ICON"))); }

}  // namespace vy
