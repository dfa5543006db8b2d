// A flight plan file as the wizard takes it: loaded with validation, given a
// card slot, saved for the card. A damaged file is xml::Exception_t; a plan
// that loads must save into a file that loads again and saves the same.
#include "FUZZ_Support.h"

#include "FPL_Document.h"
#include "FPL_Exception.h"
#include "GLO_String.h"
#include "WIN_Utilities.h"
#include "XML_Exception.h"
#include "XML_IStream.h"
#include "XML_OStream.h"
#include "XML_SchemaMap.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void Finding(const char* what, const std::string& text) {
    std::fprintf(stderr, "fuzz flight plan: %s\n%s\n", what, text.c_str());
    std::abort();
}

std::string Save(const fpl::Document_t& document) {
    xml::OStringStream_t out;
    document.Save(out);
    return out.GetText();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    win::SetResourceModule(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = fuzz::ScratchFile(data, size, ".fpl");
    fpl::Document_t document;
    try {
        document.Load(xml::IFileStream_t(glo::NarrowToWide(path.string(), glo::Utf8CodePage, false),
                                         xml::SchemaMap_t()));
    } catch (const xml::Exception_t&) {
        return 0;
    }
    try {
        document.SetFlightPlanIndex(static_cast<std::uint8_t>(1 + size % 19));
    } catch (const fpl::NoRoutePresent_t&) {
        // a plan without a route goes onto the card without an index
    }
    const std::string saved = Save(document);

    fpl::Document_t reread;
    try {
        reread.Load(xml::IStringStream_t(saved, xml::SchemaMap_t()));
    } catch (const xml::Exception_t& failure) {
        Finding("a saved plan does not load again", glo::WideToNarrow(failure.GetMessage(), glo::Utf8CodePage) +
                                                        "\n" + saved);
    }
    if (Save(reread) != saved) {
        Finding("a saved plan saves otherwise once loaded again", saved);
    }
    return 0;
}
