#pragma once
// A fresh folder of a test's own, removed with everything in it when the
// object goes. Every kind of test uses it, so it needs nothing but the
// standard library and POSIX: no Qt, and never a shell.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace testsupport {

class TempFolder {
public:
    // prefix-XXXXXX in parent, which must exist; without one in $TMPDIR,
    // else in /tmp. Like every folder mkdtemp makes, only its owner may use it.
    explicit TempFolder(std::string_view prefix = "dudezadez", std::string parent = {})
    {
        if (parent.empty()) {
            const char* tmpdir = std::getenv("TMPDIR");
            parent = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
        }
        std::string pattern = parent + "/" + std::string(prefix) + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
        // The path as getcwd and realpath give it back, for tests that
        // compare with what the code under test found.
        std::error_code failed;
        const std::filesystem::path real = std::filesystem::canonical(pattern, failed);
        path_ = failed ? pattern : real.string();
    }

    ~TempFolder()
    {
        namespace fs = std::filesystem;
        // Tests take permissions away inside the folder; a folder that cannot
        // be read or written cannot be emptied. Each one gets its owner's
        // permissions back before the walk goes into it.
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        std::error_code walk;
        for (fs::recursive_directory_iterator it(path_, walk), end; !walk && it != end; it.increment(walk)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(path_, ignored);
    }

    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

} // namespace testsupport
