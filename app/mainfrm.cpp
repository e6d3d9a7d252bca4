#include "app/mainfrm.h"

#include "encoding/kanjicode.h"
#include "encoding/unicode.h"
#include "fetch/redirect.h"
#include "fetch/torvane.h"
#include "platform/application.h"
#include "platform/exceptions.h"
#include "platform/sjis.h"
#include "platform/strtoint.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QShortcut>
#include <QStringList>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace {

const QString kGet = QStringLiteral("Get!");
const QString kAbort = QStringLiteral("中止");

const QColor kYellow(255, 255, 0);
const QColor kLime(0, 255, 0);
const QColor kRed(255, 0, 0);

// The system's button face.
QColor ButtonFace() {
    return QPalette().color(QPalette::Button);
}

// The window's font: MS P Gothic where it is installed, else IPA P Gothic, else another
// Japanese Gothic face (a proportional one first); 12 pixels high.
QFont WindowFont() {
    const QStringList all = QFontDatabase::families();
    QString family;
    for (const QString& wanted : {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                                  QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック")}) {
        if (all.contains(wanted, Qt::CaseInsensitive)) {
            family = wanted;
            break;
        }
    }
    if (family.isEmpty()) {
        const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
        for (const QString& candidate : japanese) {
            const bool gothic = candidate.contains(QStringLiteral("Gothic"), Qt::CaseInsensitive) ||
                                candidate.contains(QStringLiteral("ゴシック"));
            if (!gothic) continue;
            const bool proportional = candidate.contains(QStringLiteral("PGothic")) ||
                                      candidate.contains(QStringLiteral("Pゴシック"));
            if (family.isEmpty() || proportional) family = candidate;
            if (proportional) break;
        }
    }
    QFont font;
    if (!family.isEmpty()) font.setFamily(family);
    font.setPixelSize(12);
    return font;
}

void SetupMemo(QPlainTextEdit* memo) {
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setTabChangesFocus(true); // Tab moves on, Enter makes a line break
}

// The size the window opens at and the smallest it may take: the fields keep their
// places, the box area keeps a few lines.
constexpr QSize kOpenSize(414, 400);
constexpr QSize kSmallestSize(414, 240);

const QString kCaption = QStringLiteral("Torvane Sample");

// The codes the 文字コード menu offers, with their keys (Ctrl+Alt+letter, Key_unknown for
// none); no code is 自動.
struct CharsetChoice {
    std::string_view label;
    std::optional<int> code;
    Qt::Key key;
};
const std::array<CharsetChoice, 10> kCharsetChoices = {{
    {"自動", std::nullopt, Qt::Key_A},
    {"UTF-8", kanjicode::jcUtf8, Qt::Key_U},
    {"Shift_JIS", kanjicode::jcSjis, Qt::Key_S},
    {"EUC-JP", kanjicode::jcEuc, Qt::Key_E},
    {"JIS", kanjicode::jcJis, Qt::Key_J},
    {kanjicode::CharsetName(kanjicode::jcUtf16Le), kanjicode::jcUtf16Le, Qt::Key_unknown},
    {kanjicode::CharsetName(kanjicode::jcUtf16Be), kanjicode::jcUtf16Be, Qt::Key_unknown},
    {kanjicode::CharsetName(kanjicode::jcSjis2004), kanjicode::jcSjis2004, Qt::Key_unknown},
    {kanjicode::CharsetName(kanjicode::jcEuc2004), kanjicode::jcEuc2004, Qt::Key_unknown},
    {kanjicode::CharsetName(kanjicode::jcJis2004), kanjicode::jcJis2004, Qt::Key_unknown},
}};

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Whether a reply is an HTML page: by its Content-Type, or without one by how its text
// begins, as browsers sniff it.
bool IsHtml(const std::optional<std::string>& contentType, std::string_view body) {
    if (contentType) return html::IsHtmlContentType(*contentType);
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    const std::size_t start = body.find_first_not_of(" \t\r\n\f");
    if (start == std::string_view::npos) return false;
    const std::string head = LowerAscii(body.substr(start, 16));
    for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body", "<title", "<script",
                                 "<table", "<div", "<p", "<h1", "<br", "<a", "<font"}) {
        if (!head.starts_with(tag)) continue;
        // The tag's name ends there: "<p>" is a paragraph, "<pre" or "<abc" no sign.
        const char after = head.size() > tag.size() ? head[tag.size()] : ' ';
        if (after == ' ' || after == '>' || after == '\t' || after == '\r' || after == '\n')
            return true;
    }
    return head.starts_with("<!--");
}

