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
#include "application.h"
#include "mainfrm.h"
#include "messagebox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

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
