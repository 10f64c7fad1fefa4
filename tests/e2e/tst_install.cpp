// The program as users get it: the desktop file and AppStream metainfo pass
// their validators, `cmake --install` lays everything out the freedesktop
// way, and the Debian package is well formed, installs, starts and goes away
// without a trace.

#include "program.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

const fs::path kSourceDir = DUDEZADEZ_SOURCE_DIR;
// The program is linked at the top of the build folder.
const fs::path kBuildDir = fs::path(DUDEZADEZ_BINARY).parent_path();
const std::string kPackage = "dudezadez";
// The name of the desktop file and the metainfo, and the component id.
const std::string kDesktopId = DUDEZADEZ_DESKTOP_ID;
const std::string kTitle = "墨桐星舍文件夹保护器";
const std::vector<int> kIconSizes = {16, 32, 48, 64, 128};
// The polkit actions file: the desktop file's name in the alphabet polkit
// allows (lower case, '-' for '_').
const std::string kPolkitVendor = [] {
    std::string id = kDesktopId;
    for (char& c : id)
        c = c == '_' ? '-' : char(std::tolower(static_cast<unsigned char>(c)));
    return id;
}();
const std::string kPolkitFile = "share/polkit-1/actions/" + kPolkitVendor + ".policy";
const std::string kPolkitDtd = "/usr/share/polkit-1/policyconfig-1.dtd";

// Every file an installation holds, relative to its prefix.
std::set<std::string> installedFiles()
{
    std::set<std::string> files = {
        "bin/dudezadez",
        "bin/dudezadezctl",
        "sbin/dudezadezd",
        "libexec/dudezadez/dudezadez-system-writer",
        "lib/systemd/system/dudezadezd.service",
        "share/man/man8/dudezadezd.8.gz",
        "share/bash-completion/completions/dudezadezctl",
        "share/bash-completion/completions/dudezadez",
        "share/applications/" + kDesktopId + ".desktop",
        "share/metainfo/" + kDesktopId + ".metainfo.xml",
        "share/icons/hicolor/scalable/apps/dudezadez.svg",
        "share/man/man1/dudezadez.1.gz",
        "share/man/man1/dudezadezctl.1.gz",
        "share/doc/dudezadez/copyright",
        "share/doc/dudezadez/changelog.gz",
        kPolkitFile,
    };
    for (int size : kIconSizes)
        files.insert("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size)
                     + "/apps/dudezadez.png");
    return files;
}

std::string missingPrograms(const std::vector<std::pair<std::string, std::string>>& programs)
{
    std::string missing;
    for (const auto& [program, package] : programs)
        if (!findExecutable(program))
            missing += (missing.empty() ? "" : ", ") + program + " (Debian package " + package + ")";
    return missing;
}

// dpkg runs ldconfig and other tools from the sbin folders, which a plain
// user's PATH may lack.
Environment withSbin(Environment env)
{
    std::string path = env.get("PATH").value_or("/usr/bin:/bin");
    for (const std::string dir : {"/usr/local/sbin", "/usr/sbin", "/sbin"})
        if ((":" + path + ":").find(":" + dir + ":") == std::string::npos)
            path += ":" + dir;
    env.set("PATH", path);
    return env;
}

CommandResult run(const std::vector<std::string>& argv, Duration timeout = 60s)
{
    return runCommand(argv, timeout, withSbin(Environment::current()));
}

// Key=value lines of the [Desktop Entry] group.
std::map<std::string, std::string> desktopEntry(const fs::path& file)
{
    std::map<std::string, std::string> entry;
    std::istringstream in(readFile(file).value_or(""));
    bool inGroup = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with('['))
            inGroup = line == "[Desktop Entry]";
        else if (inGroup && line.find('=') != std::string::npos)
            entry.emplace(line.substr(0, line.find('=')), line.substr(line.find('=') + 1));
    }
    return entry;
}

