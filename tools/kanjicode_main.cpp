// kanjicode: guesses the kanji code of files, or converts files to JIS, EUC-JP,
// Shift_JIS or UTF-8. Inputs may be larger than memory: a conversion goes a chunk at a
// time once the input's code is settled.
#include "base/descriptors.h"
#include "encoding/kanjicode.h"
#include "encoding/kanjicode_stream.h"
#include "encoding/line_ends.h"
#include "tools/kanjicode_convert.h"
#include "tools/kanjicode_failure.h"
#include "tools/kanjicode_input.h"
#include "tools/kanjicode_jobs.h"
#include "tools/kanjicode_messages.h"
#include "tools/kanjicode_options.h"
#include "tools/kanjicode_output.h"
#include "tools/kanjicode_settle.h"
#include "tools/kanjicode_summary.h"
#include "tools/kanjicode_tree.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using namespace kanjicodetool;

// "NAME: N CODE", with the byte order mark and the line ends found after it, and the
// reading the tie-breaker would choose for text the guess leaves open.
int Guess(const Command& command, const Tree& tree) {
    int status = tree.status;
    for (const std::string& path : tree.files) {
        std::string line;
        try {
            Input input(path);
            kanjicode::LineEndCount ends;
            SettledInput settled(input, {std::nullopt, false, false, command.maxHold}, nullptr);
            std::string sample;  // for the tie-breaker, where the guess leaves the code open
            std::string opening; // what the code was settled on, where a UTF-16 mark did it
            const auto seen = [&](std::string_view text) {
                ends.Put(text);
                if (sample.size() < kTieSample)
                    sample.append(text.substr(0, kTieSample - sample.size()));
                if (opening.size() < 2) opening.append(text);
            };
            settled.Seen(seen);
            const int code = settled.Settle();
            // UTF-16's line ends are counted in its characters, after the mark.
            std::optional<kanjicode::StreamConverter> utf16;
            if (IsUtf16(code)) {
                utf16 = kanjicode::StreamConverter::Decoding(code);
                ends = {};
                ends.Put(utf16->Put(std::string_view(opening).substr(settled.Offset())));
            }
            // Binary input has no lines, and may never end (a device).
            if (code != kanjicode::jcBinary)
                for (std::string_view piece; !(piece = input.Read()).empty();)
                    utf16 ? ends.Put(utf16->Put(piece)) : seen(piece);
            if (utf16) ends.Put(utf16->Finish());
            ends.Finish();
            std::vector<std::string> marks;
            if (settled.Bom()) marks.emplace_back("BOM");
            if (code != kanjicode::jcBinary && !ends.Describe().empty())
                marks.push_back(ends.Describe());
            line = input.Name() + ": " + std::to_string(code) + " " + std::string(CodeName(code));
            if (code == kanjicode::jcEucOrSjis)
                if (const int tie = kanjicode::BreakTie(sample); tie != code)
                    line.append(", read as ").append(CodeName(tie));
            for (std::size_t i = 0; i < marks.size(); ++i)
                line += (i == 0 ? " (" : ", ") + marks[i];
            line += marks.empty() ? "\n" : ")\n";
        } catch (const Failure& failure) {
            Report(failure);
            status = std::max(status, failure.Status());
            continue;
        }
        if (!base::WriteAll(STDOUT_FILENO, line))
            throw WriteFailure(std::string("write error: ") + std::strerror(errno), 1);
    }
    return status;
}

// Each input converted and written in turn; an input that cannot be read or converted is
// reported and the rest go on.
int Convert(const Command& command, const Tree& tree) {
    if (command.inPlace) return ConvertInPlace(command, tree);
    Output out(command.output ? &*command.output : nullptr, MarkFor(command));
    int status = tree.status;
    bool whole = tree.failed == 0;
    Summary summary;
    summary.AddFailed(tree.failed);
    for (const std::string& path : tree.files) {
        FileOutcome outcome;
        try {
            status = std::max(status, ConvertOne(path, command, out, outcome));
            if (outcome.fate == Fate::Converted && outcome.code == command.target)
                outcome.fate = Fate::Already;
        } catch (const WriteFailure&) {
            throw;
        } catch (const Failure& failure) {
            Report(failure);
            status = std::max(status, failure.Status());
            whole = false;
            outcome.fate = Fate::Failed;
        }
        summary.Add(outcome);
    }
    if (!out.Finish(whole)) {
        Report(Failure("'" + *command.output + "' is left as it was: the output is not whole", 1));
        status = std::max(status, 1);
    }
    if (command.recursive && !command.quiet) RemarkOn(summary.Line(command, tree.skipped), 0);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    base::ReserveStandardDescriptors();
    try {
        const Command command = kanjicodetool::Parse(argc, argv);
        if (command.help || command.version) {
            const std::string text = command.help ? std::string(kanjicodetool::kUsage)
                                                  : "kanjicode " TORVANE_VERSION "\n";
            if (!base::WriteAll(STDOUT_FILENO, text))
                throw WriteFailure(std::string("write error: ") + std::strerror(errno), 1);
            return 0;
        }
        Tree tree;
        if (command.recursive)
            tree = WalkTrees(command);
        else
            tree.files = command.files;
        return command.target == 0 ? Guess(command, tree) : Convert(command, tree);
    } catch (const Failure& failure) {
        Report(failure);
        return failure.Status();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kanjicode: %s\n", e.what());
        return 1;
    }
}
