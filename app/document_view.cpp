/*
 * Turns an html::Document's blocks into a QTextDocument through one cursor, a time-boxed call at a
 * time. FillSome sets the deadline and wraps each call in one edit block. Append picks the block
 * and character formats by block kind and inserts the block's runs, and RunFormat layers styles
 * and link anchors on the block's format. A PlainText block goes in through AppendPlain in
 * line-cut pieces while next_ stays on it. Links travel as "link:" anchors, which LinkOfAnchor
 * maps back to indices.
 */
#include "app/document_view.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextLength>

namespace {

const QString kLinkScheme = QStringLiteral("link:");

// Heading sizes as the text format's size steps (1.2, 1.5 and 2 times the body text):
// relative, so that they follow the view's zoom.
int HeadingSizeStep(std::int32_t level) {
    // Level 1 and below get step 3, level 2 step 2 and level 3 step 1; level 4 or deeper gets 0,
    // the body size, and stands out only by the bold Append gives it.
    return level <= 1 ? 3 : level == 2 ? 2 : level == 3 ? 1 : 0;
}

QString Text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Starts from the block's format, so a run in a heading keeps the heading's size; a run with link
// index 5 gets the anchor "link:5", underlined in the link colour.
QTextCharFormat RunFormat(const html::Run& run, const QTextCharFormat& base, const QColor& link) {
    QTextCharFormat format = base;
    if (run.style & html::kEmphasis) format.setFontItalic(true);
    if (run.style & html::kStrong) format.setFontWeight(QFont::Bold);
    if (run.style & html::kCode)
        format.setFontFamilies(QFontDatabase::systemFont(QFontDatabase::FixedFont).families());
    if (run.link >= 0) {
        format.setAnchor(true);
        format.setAnchorHref(LinkAnchor(run.link));
        format.setFontUnderline(true);
        format.setForeground(link);
    }
    return format;
}

void InsertRuns(QTextCursor& cursor, const std::vector<html::Run>& runs,
                const QTextCharFormat& base, const QColor& link) {
    for (const html::Run& run : runs) {
        // A line separator breaks the line within the same block, so the block's margins and
        // indent still hold for the next line.
        if (run.kind == html::RunKind::LineBreak)
            cursor.insertText(QString(QChar::LineSeparator), base);
        else
            cursor.insertText(Text(run.text), RunFormat(run, base, link));
    }
}

} // namespace

QString LinkAnchor(std::int32_t link) {
    return kLinkScheme + QString::number(link);
}

std::int32_t LinkOfAnchor(const QString& anchor) {
    // "link:12" gives 12, while "link:abc", "link:-3" and any other prefix give -1, so a caller
    // needs only one range check.
    if (!anchor.startsWith(kLinkScheme)) return -1;
    bool ok = false;
    const int link = anchor.mid(kLinkScheme.size()).toInt(&ok);
    return ok && link >= 0 ? link : -1;
}

TDocumentFiller::TDocumentFiller(QTextDocument& target,
                                 std::shared_ptr<const html::Document> document)
    : TDocumentFiller(target, std::move(document),
                      QGuiApplication::palette().color(QPalette::Link)) {}

TDocumentFiller::TDocumentFiller(QTextDocument& target,
                                 std::shared_ptr<const html::Document> document, QColor link)
    : document_(std::move(document)), cursor_(&target), link_(link) {
    target.setUndoRedoEnabled(false); // a history of the fill would double the memory
    target.clear();
    target.setIndentWidth(24);
    // A fresh cursor after the clear, at the start of the emptied document, whose one empty block
    // the first Append takes.
    cursor_ = QTextCursor(&target);
}

bool TDocumentFiller::FillSome(std::chrono::steady_clock::duration budget) {
    if (Done()) return true;
    const auto until = std::chrono::steady_clock::now() + budget;
    cursor_.beginEditBlock();
    // The do-while appends a block or plain piece even when the budget is zero or spent, so
    // repeated calls always make progress.
    do
        Append(document_->blocks[next_]);
    while (!Done() && std::chrono::steady_clock::now() < until);
    cursor_.endEditBlock();
    return Done();
}

