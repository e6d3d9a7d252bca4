/*
 * Hands a Tree's files to worker threads. Each worker takes the next index under a mutex, rewrites
 * that file in place with its messages collected, and stores the result in that file's own slot.
 * Under the same mutex, every finished result is emitted in file order, however the workers
 * finish: it is added to the summary and exit status, and the progress bar is redrawn. A write
 * error on standard output stops workers from starting more files and is thrown only after all
 * threads have joined.
 */
#include "tools/kanjicode_jobs.h"

#include "base/descriptors.h"
#include "tools/kanjicode_convert.h"
#include "tools/kanjicode_failure.h"
#include "tools/kanjicode_messages.h"
#include "tools/kanjicode_progress.h"
#include "tools/kanjicode_summary.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kanjicodetool {

namespace {

constexpr unsigned kMostWorkers = 30;

// One file's result, kept until every file before it has come out.
struct Done {
    FileOutcome outcome;
    int status = 0;
    std::string messages; // for standard error
    std::string line;     // --dry-run's, for standard output
};

class Run {
public:
    // done_ has one empty slot per file. The files the walk could not take are counted in the
    // summary before any file's outcome.
    Run(const Command& command, const Tree& tree)
        : command_(command), tree_(tree), done_(tree.files.size()),
          progress_(tree.files.size(), command.recursive && !command.quiet) {
        summary_.AddFailed(tree.failed);
    }

    int Go() {
        // A jobs value of 0 means none was given: one worker per hardware thread with -r, else
        // one. hardware_concurrency may return 0, hence the max with 1.
        unsigned workers = command_.jobs;
        if (workers == 0)
            workers = command_.recursive ? std::max(1u, std::thread::hardware_concurrency()) : 1;
        // Each worker's temporary takes one of the 64 places the signal cleanup keeps,
        // beside the backup's.
        workers = std::min(workers, kMostWorkers);
        // No more workers than files, and at least one even with no files, so Work runs and
        // returns at once. For example, 8 cores and 3 files give 3 workers.
        workers = static_cast<unsigned>(
            std::min<std::size_t>(workers, std::max<std::size_t>(tree_.files.size(), 1)));
        {
            // The calling thread is the last worker. The jthreads join when this block ends, so
            // everything after it runs once every file is done.
            std::vector<std::jthread> threads;
            for (unsigned i = 1; i < workers; ++i)
                threads.emplace_back([this] { Work(); });
            Work();
        }
        progress_.Clear();
        // The throw comes only after the joins, so no thread still uses this Run.
        if (writeError_) throw *writeError_;
        if (command_.recursive && !command_.quiet) {
            const std::string line = "kanjicode: " + summary_.Line(command_, tree_.skipped) + "\n";
            (void)base::WriteAll(STDERR_FILENO, line);
        }
        return status_;
    }

private:
    void Work() {
        for (;;) {
            std::size_t i = 0;
            {
                const std::lock_guard lock(mutex_);
                // After a write error no new file is started; files already taken still finish.
                if (next_ >= tree_.files.size() || writeError_) return;
                i = next_++;
            }
            Done done;
            {
                // It lives through the conversion and both catch blocks, so Report's lines go into
                // done.messages rather than straight to standard error.
                CollectedMessages collected;
                try {
                    done.status =
                        ConvertInPlaceOne(tree_.files[i], command_, done.outcome, done.line);
                } catch (const Failure& failure) {
                    Report(failure);
                    done.status = failure.Status();
                    done.outcome.fate = Fate::Failed;
                } catch (const std::exception& e) { // a worker's thread must not end in one
                    Report(Failure(tree_.files[i] + ": " + e.what(), 1));
                    done.status = 1;
                    done.outcome.fate = Fate::Failed;
                }
                done.messages = collected.Take();
            }
            Finished(i, std::move(done));
        }
    }

    // Each file's messages and line come out in the files' order, whichever worker ends first.
    void Finished(std::size_t i, Done done) {
        const std::lock_guard lock(mutex_);
        done_[i] = std::move(done);
        // Emits from emitted_ onward while slots are filled. With files 0 and 2 done and 1 still
        // running, file 2 waits; when 1 finishes, both come out in that one call.
        for (; emitted_ < done_.size() && done_[emitted_]; ++emitted_) {
            Done& d = *done_[emitted_];
            summary_.Add(d.outcome);
            status_ = std::max(status_, d.status);
            if (!d.messages.empty()) {
                // The bar is cleared first, so the messages do not land on its line.
                progress_.Clear();
                (void)base::WriteAll(STDERR_FILENO, d.messages);
            }
            // After the first write error, later dry-run lines are dropped; that error is what Go
            // throws.
            if (!d.line.empty() && !writeError_ && !base::WriteAll(STDOUT_FILENO, d.line))
                writeError_.emplace(std::string("write error: ") + std::strerror(errno), 1);
            // Each slot is freed once its file is out, so only results waiting behind an
            // unfinished file are held.
            done_[emitted_].reset();
        }
        progress_.Draw(emitted_);
    }

    const Command& command_;
    const Tree& tree_;
    std::mutex mutex_;
    std::size_t next_ = 0;
    std::vector<std::optional<Done>> done_;
    std::size_t emitted_ = 0;
    Summary summary_;
    Progress progress_;
    int status_ = 0;
    std::optional<WriteFailure> writeError_;
};

} // namespace

int ConvertInPlace(const Command& command, const Tree& tree) {
    Run run(command, tree);
    // tree.status is the walk's own worst status, combined with the files' worst.
    return std::max(run.Go(), tree.status);
}

} // namespace kanjicodetool