// Width and height from a PNG's header chunk; nullopt for anything else.
std::optional<std::pair<int, int>> pngSize(const fs::path& file)
{
    const std::string bytes = readFile(file).value_or("").substr(0, 24);
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return std::nullopt;
    auto be32 = [&](size_t at) {
        int value = 0;
        for (size_t i = at; i < at + 4; ++i)
            value = value << 8 | static_cast<unsigned char>(bytes[i]);
        return value;
    };
    return std::pair{be32(16), be32(20)};
}

// The text between `before` (its first occurrence) and the next `after`.
std::string between(const std::string& text, const std::string& before, const std::string& after)
{
    const size_t start = text.find(before);
    if (start == std::string::npos)
        return "(no \"" + before + "\")";
    const size_t from = start + before.size();
    return text.substr(from, text.find(after, from) - from);
}

// ------------------------------------------------------------- validators

struct Validator {
    const char* name;
    std::vector<std::string> argv; // the file is appended
    const char* package;
    std::string file; // in the build folder, as installed
};

void PrintTo(const Validator& v, std::ostream* os) { *os << v.name; }

class SourceFile : public testing::TestWithParam<Validator> {};

// desktop-file-validate exits 0 despite warnings and hints (a hint says, for
// one, that the menu would show the program only under "Other"), so its
// output is read too. appstreamcli fails on warnings, such as a component
// id that is no reverse domain name.
TEST_P(SourceFile, PassesItsValidator)
{
    const Validator& v = GetParam();
    if (!findExecutable(v.argv.front()) || (v.argv.back() == kPolkitDtd && !fs::exists(kPolkitDtd)))
        GTEST_SKIP() << v.argv.front() << " or its schema is missing (Debian package " << v.package
                     << "; tools/install-deps.sh installs it)";
    auto argv = v.argv;
    argv.push_back((kBuildDir / "packaging" / v.file).string());
    const auto result = run(argv);
    EXPECT_TRUE(result.ok()) << result.describe(argv);
    const std::regex problem(R"((^|\n)(E|W): |: (error|warning|hint): )");
    EXPECT_FALSE(std::regex_search(result.out + result.err, problem)) << result.describe(argv);
}

