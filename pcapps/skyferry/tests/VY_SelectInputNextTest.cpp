// unity: alone (file-local names that another source of its target defines too)
// The Select Input File page's Next - the card image input in the run's build
// folder and the start of Cardforge (a fake here, but for runs side by side)
// - and the wait for the build before the image is used.

#include "AFX_GetDlgItem.h"
#include "ERR_LogFile.h"
#include "FPL_Document.h"
#include "TUI_TestApplication.h"
#include "VY_CardImageInput.h"
#include "VY_CardImageWait.h"
#include "VY_SelectInputPage.h"
#include "VY_TestSupport.h"
#include "WIN_HostPath.h"
#include "WIN_Utilities.h"
#include "WIN_Wait.h"
#include "XML_IStream.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <regex>
#include <thread>

namespace {

using namespace vytest;

// Loads with validation, as the program reads plans.
bool IsValidPlan(const fs::path& plan) {
    try {
        fpl::Document_t document;
        document.Load(xml::IFileStream_t(W(plan), xml::SchemaMap_t()));
        return document.HasFlightPlan();
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<std::string> FileNames(const fs::path& folder) {
    std::vector<std::string> names;
    if (fs::is_directory(folder)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

class SelectInputNext : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tui::test::EnsureApplication(); }

    SelectInputNext()
        : scratch("next"), fake(scratch / "bin"), work(fs::path(N(win::GetProgramWorkFolder())).parent_path()) {
        fs::create_directories(scratch / "plans");
        for (const char* sample : {"lake-tour.fpl", "seattle-portland.fpl", "waypoints-only.fpl"}) {
            fs::copy_file(fs::path(SKYFERRY_SAMPLES_DIR) / sample, Plan(sample));
        }
    }

    fs::path Plan(const std::string& name) const { return scratch / "plans" / name; }

    // The run's build folder, its image folder and its plan folder.
    static fs::path Build(const vy::WizardSheet_t& sheet) { return fs::path(N(sheet.GetBuildFolder())).parent_path(); }
    static fs::path Image(const vy::WizardSheet_t& sheet) { return Build(sheet) / "image"; }
    static fs::path Plans(const vy::WizardSheet_t& sheet) { return Image(sheet) / "fpl"; }

    // Runs the wizard on the Select Input File page with the plans added.
    void OnPage(const std::vector<std::string>& names,
                const std::function<void(vy::SelectInputPage_t&, vy::WizardSheet_t&)>& script,
                const std::wstring& programFolder = std::wstring()) {
        vy::WizardFrame_t frame(TestOptions(programFolder.empty() ? fake.ProgramFolder() : programFolder));
        RunWith(frame, [&] {
            frame.GetSheet().SetActivePage(1);
            auto& page = static_cast<vy::SelectInputPage_t&>(frame.GetSheet().GetPage(1));
            for (const std::string& name : names) {
                page.AddFile(W(Plan(name)));
            }
            script(page, frame.GetSheet());
        });
    }

    std::string ExpectedScript(const vy::WizardSheet_t& sheet) const {
        return vy::MakeRunScript(
            vy::CardImageInput_t(sheet.GetBuildFolder(), sheet.GetCardImagePath(), fake.ProgramFolder()));
    }

    ScratchFolder_t scratch;
    FakeCardforge_t fake;
    fs::path work;
};

// Every plan rewritten in list order into "image/fpl" of the run's build
// folder with its slot as its flight plan index (a plan without a route has
// none), leftovers of an earlier Next gone, run.sh beside it, and Cardforge
// started with the two paths; the wizard moves on to the Device Selection
// page.
TEST_F(SelectInputNext, RewritesEveryPlanWithItsSlotAndStartsCardforge) {
    MessageReader_t messages;
    OnPage({"lake-tour.fpl", "seattle-portland.fpl", "waypoints-only.fpl"}, [&](vy::SelectInputPage_t& page,
                                                                                   vy::WizardSheet_t& sheet) {
        const fs::path image = Image(sheet);
        const fs::path plans = Plans(sheet);
        EXPECT_EQ(Build(sheet).parent_path(), work);
        fs::create_directories(plans);
        WriteFile(plans / "stale.fpl", "from an earlier Next");
        fs::create_directories(image / "other");
        page.GetList().EndSlotEdit(0, vy::FlightplanListCtrlHeader_t::ColumnSlot, L"12");
        Press(sheet, vy::IdWizNext);
        EXPECT_EQ(sheet.GetActiveIndex(), 2);
        EXPECT_TRUE(messages.GetTexts().empty());

        EXPECT_EQ(FileNames(image), (std::vector<std::string>{"fpl"}));
        EXPECT_EQ(FileNames(plans),
                  (std::vector<std::string>{"lake-tour.fpl", "seattle-portland.fpl", "waypoints-only.fpl"}));
        EXPECT_EQ(IndexIn(plans / "lake-tour.fpl"), 12);  // 7 in the file that was chosen
        EXPECT_EQ(IndexIn(plans / "seattle-portland.fpl"), 2);
        EXPECT_EQ(IndexIn(plans / "waypoints-only.fpl"), std::nullopt);
        for (const std::string& name : FileNames(plans)) {
            EXPECT_TRUE(IsValidPlan(plans / name)) << name;
        }
        EXPECT_EQ(ReadFile(Build(sheet) / "run.sh"), ExpectedScript(sheet));

        // The build ran with what it was given.
        EXPECT_TRUE(vy::WaitForCardImage(sheet.GetCardImageBuilder()));
        const FakeCardforge_t::Run_t run = fake.GetLastRun();
        EXPECT_EQ(run.root, image.string() + "/");
        EXPECT_EQ(run.out, N(sheet.GetCardImagePath()));
        EXPECT_EQ(run.argumentCount, "0");
        // The folders and what is in them are the user's alone.
        EXPECT_EQ(ModeOf(work), 0700u);
        EXPECT_EQ(ModeOf(Build(sheet)), 0700u);
        EXPECT_EQ(ModeOf(Build(sheet) / "run.sh"), 0700u);
    });
}

// The failures of Next: each shows its message and the page stays, with
// what was done before it left behind and nothing started.
TEST_F(SelectInputNext, FailuresShowTheirMessageAndThePageStays) {
    struct Case_t {
        const char* name;
        std::function<void(const fs::path& build)> prepare;
        std::wstring message;
        std::vector<std::string> written;  // in "image/fpl"
        bool script;                       // run.sh written
    };
    const std::string longName = std::string(245, 'p') + ".fpl";
    const std::vector<Case_t> cases = {
        {"a file that was deleted after it was added", [&](const fs::path&) { fs::remove(Plan("seattle-portland.fpl")); },
         Text2053(L"seattle-portland.fpl"), {"lake-tour.fpl"}, false},
        {"a file that is no XML", [&](const fs::path&) { WriteFile(Plan("seattle-portland.fpl"), "no xml at all"); },
         Text2053(L"seattle-portland.fpl"), {"lake-tour.fpl"}, false},
        {"a plan the schema refuses",
         [&](const fs::path&) { WriteFile(Plan("seattle-portland.fpl"), "<?xml version=\"1.0\"?><flight-plan xmlns=\"http://www.vorlix.com/xmlschemas/FlightPlan/v1\"><bogus/></flight-plan>"); },
         Text2053(L"seattle-portland.fpl"), {"lake-tour.fpl"}, false},
        {"the kernel library missing beside Cardforge", [&](const fs::path&) { fs::remove(fake.Folder() / "libOmbrel.so"); },
         Text2066, {"lake-tour.fpl", "seattle-portland.fpl"}, true},
        {"Cardforge missing", [&](const fs::path&) { fs::remove(fake.Folder() / "cardforge"); }, Text2066,
         {"lake-tour.fpl", "seattle-portland.fpl"}, true},
        {"a Cardforge that cannot be started", [&](const fs::path&) { fs::permissions(fake.Folder() / "cardforge", fs::perms(0644)); },
         Text2065, {"lake-tour.fpl", "seattle-portland.fpl"}, true},
        {"a run.sh that cannot be written",
         [&](const fs::path& build) { fs::create_directories(build / "run.sh" / "in the way"); },
         Text2065, {"lake-tour.fpl", "seattle-portland.fpl"}, false},
        {"a plan whose name the card cannot hold (it reached the list without the page's check)",
         [&](const fs::path&) { fs::rename(Plan("seattle-portland.fpl"), Plan(longName)); },
         Text2093(glo::NarrowToWide(longName, glo::Utf8CodePage, false), 249),
         {"lake-tour.fpl"}, false},
    };
    for (const Case_t& failure : cases) {
        SCOPED_TRACE(failure.name);
        const FakeCardforge_t restored(scratch / "bin");
        for (const char* sample : {"lake-tour.fpl", "seattle-portland.fpl"}) {
            fs::copy_file(fs::path(SKYFERRY_SAMPLES_DIR) / sample, Plan(sample), fs::copy_options::overwrite_existing);
        }
        fs::remove(Plan(longName));
        MessageReader_t messages;
        OnPage({"lake-tour.fpl"}, [&](vy::SelectInputPage_t& page, vy::WizardSheet_t& sheet) {
            failure.prepare(Build(sheet));
            const std::string second = fs::exists(Plan(longName)) ? longName : "seattle-portland.fpl";
            // Into the list as the page's Add would put it, but without its
            // check of the name, which Next makes again.
            page.GetList().AddFile(W(Plan(second)));
            page.GetList().GiveLowestFreeSlot();
            Press(sheet, vy::IdWizNext);
            EXPECT_EQ(sheet.GetActiveIndex(), 1);
            EXPECT_EQ(messages.GetTexts(), std::vector<std::wstring>{failure.message});
            EXPECT_EQ(FileNames(Plans(sheet)), failure.written);
            EXPECT_EQ(fs::is_regular_file(Build(sheet) / "run.sh"), failure.script);
            // A build that could not start failed (and is tried again from
            // the Device Selection page); the others never began.
            const bool tried = fs::exists(fake.Folder() / "cardforge") && fs::exists(fake.Folder() / "libOmbrel.so") &&
                               failure.script;
            EXPECT_EQ(sheet.GetCardImageBuilder().GetState(),
                      tried ? vy::CardImageBuilder_t::State_t::Failed : vy::CardImageBuilder_t::State_t::NotStarted);
        });
        EXPECT_TRUE(fake.Started().empty());
    }
}

// A plan the user cannot read is told so, with the reason, not as an invalid
// plan; plans more than the card has room for are told as such (a file
// larger than any plan is not even read). Each stops Next there.
TEST_F(SelectInputNext, APlanThatCannotBeReadOrHasNoRoomOnTheCardSaysSo) {
    const std::wstring noRoom =
        L"There is not enough space on the card in the card reader. Please use a larger card, or a smaller flight "
        L"plan file.";
    // Lake tour with a note in its extensions that makes it larger than the
    // card, and a file larger than any document (sparse: it takes no room).
    std::string large = ReadFile(fs::path(SKYFERRY_SAMPLES_DIR) / "lake-tour.fpl");
    large.insert(large.rfind("</fp:extensions>"),
                 "<notes:remark>" + std::string(5 * 1024 * 1024, 'x') + "</notes:remark>");
    WriteFile(Plan("large.fpl"), large);
    WriteFile(Plan("huge.fpl"), "");
    fs::resize_file(Plan("huge.fpl"), 300ull * 1024 * 1024);
    fs::create_directories(scratch / "closed");
    fs::copy_file(Plan("seattle-portland.fpl"), scratch / "closed" / "closed.fpl");
    fs::permissions(scratch / "closed", fs::perms::none);
    fs::create_symlink("loop.fpl", Plan("loop.fpl"));
    struct Case_t {
        fs::path plan;
        std::wstring message;
    };
    const std::vector<Case_t> cases = {
        {scratch / "closed" / "closed.fpl", L"The flight plan file \"closed.fpl\" cannot be read: Permission denied."},
        {Plan("loop.fpl"), L"The flight plan file \"loop.fpl\" cannot be read: Too many levels of symbolic links."},
        {Plan("large.fpl"), noRoom},
        {Plan("huge.fpl"), noRoom},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.plan.filename().string());
        MessageReader_t messages;
        // Root reads every file: the test's thread, and the worker it
        // starts, give that up here.
        const WithoutFileOverrides_t asAUser;
        OnPage({"lake-tour.fpl"}, [&](vy::SelectInputPage_t& page, vy::WizardSheet_t& sheet) {
            page.GetList().AddFile(W(c.plan));
            Press(sheet, vy::IdWizNext);
            EXPECT_EQ(sheet.GetActiveIndex(), 1);
            EXPECT_EQ(messages.GetTexts(), std::vector<std::wstring>{c.message});
        });
    }
    fs::permissions(scratch / "closed", fs::perms::owner_all);
    EXPECT_TRUE(fake.Started().empty());
}

// A plan that takes long to read and write is rewritten while the window
// serves its events: an event waiting when Next is pressed is served before
// the rewrite has ended, behind the dialog that shows the work.
TEST_F(SelectInputNext, ALargePlanIsRewrittenWhileTheWindowServesItsEvents) {
    std::string large = ReadFile(fs::path(SKYFERRY_SAMPLES_DIR) / "lake-tour.fpl");
    large.insert(large.rfind("</fp:extensions>"),
                 "<notes:remark>" + std::string(5 * 1024 * 1024, 'x') + "</notes:remark>");
    WriteFile(Plan("large.fpl"), large);
    MessageReader_t messages;
    OnPage({"large.fpl"}, [&](vy::SelectInputPage_t&, vy::WizardSheet_t& sheet) {
        bool returned = false;
        bool served = false;
        QWidget* shown = nullptr;
        QTimer::singleShot(0, [&] {
            served = !returned && messages.GetTexts().empty();
            shown = QApplication::activeModalWidget();
        });
        Press(sheet, vy::IdWizNext);
        returned = true;
        EXPECT_TRUE(served) << "the window served nothing while the plan was rewritten";
        EXPECT_NE(dynamic_cast<QDialog*>(shown), nullptr);
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        EXPECT_EQ(messages.GetTexts().size(), 1u);
    });
}

// When the image folder cannot be emptied, what is left in it (from an
// earlier Next) would go onto the card: Next says so and stops before
// anything is written.
TEST_F(SelectInputNext, AnImageFolderThatCannotBeEmptiedStopsNext) {
    MessageReader_t messages;
    OnPage({"lake-tour.fpl"}, [&](vy::SelectInputPage_t&, vy::WizardSheet_t& sheet) {
        const fs::path plans = Plans(sheet);
        fs::create_directories(plans / "locked");
        WriteFile(plans / "locked" / "old.fpl", "from an earlier Next");
        fs::permissions(plans / "locked", fs::perms(0500));
        {
            const WithoutFileOverrides_t asUser;
            Press(sheet, vy::IdWizNext);
        }
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        EXPECT_EQ(messages.GetTexts(), std::vector<std::wstring>{Text2065});
        EXPECT_FALSE(fs::exists(plans / "lake-tour.fpl"));
        EXPECT_FALSE(fs::exists(Build(sheet) / "run.sh"));
        fs::permissions(plans / "locked", fs::perms(0700));
        EXPECT_TRUE(fs::exists(plans / "locked" / "old.fpl"));
    });
    EXPECT_TRUE(fake.Started().empty());
}

// Links in the image folder, or in its place, are removed; what they point
// to is left alone.
TEST_F(SelectInputNext, LinksInTheImageFolderAreNotFollowed) {
    const fs::path outside = scratch / "outside";
    fs::create_directories(outside);
    WriteFile(outside / "keep.fpl", "keep");
    for (const bool imageIsLink : {false, true}) {
        SCOPED_TRACE(imageIsLink ? "the image folder is a link" : "links inside the image folder");
        OnPage({"lake-tour.fpl"}, [&](vy::SelectInputPage_t&, vy::WizardSheet_t& sheet) {
            const fs::path image = Image(sheet);
            if (imageIsLink) {
                fs::create_directory_symlink(outside, image);
            } else {
                fs::create_directories(Plans(sheet));
                fs::create_directory_symlink(outside, Plans(sheet) / "folder-link");
                fs::create_symlink(outside / "keep.fpl", Plans(sheet) / "file-link.fpl");
            }
            Press(sheet, vy::IdWizNext);
            EXPECT_EQ(sheet.GetActiveIndex(), 2);
            EXPECT_FALSE(fs::is_symlink(image));
            EXPECT_EQ(FileNames(Plans(sheet)), std::vector<std::string>{"lake-tour.fpl"});
        });
        EXPECT_EQ(FileNames(outside), std::vector<std::string>{"keep.fpl"});
        EXPECT_EQ(ReadFile(outside / "keep.fpl"), "keep");
    }
}

// A link planted in place of the work folder is refused: nothing is
// written where it points.
TEST_F(SelectInputNext, AWorkFolderThatIsNotPrivateIsRefused) {
    MessageReader_t messages;
    OnPage({"lake-tour.fpl"}, [&](vy::SelectInputPage_t&, vy::WizardSheet_t& sheet) {
        const fs::path real = work.string() + ".real";
        fs::rename(work, real);
        fs::create_directory_symlink(real, work);
        Press(sheet, vy::IdWizNext);
        fs::remove(work);
        fs::rename(real, work);
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        EXPECT_EQ(messages.GetTexts(), std::vector<std::wstring>{Text2065});
        EXPECT_FALSE(fs::exists(Image(sheet)));
    });
    EXPECT_TRUE(fake.Started().empty());
}

// A build still running when Next is pressed again is stopped before the
// image folder is rebuilt; the new one starts after it.
TEST_F(SelectInputNext, ANewNextStopsTheBuildStillRunning) {
    fake.Hold();
    OnPage({"lake-tour.fpl"}, [&](vy::SelectInputPage_t&, vy::WizardSheet_t& sheet) {
        Press(sheet, vy::IdWizNext);
        ASSERT_EQ(sheet.GetActiveIndex(), 2);
        while (fake.Started().size() < 1) {
            ASSERT_EQ(sheet.GetCardImageBuilder().GetState(), vy::CardImageBuilder_t::State_t::Running);
        }
        Press(sheet, vy::IdWizBack);
        Press(sheet, vy::IdWizNext);
        ASSERT_EQ(sheet.GetActiveIndex(), 2);
        EXPECT_FALSE(ProcessExists(fake.Started()[0]));
        EXPECT_EQ(sheet.GetCardImageBuilder().GetState(), vy::CardImageBuilder_t::State_t::Running);
        while (fake.Started().size() < 2) {
            ASSERT_EQ(sheet.GetCardImageBuilder().GetState(), vy::CardImageBuilder_t::State_t::Running);
        }
    });
    // The wizard's end stops the build it leaves behind.
    ASSERT_EQ(fake.Started().size(), 2u);
    EXPECT_FALSE(ProcessExists(fake.Started()[1]));
}

// Two runs of one user side by side - a second run with another runtime
// folder starts beside the first - share the work folder: the second run's
// Next before the first run's build has read its plans leaves that build
// its own folder, and each build reads exactly the plans its run listed.
TEST_F(SelectInputNext, TwoRunsBuildingAtOnceEachBuildTheirOwnPlans) {
    fake.Hold();
    OnPage({"lake-tour.fpl", "seattle-portland.fpl"}, [&](vy::SelectInputPage_t&, vy::WizardSheet_t& first) {
        Press(first, vy::IdWizNext);
        ASSERT_EQ(first.GetActiveIndex(), 2);
        OnPage({"waypoints-only.fpl"}, [&](vy::SelectInputPage_t&, vy::WizardSheet_t& second) {
            Press(second, vy::IdWizNext);
            ASSERT_EQ(second.GetActiveIndex(), 2);
            EXPECT_NE(second.GetBuildFolder(), first.GetBuildFolder());
            fake.Release();
            EXPECT_TRUE(vy::WaitForCardImage(second.GetCardImageBuilder()));
        });
        EXPECT_TRUE(vy::WaitForCardImage(first.GetCardImageBuilder()));
    });
    const std::vector<int> runs = fake.Started();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(fake.GetFiles(runs[0]), (std::vector<std::string>{"fpl/lake-tour.fpl", "fpl/seattle-portland.fpl"}));
    EXPECT_EQ(fake.GetFiles(runs[1]), std::vector<std::string>{"fpl/waypoints-only.fpl"});
}

// ------------------------------------------------------------------- wait

class CardImageWait : public SelectInputNext {
protected:
    CardImageWait()
        : input(W(work), W(scratch / "card.img"), fake.ProgramFolder()),
          image(N(input.imageFolder)),
          plans(N(input.planFolder)) {
        fs::remove_all(image);
    }

    // Runs the wait inside a modal loop, as the Device Selection page does.
    bool Wait(vy::CardImageBuilder_t& builder) {
        bool result = false;
        vy::WizardFrame_t frame(TestOptions(fake.ProgramFolder()));
        RunWith(frame, [&] { result = vy::WaitForCardImage(builder); });
        return result;
    }

    vy::CardImageInput_t input;
    fs::path image;
    fs::path plans;
};

bool IsWaitDialog(QWidget& window) {
    return dynamic_cast<vy::CardImageWaitDlg_t*>(afx::DialogWindow_t::FromWindow(&window)) != nullptr;
}

// Only a build that exited with status 0 gives an image; any other end, and
// no build at all, is reported with 2065.
TEST_F(CardImageWait, OnlyABuildThatEndedWithStatusZeroGivesTheImage) {
    struct Case_t {
        const char* name;
        std::optional<int> status;  // none: no build; -9: killed
        bool image;
    };
    for (const Case_t& ending : {Case_t{"exit status 0", 0, true}, Case_t{"exit status 71", 71, false},
                                 Case_t{"killed", -9, false}, Case_t{"no build", std::nullopt, false}}) {
        SCOPED_TRACE(ending.name);
        vy::CardImageBuilder_t builder;
        if (ending.status) {
            fake.SetStatus(std::max(*ending.status, 0));
            if (*ending.status < 0) {
                fake.Hold();
            }
            builder.Start(input);
            if (*ending.status < 0) {
                while (fake.Started().empty()) {
                }
                ::kill(builder.GetProcessId(), SIGKILL);
                fake.Release();
            }
            // The end may come before or after the wait begins.
            if (*ending.status == 0) {
                EXPECT_EQ(win::WaitForSingle(builder.GetProcessHandle(), win::Infinite), win::WaitObject0);
            }
        }
        MessageReader_t messages;
        EXPECT_EQ(Wait(builder), ending.image);
        EXPECT_EQ(messages.GetTexts(), ending.image ? std::vector<std::wstring>{} : std::vector<std::wstring>{Text2065});
        fs::remove(fake.Folder() / "started");
    }
}

// A build that failed is told as 2065 all the same, but the error report
// says how Cardforge ended - a crash is no fault of the plans - and what it
// wrote to its error output last; a build the program stopped is no failure
// to report.
TEST_F(CardImageWait, HowAFailedBuildEndedGoesIntoTheErrorReport) {
    const auto logged = [] {
        const std::string log = ReadFile(win::HostPath(err::GetLogFilePath()));
        std::vector<std::string> entries;
        for (std::size_t at = log.find("<Error>"); at != std::string::npos; at = log.find("<Error>", at + 1)) {
            const std::string entry = log.substr(at, log.find("</Error>", at) - at);
            if (entry.find("Cardforge ended with") != std::string::npos) {
                entries.push_back(entry);
            }
        }
        return entries;
    };
    const std::size_t before = logged().size();
    fake.SetErrors(std::string(5000, '.') + "HWM_boot: no flash\n");
    fake.SetStatus(-SIGSEGV);
    vy::CardImageBuilder_t builder;
    builder.Start(input);
    EXPECT_EQ(win::WaitForSingle(builder.GetProcessHandle(), win::Infinite), win::WaitObject0);
    MessageReader_t messages;
    EXPECT_FALSE(Wait(builder));
    EXPECT_EQ(messages.GetTexts(), std::vector<std::wstring>{Text2065});
    std::vector<std::string> entries = logged();
    ASSERT_EQ(entries.size(), before + 1);
    const std::string& entry = entries.back();
    EXPECT_NE(entry.find("Cardforge ended with signal 11; its error output ends:\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("....HWM_boot: no flash"), std::string::npos) << entry;
    EXPECT_EQ(entry.find(std::string(4100, '.')), std::string::npos) << "only the end of what it said";
    EXPECT_NE(entry.find("Nonfatal error log"), std::string::npos);

    fake.Hold();
    const std::size_t started = fake.Started().size();
    builder.Start(input);
    while (fake.Started().size() == started) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    builder.Stop();
    fake.Release();
    EXPECT_EQ(builder.GetState(), vy::CardImageBuilder_t::State_t::NotStarted);
    EXPECT_EQ(logged().size(), before + 1);
}

// What Cardforge said goes into the report without the user's folders: a
// program installed in the home names the user and the home in its paths.
// Here the home holds the program folder and the work folder.
TEST_F(CardImageWait, CardforgesErrorOutputIsLoggedWithoutTheUsersFolders) {
    const std::string home = std::getenv("TMPDIR");
    const char* const previousHome = std::getenv("HOME");
    const std::string kept = previousHome != nullptr ? previousHome : "";
    ::setenv("HOME", home.c_str(), 1);
    const std::string program = fake.Folder().string();
    const std::string workFolder = work.string();
    struct Case_t {
        std::string said;
        std::string logged;  // as the log's XML writes it
    };
    const Case_t cases[] = {
        {"cannot load " + program + "/libOmbrel.so", "cannot load &lt;program folder&gt;/libOmbrel.so"},
        {"no room in " + workFolder + "/build-1/card.img", "no room in &lt;work folder&gt;/build-1/card.img"},
        {"reading " + home + "/.config/x: no such file", "reading &lt;home&gt;/.config/x: no such file"},
        {"cannot write in " + home + ": denied", "cannot write in &lt;home&gt;: denied"},
        {"beside it " + home + "-other/x", "beside it " + home + "-other/x"},
    };
    std::string said;
    for (const Case_t& c : cases) {
        said += c.said + "\n";
    }
    fake.SetErrors(said);
    fake.SetStatus(70);
    vy::CardImageBuilder_t builder;
    builder.Start(input);
    EXPECT_EQ(win::WaitForSingle(builder.GetProcessHandle(), win::Infinite), win::WaitObject0);
    MessageReader_t messages;
    EXPECT_FALSE(Wait(builder));
    ::setenv("HOME", kept.c_str(), 1);
    const std::string log = ReadFile(win::HostPath(err::GetLogFilePath()));
    const std::size_t at = log.rfind("Cardforge ended with exit status 70");
    ASSERT_NE(at, std::string::npos) << log;
    const std::string entry = log.substr(at, log.find("</Extra>", at) - at);
    for (const Case_t& c : cases) {
        EXPECT_NE(entry.find(c.logged + "\n"), std::string::npos) << c.said << "\n" << entry;
    }
    EXPECT_EQ(entry.find(home + "/"), std::string::npos) << entry;
}

// A failed build whose work folder's disk has less room than a build needs
// says so, naming the folder, the room needed and the room free; with room
// enough the same end is 2065 (above).
TEST_F(CardImageWait, AFailedBuildWithoutRoomInTheWorkFolderSaysSo) {
    // Nothing is ever free below /proc.
    const vy::CardImageInput_t full(L"/proc/self/", W(scratch / "card.img"), fake.ProgramFolder());
    fake.SetStatus(78);
    vy::CardImageBuilder_t builder;
    builder.Start(full);
    EXPECT_EQ(win::WaitForSingle(builder.GetProcessHandle(), win::Infinite), win::WaitObject0);
    MessageReader_t messages;
    EXPECT_FALSE(Wait(builder));
    EXPECT_EQ(messages.GetTexts(),
              std::vector<std::wstring>{L"There is not enough free disk space to build the card image. It is built in "
                                        L"the folder \"/proc/self/\", which needs 4.00 MB of free space for it, and "
                                        L"0 KB is free. Please free up some space and try again."});
}

// A build that refused the plan folder (status 74) names the plan whose
// name the card cannot hold, as the page would have; a refusal of anything
// else is 2065.
TEST_F(CardImageWait, ARefusedBuildNamesThePlanTheCardCannotHold) {
    struct Case_t {
        std::vector<std::string> plans;
        std::wstring message;
    };
    const std::vector<Case_t> cases = {
        {{"lake-tour.fpl", "Route: coast.fpl"},
         L"The flight plan file \"Route: coast.fpl\" cannot go onto the card: the card cannot hold the characters "
         L"\":\" in a file name. Please rename the file."},
        {{"lake-tour.fpl", "LAKE-TOUR.fpl."},
         L"A flight plan file named \"lake-tour.fpl\" is already in the list. The card holds each file name only "
         L"once, so a file of the same name from another folder cannot be added."},
        {{"lake-tour.fpl"}, Text2065},
    };
    for (const Case_t& c : cases) {
        SCOPED_TRACE(c.message);
        fs::remove_all(image);
        fs::create_directories(plans);
        for (const std::string& plan : c.plans) {
            WriteFile(plans / plan, "x");
        }
        fake.SetStatus(74);
        vy::CardImageBuilder_t builder;
        builder.Start(input);
        EXPECT_EQ(win::WaitForSingle(builder.GetProcessHandle(), win::Infinite), win::WaitObject0);
        MessageReader_t messages;
        EXPECT_FALSE(Wait(builder));
        EXPECT_EQ(builder.GetState(), vy::CardImageBuilder_t::State_t::Refused);
        EXPECT_EQ(messages.GetTexts(), std::vector<std::wstring>{c.message});
    }
}

// A build still running: the wait dialog shows until Cardforge ends and
// then closes by itself.
TEST_F(CardImageWait, ADialogShowsWhileTheBuildRuns) {
    fake.Hold();
    vy::CardImageBuilder_t builder;
    builder.Start(input);
    std::wstring title;
    std::wstring line;
    bool indefinite = false;
    User_t user(IsWaitDialog, [&](QWidget& window) {
        auto* dialog = static_cast<vy::CardImageWaitDlg_t*>(afx::DialogWindow_t::FromWindow(&window));
        title = afx::GetWindowText(&window);
        line = afx::GetWindowText(afx::GetDlgItem(*dialog, tui::IdcLine2));
        indefinite = dialog->IsIndefinite();
        fake.Release();
    });
    MessageReader_t messages;
    EXPECT_TRUE(Wait(builder));
    EXPECT_GE(user.GetSeen(), 1);
    EXPECT_EQ(title, L"Skyferry");
    EXPECT_EQ(line, L"Building the card image...");
    EXPECT_TRUE(indefinite);
    EXPECT_TRUE(messages.GetTexts().empty());
    EXPECT_EQ(builder.GetState(), vy::CardImageBuilder_t::State_t::Succeeded);
}

// Abort stops the waiting, not the build: the next wait takes it up again.
TEST_F(CardImageWait, AbortStopsTheWaitingNotTheBuild) {
    fake.Hold();
    vy::CardImageBuilder_t builder;
    builder.Start(input);
    bool release = false;
    User_t user(IsWaitDialog, [&](QWidget& window) {
        if (release) {
            fake.Release();
        } else {
            static_cast<QPushButton*>(afx::GetDlgItem(&window, tui::IdcAbort))->click();
        }
    });
    MessageReader_t messages;
    EXPECT_FALSE(Wait(builder));
    EXPECT_EQ(builder.GetState(), vy::CardImageBuilder_t::State_t::Running);
    release = true;
    EXPECT_TRUE(Wait(builder));
    EXPECT_TRUE(messages.GetTexts().empty());
}

// Next on the Device Selection page after a build that failed (its message
// asked to put right what stopped it and try again) builds the image again
// from the plans that were listed, and goes on once that build is done.
TEST_F(CardImageWait, NextAfterAFailedBuildBuildsAgainFromTheListedPlans) {
    fake.SetStatus(79);
    MessageReader_t messages;
    OnPage({"lake-tour.fpl"}, [&](vy::SelectInputPage_t&, vy::WizardSheet_t& sheet) {
        Press(sheet, vy::IdWizNext);
        ASSERT_EQ(sheet.GetActiveIndex(), 2);
        AwaitFirstSearch(sheet);
        Press(sheet, vy::IdWizNext);
        EXPECT_EQ(sheet.GetActiveIndex(), 2);
        EXPECT_EQ(messages.Take(), std::vector<std::wstring>{Text2065});
        const std::size_t failed = fake.Started().size();

        fake.SetStatus(0);  // what stopped the build is put right
        Press(sheet, vy::IdWizNext);
        ASSERT_EQ(fake.Started().size(), failed + 1);
        EXPECT_EQ(fake.GetLastRun().root, Image(sheet).string() + "/");
        EXPECT_EQ(FileNames(Plans(sheet)), std::vector<std::string>{"lake-tour.fpl"});
        EXPECT_EQ(sheet.GetCardImageBuilder().GetState(), vy::CardImageBuilder_t::State_t::Succeeded);
        // With its image the page goes on to the device, which the stand-in
        // programmer of the tests, none of the aviation kinds, cannot be.
        EXPECT_EQ(messages.GetTexts(), std::vector<std::wstring>{TextNotSupported});
    });
}

// A build started again that cannot start (the tool not executable) is still
// a failed build with its plans: once the tool is mended, the next Next
// builds from them again.
TEST_F(CardImageWait, ARestartThatCannotStartIsTriedAgainAtTheNextNext) {
    fake.SetStatus(79);
    MessageReader_t messages;
    const fs::path tool = fake.Folder() / "cardforge";
    OnPage({"lake-tour.fpl"}, [&](vy::SelectInputPage_t&, vy::WizardSheet_t& sheet) {
        Press(sheet, vy::IdWizNext);
        ASSERT_EQ(sheet.GetActiveIndex(), 2);
        AwaitFirstSearch(sheet);
        Press(sheet, vy::IdWizNext);
        EXPECT_EQ(messages.Take(), std::vector<std::wstring>{Text2065});

        fs::permissions(tool, fs::perms(0644));
        Press(sheet, vy::IdWizNext);
        EXPECT_EQ(messages.Take(), std::vector<std::wstring>{Text2065});
        EXPECT_EQ(sheet.GetCardImageBuilder().GetState(), vy::CardImageBuilder_t::State_t::Failed);
        const std::size_t started = fake.Started().size();

        fs::permissions(tool, fs::perms(0755));
        fake.SetStatus(0);
        Press(sheet, vy::IdWizNext);
        EXPECT_EQ(fake.Started().size(), started + 1);
        EXPECT_EQ(FileNames(Plans(sheet)), std::vector<std::string>{"lake-tour.fpl"});
        EXPECT_EQ(sheet.GetCardImageBuilder().GetState(), vy::CardImageBuilder_t::State_t::Succeeded);
        EXPECT_EQ(messages.GetTexts(), std::vector<std::wstring>{TextNotSupported});
    });
}

// The Device Selection page's Next waits for the build: a failed one is
// reported there and the page stays.
TEST_F(CardImageWait, TheDeviceSelectionPageWaitsForTheBuild) {
    for (const int status : {0, 3}) {
        fake.SetStatus(status);
        fake.Hold();
        User_t user(IsWaitDialog, [&](QWidget&) { fake.Release(); });
        MessageReader_t messages;
        OnPage({"lake-tour.fpl"}, [&](vy::SelectInputPage_t&, vy::WizardSheet_t& sheet) {
            Press(sheet, vy::IdWizNext);
            ASSERT_EQ(sheet.GetActiveIndex(), 2);
            AwaitFirstSearch(sheet);
            ASSERT_TRUE(sheet.GetButton(vy::IdWizNext)->isEnabled());
            Press(sheet, vy::IdWizNext);
            EXPECT_EQ(sheet.GetActiveIndex(), 2);
            EXPECT_EQ(sheet.GetCardImageBuilder().GetState(), status == 0
                                                                  ? vy::CardImageBuilder_t::State_t::Succeeded
                                                                  : vy::CardImageBuilder_t::State_t::Failed);
        });
        EXPECT_GE(user.GetSeen(), 1);
        // After the build the stand-in programmer of the tests, which is none
        // of the aviation kinds, cannot take the image.
        EXPECT_EQ(messages.GetTexts(), status == 0 ? std::vector<std::wstring>{TextNotSupported}
                                                   : std::vector<std::wstring>{Text2065});
        fs::remove(fake.Folder() / "started");
    }
}

}  // namespace
