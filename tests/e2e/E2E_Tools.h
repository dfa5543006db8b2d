#pragma once
// What the end-to-end tests share: running the standard tools (the FAT
// checker, mtools, the device simulator's tool), the card image as the FAT
// tools expect it, and the user's steps on the Select Input File page.

#include "VY_InPlaceList.h"
#include "VY_SelectInputPage.h"
#include "VY_TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTreeWidget>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;
using vytest::ReadFile;

struct ToolRun_t {
    int status = -1;  // the exit status; -1 when the program did not exit
    std::string output;
};

// Runs a program directly, its output and errors collected in a log.
inline ToolRun_t RunTool(const std::vector<std::string>& arguments, const std::vector<std::string>& variables,
                         const fs::path& log) {
    std::vector<std::string> environment = variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    std::vector<std::string> words = arguments;
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = -1;
    ToolRun_t run;
    const int error = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        run.output = "cannot start " + arguments[0];
        return run;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = ReadFile(log);
    return run;
}

// A copy of the trimmed image made as long as its boot sector says the
// volume is, which the FAT tools expect.
inline fs::path Padded(const fs::path& image) {
    const std::string boot = ReadFile(image).substr(0, 512);
    const auto le = [&boot](std::size_t at, int count) {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i) {
            value |= std::uint64_t{static_cast<std::uint8_t>(boot[at + static_cast<std::size_t>(i)])} << (8 * i);
        }
        return value;
    };
    const std::uint64_t sectors = le(19, 2) != 0 ? le(19, 2) : le(32, 4);
    const fs::path padded = image.string() + ".padded";
    fs::copy_file(image, padded, fs::copy_options::overwrite_existing);
    fs::resize_file(padded, sectors * le(11, 2));
    return padded;
}

inline std::optional<int> IndexIn(const std::string& plan) {
    std::smatch match;
    if (!std::regex_search(plan, match, std::regex("<flight-plan-index>([0-9]+)</flight-plan-index>"))) {
        return std::nullopt;
    }
    return std::stoi(match[1]);
}

inline void ClickSlot(QTreeWidget* list, int row) {
    const QPoint at = list->visualRect(list->model()->index(row, vy::FlightplanListCtrlHeader_t::ColumnSlot)).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &release);
}

// The user picks a slot for a row in the chooser over its slot cell.
inline void ChooseSlot(vy::SelectInputPage_t& page, int row, int slot) {
    QTreeWidget* list = page.GetList().GetList();
    // Offscreen no window manager gives the wizard back the activation
    // when the file dialog has gone; the focus moves only in the active
    // window.
    QApplication::setActiveWindow(list->window());
    list->setCurrentItem(list->topLevelItem(row));
    ClickSlot(list, row);
    vy::InPlaceList_t* chooser = page.GetList().GetSlotChooser();
    ASSERT_NE(chooser, nullptr);
    chooser->setCurrentIndex(slot - 1);
    list->setFocus();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace e2e
