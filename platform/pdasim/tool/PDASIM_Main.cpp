// pdasim: edits the simulated Palm desktop in $VORLIX_PDA_DIR/palm and the
// simulated Pocket PC in $VORLIX_PDA_DIR/pocketpc.
#include "PDASIM_PalmDesktop.h"
#include "PDASIM_PocketPcTool.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Gives 2 for a command line that does not fit, which keeps it apart from the 1 of a command that
// failed.
int Usage() {
    std::cerr << "usage: pdasim palm COMMAND ...\n"
                 "  install                          the desktop with its three libraries\n"
                 "  remove-library NAME              CondMgr.dll, UserData.dll or InstAide.dll\n"
                 "  conduit CREATOR FOLDER FILE      register a conduit\n"
                 "  user ID NAME SUBFOLDER           add a HotSync user\n"
                 "  slots ID [REF:TYPE:NAME ...]     the card slots the handheld reported\n"
                 "  no-slots ID                      the handheld reported none\n"
                 "  setting ID CONDUIT KEY VALUE     a conduit setting of the user\n"
                 "  fault KEY [ANSWER]               a library fault on request; no answer clears it\n"
                 "  users                            list the users\n"
                 "  queue SUBFOLDER [REF]            list what waits for main memory or a card\n"
                 "  path                             the desktop's folder\n"
                 "       pdasim pocketpc COMMAND ...  (pdasim pocketpc lists them)\n";
    return 2;
}

// Reads decimal digits; text that does not start with a number makes stoul throw, which main turns
// into exit status 1.
std::uint32_t Id(const std::string& text) { return static_cast<std::uint32_t>(std::stoul(text)); }

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Tested before the count below, so that a bare "pdasim pocketpc" gets the usage text of its
    // own commands.
    if (!args.empty() && args[0] == "pocketpc") {
        return pdasim::tool::PocketPc(args);
    }
    if (args.size() < 2 || args[0] != "palm") {
        return Usage();
    }
    try {
        // Built inside the try block, so an exception from the constructor is reported like one
        // from a command.
        const pdasim::PalmDesktop_t desktop;
        const std::string& command = args[1];
        // Counts what follows the command: "palm user 7 Ann AnnA" has five arguments and a count
        // of 3. Each branch tests it before it indexes args.
        const std::size_t count = args.size() - 2;
        if (command == "install" && count == 0) {
            desktop.Install();
        } else if (command == "remove-library" && count == 1) {
            desktop.RemoveLibrary(args[2]);
        } else if (command == "conduit" && count == 3) {
            desktop.RegisterConduit(args[2], args[3], args[4]);
        } else if (command == "user" && count == 3) {
            desktop.AddUser({Id(args[2]), args[3], args[4]});
        } else if (command == "slots" && count >= 1) {
            std::vector<pdasim::PalmSlot_t> slots;
            for (std::size_t i = 3; i < args.size(); ++i) {
                const auto first = args[i].find(':');
                // Without a first colon the search starts at npos and finds nothing, so one test
                // covers both missing colons. "1:sdig:Card" has them at 1 and 6, which gives
                // reference 1, type "sdig" (6 - 1 - 1 = 4 characters) and name "Card". Further
                // colons stay in the name.
                const auto second = args[i].find(':', first == std::string::npos ? first : first + 1);
                if (second == std::string::npos) {
                    // Leaves before SetSlots, so one malformed slot means that none of the list is
                    // stored.
                    return Usage();
                }
                slots.push_back({Id(args[i].substr(0, first)), args[i].substr(first + 1, second - first - 1),
                                 args[i].substr(second + 1)});
            }
            // With only an ID the list is empty, which is a different value from the nullopt that
            // no-slots passes.
            desktop.SetSlots(Id(args[2]), slots);
        } else if (command == "no-slots" && count == 1) {
            desktop.SetSlots(Id(args[2]), std::nullopt);
        } else if (command == "setting" && count == 4) {
            desktop.SetSetting(Id(args[2]), args[3], args[4], args[5]);
        } else if (command == "fault" && (count == 1 || count == 2)) {
            desktop.SetFault(args[2], count == 2 ? args[3] : std::string());
        } else if (command == "users" && count == 0) {
            for (const pdasim::PalmUser_t& user : desktop.GetUsers()) {
                std::cout << user.id << '\t' << user.name << '\t' << user.subfolder << '\n';
            }
        } else if (command == "queue" && (count == 1 || count == 2)) {
            // A second argument selects the queue of that card slot instead of the one for main
            // memory.
            for (const std::string& name :
                 count == 1 ? desktop.GetQueue(args[2]) : desktop.GetSlotQueue(args[2], Id(args[3]))) {
                std::cout << name << '\n';
            }
        } else if (command == "path" && count == 0) {
            std::cout << desktop.GetFolder().string() << '\n';
        } else {
            return Usage();
        }
    } catch (const std::exception& error) {
        // Errors go to the error stream, so a caller that captures the lists never finds a message
        // among the names.
        std::cerr << "pdasim: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
