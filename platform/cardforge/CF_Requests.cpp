/*
 * Turns the command line and two environment values into the answers the kernel gets when it asks
 * its host by number. ParseOptions checks the arguments into Options, MakeAnswers joins them with
 * the two paths into Answers, and Answer hands out single fields as integers. Text answers are
 * pointers into the Answers object, so it must outlive their use and stay unchanged meanwhile.
 * Both builders signal failure by an empty optional with a message in error, and leave error
 * untouched on success.
 */
#include "CF_Requests.h"

#include <charconv>
#include <string_view>

namespace cf {

namespace {

// std::from_chars skips no blanks and takes no sign here, and the end check refuses leftovers:
// "12k" stops at the k and fails. Reading into 64 bits lets 4294967296 be parsed and then refused
// by range; numbers too long even for that fail through ec. size is written only on success.
bool ParseSize(std::string_view text, uint32_t& size) {
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    if (value == 0 || value > UINT32_MAX)
        return false;
    size = static_cast<uint32_t>(value);
    return true;
}

// A label the volume's root directory can hold, as the standard checkers
// read it: printable ASCII without the characters FAT names forbid, not
// starting with a blank. Empty means no label.
bool LabelAllowed(const std::string& label, std::string& error) {
    static const std::string forbidden = "*?.,;:/\\|+=<>[]\"";
    if (label.size() > kLabelLength) {
        error = "volume label longer than 11 characters: " + label;
        return false;
    }
    // Bytes from 0x80 up are refused whether char is signed (they are negative, below 0x20) or
    // unsigned (above 0x7E), so UTF-8 letters do not pass.
    for (char c : label) {
        if (c < 0x20 || c > 0x7E || forbidden.find(c) != std::string::npos) {
            error = "volume label with a character FAT does not allow: " + label;
            return false;
        }
    }
    if (!label.empty() && label[0] == ' ') {
        error = "volume label starting with a blank: " + label;
        return false;
    }
    return true;
}

}  // namespace

// The first bad argument ends the parse. A repeated option overrides the earlier one, and --help
// does not stop the loop, so a bad argument after it still fails. An option that lacks its value
// fails the i + 1 < argc test and ends up as an unknown option.
std::optional<Options> ParseOptions(int argc, const char* const* argv, std::string& error) {
    Options options;
    for (int i = 1; i < argc; i++) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--size" && i + 1 < argc) {
            if (!ParseSize(argv[++i], options.image_size)) {
                // argv[i] is already the value here, as the call above moved i on.
                error = std::string("image size must be 1 to 4294967295 bytes: ") + argv[i];
                return std::nullopt;
            }
        } else if (arg == "--label" && i + 1 < argc) {
            options.label = argv[++i];
            if (!LabelAllowed(options.label, error))
                return std::nullopt;
            if (options.label.empty())
                options.label = kDefaultLabel;
        } else {
            error = std::string("unknown option: ") + std::string(arg);
            return std::nullopt;
        }
    }
    return options;
}

std::optional<Answers> MakeAnswers(const Options& options, const char* load_root, const char* load_out,
                                   std::string& error) {
    // The root is checked first, so it is the one named when both are missing.
    if (!load_root || !*load_root) {
        error = "KZV_LOAD_ROOT is not set";
        return std::nullopt;
    }
    if (!load_out || !*load_out) {
        error = "KZV_LOAD_OUT is not set";
        return std::nullopt;
    }
    Answers answers;
    answers.image_size = options.image_size;
    answers.load_root = load_root;
    // back() needs a non-empty string, which the check above ensures. "/x" becomes "/x/", and
    // "/x/" stays as it is.
    if (answers.load_root.back() != '/')
        answers.load_root += '/';
    answers.load_out = load_out;
    answers.label = options.label;
    // "CARD" gets seven blanks. Labels from ParseOptions have at most 11 bytes, so this only pads
    // them; a longer one set by another caller would be cut.
    answers.label.resize(kLabelLength, ' ');
    return answers;
}

uintptr_t Answer(const Answers& answers, uint32_t code) {
    switch (code) {
    case 0:
        return answers.image_size;
    case 1:
        // Short strings may be stored inside the object itself, so even moving the Answers can
        // invalidate this pointer.
        return reinterpret_cast<uintptr_t>(answers.load_root.c_str());
    case 2:
        return reinterpret_cast<uintptr_t>(answers.load_out.c_str());
    case 3:
        return reinterpret_cast<uintptr_t>(answers.label.c_str());
    default:
        return 0;
    }
}

// The sizes in this text are typed in, not derived from kDefaultImageSize, so they must be changed
// together with it. The unit test searches the text for the start of each status line, including
// its leading blanks.
const char* Usage() {
    return "usage: cardforge [--size BYTES] [--label TEXT]\n"
           "\n"
           "Builds a FAT card image with the Ombrel kernel (libOmbrel.so beside this\n"
           "program) from the folder in KZV_LOAD_ROOT into the file in KZV_LOAD_OUT.\n"
           "That file lies in the folder that holds the KZV_LOAD_ROOT folder or in a\n"
           "folder below it (in KZV_LOAD_ROOT itself it is not copied onto the card);\n"
           "a symbolic link there is not followed.\n"
           "The folder's files and sub-folders go onto the card in name order, names\n"
           "that are 8.3 names as they stand first; folders whose names begin with \".\"\n"
           "and folders without files are left out. The image is trimmed to whole\n"
           "2048-byte pieces after the last block written.\n"
           "\n"
           "  --size BYTES   image size in bytes (default 4194304, the NOR aviation\n"
           "                 card); a FAT12/16 volume needs 21504 to 268537856 bytes\n"
           "  --label TEXT   FAT volume label, up to 11 printable ASCII characters, no\n"
           "                 * ? . , ; : / \\ | + = < > [ ] \" and no leading blank\n"
           "                 (default and empty: \"NO NAME\", no label)\n"
           "\n"
           "Exit status:\n"
           "   0  the image is complete\n"
           "   2  usage error\n"
           "   3  the kernel cannot be loaded\n"
           "  71  the card image cannot be mounted (also when its size holds no volume)\n"
           "  72  the kernel stopped on an error (error shutdown)\n"
           "  73  the folder, or a folder below it, cannot be read\n"
           "  74  the folder holds what the card cannot take (names that differ only in\n"
           "      letter case, names over 40 bytes or not allowed on FAT, paths on the\n"
           "      card (folders and name) over 116 bytes, more entries than the root\n"
           "      directory holds, files over 128 MiB, special files); nothing was written\n"
           "  75  a file cannot be read whole\n"
           "  76  a file or folder cannot be written on the card\n"
           "  77  the card image is full\n"
           "  78  the image could not be written out or trimmed\n"
           "  79  the image file cannot be made or written where KZV_LOAD_OUT names it\n"
           "      (its disk full, say: the build stops at the first write that fails)\n"
           "The image is built beside KZV_LOAD_OUT and takes its place only when it\n"
           "is complete: a failure, or a build stopped before then (SIGHUP, SIGINT,\n"
           "SIGQUIT, SIGTERM), leaves the file as it was and nothing beside it. A stop\n"
           "that comes while the complete image takes its place lets that finish:\n"
           "the build then ends by the signal (a shell reports 128 + its number) with\n"
           "the new image in place. The reasons of a failure are printed on standard\n"
           "error, each on a line beginning \"card build: \".\n";
}

}  // namespace cf
