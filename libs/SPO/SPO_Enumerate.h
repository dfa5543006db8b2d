#pragma once
// Which serial ports the search for GPS units tries: none while serial search
// is off, the one configured port while automatic search is off, otherwise
// COM1 to COM8 merged with the ports the machine and the settings know.
// Lists are sorted case-insensitively in the user's locale (textually: COM10
// before COM2) and hold each port once; a name met in two spellings keeps the
// first list's.
//
// The machine's ports on Linux: the ttys of /sys/class/tty that have a driver
// (ttySn named COM(n+1), others /dev/NAME); /dev/serial/by-id resolved to the
// devices they name and the device folder's NAME.tty links; the value names of
// the machine key "SerialPortSpecification". Every source takes a root
// folder, so tests bring their own. A name from the settings is only ever
// opened as a tty character device (spo::CommFile_t refuses anything else).

#include <filesystem>
#include <string>
#include <vector>

namespace spo {

using PortList_t = std::vector<std::wstring>;

// The three serial search settings (the device framework's).
class SerialSearchSettingsIntf_t {
public:
    virtual ~SerialSearchSettingsIntf_t() = default;
    virtual bool GetDoSerial() const = 0;
    virtual bool GetDoAutoSerial() const = 0;
    virtual std::wstring GetSerialPort() const = 0;
};

// Where the machine's ports are found.
struct PortSources_t {
    std::filesystem::path sysClassTty = "/sys/class/tty";
    std::filesystem::path serialById = "/dev/serial/by-id";
    // The device folder of the simulated units ($VORLIX_DEVICE_DIR, else
    // $XDG_DATA_HOME/vorlix/devices); empty: none.
    std::filesystem::path deviceFolder;

    static PortSources_t Default();
};

PortList_t GetSearchPorts(const SerialSearchSettingsIntf_t& settings, const PortSources_t& sources = PortSources_t::Default());
PortList_t EnumeratePorts(const PortSources_t& sources = PortSources_t::Default());
PortList_t GetRegistryPorts(const PortSources_t& sources);
PortList_t GetSetupPorts(const PortSources_t& sources);
PortList_t GetSpecifiedPorts();
PortList_t MergePortLists(const PortList_t& a, const PortList_t& b);
// Sorts a list the way the lists are kept.
void SortPortList(PortList_t& list);
// A printer's name: its first characters, as many as it has up to three,
// are "LPT" in any case.
bool IsPrinterName(const std::wstring& name);
// The port name of a device path ("/dev/ttyS3" is COM4).
std::wstring PortNameOfDevice(const std::filesystem::path& device);

}  // namespace spo
