/*
 * Turns one pocketpc command line into a call on PocketPcSetup_t and prints what the listing
 * commands return. A branch is chosen by the command's name and its argument count together, so a
 * known command with the wrong count ends in the usage text just as an unknown one does. Numbers
 * are converted on the way into the call, and a failed conversion or a failed call arrives as an
 * exception that becomes one error line and exit status 1. No state stays here between commands.
 */
#include "PDASIM_PocketPcTool.h"

#include "PDASIM_PocketPcSetup.h"

#include <exception>
#include <iostream>

namespace pdasim::tool {

namespace {

int Usage() {
    std::cerr << "usage: pdasim pocketpc COMMAND ...\n"
                 "  install [VERSION]                cradle a handheld (interface 100, 110 or other; 110)\n"
                 "  remove                           take the handheld away with all it holds\n"
                 "  version VERSION                  the interface version the PDA program reports\n"
                 "  unit DESCRIPTION SOFTWARE PRODUCT ID\n"
                 "                                   the unit information and unit id\n"
                 "  location KIND USED FREE NAME [PATH]\n"
                 "                                   add a storage location (kind 1 maps, 2 points)\n"
                 "  no-locations                     remove every storage location\n"
                 "  userdata LOCATION FILE           the location's user-data file\n"
                 "  capabilities TOKEN ...           A100 A914 D110 ...\n"
                 "  categories NAME ...              up to 16 waypoint category names\n"
                 "  free FOLDER BYTES                free space of a handheld folder\n"
                 "  put FILE PATH                    copy a file onto the handheld\n"
                 "  get PATH FILE                    copy a file off the handheld\n"
                 "  ls [PATH]                        list a handheld folder (\\ after folders)\n"
                 "  waypoints | tracks               list the records the handheld holds\n"
                 "  export PATH FILE [DELAY]         what the PDA program exports: the handheld file\n"
                 "                                   it writes, its content, after DELAY ms (300)\n"
                 "  programs                         the programs started on the handheld\n"
                 "  fault KEY [ANSWER]               a fault on request; no answer clears it\n"
                 "  trace [clear]                    the calls answered (hex fields), or forget them\n"
                 "  path                             the handheld's folder\n";
    return 2;
}

// Base 0 lets the prefix choose the base: "110" is 110, "0x10" is 16 and "010" is 8, so a leading
// zero changes the value. The cast keeps the low 32 bits.
std::uint32_t Number(const std::string& text) { return static_cast<std::uint32_t>(std::stoul(text, nullptr, 0)); }

void Print(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        std::cout << line << '\n';
    }
}

}  // namespace

int PocketPc(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        return Usage();
    }
    const std::string& command = args[1];
    const std::size_t count = args.size() - 2;
    // Needs the size check above, since begin() + 2 would pass the end of a shorter vector. With
    // the command alone, rest is empty.
    const std::vector<std::string> rest(args.begin() + 2, args.end());
    try {
        // Made for each command, inside the try block, so that its own exceptions are reported
        // too.
        const PocketPcSetup_t handheld;
        if (command == "install" && count <= 1) {
            handheld.Install(count == 1 ? Number(rest[0]) : 110);
        } else if (command == "remove" && count == 0) {
            handheld.Remove();
        } else if (command == "version" && count == 1) {
            handheld.SetVersion(Number(rest[0]));
        } else if (command == "unit" && count == 4) {
            // The description stays text; the software, product and id values go through Number.
            handheld.SetUnit(rest[0], Number(rest[1]), Number(rest[2]), Number(rest[3]));
        } else if (command == "location" && (count == 4 || count == 5)) {
            handheld.AddLocation({Number(rest[0]), Number(rest[1]), Number(rest[2]), rest[3],
                                  count == 5 ? rest[4] : std::string()});
        } else if (command == "no-locations" && count == 0) {
            handheld.ClearLocations();
        } else if (command == "userdata" && count == 2) {
            // The location is handed on as text, not converted to a number.
            handheld.SetUserData(rest[0], rest[1]);
        } else if (command == "capabilities") {
            // Takes any count: with no tokens an empty list is passed on.
            handheld.SetCapabilities(rest);
        } else if (command == "categories" && count <= 16) {
            // A seventeenth name fails this test and falls through to the usage text, so nothing
            // is set.
            handheld.SetCategories(rest);
        } else if (command == "free" && count == 2) {
            // Read as 64 bits, so sizes of 4 GB and more fit, but as decimal only, unlike the
            // values that go through Number.
            handheld.SetFree(rest[0], std::stoull(rest[1]));
        } else if (command == "put" && count == 2) {
            handheld.PutFile(rest[0], rest[1]);
        } else if (command == "get" && count == 2) {
            // The arguments keep the order of the command line, so here the handheld path comes
            // first, while put has it second.
            handheld.GetFile(rest[0], rest[1]);
        } else if (command == "ls" && count <= 1) {
            Print(handheld.List(count == 1 ? rest[0] : "\\"));
        } else if ((command == "waypoints" || command == "tracks") && count == 0) {
            // The command word itself tells Records which kind to list, so renaming a command here
            // would also change that argument.
            Print(handheld.Records(command));
        } else if (command == "export" && (count == 2 || count == 3)) {
            handheld.SetExport(rest[0], rest[1], count == 3 ? Number(rest[2]) : 300);
        } else if (command == "programs" && count == 0) {
            Print(handheld.ReadPrograms());
        } else if (command == "fault" && (count == 1 || count == 2)) {
            handheld.SetFault(rest[0], count == 2 ? rest[1] : std::string());
        } else if (command == "trace" && count == 0) {
            Print(handheld.ReadTrace());
        } else if (command == "trace" && count == 1 && rest[0] == "clear") {
            // Any other word after trace matches no branch and gives the usage text, so a typing
            // error cannot clear the trace.
            handheld.ClearTrace();
        } else if (command == "path" && count == 0) {
            std::cout << handheld.GetFolder().string() << '\n';
        } else {
            return Usage();
        }
    } catch (const std::exception& error) {
        std::cerr << "pdasim: " << error.what() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace pdasim::tool
