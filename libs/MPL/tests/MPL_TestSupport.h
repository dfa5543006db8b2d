#pragma once
// Helpers of the file media tests: scratch folders, a volume table that makes
// folders drives, a cancel switch and a prompter that plays the user.

#include "DSK_MediaPrompter.h"
#include "THR_CancelRequested.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace mpltest {

namespace fs = std::filesystem;

// A fresh folder below TMPDIR, removed with everything in it.
class Scratch_t {
public:
    Scratch_t() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/mpl-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "no scratch folder";
        }
        m_path = pattern;
    }
    ~Scratch_t() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    Scratch_t(const Scratch_t&) = delete;
    Scratch_t& operator=(const Scratch_t&) = delete;

    const fs::path& Path() const { return m_path; }
    fs::path operator/(const std::string& name) const { return m_path / name; }

private:
    fs::path m_path;
};

inline void WriteHost(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadHost(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Folders offered as drives while it lives: E removable, F fixed, G CD-ROM.
class Drives_t {
public:
    explicit Drives_t(const Scratch_t& scratch)
        : removable(scratch / "removable"), fixed(scratch / "fixed"), cdrom(scratch / "cdrom") {
        for (const fs::path& folder : {removable, fixed, cdrom}) {
            fs::create_directories(folder);
        }
        const fs::path table = scratch / "volumes.txt";
        std::ofstream(table) << "E\tremovable\t" << removable.string() << "\n"
                             << "F\tfixed\t" << fixed.string() << "\n"
                             << "G\tcdrom\t" << cdrom.string() << "\n";
        ::setenv("VORLIX_VOLUME_TABLE", table.c_str(), 1);
    }
    ~Drives_t() { ::unsetenv("VORLIX_VOLUME_TABLE"); }
    Drives_t(const Drives_t&) = delete;
    Drives_t& operator=(const Drives_t&) = delete;

    fs::path removable;
    fs::path fixed;
    fs::path cdrom;
};

// Cancel is requested once the switch is on, or after a number of questions.
class CancelSwitch_t : public thr::CancelRequested_t {
public:
    struct State_t {
        std::atomic<bool> on{false};
        std::atomic<int> questions{0};
        // The question (counted from 1) from which the answer is yes; 0 never.
        std::atomic<int> yesFrom{0};
    };

    explicit CancelSwitch_t(std::shared_ptr<State_t> state) : m_state(std::move(state)) {}

    glo::AutoPtr_t<thr::CancelRequested_t> Clone() const override {
        return glo::AutoPtr_t<thr::CancelRequested_t>(new CancelSwitch_t(m_state));
    }
    bool IsCancelRequested() const override {
        const int asked = ++m_state->questions;
        return m_state->on || (m_state->yesFrom != 0 && asked >= m_state->yesFrom);
    }

private:
    std::shared_ptr<State_t> m_state;
};

inline glo::AutoPtr_t<thr::CancelRequested_t> Never() {
    return glo::AutoPtr_t<thr::CancelRequested_t>(new CancelSwitch_t(std::make_shared<CancelSwitch_t::State_t>()));
}

// Plays the user at the prompt: records each prompt, does what the test says
// (say, moves the file into place) and answers.
class FakePrompter_t : public dsk::MediaPrompterIntf_t {
public:
    struct Log_t {
        std::vector<std::pair<std::wstring, std::wstring>> prompts;
        std::function<void()> onPrompt;
        int answer = 1;
    };

    explicit FakePrompter_t(std::shared_ptr<Log_t> log) : m_log(std::move(log)) {}

    int Prompt(const std::wstring& promptText, const std::wstring& drive) override {
        m_log->prompts.emplace_back(promptText, drive);
        if (m_log->onPrompt) {
            m_log->onPrompt();
        }
        return m_log->answer;
    }

private:
    std::shared_ptr<Log_t> m_log;
};

}  // namespace mpltest
