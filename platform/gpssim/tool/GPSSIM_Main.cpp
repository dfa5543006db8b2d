// gpssim: plugs simulated GPS units into the device folder, changes them and
// removes them (see README.md).

#include "GLO_Exception.h"
#include "GPSSIM_Entry.h"
#include "GPSSIM_Serial.h"
#include "GPSSIM_Units.h"

#include <csignal>
#include <thread>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: gpssim [--dir FOLDER] COMMAND ...\n"
    "  create NAME [--replace] [--bare] [KEY=VALUE | KEY+=VALUE]...\n"
    "                                  plug a unit in (a modern unit, or with --bare an empty\n"
    "                                  one); KEY=VALUE sets a key, KEY+=VALUE adds a line\n"
    "  set NAME [KEY=VALUE | KEY+=VALUE]...   change a unit (an empty value clears the key)\n"
    "  put NAME FILE [UNIT-FILE-NAME]  give the unit a file to offer by name\n"
    "  show NAME                       print the unit's entry\n"
    "  list                            the units of the device folder\n"
    "  remove NAME                     unplug a unit and delete its files\n"
    "  dump NAME region ID [FILE]      what the unit kept of a region (to FILE or stdout)\n"
    "  dump NAME avd [FILE]            what the unit kept of its aviation database\n"
    "  serve NAME                      run the unit behind a pseudo-terminal, linked as\n"
    "                                  NAME.tty in the device folder, until interrupted\n"
    "Keys: product-id, software-version, description, protocols (or none), unit-id,\n"
    "unit-name, time, inventory, region-info, disconnect-timeout, init-fix, avd-info, taws,\n"
    "usb.version, usb.packet-size, usb.max-transfer, fault.silent, fault.noise,\n"
    "fault.file-error, fault.file-abort-after, fault.repeat-data, fault.first-sequence,\n"
    "fault.no-session, fault.no-max-transfer, fault.slow, fault.region-status,\n"
    "fault.data-abort-after, fault.prepare-answer, fault.nak-every, fault.lost-ack-every,\n"
    "fault.bad-checksum-every, fault.line-paced, fault.unplug-after, fault.accept-rate,\n"
    "fault.deaf-above, fault.image-end-after, fault.rate-ack-missed, fault.lost-pc-ack-every,\n"
    "fault.late, fault.late-ack, fault.ignore-abort, trace.\n";

// A handler may interrupt the loop in Serve at any point, so it does no more than write this flag;
// volatile makes the loop read it again on every pass.
volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