INSTANTIATE_TEST_SUITE_P(
    Packaging, SourceFile,
    testing::Values(Validator{"DesktopFile", {"desktop-file-validate"}, "desktop-file-utils", kDesktopId + ".desktop"},
                    Validator{"Metainfo",
                              {"appstreamcli", "validate", "--no-net", "--pedantic"},
                              "appstream",
                              kDesktopId + ".metainfo.xml"},
                    Validator{"PolkitActions",
                              {"xmllint", "--noout", "--dtdvalid", kPolkitDtd},
                              "libxml2-utils, and polkitd for the DTD",
                              kPolkitVendor + ".policy"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------- cmake --install

class InstallTree : public testing::Test {
protected:
    void SetUp() override
    {
        if (auto missing = missingPrograms({{"cmake", "cmake"}}); !missing.empty())
            GTEST_SKIP() << "needs " << missing;
        const std::vector<std::string> argv = {"cmake", "--install", kBuildDir.string(), "--prefix", prefix_.Path()};
        const auto result = run(argv);
        ASSERT_TRUE(result.ok()) << result.describe(argv);
    }

    fs::path at(const std::string& file) const { return prefix_ / file; }

    testsupport::TempFolder prefix_{"dz-install"};
};

TEST_F(InstallTree, HoldsExactlyTheProgramAndItsDesktopFiles)
{
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(prefix_.Path()))
        if (!entry.is_directory())
            found.insert(fs::relative(entry.path(), prefix_.Path()).string());
    EXPECT_EQ(found, installedFiles());

    EXPECT_EQ(access(at("bin/dudezadez").c_str(), X_OK), 0) << "the program is not executable";
    for (const auto& file : found)
        EXPECT_GT(fs::file_size(at(file)), 0u) << file << " is empty";
}

TEST_F(InstallTree, IconsHaveTheSizeOfTheirFolder)
{
    for (int size : kIconSizes) {
        const auto file
            = at("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/dudezadez.png");
        EXPECT_EQ(pngSize(file), std::optional(std::pair{size, size})) << file;
    }
}

// The names in the desktop file are what desktops look up: the program in
// bin, the icon in the hicolor theme, and WM_CLASS of the window (checked on
// the running program in PackageOnTheSystem).
TEST_F(InstallTree, DesktopFileNamesWhatIsInstalled)
{
    auto entry = desktopEntry(at("share/applications/" + kDesktopId + ".desktop"));
    EXPECT_EQ(entry["Name"], kTitle);
    EXPECT_EQ(entry["Name[zh_CN]"], kTitle);
    EXPECT_TRUE(fs::is_regular_file(at("bin/" + entry["Exec"]))) << "Exec=" << entry["Exec"];
    EXPECT_TRUE(fs::is_regular_file(at("share/icons/hicolor/scalable/apps/" + entry["Icon"] + ".svg")))
        << "Icon=" << entry["Icon"];
    EXPECT_EQ(entry["StartupWMClass"], "dudezadez");
}

// validate-tree also checks that the metainfo's launchable names an installed
// desktop file.
TEST_F(InstallTree, MetainfoAgreesWithTheInstalledFiles)
{
    const auto metainfo = readFile(at("share/metainfo/" + kDesktopId + ".metainfo.xml")).value_or("");
    EXPECT_EQ(between(metainfo, "<id>", "</id>"), kDesktopId);
    EXPECT_EQ(between(metainfo, "<launchable type=\"desktop-id\">", "</launchable>"), kDesktopId + ".desktop");
    if (auto missing = missingPrograms({{"appstreamcli", "appstream"}}); !missing.empty())
        GTEST_SKIP() << "needs " << missing;
    const std::vector<std::string> argv = {"appstreamcli", "validate-tree", "--no-net", prefix_.Path()};
    const auto result = run(argv);
    EXPECT_TRUE(result.ok()) << result.describe(argv);
}

// The element's text within the first stretch of text that holds
// marker, e.g. an annotation by its key.
std::string elementText(const std::string& text, const std::string& marker, const std::string& close)
{
    const size_t at = text.find(marker);
    if (at == std::string::npos)
        return "(no " + marker + ")";
    const size_t from = text.find('>', at) + 1;
    return text.substr(from, text.find(close, from) - from);
}

// pkexec finds the action by the program's path and first argument: they
// must be where the package puts the system writer and what the window
// passes, and an administrator must authenticate.
TEST_F(InstallTree, PolkitActionLetsAnAdministratorRunTheInstalledWriterOnTheSystemList)
{
    const auto policy = readFile(at(kPolkitFile)).value_or("");
    EXPECT_EQ(between(policy, "<action id=\"", "\""), kPolkitVendor + ".save-system-list");
    EXPECT_EQ(elementText(policy, "key=\"org.freedesktop.policykit.exec.path\"", "<"),
              "/usr/libexec/dudezadez/dudezadez-system-writer");
    EXPECT_EQ(elementText(policy, "key=\"org.freedesktop.policykit.exec.argv1\"", "<"), "--system");
    EXPECT_EQ(elementText(policy, "<allow_active", "<"), "auth_admin_keep");
    EXPECT_EQ(elementText(policy, "<allow_inactive", "<"), "auth_admin");
    EXPECT_EQ(elementText(policy, "<allow_any", "<"), "auth_admin");
    EXPECT_NE(policy.find("<message xml:lang=\"zh_CN\">"), std::string::npos);
    EXPECT_NE(policy.find("<message>Authentication is required"), std::string::npos);
}

// The installed manual page as man shows it, checked for warnings and for
// the words users look it up for.
void ExpectManualPage(const fs::path& page, std::initializer_list<const char*> words)
{
    const std::vector<std::string> argv = {"man", "--warnings", "-l", page.string()};
    auto env = Environment::current();
    env.set("LC_ALL", "C.UTF-8");
    env.set("MANWIDTH", "80");
    // Any value keeps the bold and underlining, which would split the words.
    env.unset("MAN_KEEP_FORMATTING");
    const auto result = runCommand(argv, 30s, env);
    ASSERT_TRUE(result.ok()) << result.describe(argv);
    EXPECT_EQ(result.err, "") << page;
    for (const char* word : words)
        EXPECT_NE(result.out.find(word), std::string::npos) << page << " does not mention " << word;
}

TEST_F(InstallTree, ManualPageRendersWithoutWarnings)
{
    if (auto missing = missingPrograms({{"man", "man-db"}}); !missing.empty())
        GTEST_SKIP() << "needs " << missing;
    // Where the list is kept and how.
    ExpectManualPage(at("share/man/man1/dudezadez.1.gz"),
                     {"Dudezadez.ini", "[Dudezadez]", "folderList", "WINDIR", "XDG_CONFIG_HOME", "HOME", "--system",
                      "/etc/dudezadez/Dudezadez.ini", "pkexec", "polkit", "merge-save", "EXIT STATUS"});
    // The guard: its file, its keys, how it survives and what it cannot stop.
    ExpectManualPage(at("share/man/man8/dudezadezd.8.gz"),
                     {"/etc/dudezadez/Dudezadez.ini", "allowedPrograms", "guardMode", "audit", "kill -9", "LD_PRELOAD",
                      "hard link", "descriptor", "overlayfs", "lsm=", "EXIT STATUS"});
}

// ------------------------------------------------------- the .deb

// Builds the package with the build folder's CPack settings into a temporary
// folder. CPack first brings the build up to date in the build folder, so
// runs from several tests at once take turns.
class DebianPackage : public testing::Test {
protected:
    void SetUp() override
    {
        if (auto missing = missingPrograms(
                {{"cpack", "cmake"}, {"dpkg-deb", "dpkg"}, {"dpkg-shlibdeps", "dpkg-dev"}, {"file", "file"}});
            !missing.empty())
            GTEST_SKIP() << "building the .deb needs " << missing;

        const fs::path lockFile = kBuildDir / "CMakeFiles" / "dudezadez-cpack.lock";
        const int lock = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(lock, 0) << "cannot open " << lockFile;
        flock(lock, LOCK_EX);
        const std::vector<std::string> argv
            = {"cpack", "-G", "DEB", "--config", (kBuildDir / "CPackConfig.cmake").string(), "-B", output_.Path()};
        const auto result = run(argv, 270s);
        close(lock);
        ASSERT_TRUE(result.ok()) << result.describe(argv);

        for (const auto& entry : fs::directory_iterator(output_.Path()))
            if (entry.path().extension() == ".deb")
                deb_ = entry.path();
        ASSERT_FALSE(deb_.empty()) << "cpack made no .deb:\n" << result.out;
    }

    std::string field(const std::string& name) const
    {
        const std::vector<std::string> argv = {"dpkg-deb", "-f", deb_.string(), name};
        const auto result = run(argv);
        if (!result.ok())
            throw std::runtime_error(result.describe(argv));
        std::string value = result.out;
        while (!value.empty() && value.back() == '\n')
            value.pop_back();
        return value;
    }

    testsupport::TempFolder output_{"dz-deb"};
    fs::path deb_;
};

TEST_F(DebianPackage, ControlFieldsAreComplete)
{
    EXPECT_EQ(field("Package"), kPackage);
    EXPECT_EQ(deb_.filename().string().rfind(kPackage + "_" + field("Version") + "_", 0), 0u) << deb_.filename();
    const auto arch = run({"dpkg", "--print-architecture"});
    if (arch.ok()) {
        EXPECT_EQ(field("Architecture") + "\n", arch.out);
    }
    EXPECT_NE(field("Maintainer"), "");
    EXPECT_NE(field("Section"), "");
    EXPECT_NE(field("Description"), "");

    // dpkg-shlibdeps found the libraries; the rest it cannot see.
    const std::string depends = ", " + field("Depends") + ",";
    for (const char* package : {"libc6 (>=", "libstdc++6 (>=", "libqt6core6 (>=", "libqt6gui6 (>=",
                                "libqt6widgets6 (>=", "qt6-qpa-plugins,", "fonts-wqy-microhei,"})
        EXPECT_NE(depends.find(std::string(", ") + package), std::string::npos)
            << "Depends lacks " << package << ": " << depends;
}

// The version is written down in four places; a release changes them together.
TEST(PackageVersion, MatchesChangelogMetainfoAndManualPage)
{
    const auto text = [](const fs::path& file) { return readFile(file).value_or(""); };
    // The package's version, as the build gave it to CPack.
    const std::string version = between(text(kBuildDir / "CPackConfig.cmake"), "set(CPACK_PACKAGE_VERSION \"", "\"");
    EXPECT_EQ(between(text(kSourceDir / "packaging/changelog"), "dudezadez (", ")"), version);
    EXPECT_EQ(between(text(kSourceDir / "packaging/dudezadez.metainfo.xml.in"), "<release version=\"", "\""), version);
    EXPECT_EQ(between(text(kSourceDir / "packaging/dudezadez.1"), "\"Dudezadez ", "\""), version);
}

TEST_F(DebianPackage, PassesLintian)
{
    if (auto missing = missingPrograms({{"lintian", "lintian"}}); !missing.empty())
        GTEST_SKIP() << "needs " << missing;
    const std::vector<std::string> argv = {"lintian", "--fail-on", "error,warning", deb_.string()};
    const auto result = run(argv, 180s);
    EXPECT_TRUE(result.ok()) << result.describe(argv);
}

// Installs the package for real, so only when asked to (CI, on a machine
// of its own, sets DUDEZADEZ_TEST_SYSTEM_INSTALL=1), as root, and only on a
// system that has neither the package nor any of its files: TearDown purges
// what the test installed, which must leave the system as it was.
class PackageOnTheSystem : public DebianPackage {
protected:
    void SetUp() override
    {
        const char* allowed = getenv("DUDEZADEZ_TEST_SYSTEM_INSTALL");
        if (!allowed || std::string(allowed) != "1")
            GTEST_SKIP() << "installs the package into this system and removes it again; "
                            "set DUDEZADEZ_TEST_SYSTEM_INSTALL=1 to allow that (.ci/run does)";
        if (geteuid() != 0)
            GTEST_SKIP() << "installing a package needs root (CI runs as root)";
        if (auto missing = missingPrograms({{"dpkg", "dpkg"}, {"dpkg-query", "dpkg"}}); !missing.empty())
            GTEST_SKIP() << "needs " << missing;
        if (auto missing = missingTools(); !missing.empty())
            GTEST_SKIP() << missing;
        if (auto missing = missingPrograms({{"xprop", "x11-utils"}}); !missing.empty())
            GTEST_SKIP() << "needs " << missing;
        if (isInstalled())
            GTEST_SKIP() << "the package " << kPackage
                         << " is installed on this system; the test would replace and then "
                            "remove it (dpkg --purge dudezadez to allow the test)";
        for (const auto& file : installedFiles())
            if (fs::exists(fs::path("/usr") / file))
                GTEST_SKIP() << "/usr/" << file << " exists without the package; the test would overwrite it";
        DebianPackage::SetUp();
    }

    void TearDown() override
    {
        program_.reset();
        if (installed_ && isInstalled()) {
            const auto result = purge();
            if (!result.ok())
                ADD_FAILURE() << "could not remove the package again, remove it by hand: "
                              << result.describe({"dpkg", "--purge", kPackage});
        }
        if (HasFailure() && !log_.empty())
            std::cout << "the installed program printed:\n" << readFile(log_).value_or("") << '\n';
    }

    static bool isInstalled()
    {
        // Exits non-zero for a package dpkg has never heard of.
        const auto result = run({"dpkg-query", "-W", "-f=${db:Status-Status}", kPackage});
        return result.ok() && result.out != "not-installed";
    }

    static CommandResult purge() { return run({"dpkg", "--purge", kPackage}, 120s); }

    // The installed program, with the sandbox's settings folder and no
    // settings of the caller's session.
    void start(const XServer& x)
    {
        auto env = x.environment();
        for (const char* prefix : {"LC_", "QT_", "XDG_"})
            env.unsetPrefixed(prefix);
        for (const char* name : {"LANG", "LANGUAGE", "XAUTHORITY", "SESSION_MANAGER"})
            env.unset(name);
        env.set("LANG", "C.UTF-8");
        for (const auto& [name, value] : sandbox_.variables) {
            if (value)
                env.set(name, *value);
            else
                env.unset(name);
        }
        log_ = sandbox_.root() / "installed.log";
        ChildProcess::Options options;
        options.argv = {"/usr/bin/dudezadez"};
        options.environment = env;
        options.workingDirectory = sandbox_.workDir();
        options.outputFile = log_;
        program_ = std::make_unique<ChildProcess>(options);
    }

    Sandbox sandbox_;
    bool installed_ = false;
    fs::path log_;
    std::unique_ptr<ChildProcess> program_;
};

TEST_F(PackageOnTheSystem, InstallsStartsAndRemovesWithoutATrace)
{
    const std::vector<std::string> install = {"dpkg", "-i", deb_.string()};
    installed_ = true; // also a half-done install is purged
    const auto installResult = run(install, 120s);
    ASSERT_TRUE(installResult.ok()) << installResult.describe(install);
    ASSERT_TRUE(isInstalled());
    for (const auto& file : installedFiles())
        EXPECT_TRUE(fs::is_regular_file(fs::path("/usr") / file)) << "/usr/" << file;
    // What the polkit action lets pkexec run is the program the package put there.
    const auto policy = readFile(fs::path("/usr") / kPolkitFile).value_or("");
    const std::string ctl = elementText(policy, "key=\"org.freedesktop.policykit.exec.path\"", "<");
    EXPECT_EQ(access(ctl.c_str(), X_OK), 0) << ctl;

    // Started the way the desktop starts it: found in PATH, with the
    // dependencies the package declares.
    XServer x;
    writeFile(sandbox_.settingsFile(), "[Dudezadez]\nfolderList=/srv/backup;\n");
    start(x);
    std::vector<WindowId> windows;
    waitUntil(
        [&] {
            windows = program_->running() ? x.visibleWindowsOf(program_->pid()) : std::vector<WindowId>{};
            return windows.size() == 1 || !program_->running();
        },
        30s);
    ASSERT_EQ(windows.size(), 1u) << "the installed program showed no window";
    EXPECT_EQ(x.title(windows.front()), kTitle);
    // Desktops match the window to the desktop file through its WM_CLASS.
    const auto wmClass = x.run({"xprop", "-id", std::to_string(windows.front()), "WM_CLASS"});
    const auto entry = desktopEntry("/usr/share/applications/" + kDesktopId + ".desktop");
    EXPECT_NE(wmClass.find(", \"" + entry.at("StartupWMClass") + "\""), std::string::npos) << wmClass;
    program_.reset();

    const auto purgeResult = purge();
    ASSERT_TRUE(purgeResult.ok()) << purgeResult.describe({"dpkg", "--purge", kPackage});
    installed_ = false;
    EXPECT_FALSE(isInstalled());
    for (const auto& file : installedFiles())
        EXPECT_FALSE(fs::exists(fs::path("/usr") / file)) << "/usr/" << file << " is left behind";
    EXPECT_FALSE(fs::exists("/usr/share/doc/dudezadez"));
}

} // namespace