// The reason phrase of a status line ("HTTP/1.1 404 Not Found" gives "Not Found").
std::string ReasonOf(std::string_view header) {
    std::string_view line = header.substr(0, header.find_first_of("\r\n"));
    for (int field = 0; field < 2; ++field) {
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) return {};
        line.remove_prefix(space + 1);
    }
    return std::string(line);
}

// A file name for a save: the URL's last path segment, or "page" and the view's ending.
QString SuggestedName(const std::string& url, bool text) {
    const std::string path = Torvane::SplitUrl(url).path;
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (name.empty()) name = "page.html";
    QString suggested = FromUtf8(name);
    if (text)
        suggested = suggested.left(suggested.lastIndexOf('.') > 0 ? suggested.lastIndexOf('.')
                                                                  : suggested.size()) +
                    QStringLiteral(".txt");
    return suggested;
}

// The announced length, 0 when there is none. A Content-Length that cannot be
// converted counts as none: the timer calls this on every tick while the header is
// in, and an error box per tick would bury the window; the fetch itself went well, so
// the window treats the length as unknown instead.
std::int32_t ContentLengthOrUnknown() {
    try {
        return Torvane::GetContentLength();
    } catch (const platform::EConvertError&) {
        return 0;
    }
}

} // namespace

TForm1::TForm1(QWidget* parent, const Torvane::Environment& environment)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint) {
    SetupControls();
    ProxyFieldsFromEnvironment(environment ? environment
                                           : [](const char* name) { return std::getenv(name); });
}

// The proxy the environment names for the URL the window opens with, read as torvane-get
// reads it. The check box stays unticked: nothing goes through a proxy unasked.
void TForm1::ProxyFieldsFromEnvironment(const Torvane::Environment& environment) {
    try {
        if (const std::optional<Torvane::ProxyChoice> proxy =
                Torvane::ProxyFromEnvironment(Edit3->text().toStdString(), environment)) {
            Edit1->setText(QString::fromStdString(proxy->host));
            Edit2->setText(QString::number(proxy->port));
        }
    } catch (const std::exception&) {
        // A value that names no proxy leaves the fields empty, as they open.
    }
}

TForm1::~TForm1() = default;

void TForm1::SetupControls() {
    setWindowTitle(kCaption);
    setFont(WindowFont());
    QPalette face = palette();
    face.setColor(QPalette::Window, ButtonFace());
    setPalette(face);
    setAutoFillBackground(true);
    move(192, 107);
    setMinimumSize(kSmallestSize);
    resize(kOpenSize);

    // In tab order; the places are those at the opening size (PlaceControls).
    SetupBoxArea();

    Button1 = new QPushButton(kGet, this);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, [this] { ClickButton1(); });

    Edit1 = new QLineEdit(this);
    Edit2 = new QLineEdit(this);
    CheckBox1 = new QCheckBox(QStringLiteral("Proxyを使う"), this);

    Timer1.SetEnabled(false);
    Timer1.SetInterval(100);
    Timer1.OnTimer = [this] { Timer1Timer(); }; // the timer dispatches each tick

    Panel1 = new QLabel(QStringLiteral("接続状態"), this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setAutoFillBackground(true);
    SetPanel(ButtonFace(), Panel1->text());

    Edit3 = new QLineEdit(QStringLiteral("http://www.example.com/"), this);

    Memo2 = new QPlainTextEdit(this);
    SetupMemo(Memo2);
    Memo2->setPlainText(QStringLiteral("Referer: http://www.google.co.jp/\n"
                                       "If-Modified-Since: Wed, 17 Nov 1999 00:59:53 GMT\n"
                                       "If-None-Match: \"16b955-1f82-3831fe09\""));

    CheckBox2 = new QCheckBox(QStringLiteral("追加のヘッダ"), this);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    QWidget* const order[] = {TextView, FindEdit,  Memo1, Button1, Edit1,
                              Edit2,    CheckBox1, Edit3, Memo2,   CheckBox2};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // A single-line field passes Enter to the default button.
    for (QLineEdit* edit : {Edit1, Edit2, Edit3})
        connect(edit, &QLineEdit::returnPressed, this, [this] { ClickButton1(); });

    PlaceControls();
    SetupKeys();
    AskSaveFile = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("保存"), suggested);
    };
    qApp->installEventFilter(this);
}

