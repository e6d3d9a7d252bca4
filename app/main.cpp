// torvane-sample: the window on Qt's event loop, errors shown in a message box.
#include "app/program.h"
#include "base/descriptors.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    base::ReserveStandardDescriptors();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("torvane-sample " TORVANE_VERSION);
            return 0;
        }
    }
    return RunMainWindow(argc, argv);
}
