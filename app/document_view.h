// The text view's document: the page's model (html/document.h) as a QTextDocument, made
// a piece at a time so that a large page never holds up the event loop for long.
#pragma once

#include "html/document.h"

#include <QColor>
#include <QTextCursor>
#include <chrono>
#include <cstddef>
#include <memory>

class QTextDocument;

// The anchor a link's runs carry: "link:" and the link's index in Document::links.
QString LinkAnchor(std::int32_t link);
// The index an anchor names, -1 for one that is no link of ours.
std::int32_t LinkOfAnchor(const QString& anchor);

class TDocumentFiller {
public:
    // Fills target, which it clears, from document; target must outlive the filler. Links
    // take the application palette's colour, read here.
    TDocumentFiller(QTextDocument& target, std::shared_ptr<const html::Document> document);
    // As above with links in link: for a filler on another thread than the window's, where
    // the palette is not to be read.
    TDocumentFiller(QTextDocument& target, std::shared_ptr<const html::Document> document,
                    QColor link);

    // Appends blocks until they are all in or budget has passed (at least one block);
    // true once all are in.
    bool FillSome(std::chrono::steady_clock::duration budget);
    bool Done() const { return next_ >= document_->blocks.size(); }
    const html::Document& Document() const { return *document_; }

private:
    // Appends block, or the next piece of a PlainText one; moves next_ on once it is in.
    void Append(const html::Block& block);
    void AppendPlain(const html::Block& block);

    std::shared_ptr<const html::Document> document_;
    QTextCursor cursor_;
    QColor link_;
    std::size_t next_ = 0; // the next block to append
    // Within a PlainText block, which may be the whole of a large page: how much of its
    // text is in; the block counts as appended once all of it is.
    std::size_t plainDone_ = 0;
};