void TForm1::SetupBoxArea() {
    PageTabs = new QTabWidget(this);
    PageTabs->setDocumentMode(true);

    TextPage = new QWidget;
    auto* textLayout = new QVBoxLayout(TextPage);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(0);
    InfoLine = new QLabel(TextPage);
    InfoLine->setContentsMargins(2, 1, 2, 1);
    InfoLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    textLayout->addWidget(InfoLine);

    FindBar = new QWidget(TextPage);
    auto* findLayout = new QHBoxLayout(FindBar);
    findLayout->setContentsMargins(2, 1, 2, 1);
    findLayout->addWidget(new QLabel(QStringLiteral("検索:"), FindBar));
    FindEdit = new QLineEdit(FindBar);
    findLayout->addWidget(FindEdit, 1);
    FindBar->hide();
    textLayout->addWidget(FindBar);
    connect(FindEdit, &QLineEdit::textEdited, this, [this] {
        // Incremental: from where the last match starts, so that typing on extends it.
        QTextCursor at = TextView->textCursor();
        at.setPosition(at.selectionStart());
        TextView->setTextCursor(at);
        FindNext(false);
    });
    connect(FindEdit, &QLineEdit::returnPressed, this, [this] { FindNext(false); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), FindBar);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { CloseFind(); });

    TextView = new QTextBrowser(TextPage);
    TextView->setOpenLinks(false);
    TextView->setOpenExternalLinks(false);
    TextView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TextView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowCharsetMenu(at); });
    connect(TextView, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        platform::Dispatch([&] { FollowLink(LinkOfAnchor(url.toString())); });
    });
    textLayout->addWidget(TextView, 1);
    PageTabs->addTab(TextPage, QStringLiteral("テキスト"));

    Memo1 = new QPlainTextEdit;
    SetupMemo(Memo1);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    PageTabs->addTab(Memo1, QStringLiteral("ソース"));
    PageTabs->setCurrentWidget(Memo1);

    ApplyZoom();
}

void TForm1::SetupKeys() {
    auto key = [this](const QKeySequence& sequence, auto handler) {
        auto* shortcut = new QShortcut(sequence, this);
        connect(shortcut, &QShortcut::activated, this, [handler] { platform::Dispatch(handler); });
    };
    key(QKeySequence(Qt::CTRL | Qt::Key_U), [this] { SwitchView(); });
    key(QKeySequence(Qt::ALT | Qt::Key_Left), [this] { GoBack(); });
    key(QKeySequence(Qt::ALT | Qt::Key_Right), [this] { GoForward(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { OpenFind(); });
    key(QKeySequence(Qt::Key_F3), [this] { FindNext(false); });
    key(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { FindNext(true); });
    key(QKeySequence(Qt::CTRL | Qt::Key_S), [this] { SaveView(); });
    // Plus is shifted on most keyboards: Ctrl+= counts as Ctrl+Plus.
    key(QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { Zoom(1); });
    key(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { Zoom(1); });
    key(QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { Zoom(-1); });
    key(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { ZoomReset(); });

    CharsetMenu = new QMenu(QStringLiteral("文字コード"), this);
    charsetActions_ = new QActionGroup(this);
    for (const CharsetChoice& choice : kCharsetChoices) {
        QAction* action = CharsetMenu->addAction(FromUtf8(choice.label));
        action->setCheckable(true);
        action->setChecked(!choice.code);
        if (choice.key != Qt::Key_unknown)
            action->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | choice.key));
        action->setShortcutContext(Qt::WindowShortcut);
        charsetActions_->addAction(action);
        addAction(action); // the keys work wherever the focus is in the window
        const std::optional<int> code = choice.code;
        connect(action, &QAction::triggered, this,
                [this, code] { platform::Dispatch([&] { ChooseCharset(code); }); });
    }
}