void TDocumentFiller::Append(const html::Block& block) {
    // A PlainText block part-way in already has its block and format, and its next piece continues
    // it without a new block.
    if (block.kind == html::BlockKind::PlainText && plainDone_ > 0) {
        AppendPlain(block);
        return;
    }
    QTextBlockFormat blockFormat;
    QTextCharFormat charFormat;
    // Quote depth 2 gives a left margin of 48.
    blockFormat.setLeftMargin(24.0 * block.quoteDepth);
    // Items of one list and rows of one table stand close, as in the plain text.
    const bool adjoins =
        next_ + 1 < document_->blocks.size() && html::Adjoins(block, document_->blocks[next_ + 1]);
    // The last block has no follower, so it always takes the gap of 6.
    blockFormat.setBottomMargin(adjoins ? 2 : 6);
    switch (block.kind) {
    case html::BlockKind::Heading:
        blockFormat.setTopMargin(6);
        charFormat.setFontWeight(QFont::Bold);
        charFormat.setProperty(QTextFormat::FontSizeAdjustment, HeadingSizeStep(block.level));
        break;
    // The indent counts steps of the constructor's indent width of 24, so depth 2 indents 48.
    case html::BlockKind::ListItem: blockFormat.setIndent(block.depth); break;
    case html::BlockKind::TableRow: break;
    // No gap, so the lines that insertText turns into blocks stand as close as plain text lines.
    case html::BlockKind::PlainText: blockFormat.setBottomMargin(0); break;
    case html::BlockKind::Preformatted:
        blockFormat.setBottomMargin(0);
        blockFormat.setNonBreakableLines(true);
        charFormat.setFontFamilies(QFontDatabase::systemFont(QFontDatabase::FixedFont).families());
        break;
    case html::BlockKind::Rule:
        // A rule block holds no text; the ruler property draws its line across the full width.
        blockFormat.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                                QTextLength(QTextLength::PercentageLength, 100));
        break;
    case html::BlockKind::Paragraph:
    case html::BlockKind::BlockQuote: break;
    }
    // The document starts with one empty block, which the first of ours takes.
    if (next_ == 0)
        cursor_.setBlockFormat(blockFormat);
    else
        cursor_.insertBlock(blockFormat, charFormat);
    // AppendPlain inserts without a format, so its pieces take this one from the cursor.
    cursor_.setCharFormat(charFormat);

    switch (block.kind) {
    case html::BlockKind::ListItem:
        if (!block.marker.empty())
            cursor_.insertText(Text(block.marker) + (block.marker == "・" ? "" : " "), charFormat);
        InsertRuns(cursor_, block.runs, charFormat, link_);
        break;
    case html::BlockKind::TableRow:
        // The cells share one block, separated by tabs, and a header cell's runs go bold.
        for (std::size_t i = 0; i < block.cells.size(); ++i) {
            if (i > 0) cursor_.insertText(QStringLiteral("\t"), charFormat);
            QTextCharFormat cellFormat = charFormat;
            if (block.cells[i].header) cellFormat.setFontWeight(QFont::Bold);
            InsertRuns(cursor_, block.cells[i].runs, cellFormat, link_);
        }
        break;
    case html::BlockKind::Rule: break;
    // Returns before ++next_, since AppendPlain moves next_ on itself once all of the text is in.
    case html::BlockKind::PlainText: AppendPlain(block); return;
    default: InsertRuns(cursor_, block.runs, charFormat, link_); break;
    }
    ++next_;
}

void TDocumentFiller::AppendPlain(const html::Block& block) {
    // A piece of about 64 KiB, cut after a line end; the piece's lines become blocks of
    // the format the first took.
    constexpr std::size_t kPiece = std::size_t{64} << 10;
    std::string_view text;
    for (const html::Run& run : block.runs)
        if (run.kind == html::RunKind::Text) text = run.text; // the block's one run
    std::size_t end = text.size();
    // With 200000 bytes and none in, the search for a cut starts at 65536, and a newline at 70000
    // ends the piece at 70001. With no newline past that point, the rest goes in whole, as it does
    // once 64 KiB or less remains.
    if (text.size() - plainDone_ > kPiece) {
        const std::size_t lf = text.find('\n', plainDone_ + kPiece);
        if (lf != std::string_view::npos) end = lf + 1;
    }
    cursor_.insertText(Text(text.substr(plainDone_, end - plainDone_)));
    plainDone_ = end;
    // Back to zero, so that the next PlainText block starts afresh and Append stops routing to
    // this method.
    if (plainDone_ >= text.size()) {
        plainDone_ = 0;
        ++next_;
    }
}
