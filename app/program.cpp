#include "app/program.h"

#include "app/mainfrm.h"
#include "platform/application.h"
#include "platform/messagebox.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

int RunMainWindow(int& argc, char** argv, const std::function<void(TForm1&)>& whenShown) {
    // Without a display Qt aborts with advice to reinstall; say what is missing instead.
    // A platform chosen explicitly (offscreen, say) is Qt's business.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs("torvane-sample: no display: the window needs X11 or Wayland (DISPLAY or "
                   "WAYLAND_DISPLAY); torvane-get fetches a page without one\n",
                   stderr);
        return 1;
    }
    platform::UsePrivateRuntimeDirectory();
    QApplication app(argc, argv);
    platform::MessageBoxErrorBox errorBox;
    platform::Application().SetErrorBox(&errorBox);
    int result = 0;
    {
        TForm1 Form1;
        Form1.show();
        if (whenShown) QTimer::singleShot(0, &Form1, [&Form1, &whenShown] { whenShown(Form1); });
        result = app.exec();
    }
    platform::Application().SetErrorBox(nullptr);
    return result;
}
