// Files rewritten in place on --jobs workers: each file's messages (and --dry-run line)
// come out whole and in the order the files were named or found, a progress bar is drawn
// on standard error where it is a terminal, and with -r a summary ends the run.
#pragma once

#include "tools/kanjicode_options.h"
#include "tools/kanjicode_tree.h"

namespace kanjicodetool {

// Returns the worst exit status over all files.
int ConvertInPlace(const Command& command, const Tree& tree);

} // namespace kanjicodetool