void TForm1::PlaceControls() {
    // What the window has beyond its opening size goes to the box area and to the fields
    // that can use the width.
    const int dw = width() - kOpenSize.width();
    const int dh = height() - kOpenSize.height();
    PageTabs->setGeometry(8, 32, 393 + dw, 241 + dh);
    Button1->setGeometry(320 + dw, 8, 75, 20);
    Edit1->setGeometry(128, 280 + dh, 217 + dw, 20);
    Edit2->setGeometry(352 + dw, 280 + dh, 49, 20);
    CheckBox1->setGeometry(16, 280 + dh, 97, 17);
    Panel1->setGeometry(8, 376 + dh, 209, 17);
    Edit3->setGeometry(8, 8, 313 + dw, 20);
    Memo2->setGeometry(128, 304 + dh, 273 + dw, 65);
    CheckBox2->setGeometry(16, 304 + dh, 105, 17);
    ProgressBar1->setGeometry(224, 376 + dh, 177 + dw, 16);
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (ProgressBar1 != nullptr) PlaceControls();
}

void TForm1::ClickButton1() {
    platform::Dispatch([this] { Button1Click(); });
}

void TForm1::SetPanel(const QColor& colour, const QString& caption) {
    QPalette look = Panel1->palette();
    look.setColor(QPalette::Window, colour);
    Panel1->setPalette(look);
    Panel1->setText(caption);
}

std::string TForm1::ExtraHeaderText() const {
    // The box's lines, each with CR LF after it; a line break at the very end starts no
    // further line.
    QString text = Memo2->toPlainText();
    if (text.isEmpty()) return {};
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.back().isEmpty()) lines.removeLast();
    std::string out;
    for (const QString& line : lines)
        out += platform::Utf8ToSjis(line.toStdString()) + "\r\n";
    return out;
}

void TForm1::Button1Click() {
    if (Button1->text() != kGet) {
        abortAsked_ = true; // no further redirection either
        Torvane::AbortFetch();
        ResetControls();
        return;
    }
    auto busyLook = [this] {
        Button1->setText(kAbort);
        CheckBox1->setEnabled(false);
        CheckBox2->setEnabled(false);
        Timer1.SetEnabled(true);
    };
    busyLook();

    // Read once, before any fetch: a port that is no number raises here.
    std::optional<std::pair<std::string, std::int32_t>> proxy;
    if (CheckBox1->isChecked())
        proxy.emplace(platform::Utf8ToSjis(Edit1->text().toStdString()),
                      platform::StrToInt(platform::Utf8ToSjis(Edit2->text().toStdString())));
    const bool extraHeaders = CheckBox2->isChecked();
    const std::string headers = extraHeaders ? ExtraHeaderText() : std::string();
    abortAsked_ = false;

    Torvane::RedirectResult fetched;
    {
        // A close asked for during the wait is carried out once the fetch has returned,
        // also when it returns by an exception.
        struct Running {
            TForm1& form;
            explicit Running(TForm1& f) : form(f) { ++form.fetchesRunning_; }
            ~Running() {
                if (--form.fetchesRunning_ == 0 && form.closeWhenDone_)
                    QMetaObject::invokeMethod(
                        &form, [f = &form] { f->close(); }, Qt::QueuedConnection);
            }
            Running(const Running&) = delete;
            Running& operator=(const Running&) = delete;
        } running(*this);
        bool first = true;
        // The unit forgets its settings after each fetch: each hop sets them again.
        auto before = [&](const std::string&, const std::string& sent) {
            // A tick between two hops may have shown the window idle.
            if (!first && Button1->text() == kGet) busyLook();
            first = false;
            if (proxy) Torvane::SetProxy(proxy->first, proxy->second);
            if (extraHeaders) Torvane::SetExtraHeaders(sent);
            Torvane::SetMaxPageSize(kMaxPageSize);
            Torvane::SetKeepBody(true); // for the text view, the charset menu and Ctrl+S
            return true;
        };
        // As UTF-8, which servers read a path as: the fetch unit percent-encodes the
        // bytes beyond ASCII.
        fetched = Torvane::FetchFollowing(Edit3->text().toStdString(), headers,
                                          Torvane::RedirectPolicy{true, kMostRedirections}, before,
                                          [this] { return !abortAsked_; });
        if (fetched.redirections > 0) Edit3->setText(FromUtf8(fetched.url)); // where it was found
        if (std::shared_ptr<TPage> page = TakePage(fetched.url, fetched.page)) {
            history_.Add(page);
            ShowInViews(std::move(page));
        } else {
            ShowInViews(nullptr);
            ShowPage(fetched.page);
        }
    }

    // An unconvertible length reads as unknown here too (see ContentLengthOrUnknown).
    const std::int32_t length = ContentLengthOrUnknown();
    if (length != 0)
        Panel1->setText(QStringLiteral("転送バイト数:%1bytes").arg(length));
    else
        Panel1->setText(QStringLiteral("転送バイト数は不明です"));

    // The last page shows; the box says why the chain stopped before a page of its own.
    if (!fetched.problem.empty())
        throw platform::Exception(
            fetched.refusal.empty()
                ? platform::Utf8ToSjis("リダイレクトをたどれませんでした: " + fetched.problem)
                : fetched.refusal);
}

