/*
 * Gathers the files named on the command line into a Tree, walking named directories depth-first.
 * Walk::Directory recurses into subdirectories, counts entries that are not regular files in
 * skipped, and keeps regular files that pass the globs. Unreadable entries are reported through
 * Failed, which also sets status 2.
 */
#include "tools/kanjicode_tree.h"

#include "tools/kanjicode_failure.h"
#include "tools/kanjicode_messages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>

namespace kanjicodetool {

namespace {

bool Matches(const std::vector<std::string>& globs, const std::string& name,
             const std::string& relative) {
    return std::any_of(globs.begin(), globs.end(), [&](const std::string& glob) {
        const bool path = glob.find('/') != std::string::npos;
        return ::fnmatch(glob.c_str(), (path ? relative : name).c_str(), path ? FNM_PATHNAME : 0) ==
               0;
    });
}

class Walk {
public:
    Walk(const Command& command, Tree& tree) : command_(command), tree_(tree) {}

    // dir: the path to read; relative: the same from the directory named ("" for it).
    void Directory(const std::string& dir, const std::string& relative) {
        // The unique_ptr closes the stream on every return path.
        const std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(dir.c_str()), ::closedir);
        if (!stream)
            return Failed("cannot read the directory '" + dir + "': " + std::strerror(errno));
        std::vector<std::string> names;
        // readdir returns null both at the end and on error, so errno is cleared before each call
        // and checked afterwards to tell the two apart.
        errno = 0;
        while (const dirent* entry = ::readdir(stream.get())) {
            if (entry->d_name[0] != '.') names.emplace_back(entry->d_name); // hidden, or . and ..
            errno = 0;
        }
        if (errno != 0)
            return Failed("cannot read the directory '" + dir + "': " + std::strerror(errno));
        // Sorting yields name order whatever order readdir gives.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string path = dir.ends_with('/') ? dir + name : dir + "/" + name;
            const std::string rel = relative.empty() ? name : relative + "/" + name;
            struct stat st {};
            // lstat reports a symbolic link as itself, so a link is counted as skipped, not
            // followed. A failed entry is reported and the loop moves on.
            if (::lstat(path.c_str(), &st) != 0) {
                Failed("cannot read '" + path + "': " + std::strerror(errno));
                continue;
            }
            // Exclusion is tested before the type, so an excluded directory is never entered.
            if (Matches(command_.exclude, name, rel)) continue;
            if (S_ISDIR(st.st_mode)) {
                Directory(path, rel);
            } else if (!S_ISREG(st.st_mode)) {
                ++tree_.skipped; // a symbolic link, a FIFO, a device
            } else if (command_.include.empty() || Matches(command_.include, name, rel)) {
                tree_.files.push_back(path);
            }
        }
    }

private:
    void Failed(const std::string& message) {
        Report(Failure(message, 2));
        ++tree_.failed;
        tree_.status = 2;
    }

    const Command& command_;
    Tree& tree_;
};

} // namespace

Tree WalkTrees(const Command& command) {
    Tree tree;
    Walk walk(command, tree);
    for (const std::string& path : command.files) {
        struct stat st {};
        // stat follows links, so a named link to a directory is walked. "-" and any path stat
        // fails on go to files as given.
        if (path != "-" && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            walk.Directory(path, "");
        else
            tree.files.push_back(path); // its own failure, if any, comes with its conversion
    }
    return tree;
}

} // namespace kanjicodetool
