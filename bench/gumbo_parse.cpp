// gumbo alone on a file: the parse and nothing else, for its peak memory and time beside
// torvane-get --text's (bench/text_vs_dump.sh runs it under GNU time). With --hold, the
// file is only read, for what holding it costs by itself.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gumbo.h>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    const bool hold = argc == 3 && std::strcmp(argv[1], "--hold") == 0;
    if (argc != 2 && !hold) {
        std::fprintf(stderr, "usage: gumbo_parse [--hold] FILE\n");
        return 2;
    }
    std::ifstream in(argv[argc - 1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "gumbo_parse: cannot read %s\n", argv[argc - 1]);
        return 1;
    }
    const std::string page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (hold) return page.empty() ? 1 : 0;
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0; // as the document's parse
    GumboOutput* output = gumbo_parse_with_options(&options, page.data(), page.size());
    const bool parsed = output != nullptr && output->root != nullptr;
    gumbo_destroy_output(&options, output);
    return parsed ? 0 : 1;
}
