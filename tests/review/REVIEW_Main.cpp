// skyferry_review: renders the program's windows offscreen into PNG files
// for people to look at.
//
//   skyferry_review [output folder] [name ...]
//
// Without names every render runs. The output folder defaults to "review"
// in the build folder; it also holds the registry the windows use, so the
// user's own settings are never touched.

#include "REVIEW_Render.h"
#include "WIN_Utilities.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

int main(int argc, char** argv) {
    const std::filesystem::path folder = argc > 1 ? std::filesystem::path(argv[1]) : SKYFERRY_REVIEW_DIR;
    std::set<std::string> wanted(argv + std::min(argc, 2), argv + argc);
    std::filesystem::create_directories(folder / "registry");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("VORLIX_REGISTRY_DIR", (folder / "registry").c_str(), 0);

    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Skyferry"));
    win::SetResourceModule(nullptr);

    int failures = 0;
    for (const review::Render_t& render : review::GetRenders()) {
        if (!wanted.empty() && wanted.count(render.name) == 0) {
            continue;
        }
        const std::filesystem::path file = folder / (render.name + ".png");
        try {
            const QImage picture = render.make();
            if (picture.isNull() || !picture.save(QString::fromStdString(file.string()), "PNG")) {
                throw std::runtime_error("no picture");
            }
            std::printf("%s\n", file.c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", render.name.c_str(), e.what());
            ++failures;
        }
    }
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
