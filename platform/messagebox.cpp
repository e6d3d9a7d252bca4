/*
 * Shows the Shift_JIS message, converted to UTF-8, in a modal critical box parented to the active
 * window, returning once it closes.
 */
#include "platform/messagebox.h"

#include "platform/sjis.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {

void MessageBoxErrorBox::Show(const std::string& message) {
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    QString::fromStdString(SjisToUtf8(message)), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

} // namespace platform
