// One fetch into standard output through the reply pipeline, as torvane-get's streaming
// modes run it, for bench/fetch_stream.sh to time beside curl.
//
//   fetch_stream URL utf8|sjis|raw
#include "base/descriptors.h"
#include "encoding/kanjicode.h"
#include "fetch/reply_sinks.h"
#include "fetch/torvane.h"
#include "platform/application.h"

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: fetch_stream URL utf8|sjis|raw\n", stderr);
        return 2;
    }
    platform::ConsoleApplication app(argc, argv);
    const std::string mode = argv[2];
    Torvane::ReplyOptions options;
    options.convert = mode != "raw";
    options.target = mode == "sjis" ? kanjicode::jcSjis : kanjicode::jcUtf8;
    Torvane::DescriptorSink sink(STDOUT_FILENO);
    Torvane::SetStrictHttp(true);
    Torvane::SetReplySink(options, &sink);
    try {
        Torvane::HttpGet(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fetch_stream: %s\n", e.what());
        return 1;
    }
    return Torvane::GetFetchState() == Torvane::fsDone ? 0 : 1;
}
