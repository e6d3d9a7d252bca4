#pragma once

#include "platform/application.h"

namespace platform {

// The window's error box: a modal Qt message box with the application's name as its
// title and a stop icon. The message arrives in Shift_JIS and is converted for display.
// Like every modal box it runs the event loop while it is open, so socket events and
// timer ticks go on. Needs a QApplication.
class MessageBoxErrorBox : public ErrorBox {
public:
    void Show(const std::string& message) override;
};

} // namespace platform
