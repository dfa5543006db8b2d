// Cardforge's answers to Ombrel's host requests, made once at start-up
// from the command line and the environment.
#pragma once

#include "USB_ChipTable.h"

#include <cstdint>
#include <optional>
#include <string>

namespace cf {

// Skyferry builds its images for the NOR aviation card and names no size: the
// volume must fit the card the image goes to.
constexpr uint32_t kDefaultImageSize = usb::NorAviationCardBytes;
constexpr const char* kDefaultLabel = "NO NAME";
constexpr std::size_t kLabelLength = 11;

struct Options {
    uint32_t image_size = kDefaultImageSize;
    std::string label = kDefaultLabel;
    bool help = false;
};

// Parses "--size BYTES" and "--label TEXT"; nullopt with a message in
// error for anything else.
std::optional<Options> ParseOptions(int argc, const char* const* argv, std::string& error);

struct Answers {
    uint32_t image_size = 0;
    std::string load_root;  // ends in '/'
    std::string load_out;
    std::string label;      // exactly 11 bytes, blank-padded
};

// nullopt with a message in error when a variable is missing or empty.
std::optional<Answers> MakeAnswers(const Options& options, const char* load_root, const char* load_out,
                                   std::string& error);

// The result of request code for SIM_proc_rqst; 0 for unknown codes. The
// card build needs no NAND chip, so request 4 names no simulation file.
uintptr_t Answer(const Answers& answers, uint32_t code);

const char* Usage();

}  // namespace cf
