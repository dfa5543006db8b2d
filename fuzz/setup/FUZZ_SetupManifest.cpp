// Setup's record of an install: the manifest it keeps in the install folder
// (.skyferry-manifest), whose text is also the registry's record of the last
// run. A damaged one is refused by Parse, which makes it "the record of the
// install is damaged"; an accepted one names its install folder plainly, as
// Setup installs only into such a folder, and reads back as the same record
// from the text Setup writes for it, so that a re-install carries over what
// it held. The checks of which recorded paths are Setup's own take whatever
// path a record names.
#include "FUZZ_Support.h"

#include "InstallerRun.h"

#include <cstdlib>

using installrun::Manifest;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Manifest manifest;
    if (!manifest.Parse(fuzz::Bytes(data, size))) {
        return 0;
    }
    // Setup installs only into a folder named plainly, as the install's
    // paths are judged by name below it: a record that names its folder
    // otherwise is none Setup wrote.
    if (!installrun::IsPlainAbsolutePath(manifest.target) || installrun::HasControlCharacter(manifest.target)) {
        std::abort();
    }
    const std::string text = manifest.Text();
    Manifest again;
    if (!again.Parse(text) || again.Text() != text) {
        std::abort();  // what Setup writes of a record is that record
    }
    for (const std::string& folder : manifest.folders) {
        static_cast<void>(manifest.IsOwnFolder(folder));
    }
    for (const Manifest::File& file : manifest.files) {
        static_cast<void>(manifest.IsOwnFile(file.path));
    }
    for (const Manifest::File& rule : manifest.rules) {
        static_cast<void>(installrun::IsOwnRulePath(rule.path));
    }
    static_cast<void>(installrun::IsBelow(manifest.hive, manifest.target));
    return 0;
}
