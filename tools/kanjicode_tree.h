// The files -r finds under the directories named: regular files only, in name order,
// hidden ones (a name starting with '.') and symbolic links met on the way skipped, so
// that the walk never leaves the tree; a path named on the command line is taken as it is.
#pragma once

#include "tools/kanjicode_options.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kanjicodetool {

struct Tree {
    std::vector<std::string> files;
    std::uint64_t skipped = 0; // symbolic links and files that are not regular ones
    std::uint64_t failed = 0;  // directories that could not be read, reported
    int status = 0;
};

// --include globs choose among the files by name (any one may match; none given, all
// do), --exclude ones leave out files and directories; a glob with a '/' is matched
// against the path from the directory named.
Tree WalkTrees(const Command& command);

} // namespace kanjicodetool
