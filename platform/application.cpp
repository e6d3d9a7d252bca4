#include "platform/application.h"

#include "base/descriptors.h"
#include "platform/sjis.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

ErrorBox* currentBox = nullptr; // nullptr: the standard box

// The folder is this user's alone: lstat, so that a symbolic link planted at the name
// is never followed.
bool IsOwnPrivateFolder(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    // Ours, so only we could loosen it; Qt refuses anything but 0700.
    return (st.st_mode & 07777) == 0700 || chmod(path.c_str(), 0700) == 0;
}

} // namespace

void UsePrivateRuntimeDirectory() {
    const char* current = std::getenv("XDG_RUNTIME_DIR");
    if (current != nullptr && *current != '\0') return;
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
    // One name per user, so that the runs of a day share one folder.
    std::string folder = base + "/torvane-runtime-" + std::to_string(geteuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
    if (!IsOwnPrivateFolder(folder)) {
        std::string unique = base + "/torvane-runtime-XXXXXX";
        if (mkdtemp(unique.data()) == nullptr) return;
        folder = unique;
    }
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

struct ConsoleApplication::Impl {
    Impl(int& argc, char** argv) : app(argc, argv) {}
    QCoreApplication app;
};

ConsoleApplication::ConsoleApplication(int& argc, char** argv)
    : impl_((base::ReserveStandardDescriptors(), std::make_unique<Impl>(argc, argv))) {}

ConsoleApplication::~ConsoleApplication() = default;

void StderrErrorBox::Show(const std::string& message) {
    const std::string line = SjisToUtf8(message) + '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Timer ticks are posted events (see timer.cpp): the ones the timers handled above
    // posted are waiting too, and so is anything posted before the call.
    QCoreApplication::sendPostedEvents();
}

void TApplication::WaitForMessages() {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents();
}

void TApplication::HandleException(const std::exception& e) {
    try {
        GetErrorBox().Show(e.what());
    } catch (...) {
        // The box itself failed (out of memory, say); the message must not be lost, and
        // nothing may leave Dispatch.
        std::fprintf(stderr, "%s\n", e.what());
    }
}

void TApplication::SetErrorBox(ErrorBox* box) {
    currentBox = box;
}

ErrorBox& TApplication::GetErrorBox() {
    static StderrErrorBox standard;
    return currentBox ? *currentBox : standard;
}

TApplication& Application() {
    static TApplication application;
    return application;
}

} // namespace platform
