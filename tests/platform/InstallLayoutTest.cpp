/*
 * Checks where the program keeps its settings and which helper program it picks.
 * ChooseSettingsFolder is tried with facts filled in by hand, while SettingsFolder and
 * HelperProgram work on real folders below a TempFolder. The environment variables that matter are
 * set through ScopedEnv before the first call. The read-only case goes through a function that
 * returns either the chosen folder or the reason why the folder could not be protected, in which
 * case the test is skipped.
 */
#include "platform/BuildConfig.h"
#include "platform/InstallLayout.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace morvellan;
namespace fs = std::filesystem;

namespace {

using test::ScopedEnv;
using test::TempFolder;

void MakeExecutable(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // its mode becomes 0700, which includes the execute bit.
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, fs::perms::owner_all);
}

// Either skipReason is empty and folder is a real answer, or skipReason is set and folder is
// empty.
struct ReadOnlyAnswer {
    std::string folder;     // what SettingsFolder answered
    std::string skipReason; // why the folder could not be made read-only
};

// SettingsFolder(programFolder) while programFolder cannot be written. Mode bits stop
// other users only; root is stopped by a read-only mount, made in a child process with a
// mount namespace of its own, so that nothing of it outlives the test.
ReadOnlyAnswer SettingsFolderOfReadOnlyProgramFolder(const std::string& programFolder)
{
    if (::geteuid() != 0) {
        ::chmod(programFolder.c_str(), 0555);
        // Asked while the mode is 0555; going back to 0755 afterwards lets the owner write there
        // again.
        ReadOnlyAnswer answer{SettingsFolder(programFolder), ""};
        ::chmod(programFolder.c_str(), 0755);
        return answer;
    }
    // The child works on its own copy of the memory, so its answer has to come back as bytes
    // through this pipe.
    int channel[2];
    if (::pipe(channel) != 0)
        return {"", std::strerror(errno)};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // The first letter tells the parent what follows: S for a system error, F for a folder. It
        // also keeps an empty folder name apart from a child that wrote nothing.
        std::string report;
        // Each call needs the one before it: first a mount namespace of its own, then no
        // propagation back to the parent's, then the folder bound onto itself, because only a
        // mount point can be remounted read-only. The chain stops at the first refusal, so errno
        // still belongs to that call.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(programFolder.c_str(), programFolder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, programFolder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            report = std::string("S") + std::strerror(errno);
        else
            report = "F" + SettingsFolder(programFolder);
        // The child leaves through _exit so that it runs no destructors or exit handlers of the
        // copied test process; a second TempFolder clean-up, for one, would hit the folder the
        // parent still uses.
        [[maybe_unused]] const ssize_t written = ::write(channel[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    // The parent has closed its own writing end by now. With that end open, read would wait
    // forever instead of returning 0 once the child is gone.
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    // Waiting comes after reading to the end, so a child with a long answer cannot block on a full
    // pipe while the parent waits for it.
    int status = 0;
    ::waitpid(child, &status, 0);
    if (report.empty())
        return {"", "the child process gave no answer"};
    if (report[0] == 'S')
        return {"", "as root, only a read-only mount stops writing, and it was refused: " + report.substr(1)};
    return {report.substr(1), ""};
}

} // namespace

// Each row gives the facts and the expected folder. MORVELLAN_HOME wins over all else, then a
// writable folder that is not an installed one, then XDG_CONFIG_HOME if absolute, then .config in
// the home folder, and the program folder again as the last resort.
TEST(ChooseSettingsFolder, KeepsTheFilesBesideTheProgramOnlyWhereTheyMayAndShouldBe)
{
    struct Case {
        const char* what;
        bool homeGiven;
        bool installed;
        bool writable;
        const char* xdgConfigHome;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"writable program folder", false, false, true, "/cfg", "/home/u", "/opt/m/"},
        {"MORVELLAN_HOME, even unwritable and installed", true, true, false, "/cfg", "/home/u", "/opt/m/"},
        {"unwritable: XDG_CONFIG_HOME", false, false, false, "/cfg", "/home/u", "/cfg/morvellan/"},
        {"unwritable: XDG_CONFIG_HOME with a slash", false, false, false, "/cfg/", "/home/u", "/cfg/morvellan/"},
        {"unwritable: ~/.config without XDG_CONFIG_HOME", false, false, false, "", "/home/u", "/home/u/.config/morvellan/"},
        {"unwritable: a relative XDG_CONFIG_HOME is ignored", false, false, false, "cfg", "/home/u", "/home/u/.config/morvellan/"},
        {"installed, though writable (root, a prefix in the home folder)", false, true, true, "", "/root", "/root/.config/morvellan/"},
        {"unwritable without any home folder", false, false, false, "", "", "/opt/m/"},
    };
    for (const Case& c : cases) {
        SettingsFolderFacts facts;
        // Given without a final slash, while the expected "/opt/m/" has one: the answer must be
        // ready for a file name to be appended.
        facts.programFolder = "/opt/m";
        facts.homeGiven = c.homeGiven;
        facts.installed = c.installed;
        facts.programFolderWritable = c.writable;
        facts.xdgConfigHome = c.xdgConfigHome;
        facts.home = c.home;
        EXPECT_EQ(ChooseSettingsFolder(facts), c.expected) << c.what;
    }
}

