// The window's error box: modal, showing the Shift_JIS message as Japanese, with the
// event loop running while it is open.
#include "platform/messagebox.h"
#include "platform/timer.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(MessageBoxErrorBox, ShowsTheMessageAndKeepsTheLoopRunning) {
    platform::TTimer timer;
    int ticks = 0;
    timer.OnTimer = [&] { ++ticks; };
    timer.SetInterval(10);
    timer.SetEnabled(true);

    QString shown;
    bool modal = false;
    // Reads the open box from inside its loop, and closes it once the timer has ticked
    // a few times in there.
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || ticks < 3) return;
        shown = box->text();
        modal = box->isModal();
        box->accept();
    });
    reader.start(5);

    // "エラーが発生しました" in Shift_JIS.
    platform::MessageBoxErrorBox errorBox;
    errorBox.Show("\x83\x47\x83\x89\x81\x5B\x82\xAA\x94\xAD\x90\xB6\x82\xB5\x82\xDC\x82\xB5\x82"
                  "\xBD");
    EXPECT_EQ(shown, QString::fromUtf8(u8"エラーが発生しました"));
    EXPECT_TRUE(modal);
    EXPECT_GE(ticks, 3);
}

} // namespace