void TForm1::ShowPage(const std::string& sjis) {
    // A page of tens of MB takes the text box seconds to take in, so it goes in pieces,
    // cut at line ends (never inside a Shift_JIS character), with the events handled
    // between them. A fetch started meanwhile brings its own page: this one then stops.
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    const unsigned generation = ++pageGeneration_;
    auto pieceEnd = [&sjis](std::size_t from) {
        if (sjis.size() - from <= kPiece) return sjis.size();
        const std::size_t lf = sjis.find('\n', from + kPiece);
        return lf == std::string::npos ? sjis.size() : lf + 1;
    };
    auto text = [&sjis](std::size_t from, std::size_t to) {
        return QString::fromStdString(
            platform::SjisToUtf8(std::string_view(sjis).substr(from, to - from)));
    };
    std::size_t end = pieceEnd(0);
    Memo1->setPlainText(text(0, end));
    if (end == sjis.size()) return;
    QTextDocument* const document = Memo1->document();
    document->setUndoRedoEnabled(false); // a history of the pieces would double the memory
    QTextCursor cursor(document);
    while (end < sjis.size()) {
        QCoreApplication::processEvents();
        if (generation != pageGeneration_) return;
        const std::size_t from = end;
        end = pieceEnd(from);
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text(from, end));
    }
    document->setUndoRedoEnabled(true);
}

std::shared_ptr<TPage> TForm1::TakePage(const std::string& url, const std::string& result) const {
    if (Torvane::ReceivedHeader.empty()) return nullptr;
    auto page = std::make_shared<TPage>();
    page->url = url;
    page->header = Torvane::ReceivedHeader;
    // Taken, not copied: the next fetch clears it anyway, and a page may be 64 MiB.
    page->body = std::exchange(Torvane::ReceivedBody, {});
    page->result = result;
    page->charset = Torvane::BodyCharset.value_or(
        kanjicode::PageCharset{kanjicode::jcAscii, kanjicode::CharsetSource::Guess});
    page->isHtml = IsHtml(Torvane::GetHeaderField("Content-Type"), page->body);
    page->status = Torvane::GetStatusCode();
    page->reason = ReasonOf(page->header);
    return page;
}

void TForm1::ShowInViews(std::shared_ptr<TPage> page) {
    pageShown_ = page;
    ShowInfoLine();
    CheckCharsetAction();
    if (page == nullptr) {
        ++documentGeneration_;
        document_.reset();
        TextView->clear();
        setWindowTitle(kCaption);
        PageTabs->setCurrentWidget(Memo1);
        return;
    }
    Edit3->setText(FromUtf8(page->url));
    PageTabs->setCurrentWidget(page->isHtml ? TextPage : static_cast<QWidget*>(Memo1));
    BuildDocument();
    // Last, as its pieces run the event loop; page holds the text meanwhile.
    ShowPage(page->result);
}

