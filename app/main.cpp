// The program: the window on Qt's event loop, errors shown in a message box.
//
// Two environment variables drive the window for scripts/screenshot; unset, the program
// behaves as usual:
//   TORVANE_SAMPLE_URL=URL         puts URL in the URL field and presses "Get!" once the
//                                  window is shown.
//   TORVANE_SAMPLE_SCREENSHOT=PNG  with TORVANE_SAMPLE_URL: once that fetch has ended and
//                                  the window is idle again (or after 10 seconds), saves
//                                  the window to PNG and quits; exit status 1 when the
//                                  image could not be written.
#include "app/mainfrm.h"
#include "platform/application.h"
#include "platform/messagebox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstring>

namespace {

// Saves the window once its button reads "Get!" again, then quits.
void SaveWhenIdle(TForm1& form, const QString& path, QElapsedTimer since) {
    if (form.Button1->text() != QStringLiteral("Get!") && since.elapsed() < 10000) {
        QTimer::singleShot(50, &form, [&form, path, since] { SaveWhenIdle(form, path, since); });
        return;
    }
    const bool saved = form.grab().save(path, "PNG");
    QCoreApplication::exit(saved ? 0 : 1);
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("torvane-sample " TORVANE_VERSION);
            return 0;
        }
    }
    // Without a display Qt aborts with advice to reinstall; say what is missing instead.
    // A platform chosen explicitly (offscreen, say) is Qt's business.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs("torvane-sample: no display: the window needs X11 or Wayland (DISPLAY or "
                   "WAYLAND_DISPLAY); torvane-get fetches a page without one\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    platform::MessageBoxErrorBox errorBox;
    platform::Application().SetErrorBox(&errorBox);
    int result = 0;
    {
        TForm1 Form1;
        Form1.show();
        const QString url = qEnvironmentVariable("TORVANE_SAMPLE_URL");
        const QString screenshot = qEnvironmentVariable("TORVANE_SAMPLE_SCREENSHOT");
        if (!url.isEmpty()) {
            QTimer::singleShot(0, &Form1, [&Form1, url, screenshot] {
                Form1.Edit3->setText(url);
                Form1.Button1->click(); // returns once the fetch has ended
                if (screenshot.isEmpty()) return;
                QElapsedTimer since;
                since.start();
                SaveWhenIdle(Form1, screenshot, since);
            });
        }
        result = app.exec();
    }
    platform::Application().SetErrorBox(nullptr);
    return result;
}
