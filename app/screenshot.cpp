// torvane-screenshot URL PNG: the window as torvane-sample shows it, driven for
// scripts/screenshot. Puts URL in the URL field, presses "Get!", and once the fetch has
// ended, the text view holds the whole page and the window is idle again (or after 10
// seconds) saves the window to PNG and quits; exit status 1 when the image could not be written.
// Not installed.
#include "app/mainfrm.h"
#include "app/program.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

namespace {

// Saves the window once its button reads "Get!" again and the text view is full, then
// quits.
void SaveWhenIdle(TForm1& form, const QString& path, QElapsedTimer since) {
    const bool idle = form.Button1->text() == QStringLiteral("Get!") && form.DocumentComplete();
    if (!idle && since.elapsed() < 10000) {
        QTimer::singleShot(50, &form, [&form, path, since] { SaveWhenIdle(form, path, since); });
        return;
    }
    const bool saved = form.grab().save(path, "PNG");
    QCoreApplication::exit(saved ? 0 : 1);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("Usage: torvane-screenshot URL PNG\n", stderr);
        return 2;
    }
    const QString url = QString::fromLocal8Bit(argv[1]);
    const QString png = QString::fromLocal8Bit(argv[2]);
    return RunMainWindow(argc, argv, [url, png](TForm1& form) {
        form.Edit3->setText(url);
        form.Button1->click(); // returns once the fetch has ended
        QElapsedTimer since;
        since.start();
        SaveWhenIdle(form, png, since);
    });
}