void TForm1::BuildDocument() {
    const unsigned generation = ++documentGeneration_;
    document_.reset();
    textShown_ = false;
    TextView->clear();
    const TPage& page = *pageShown_;
    using Source = kanjicode::CharsetSource;
    const Source source = page.charset.source;
    const bool tentative = !page.chosen && (source == Source::Detected || source == Source::Guess ||
                                            source == Source::Scored);
    // A small page's text is made here at once, sooner than a turn of the worker's; a
    // large one's on the worker, as it would hold up the loop here.
    constexpr std::size_t kFillHere = std::size_t{256} << 10;
    fillHere_ = page.body.size() <= kFillHere;
    std::optional<TDocumentWorker::Look> look;
    if (!fillHere_)
        look = TDocumentWorker::Look{TextView->font(),
                                     QGuiApplication::palette().color(QPalette::Link)};
    worker_.Build(page.body, page.chosen.value_or(page.charset.code), page.isHtml, tentative,
                  page.url, std::move(look), this,
                  [this, generation](std::shared_ptr<const html::Document> document,
                                     std::optional<int> metaCode,
                                     std::unique_ptr<QTextDocument> text) {
                      platform::Dispatch([&] {
                          DocumentBuilt(generation, std::move(document), metaCode, std::move(text));
                      });
                  });
}

void TForm1::DocumentBuilt(unsigned generation, std::shared_ptr<const html::Document> document,
                           std::optional<int> metaCode, std::unique_ptr<QTextDocument> text) {
    using namespace std::chrono_literals;
    if (generation != documentGeneration_) return; // a later page has taken the view
    if (text != nullptr) {
        // A whole turn of the loop first, its timers and the first screen's paint included:
        // the whole text takes the view a moment longer, and a page built while the loop
        // was busy would otherwise take it in the same turn as the first screen.
        auto whole = std::make_shared<std::unique_ptr<QTextDocument>>(std::move(text));
        QTimer::singleShot(0, this, [this, generation, whole] {
            QMetaObject::invokeMethod(
                this,
                [this, generation, whole] {
                    platform::Dispatch([&] {
                        if (generation == documentGeneration_ && *whole != nullptr)
                            ShowText(std::move(*whole));
                    });
                },
                Qt::QueuedConnection);
        });
        return;
    }
    if (metaCode && pageShown_ != nullptr) {
        // The page is read in what its late <meta> names from here on, Back included.
        pageShown_->charset = kanjicode::PageCharset{*metaCode, kanjicode::CharsetSource::Meta};
        ShowInfoLine();
    }
    document_ = std::move(document);
    setWindowTitle(document_->title.empty()
                       ? kCaption
                       : FromUtf8(document_->title) + QStringLiteral(" - ") + kCaption);
    if (fillHere_) {
        auto here = std::make_unique<QTextDocument>();
        TDocumentFiller(*here, document_).FillSome(std::chrono::hours(1));
        ShowText(std::move(here));
        return;
    }
    // The first screen meanwhile, for a page the worker takes longer to fill.
    TDocumentFiller(*TextView->document(), document_).FillSome(5ms);
}

void TForm1::ShowText(std::unique_ptr<QTextDocument> text) {
    textShown_ = true;
    const QPointer<QTextDocument> shown = TextView->document();
    const int scrolled = TextView->verticalScrollBar()->value(); // the reader stays put
    // The zoom may have changed while the worker filled it.
    if (text->defaultFont() != TextView->font()) text->setDefaultFont(TextView->font());
    text->setParent(TextView);
    TextView->setDocument(text.release());
    TextView->verticalScrollBar()->setValue(scrolled);
    if (shown != nullptr && shown != TextView->document()) shown->deleteLater();
}