// Runs in the foreground until a signal sets g_stop or the unit stops running by itself; both ways
// end with status 0.
int Serve(const std::string& name) {
    const std::filesystem::path entry = gpssim::EntryPath(name);
    gpssim::GetUnit(name);  // a unit of that name must exist
    // Taken before the link exists: whoever sees the link may stop the tool,
    // and the tool then takes the link away with it.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    gpssim::SerialUnit_t unit(entry);
    const std::filesystem::path link = unit.LinkIntoDeviceFolder(name);
    std::cout << link.string() << " -> " << unit.GetPortPath() << std::endl;
    // The flag is polled, so a stop is noticed about 50 milliseconds after the signal at the
    // latest.
    while (g_stop == 0 && unit.IsRunning()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

// Exits with 2, apart from the 1 that main returns for a failed command. Callers rely on it not
// returning: they have no error path of their own after the call.
[[noreturn]] void Usage() {
    std::cerr << kUsage;
    std::exit(2);
}

// KEY=VALUE or KEY+=VALUE applied to the entry.
void Apply(gpssim::UnitEntry_t& entry, const std::string& setting) {
    // The first equals sign splits, so a value may contain more of them: "a=b=c" sets key "a" to
    // "b=c". A setting that starts with the sign has no key and is refused, which also keeps the
    // index equals - 1 below in range.
    const std::size_t equals = setting.find('=');
    if (equals == std::string::npos || equals == 0) {
        Usage();
    }
    // For "init-fix+=x" the equals sign is at 9 and the plus at 8, so the key is the first 8
    // characters, "init-fix", and the value is "x".
    if (setting[equals - 1] == '+') {
        gpssim::AddKey(entry, setting.substr(0, equals - 1), setting.substr(equals + 1));
    } else {
        gpssim::SetKey(entry, setting.substr(0, equals), setting.substr(equals + 1));
    }
}

// Copies what the unit kept of a region or of its aviation database.
void Dump(const std::string& name, const std::vector<std::string>& what) {
    const bool region = !what.empty() && what[0] == "region";
    const bool avd = !what.empty() && what[0] == "avd";
    // Index of the optional output file: "region ID FILE" has it at 2, "avd FILE" at 1. A region
    // therefore takes two or three words and avd one or two.
    const std::size_t fileAt = region ? 2 : 1;
    if ((!region && !avd) || (region && what.size() < 2) || what.size() > fileAt + 1) {
        Usage();
    }
    gpssim::GetUnit(name);  // a unit of that name, or a message saying there is none
    const std::filesystem::path entry = gpssim::EntryPath(name);
    std::filesystem::path kept;
    if (region) {
        char* end = nullptr;
        const long id = std::strtol(what[1].c_str(), &end, 10);
        // The whole word must be a number: "12x" stops at the x and is refused. The range is that
        // of the 16-bit id it is cast to below; a number too large for long is clamped by strtol
        // and still falls outside.
        if (what[1].empty() || *end != '\0' || id < -32768 || id > 32767) {
            Usage();
        }
        kept = gpssim::RegionPath(entry, static_cast<std::int16_t>(id));
    } else {
        kept = gpssim::AvdPath(entry);
    }
    std::ifstream in(kept, std::ios::binary);
    if (!in) {
        throw glo::Exception_t(__FILE__, __LINE__, "The unit has not been sent " + kept.filename().string(),
                               std::string());
    }
    if (what.size() == fileAt + 1) {
        std::ofstream out(what[fileAt], std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        // Flushed before the test, since a write error may show only when the buffered bytes reach
        // the file.
        if (!out.flush()) {
            throw glo::Exception_t(__FILE__, __LINE__, "Cannot write " + what[fileAt], std::string());
        }
    } else {
        std::cout << in.rdbuf();
    }
}

// Takes the arguments by value because the --dir pair is cut from the front. The result is the
// exit status: 0 for success, 1 for removing an unknown unit, 2 for a call without a command.
int Run(std::vector<std::string> args) {
    if (args.size() >= 2 && args[0] == "--dir") {
        ::setenv("VORLIX_DEVICE_DIR", args[1].c_str(), 1);
        // With the pair gone the command is at index 0 whether or not a folder was given. The
        // environment is set first, before any command touches a unit.
        args.erase(args.begin(), args.begin() + 2);
    }
    // A call without arguments prints the same text as --help, but its status tells a script that
    // nothing was done.
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::cout << kUsage;
        return args.empty() ? 2 : 0;
    }
    const std::string command = args[0];
    if (command == "list") {
        for (const std::string& name : gpssim::ListUnits()) {
            std::cout << name << "\n";
        }
        return 0;
    }
    if (args.size() < 2) {
        Usage();
    }
    const std::string& name = args[1];
    if (command == "create") {
        bool replace = false;
        bool bare = false;
        std::vector<std::string> settings;
        // Options and settings may come in any order. Settings are only collected here, because a
        // --bare after them still decides which entry they are applied to.
        for (std::size_t i = 2; i < args.size(); ++i) {
            if (args[i] == "--replace") {
                replace = true;
            } else if (args[i] == "--bare") {
                bare = true;
            } else {
                settings.push_back(args[i]);
            }
        }
        gpssim::UnitEntry_t entry = bare ? gpssim::UnitEntry_t() : gpssim::DefaultUnit();
        for (const std::string& setting : settings) {
            Apply(entry, setting);
        }
        gpssim::CreateUnit(name, entry, replace);
    } else if (command == "set") {
        // The settings change a copy of the entry, which is stored once at the end. A malformed
        // setting exits in Apply before that, so the stored unit keeps its old keys.
        gpssim::UnitEntry_t entry = gpssim::GetUnit(name);
        for (std::size_t i = 2; i < args.size(); ++i) {
            Apply(entry, args[i]);
        }
        gpssim::SetUnit(name, entry);
    } else if (command == "put") {
        if (args.size() < 3 || args.size() > 4) {
            Usage();
        }
        const std::filesystem::path source(args[2]);
        // Without a fourth word the unit offers the file under its own name: "maps/a.bin" becomes
        // "a.bin".
        gpssim::PutFile(name, source, args.size() == 4 ? args[3] : source.filename().string());
    } else if (command == "show") {
        std::cout << gpssim::FormatEntry(gpssim::GetUnit(name));
    } else if (command == "dump") {
        Dump(name, std::vector<std::string>(args.begin() + 2, args.end()));
    } else if (command == "serve") {
        return Serve(name);
    } else if (command == "remove") {
        if (!gpssim::RemoveUnit(name)) {
            std::cerr << "gpssim: there is no GPS unit \"" << name << "\"\n";
            return 1;
        }
    } else {
        Usage();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const glo::Exception_t& e) {
        std::cerr << "gpssim: " << e.what() << "\n";
    } catch (const std::exception& e) {
        std::cerr << "gpssim: " << e.what() << "\n";
    }
    return 1;
}