TEST(SettingsFolder, AReadOnlyProgramFolderSendsTheFilesToTheUsersConfigFolderMadeAtTheFirstStart)
{
    TempFolder temp;
    const std::string programFolder = temp / "portable";
    // The config folder is deliberately not made here, so its later existence shows that
    // SettingsFolder created it.
    fs::create_directories(programFolder);
    const std::string config = temp / "config";
    // A value inherited from the caller's environment would win over the rules tested first.
    ScopedEnv home("MORVELLAN_HOME", nullptr);
    ScopedEnv xdg("XDG_CONFIG_HOME", config.c_str());

    EXPECT_EQ(SettingsFolder(programFolder), programFolder + "/");
    EXPECT_FALSE(fs::exists(config)) << "a writable program folder keeps the files";

    const ReadOnlyAnswer answer = SettingsFolderOfReadOnlyProgramFolder(programFolder);
    // The skip ends the test here, but the checks above for a writable folder have already run.
    if (!answer.skipReason.empty())
        GTEST_SKIP() << answer.skipReason;
    EXPECT_EQ(answer.folder, config + "/morvellan/");
    ASSERT_TRUE(fs::is_directory(config + "/morvellan"));
    // Compared for equality with 0700, so any right for group or others fails, on the new parent
    // folder as well.
    EXPECT_EQ(fs::status(config + "/morvellan").permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(config).permissions(), fs::perms::owner_all);

    // MORVELLAN_HOME still wins.
    ScopedEnv given("MORVELLAN_HOME", programFolder.c_str());
    EXPECT_EQ(SettingsFolderOfReadOnlyProgramFolder(programFolder).folder, programFolder + "/");
}

TEST(SettingsFolder, AnInstalledTreeUsesTheUsersConfigFolderThoughItsBinFolderIsWritable)
{
    TempFolder temp;
    const std::string bin = temp / "usr/bin/";
    // This helper folder is what makes the tree count as installed; no helper program is needed in
    // it.
    fs::create_directories(bin + MORVELLAN_HELPER_FROM_BIN);
    ScopedEnv home("MORVELLAN_HOME", nullptr);
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv user("HOME", (temp / "home").c_str());

    EXPECT_TRUE(IsInstalledLayout(bin));
    EXPECT_EQ(SettingsFolder(bin), temp / "home/.config/morvellan/");
    EXPECT_TRUE(fs::is_directory(temp / "home/.config/morvellan"));
    EXPECT_FALSE(IsInstalledLayout(temp / "usr/"));
}

TEST(HelperProgram, IsTheOneBesideTheProgramElseTheInstalledOne)
{
    TempFolder temp;
    const std::string bin = temp / "bin/";
    const fs::path installed = fs::path(bin + MORVELLAN_HELPER_FROM_BIN) / "morvellan-worker";
    fs::create_directories(bin);

    EXPECT_EQ(HelperProgram(bin, "morvellan-worker"), bin + "morvellan-worker") << "neither: the one beside";

    MakeExecutable(installed);
    // Compared as files, not as text, because the path to the installed helper may be spelled in
    // more than one way.
    EXPECT_TRUE(fs::equivalent(HelperProgram(bin, "morvellan-worker"), installed));
    EXPECT_TRUE(fs::equivalent(HelperProgram(temp / "bin", "morvellan-worker"), installed)) << "no trailing slash";

    // The installed helper still exists, so this shows that the one beside the program is
    // preferred.
    MakeExecutable(bin + "morvellan-worker");
    EXPECT_EQ(HelperProgram(bin, "morvellan-worker"), bin + "morvellan-worker");
}