void TForm1::ShowInfoLine() {
    if (pageShown_ == nullptr) {
        InfoLine->clear();
        return;
    }
    const TPage& page = *pageShown_;
    const std::string charset =
        page.chosen ? std::string(kanjicode::CharsetName(*page.chosen)) + " (chosen)"
                    : std::string(kanjicode::CharsetName(page.charset.code)) + " (" +
                          std::string(kanjicode::CharsetSourceName(page.charset.source)) + ")";
    InfoLine->setText(QStringLiteral("%1 %2　%3　%4 バイト")
                          .arg(page.status)
                          .arg(QString::fromLatin1(page.reason), FromUtf8(charset))
                          .arg(page.body.size()));
}

void TForm1::CheckCharsetAction() {
    // -1 for automatic, which no code is.
    const int chosen = pageShown_ ? pageShown_->chosen.value_or(-1) : -1;
    const QList<QAction*> actions = charsetActions_->actions();
    for (std::size_t i = 0; i < kCharsetChoices.size(); ++i)
        if (kCharsetChoices[i].code.value_or(-1) == chosen)
            actions[static_cast<qsizetype>(i)]->setChecked(true);
}

void TForm1::SwitchView() {
    QWidget* const next = PageTabs->currentWidget() == TextPage ? static_cast<QWidget*>(Memo1)
                                                                : static_cast<QWidget*>(TextView);
    PageTabs->setCurrentWidget(next == TextView ? TextPage : next);
    next->setFocus();
}

void TForm1::GoBack() {
    // After a fetch that brought no page the views are empty: back is the last page.
    std::shared_ptr<TPage> page = history_.Current();
    if (page == pageShown_) page = history_.Back();
    if (page != nullptr) ShowInViews(std::move(page));
}

void TForm1::GoForward() {
    if (std::shared_ptr<TPage> page = history_.Forward()) ShowInViews(std::move(page));
}

void TForm1::FollowLink(std::int32_t link) {
    if (document_ == nullptr || link < 0 ||
        static_cast<std::size_t>(link) >= document_->links.size())
        return;
    if (fetchesRunning_ > 0) return; // a fetch runs; "中止" is for it
    const std::string& target = document_->links[static_cast<std::size_t>(link)];
    // Links are absolute: mailto:, javascript: and the like have no "://", which the
    // fetch would take for a host of that name.
    const std::string scheme = LowerAscii(target.substr(0, Torvane::SchemeLength(target)));
    if (scheme != "http" && scheme != "https")
        Torvane::RaiseFetchError(Torvane::FetchText(Torvane::ftUnknownScheme));
    Edit3->setText(FromUtf8(target));
    // After the view's click handling has finished with the document the fetch replaces.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (fetchesRunning_ > 0) return;
            // The last fetch has ended, though no tick has shown it yet.
            if (Button1->text() != kGet) ResetControls();
            ClickButton1();
        },
        Qt::QueuedConnection);
}

void TForm1::ChooseCharset(std::optional<int> code) {
    if (pageShown_ == nullptr) {
        CheckCharsetAction();
        return;
    }
    pageShown_->chosen = code;
    ShowInfoLine();
    CheckCharsetAction();
    PageTabs->setCurrentWidget(TextPage);
    BuildDocument();
}

void TForm1::ShowCharsetMenu(const QPoint& at) {
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("コピー"), TextView, &QTextBrowser::copy);
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(TextView->textCursor().hasSelection());
    menu.addAction(QStringLiteral("すべて選択"), TextView, &QTextBrowser::selectAll)
        ->setShortcut(QKeySequence::SelectAll);
    menu.addSeparator();
    menu.addMenu(CharsetMenu);
    menu.exec(TextView->viewport()->mapToGlobal(at));
}

void TForm1::OpenFind() {
    PageTabs->setCurrentWidget(TextPage);
    FindBar->show();
    FindEdit->setFocus();
    FindEdit->selectAll();
}

void TForm1::CloseFind() {
    FindBar->hide();
    TextView->setFocus();
}

bool TForm1::FindNext(bool backward) {
    const QString needle = FindEdit->text();
    if (needle.isEmpty()) return false;
    QTextDocument::FindFlags flags;
    if (backward) flags |= QTextDocument::FindBackward;
    QTextDocument* const document = TextView->document();
    QTextCursor hit = document->find(needle, TextView->textCursor(), flags);
    if (hit.isNull()) { // round from the other end
        QTextCursor end(document);
        if (backward) end.movePosition(QTextCursor::End);
        hit = document->find(needle, end, flags);
    }
    const bool found = !hit.isNull();
    if (found) TextView->setTextCursor(hit);
    QPalette look = FindEdit->palette();
    look.setColor(QPalette::Base,
                  found ? QApplication::palette().color(QPalette::Base) : QColor(255, 204, 204));
    FindEdit->setPalette(look);
    return found;
}

