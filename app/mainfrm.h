// The program's one window: the URL, proxy and header fields, the start/abort button,
// the status panel, the progress bar and the box that shows the fetched page.
#pragma once

#include "platform/timer.h"

#include <QWidget>
#include <cstdint>
#include <string>

class QCheckBox;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class TForm1 : public QWidget {
public:
    // The most a page may bring into the window: past it the fetch stops with what came.
    // More would take the text box longer to lay out than anyone waits.
    static constexpr std::int64_t kMaxPageSize = std::int64_t{64} << 20;

    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // The handlers. Button1Click raises what the fetch raises; the button's click, the
    // fields' Enter and the timer's tick run them through platform::Dispatch.
    void Button1Click();
    void Timer1Timer();
    // The idle look: "Get!", check boxes enabled, the bar at 0, the timer off.
    void ResetControls();

    // The controls, owned by the form (Timer1 by value).
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    platform::TTimer Timer1;
    QLabel* Panel1 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;

    // The text of Memo2 as the request header lines: each line followed by CR LF.
    std::string ExtraHeaderText() const;

protected:
    // While a fetch runs the window stays: it closes once HttpGet has returned.
    void closeEvent(QCloseEvent* event) override;

private:
    void SetupControls();
    void SetPanel(const QColor& colour, const QString& caption);
    void ClickButton1();

    // Puts a page (Shift_JIS) into Memo1, keeping the window answering.
    void ShowPage(const std::string& sjis);

    int fetchesRunning_ = 0;
    unsigned pageGeneration_ = 0; // which ShowPage is the latest
    bool closeWhenDone_ = false;
};
