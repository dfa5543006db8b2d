// gpssim: plugs simulated GPS units into the device folder, changes them and
// removes them (see README.md).

#include "GLO_Exception.h"
#include "GPSSIM_Entry.h"
#include "GPSSIM_Units.h"

#include <cstdlib>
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
    "Keys: product-id, software-version, description, protocols (or none), unit-id,\n"
    "unit-name, time, inventory, region-info, disconnect-timeout, init-fix, fault.silent,\n"
    "fault.noise, fault.file-error, fault.file-abort-after, fault.repeat-data,\n"
    "fault.first-sequence, trace.\n";

[[noreturn]] void Usage() {
    std::cerr << kUsage;
    std::exit(2);
}

// KEY=VALUE or KEY+=VALUE applied to the entry.
void Apply(gpssim::UnitEntry_t& entry, const std::string& setting) {
    const std::size_t equals = setting.find('=');
    if (equals == std::string::npos || equals == 0) {
        Usage();
    }
    if (setting[equals - 1] == '+') {
        gpssim::AddKey(entry, setting.substr(0, equals - 1), setting.substr(equals + 1));
    } else {
        gpssim::SetKey(entry, setting.substr(0, equals), setting.substr(equals + 1));
    }
}

int Run(std::vector<std::string> args) {
    if (args.size() >= 2 && args[0] == "--dir") {
        ::setenv("VORLIX_DEVICE_DIR", args[1].c_str(), 1);
        args.erase(args.begin(), args.begin() + 2);
    }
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
        gpssim::PutFile(name, source, args.size() == 4 ? args[3] : source.filename().string());
    } else if (command == "show") {
        std::cout << gpssim::FormatEntry(gpssim::GetUnit(name));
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