void TForm1::SaveView() {
    const bool text = PageTabs->currentWidget() == TextPage;
    if (!text && pageShown_ == nullptr) return; // nothing received to save
    const QString path = AskSaveFile(SuggestedName(pageShown_ ? pageShown_->url : "", text));
    if (path.isEmpty()) return;
    const std::string bytes = text ? TextView->toPlainText().toStdString() : pageShown_->body;
    QSaveFile file(path); // written whole, or the old file stays
    const auto size = static_cast<qint64>(bytes.size());
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), size) != size ||
        !file.commit())
        throw platform::Exception(
            platform::Utf8ToSjis(QStringLiteral("%1 に保存できませんでした: %2")
                                     .arg(path, file.errorString())
                                     .toStdString()));
}

void TForm1::Zoom(int steps) {
    zoomStep_ = std::clamp(zoomStep_ + steps, -6, 12);
    ApplyZoom();
}

void TForm1::ZoomReset() {
    zoomStep_ = 0;
    ApplyZoom();
}

void TForm1::ApplyZoom() {
    // From the window's 12 pixels, an eighth more each step. The text view's size is in
    // points, which its headings' relative sizes need.
    const double pixels = 12.0 * std::pow(1.125, zoomStep_);
    QFont text = font();
    text.setPointSizeF(pixels * 72.0 / logicalDpiY());
    TextView->setFont(text);
    QFont source = font();
    source.setPixelSize(static_cast<int>(std::lround(pixels)));
    Memo1->setFont(source);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::Wheel)
        return QWidget::eventFilter(watched, event);
    auto* const widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != this) return QWidget::eventFilter(watched, event);
    if (type == QEvent::MouseButtonPress) {
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        if (button == Qt::BackButton || button == Qt::ForwardButton) {
            platform::Dispatch([&] { button == Qt::BackButton ? GoBack() : GoForward(); });
            return true;
        }
    } else if (widget == TextView->viewport() || widget == Memo1->viewport()) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers().testFlag(Qt::ControlModifier)) {
            const int delta = wheel->angleDelta().y();
            if (delta != 0) Zoom(delta > 0 ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::Timer1Timer() {
    const std::int32_t length = ContentLengthOrUnknown();
    if (length != 0) {
        // The received count includes the header bytes, so this can pass 100: the bar
        // then shows full.
        const double percent =
            static_cast<double>(Torvane::GetReceivedBytes()) / static_cast<double>(length) * 100.0;
        int position = 0;
        if (percent >= 100.0)
            position = 100;
        else if (percent > 0.0)
            position = static_cast<int>(percent); // truncated towards zero
        ProgressBar1->setValue(position);
    }

    const std::int32_t state = Torvane::GetFetchState();
    const QString caption =
        QString::fromStdString(platform::SjisToUtf8(Torvane::StateCaption(state)));
    switch (state) {
    case Torvane::fsIdle: SetPanel(ButtonFace(), caption); break;
    case Torvane::fsLookup:
    case Torvane::fsConnecting:
    case Torvane::fsReceiving: SetPanel(kYellow, caption); break;
    case Torvane::fsRequestSent: SetPanel(kLime, caption); break;
    case Torvane::fsDone:
        SetPanel(ButtonFace(), caption);
        ResetControls();
        break;
    case Torvane::fsFailed:
        SetPanel(kRed, caption);
        Torvane::AbortFetch();
        ResetControls();
        break;
    default: break;
    }
}

void TForm1::ResetControls() {
    Button1->setText(kGet);
    CheckBox1->setEnabled(true);
    CheckBox2->setEnabled(true);
    ProgressBar1->setValue(0);
    Timer1.SetEnabled(false);
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (fetchesRunning_ > 0) {
        closeWhenDone_ = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}
