// unity: alone (file-local names that another source of its target defines too)
#include "PDASIM_PocketPcSetup.h"

#include "PDASIM_PocketPc.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace pdasim {

namespace {

// A file that is missing or can't be opened yields an empty string, not an error. The setters that
// extend a file count on this for their first entry, and ReadPrograms and ReadTrace then return an
// empty list.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Splits at '\n' and drops empty lines, so "a\n\nb\n" gives "a" and "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace

PocketPcSetup_t::PocketPcSetup_t() : m_folder(PocketPcFolder()) {}

PocketPcSetup_t::PocketPcSetup_t(fs::path folder) : m_folder(std::move(folder)) {}

void PocketPcSetup_t::Install(std::uint32_t version) const {
    // Creates m_folder as well, being the parent of files; folders that already exist are left as
    // they are.
    fs::create_directories(m_folder / "files");
    SetVersion(version);
    // Only a handheld without a unit file gets these defaults, so installing again changes the
    // version but keeps a unit set earlier.
    if (!fs::exists(m_folder / "unit")) {
        SetUnit("Trova Pocket", 312, 1523, 3735928559u);
    }
}

void PocketPcSetup_t::Remove() const { fs::remove_all(m_folder); }

void PocketPcSetup_t::SetVersion(std::uint32_t version) const { WriteFile("version", std::to_string(version)); }

void PocketPcSetup_t::SetUnit(const std::string& description, std::uint32_t software, std::uint32_t product,
                              std::uint32_t unitId) const {
    WriteFile("unit", description + '\t' + std::to_string(software) + '\t' + std::to_string(product) + '\t' +
                          std::to_string(unitId));
}

// WriteFile truncates, so the old text is read first and written back with the new line at its
// end. Nothing is merged: adding the same location twice gives two lines.
void PocketPcSetup_t::AddLocation(const PocketPcLocation_t& location) const {
    WriteFile("locations", ReadText(m_folder / "locations") + std::to_string(location.kind) + '\t' +
                               std::to_string(location.used) + '\t' + std::to_string(location.free) + '\t' +
                               location.name + '\t' + location.path + '\n');
}

void PocketPcSetup_t::ClearLocations() const { WriteFile("locations", ""); }

void PocketPcSetup_t::SetCapabilities(const std::vector<std::string>& tokens) const {
    std::string text;
    for (const std::string& token : tokens) {
        // The space goes before each token once text holds something: "A100" and "D110" give "A100
        // D110".
        text += (text.empty() ? "" : " ") + token;
    }
    WriteFile("capabilities", text + '\n');
}

void PocketPcSetup_t::SetCategories(const std::vector<std::string>& names) const {
    // Checked before anything is written, so a refused list leaves the previous categories in
    // place.
    if (names.size() > 16) {
        throw std::invalid_argument("a handheld has 16 categories");
    }
    std::string text;
    for (const std::string& name : names) {
        text += name + '\n';
    }
    WriteFile("categories", text);
}

void PocketPcSetup_t::SetFree(const std::string& folder, std::uint64_t bytes) const {
    std::string text;
    for (const std::string& line : Lines(ReadText(m_folder / "free"))) {
        // The part before the first tab is the folder. Its old line is left out here and the new
        // one appended below, which keeps one line per folder with the latest value.
        if (line.substr(0, line.find('\t')) != folder) {
            text += line + '\n';
        }
    }
    WriteFile("free", text + folder + '\t' + std::to_string(bytes) + '\n');
}

void PocketPcSetup_t::SetUserData(const std::string& location, const fs::path& source) const {
    fs::create_directories(m_folder / "userdata");
    fs::copy_file(source, m_folder / "userdata" / LocationFileName(location), fs::copy_options::overwrite_existing);
}

// Reads the faults into a map, changes one key and rewrites the whole file, sorted by key. Only
// the first tab separates key from answer, so an answer may itself contain tabs. Lines without a
// tab are lost in the rewrite, and clearing a key that isn't set changes no other fault.
void PocketPcSetup_t::SetFault(const std::string& key, const std::string& answer) const {
    std::map<std::string, std::string> faults;
    for (const std::string& line : Lines(ReadText(m_folder / "faults"))) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos) {
            faults[line.substr(0, tab)] = line.substr(tab + 1);
        }
    }
    if (answer.empty()) {
        faults.erase(key);
    } else {
        faults[key] = answer;
    }
    std::string text;
    for (const auto& [name, value] : faults) {
        text += name + '\t' + value + '\n';
    }
    WriteFile("faults", text);
}

fs::path PocketPcSetup_t::HostPath(const std::string& handheldPath) const {
    const std::optional<fs::path> host = HandheldFile(m_folder, handheldPath);
    if (!host) {
        throw std::invalid_argument("not a handheld path: " + handheldPath);
    }
    return *host;
}

void PocketPcSetup_t::PutFile(const fs::path& source, const std::string& handheldPath) const {
    const fs::path target = HostPath(handheldPath);
    // copy_file creates no folders, so the handheld path's parents must exist before the copy.
    fs::create_directories(target.parent_path());
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
}

void PocketPcSetup_t::GetFile(const std::string& handheldPath, const fs::path& target) const {
    fs::copy_file(HostPath(handheldPath), target, fs::copy_options::overwrite_existing);
}

std::vector<std::string> PocketPcSetup_t::List(const std::string& handheldPath) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(HostPath(handheldPath))) {
        // The backslash is added before sorting and so takes part in the order. The sort is needed
        // because directory_iterator promises no order.
        names.push_back(entry.path().filename().string() + (entry.is_directory() ? "\\" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

void PocketPcSetup_t::WriteFile(const std::string& name, const std::string& text) const {
    // Lets a setter work before Install, and lets name contain a subfolder.
    fs::create_directories((m_folder / name).parent_path());
    // The temporary stream is closed at the end of this statement, so a read that follows sees the
    // new text.
    std::ofstream(m_folder / name, std::ios::binary | std::ios::trunc) << text;
}

// HostPath is called only for its check: a path it refuses throws before either file is touched.
// m_folder must already exist, since the copy comes before WriteFile could create it.
void PocketPcSetup_t::SetExport(const std::string& handheldPath, const fs::path& content, std::uint32_t delay) const {
    (void)HostPath(handheldPath);
    fs::copy_file(content, m_folder / "export.gpx", fs::copy_options::overwrite_existing);
    WriteFile("export", handheldPath + '\t' + std::to_string(delay) + '\n');
}

std::vector<std::string> PocketPcSetup_t::ReadPrograms() const { return Lines(ReadText(m_folder / "programs")); }

std::vector<std::string> PocketPcSetup_t::ReadTrace() const { return Lines(ReadText(m_folder / "trace")); }

void PocketPcSetup_t::ClearTrace() const {
    // With the error code, a trace that can't be removed doesn't throw.
    std::error_code error;
    fs::remove(m_folder / "trace", error);
}

std::vector<std::string> PocketPcSetup_t::Records(const std::string& folder) const {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, a folder that doesn't exist gives an empty list, whereas List throws
    // for one.
    for (const auto& entry : fs::directory_iterator(m_folder / folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace pdasim
