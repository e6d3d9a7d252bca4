// The window's runtime folder: made private when XDG_RUNTIME_DIR is missing, never one
// that someone else could reach.
#include "platform/application.h"
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// Sets (or, with nullopt, unsets) an environment variable for one scope.
class ScopedEnv {
public:
    // Copies the old value before changing it, since setenv and unsetenv may invalidate the
    // pointer getenv returned.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // Puts back the saved value, or unsets the variable if there was none before.
    ~ScopedEnv() {
        if (saved_)
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }
    // Not copyable, so no second destructor could restore the variable a second time.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Points at the caller's string; every use here passes a string literal.
    const char* name_;
    std::optional<std::string> saved_;
};

// An unset variable reads as "", the same as an empty one.
std::string RuntimeDir() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    return value != nullptr ? value : "";
}

// A folder only this user can enter: what Qt asks of a runtime folder.
void ExpectPrivateFolder(const std::string& path) {
    struct stat st {};
    // lstat, so a link to a private folder does not pass as a folder.
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << path;
    EXPECT_EQ(st.st_uid, geteuid()) << path;
    // Exactly 0700: no group or other access, and no setuid, setgid or sticky bit.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << path;
}

TEST(RuntimeDirectory, LeftAloneWhereSet) {
    const TempDir tmp;
    const ScopedEnv tmpdir("TMPDIR", tmp.Path().string());
    const ScopedEnv runtime("XDG_RUNTIME_DIR", std::string("/run/user/4242"));
    platform::UsePrivateRuntimeDirectory();
    EXPECT_EQ(RuntimeDir(), "/run/user/4242");
    // An empty TMPDIR shows that nothing was made there.
    EXPECT_TRUE(fs::is_empty(tmp.Path()));
}

// What stands at the folder's name beforehand, and whether that name is used.
struct Taken {
    const char* what;
    std::function<void(const fs::path& name)> make;
    // True when the expected name itself becomes the runtime folder.
    bool nameUsed;
};

TEST(RuntimeDirectory, PrivateFolderWhereMissingOrEmpty) {
    const std::vector<Taken> cases = {
        {"nothing", [](const fs::path&) {}, true},
        {"our own private folder", [](const fs::path& n) { ASSERT_EQ(mkdir(n.c_str(), 0700), 0); },
         true},
        // Ours, so made private again rather than passed over.
        {"our own open folder",
         [](const fs::path& n) {
             ASSERT_EQ(mkdir(n.c_str(), 0700), 0);
             // chmod after mkdir because mkdir's mode is cut by the umask, while chmod sets 0755
             // exactly.
             ASSERT_EQ(chmod(n.c_str(), 0755), 0);
         },
         true},
        {"a file", [](const fs::path& n) { std::ofstream(n) << "not a folder"; }, false},
        {"a symbolic link to our own private folder",
         [](const fs::path& n) {
             const fs::path target = n.parent_path() / "elsewhere";
             ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
             // A link is passed over even when it leads to a private folder of our own.
             fs::create_symlink(target, n);
         },
         false},
    };
    // Every case runs twice: with the variable unset and with it set to "".
    for (const std::optional<std::string>& unset :
         {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        for (const Taken& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (unset ? ", XDG_RUNTIME_DIR empty" : ""));
            const TempDir tmp;
            const ScopedEnv tmpdir("TMPDIR", tmp.Path().string());
            const ScopedEnv runtime("XDG_RUNTIME_DIR", unset);
            // The name expected under TMPDIR, the prefix followed by the effective user id, for
            // example "torvane-runtime-1000".
            const fs::path name = tmp.Path() / ("torvane-runtime-" + std::to_string(geteuid()));
            c.make(name);
            platform::UsePrivateRuntimeDirectory();
            const std::string dir = RuntimeDir();
            if (c.nameUsed) {
                EXPECT_EQ(dir, name.string());
            } else {
                EXPECT_NE(dir, name.string());
                // When the name is passed over, another folder inside TMPDIR is used instead.
                EXPECT_EQ(fs::path(dir).parent_path(), tmp.Path());
            }
            // Whichever folder is chosen must be private.
            ExpectPrivateFolder(dir);
        }
    }
}

// Root can hand the name to another user: that folder is never used, nor changed.
TEST(RuntimeDirectory, AnotherUsersFolderPassedOver) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    const TempDir tmp;
    const ScopedEnv tmpdir("TMPDIR", tmp.Path().string());
    const ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    // Root's effective user id is 0, hence this name.
    const fs::path name = tmp.Path() / "torvane-runtime-0";
    ASSERT_EQ(mkdir(name.c_str(), 0700), 0);
    ASSERT_EQ(chown(name.c_str(), 65534, 65534), 0);
    platform::UsePrivateRuntimeDirectory();
    EXPECT_NE(RuntimeDir(), name.string());
    ExpectPrivateFolder(RuntimeDir());
    struct stat st {};
    ASSERT_EQ(lstat(name.c_str(), &st), 0);
    // The other user's folder still has its owner: it was neither used nor changed.
    EXPECT_EQ(st.st_uid, 65534u);
}

} // namespace
