#include "VY_CardPlans.h"

#include "FPL_Document.h"
#include "FPL_Exception.h"
#include "GLO_NumericCast.h"
#include "WIN_Error.h"
#include "WIN_HostPath.h"
#include "XML_Exception.h"
#include "XML_IStream.h"
#include "XML_OStream.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace vy {

namespace {

constexpr std::uint32_t MessageInvalidPlan = 2053;
constexpr std::uint32_t MessageNoRoomOnCard = 2068;
constexpr std::uint32_t MessageUnreadablePlan = 2110;

PlanNameRefusal_t Unreadable(const std::wstring& name, int error) {
    std::wstring reason = win::GetSystemMessage(win::ErrorFromErrno(error));
    reason.erase(reason.find_last_not_of(L"\r\n") + 1);
    return {MessageUnreadablePlan, {name, reason}};
}

// One plan into the plan folder, adding its written size; the message that
// stops the rewrite, or none.
std::optional<PlanNameRefusal_t> WritePlan(const CardImageInput_t& input, const PlanToWrite_t& plan,
                                           std::uint64_t& written) {
    const std::wstring name = FileNameOf(plan.path);
    struct stat info {};
    if (::stat(win::HostPath(plan.path).c_str(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            return PlanNameRefusal_t{MessageInvalidPlan, {name}};
        }
        return Unreadable(name, error);
    }
    if (!S_ISREG(info.st_mode)) {
        return PlanNameRefusal_t{MessageInvalidPlan, {name}};
    }
    // Checked again: the build would refuse the whole folder for it.
    if (std::optional<PlanNameRefusal_t> refusal = CheckPlanName(name)) {
        return refusal;
    }
    // Larger than any document the reader takes, and than any card.
    if (static_cast<std::uint64_t>(info.st_size) > xml::MaxDocumentFileSize) {
        return PlanNameRefusal_t{MessageNoRoomOnCard, {}};
    }
    fpl::Document_t document;
    try {
        const xml::IFileStream_t stream(plan.path, xml::SchemaMap_t());
        document.Load(stream);
    } catch (const xml::FileReadError_t& failure) {
        return Unreadable(name, failure.GetError());
    } catch (const xml::Exception_t&) {
        return PlanNameRefusal_t{MessageInvalidPlan, {name}};
    }
    if (plan.slot != 0) {
        std::uint8_t index = 0;
        glo::NumericCast(plan.slot, index, __FILE__, __LINE__);
        try {
            document.SetFlightPlanIndex(index);
        } catch (const fpl::NoRoutePresent_t&) {
            // A plan without a route goes onto the card without an index.
        }
    }
    const std::wstring output = input.GetPlanOutputPath(name);
    {
        xml::OFileStream_t stream(output);
        document.Save(stream);
    }
    // The card image holds the plans whole: plans larger than the image
    // never fit, whatever the build would make of them.
    struct stat saved {};
    if (::stat(win::HostPath(output).c_str(), &saved) == 0) {
        written += static_cast<std::uint64_t>(saved.st_size);
    }
    if (written > CardImageSize) {
        return PlanNameRefusal_t{MessageNoRoomOnCard, {}};
    }
    return std::nullopt;
}

}  // namespace

std::optional<int> LowestFreeSlot(const std::vector<int>& held) {
    for (int slot = 1; slot <= MaxSlot; ++slot) {
        if (std::find(held.begin(), held.end(), slot) == held.end()) {
            return slot;
        }
    }
    return std::nullopt;
}

PlanRewrite_t WritePlans(const CardImageInput_t& input, const std::vector<PlanToWrite_t>& plans) {
    PlanRewrite_t result;
    try {
        std::uint64_t written = 0;
        for (const PlanToWrite_t& plan : plans) {
            if ((result.message = WritePlan(input, plan, written))) {
                break;
            }
        }
    } catch (...) {
        result.failure = std::current_exception();
    }
    return result;
}

}  // namespace vy
