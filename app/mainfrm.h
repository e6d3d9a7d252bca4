// The program's one window: the URL, proxy and header fields, the start/abort button,
// the status panel, the progress bar and the box area that shows the fetched page, as
// text a person reads ("テキスト") and as the text received ("ソース", Memo1).
#pragma once

#include "app/document_view.h"
#include "app/document_worker.h"
#include "app/page_history.h"
#include "fetch/proxy_env.h"
#include "platform/timer.h"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QActionGroup;
class QCheckBox;
class QCloseEvent;
class QEvent;
class QResizeEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTextDocument;
class QTextBrowser;

class TForm1 : public QWidget {
public:
    // The most a page may bring into the window: past it the fetch stops with what came.
    // More would take the text box longer to lay out than anyone waits.
    static constexpr std::int64_t kMaxPageSize = std::int64_t{64} << 20;
    // Redirections followed for one Get!, as torvane-get -L follows them.
    static constexpr int kMostRedirections = 10;

    // The proxy fields start from what environment names (std::getenv by default).
    explicit TForm1(QWidget* parent = nullptr, const Torvane::Environment& environment = {});
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // The handlers. Button1Click follows redirections and raises what the fetch raises,
    // or once the last page shows, why a redirection was not followed; the button's click, the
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

    // The box area: the text view's tab (the line saying what was fetched, the find bar
    // and the view) and the source tab, Memo1's.
    QTabWidget* PageTabs = nullptr;
    QWidget* TextPage = nullptr;
    QLabel* InfoLine = nullptr;
    QWidget* FindBar = nullptr;
    QLineEdit* FindEdit = nullptr;
    QTextBrowser* TextView = nullptr;
    QMenu* CharsetMenu = nullptr;

    // Asks where to save, suggesting a file name; an empty answer saves nothing. A file
    // dialog unless replaced (the tests answer themselves).
    std::function<QString(const QString& suggested)> AskSaveFile;

    // What the keys and the menus do (raising only where Dispatch is said).
    void SwitchView();                           // Ctrl+U
    void GoBack();                               // Alt+Left, the mouse's back button
    void GoForward();                            // Alt+Right, the mouse's forward button
    void FollowLink(std::int32_t link);          // a link of the page in the text view
    void ChooseCharset(std::optional<int> code); // the 文字コード menu; none: automatic
    void OpenFind();                             // Ctrl+F
    void CloseFind();                            // Esc in the find bar
    bool FindNext(bool backward);                // Enter, F3, Shift+F3; false when not found
    void SaveView();                             // Ctrl+S; raises when the file cannot be written
    void Zoom(int steps);                        // Ctrl+Plus, Ctrl+Minus, Ctrl+wheel
    void ZoomReset();                            // Ctrl+0
    int ZoomStep() const { return zoomStep_; }

    // The page in the views, nullptr before the first; the history it belongs to.
    const TPage* PageShown() const { return pageShown_.get(); }
    const TPageHistory& History() const { return history_; }
    // The text view holds the whole document of the page shown.
    bool DocumentComplete() const { return document_ != nullptr && textShown_; }

protected:
    // While a fetch runs the window stays: it closes once HttpGet has returned.
    void closeEvent(QCloseEvent* event) override;
    // The fields and the panel keep to the top and bottom edges; the box area takes the room.
    void resizeEvent(QResizeEvent* event) override;
    // The mouse's back and forward buttons anywhere in the window, Ctrl+wheel over a view.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetupControls();
    void ProxyFieldsFromEnvironment(const Torvane::Environment& environment);
    void SetupBoxArea();
    void SetupKeys();
    void PlaceControls();
    void SetPanel(const QColor& colour, const QString& caption);
    void ClickButton1();

    // Puts a page (Shift_JIS) into Memo1, keeping the window answering.
    void ShowPage(const std::string& sjis);
    // The last reply as a page of the history; nothing when no header block came.
    std::shared_ptr<TPage> TakePage(const std::string& url, const std::string& result) const;
    // Shows a page of the history in both views, its view in front; nullptr empties the
    // text view.
    void ShowInViews(std::shared_ptr<TPage> page);
    // Builds the page shown's model and the text view's document of it, on the worker.
    void BuildDocument();
    void DocumentBuilt(unsigned generation, std::shared_ptr<const html::Document> document,
                       std::optional<int> metaCode, std::unique_ptr<QTextDocument> text);
    void ShowText(std::unique_ptr<QTextDocument> text);
    void ShowInfoLine();
    void ApplyZoom();
    void ShowCharsetMenu(const QPoint& at);
    void CheckCharsetAction();

    int fetchesRunning_ = 0;
    bool abortAsked_ = false;     // "中止" during the fetch: its redirection is not followed
    unsigned pageGeneration_ = 0; // which ShowPage is the latest
    bool closeWhenDone_ = false;

    TPageHistory history_;
    std::shared_ptr<TPage> pageShown_;
    unsigned documentGeneration_ = 0; // which BuildDocument is the latest
    std::shared_ptr<const html::Document> document_;
    bool textShown_ = false; // whether the text view shows document_ whole
    bool fillHere_ = false;  // whether its text is made on this thread rather than the worker
    QActionGroup* charsetActions_ = nullptr;
    int zoomStep_ = 0;
    TDocumentWorker worker_; // last: its thread ends before anything it posts to goes
};
