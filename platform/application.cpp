#include "platform/application.h"

#include "platform/descriptors.h"
#include "platform/sjis.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <cstdio>

namespace platform {

namespace {

ErrorBox* currentBox = nullptr; // nullptr: the standard box

} // namespace

struct ConsoleApplication::Impl {
    Impl(int& argc, char** argv) : app(argc, argv) {}
    QCoreApplication app;
};

ConsoleApplication::ConsoleApplication(int& argc, char** argv)
    : impl_((ReserveStandardDescriptors(), std::make_unique<Impl>(argc, argv))) {}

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
