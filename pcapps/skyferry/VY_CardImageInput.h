#pragma once
// The input of the card image: the folders and files that the Select Input
// File page prepares in the program's work folder for the card-image tool
// Cardforge, which builds the card image from them (VY_CardImageBuilder.h).
//
//   <work folder>/image/          the folder Cardforge copies onto the card
//                                 (KZV_LOAD_ROOT)
//   <work folder>/image/fpl/      the rewritten flight plans
//   <work folder>/run.sh          the same build as a shell script, for a
//                                 user who wants to rebuild the image by hand
//   the sheet's card image file   where the image goes (KZV_LOAD_OUT)
//
// Cardforge and the kernel it loads lie beside the program.

#include <cstdint>
#include <string>
#include <vector>

namespace vy {

// The names of the card-image tool and of the kernel library it loads.
inline constexpr const wchar_t* CardforgeFileName = L"cardforge";
inline constexpr const wchar_t* OmbrelFileName = L"libOmbrel.so";

// The size of the card image Cardforge builds (its default: the 4 MB NOR
// card), and so the room a build needs: Cardforge builds the image beside the
// last one, which stays until the new image is complete.
inline constexpr std::uint64_t CardImageSize = 4194304;

// The variables that hand the two paths to Cardforge.
inline constexpr const char* LoadRootVariable = "KZV_LOAD_ROOT";
inline constexpr const char* LoadOutVariable = "KZV_LOAD_OUT";

struct CardImageInput_t {
    // Every folder ends with "/".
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
