#include "app/mainfrm.h"

#include "fetch/torvane.h"
#include "platform/application.h"
#include "platform/exceptions.h"
#include "platform/sjis.h"
#include "platform/strtoint.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdint>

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

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
    SetupControls();
}

TForm1::~TForm1() = default;

void TForm1::SetupControls() {
    setWindowTitle(QStringLiteral("Torvane Sample"));
    setFont(WindowFont());
    QPalette face = palette();
    face.setColor(QPalette::Window, ButtonFace());
    setPalette(face);
    setAutoFillBackground(true);
    move(192, 107);
    setFixedSize(414, 400);

    // In tab order.
    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(8, 32, 393, 241);
    SetupMemo(Memo1);

    Button1 = new QPushButton(kGet, this);
    Button1->setGeometry(320, 8, 75, 20);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, [this] { ClickButton1(); });

    Edit1 = new QLineEdit(this);
    Edit1->setGeometry(128, 280, 217, 20);

    Edit2 = new QLineEdit(this);
    Edit2->setGeometry(352, 280, 49, 20);

    CheckBox1 = new QCheckBox(QStringLiteral("Proxyを使う"), this);
    CheckBox1->setGeometry(16, 280, 97, 17);

    Timer1.SetEnabled(false);
    Timer1.SetInterval(100);
    Timer1.OnTimer = [this] { Timer1Timer(); }; // the timer dispatches each tick

    Panel1 = new QLabel(QStringLiteral("接続状態"), this);
    Panel1->setGeometry(8, 376, 209, 17);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setAutoFillBackground(true);
    SetPanel(ButtonFace(), Panel1->text());

    Edit3 = new QLineEdit(QStringLiteral("http://www.example.com/"), this);
    Edit3->setGeometry(8, 8, 313, 20);

    Memo2 = new QPlainTextEdit(this);
    Memo2->setGeometry(128, 304, 273, 65);
    SetupMemo(Memo2);
    Memo2->setPlainText(QStringLiteral("Referer: http://www.google.co.jp/\n"
                                       "If-Modified-Since: Wed, 17 Nov 1999 00:59:53 GMT\n"
                                       "If-None-Match: \"16b955-1f82-3831fe09\""));

    CheckBox2 = new QCheckBox(QStringLiteral("追加のヘッダ"), this);
    CheckBox2->setGeometry(16, 304, 105, 17);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setGeometry(224, 376, 177, 16);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    QWidget* const order[] = {Memo1, Button1, Edit1, Edit2, CheckBox1, Edit3, Memo2, CheckBox2};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // A single-line field passes Enter to the default button.
    for (QLineEdit* edit : {Edit1, Edit2, Edit3})
        connect(edit, &QLineEdit::returnPressed, this, [this] { ClickButton1(); });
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
        Torvane::AbortFetch();
        ResetControls();
        return;
    }
    Button1->setText(kAbort);
    CheckBox1->setEnabled(false);
    CheckBox2->setEnabled(false);
    Timer1.SetEnabled(true);

    if (CheckBox1->isChecked())
        Torvane::SetProxy(platform::Utf8ToSjis(Edit1->text().toStdString()),
                          platform::StrToInt(platform::Utf8ToSjis(Edit2->text().toStdString())));
    if (CheckBox2->isChecked()) Torvane::SetExtraHeaders(ExtraHeaderText());
    Torvane::SetMaxPageSize(kMaxPageSize);

    std::string body;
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
        // As UTF-8, which servers read a path as: the fetch unit percent-encodes the
        // bytes beyond ASCII.
        body = Torvane::HttpGet(Edit3->text().toStdString());
        ShowPage(body);
    }

    // An unconvertible length reads as unknown here too (see ContentLengthOrUnknown).
    const std::int32_t length = ContentLengthOrUnknown();
    if (length != 0)
        Panel1->setText(QStringLiteral("転送バイト数:%1bytes").arg(length));
    else
        Panel1->setText(QStringLiteral("転送バイト数は不明です"));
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
