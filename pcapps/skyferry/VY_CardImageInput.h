#pragma once
// The input of the card image: the folders and files that the Select Input
// File page prepares for the card-image tool Cardforge, which builds the
// card image from them (VY_CardImageBuilder.h). They lie in a folder of the
// run's own inside the program's work folder (BuildFolder_t), which also
// holds the card image file:
//
//   <build folder>/image/         the folder Cardforge copies onto the card
//                                 (KZV_LOAD_ROOT)
//   <build folder>/image/fpl/     the rewritten flight plans
//   <build folder>/run.sh         the same build as a shell script, for a
//                                 user who wants to rebuild the image by hand
//   the sheet's card image file   where the image goes (KZV_LOAD_OUT)
//
// Cardforge and the kernel it loads lie beside the program.

#include "GLO_NonCopyable.h"
#include "USB_ChipTable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vy {

// The names of the card-image tool and of the kernel library it loads.
inline constexpr const wchar_t* CardforgeFileName = L"cardforge";
inline constexpr const wchar_t* OmbrelFileName = L"libOmbrel.so";

// The size of the card image Cardforge builds (its default: the NOR aviation
// card's bytes), and so the room a build needs: Cardforge builds the image
// beside the last one, which stays until the new image is complete.
inline constexpr std::uint64_t CardImageSize = usb::NorAviationCardBytes;

// The variables that hand the two paths to Cardforge.
inline constexpr const char* LoadRootVariable = "KZV_LOAD_ROOT";
inline constexpr const char* LoadOutVariable = "KZV_LOAD_OUT";

struct CardImageInput_t {
    // Every folder ends with "/". The work folder is the one the build works
    // in: the run's build folder.
    std::wstring workFolder;
    std::wstring imageFolder;
    std::wstring planFolder;
    std::wstring scriptFile;
    std::wstring cardImageFile;
    std::wstring programFolder;

    // Builds the paths by plain concatenation; both folders end with "/".
    CardImageInput_t(const std::wstring& workFolder, const std::wstring& cardImageFile,
                     const std::wstring& programFolder);

    std::wstring GetCardforgePath() const { return programFolder + CardforgeFileName; }
    // Where a plan of that file name (with extension) is written.
    std::wstring GetPlanOutputPath(const std::wstring& fileName) const { return planFolder + fileName; }
};

// A folder of one run's own inside the work folder, where that run prepares
// its card image and builds it: made under a new name that no other run or
// user can take (mode 0700), and deleted with everything in it when the
// object goes. Two runs of the program - which the single-instance guard
// lets run side by side when their runtime folders differ - share the work
// folder, but never a plan folder, a script or an image: what goes on a
// card is what its own run listed.
class BuildFolder_t : public glo::NonCopyable_t {
public:
    // Failure: win::FileError_t naming the folder it was to be made in.
    explicit BuildFolder_t(const std::wstring& workFolder);
    ~BuildFolder_t();

    // Ends with "/".
    const std::wstring& GetPath() const { return m_path; }

private:
    std::wstring m_path;
};

// Deletes a folder (with or without its trailing "/") and everything in it.
// Symbolic links are removed as links and never followed, not even when the
// folder itself is one. The first entry that cannot be deleted ends the walk
// with false and leaves the rest in place; a folder that cannot be opened
// (one that does not exist included) is false as well.
bool DeleteFolderTree(const std::wstring& path);

// The name with extension of a path's file: what follows its last "/".
std::wstring FileNameOf(const std::wstring& path);

// True when a regular file (or a link to one) stands at the path.
bool IsExistingFile(const std::wstring& path);

// True when anything, of any kind, stands at the path (links not followed).
bool PathExists(const std::wstring& path);

// The shell script that runs the build by hand: three lines, the two
// variables exported and Cardforge called by its full path, every value in
// single quotes so that no character of a path means anything to the shell.
std::string MakeRunScript(const CardImageInput_t& input);
// Writes it to the script file (replacing it), readable and executable by
// the user alone; failure: win::FileError_t naming the file.
void WriteRunScript(const CardImageInput_t& input);

// The components that must lie in the program folder, in the order they are
// checked.
std::vector<std::wstring> GetCardforgeComponents();
// Each must be found there; the first missing one throws
// fpl::CardforgeMissing_t.
void CheckCardforgeComponents(const std::wstring& programFolder);

}  // namespace vy
