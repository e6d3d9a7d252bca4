// The program: the window on Qt's event loop, errors shown in a message box.
#include "application.h"
#include "mainfrm.h"
#include "messagebox.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    platform::MessageBoxErrorBox errorBox;
    platform::Application().SetErrorBox(&errorBox);
    int result = 0;
    {
        TForm1 Form1;
        Form1.show();
        result = app.exec();
    }
    platform::Application().SetErrorBox(nullptr);
    return result;
}
