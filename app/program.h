// What the window's programs share: Qt's application, the message box for errors and
// the one form, run until the form is closed.
#pragma once

#include <functional>

class TForm1;

// Opens the window and runs the event loop; returns the program's exit status. Without
// a display, says so on standard error and returns 1 instead of letting Qt abort.
// whenShown, if given, runs from the event loop once the form is shown.
int RunMainWindow(int& argc, char** argv, const std::function<void(TForm1&)>& whenShown = {});
