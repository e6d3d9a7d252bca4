// The one worker thread of the window: it decodes a page's bytes, builds its document
// model and the text view's QTextDocument of it, so that a large page never holds up the
// event loop. It touches no fetch state; both go back to the window's thread through its
// event loop.
#pragma once

#include "html/document.h"

#include <QColor>
#include <QFont>
#include <QTextDocument>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class QObject;
class QThread;

class TDocumentWorker {
public:
    // The document and the code a late <meta> had the page read again in, if one did: first
    // with text null as soon as the model is built, then, for a job with a look, again with
    // the text view's document of it, which belongs to the context's thread and has no
    // parent.
    using Done = std::function<void(std::shared_ptr<const html::Document>,
                                    std::optional<int> metaCode, std::unique_ptr<QTextDocument>)>;

    // How the text view shows a page, taken on the window's thread.
    struct Look {
        QFont font;
        QColor link;
    };

    TDocumentWorker();
    // Waits for the document being built, if any; one still waiting is dropped.
    ~TDocumentWorker();
    TDocumentWorker(const TDocumentWorker&) = delete;
    TDocumentWorker& operator=(const TDocumentWorker&) = delete;

    // Builds the document of body read in code (as Torvane::BodyToUtf8 reads it): an HTML
    // page's, or with isHtml false the plain text's; tentative as for BuildDocument; its
    // QTextDocument in look, if one is given. done then runs on context's thread, from its event
    // loop, unless context is gone by then. A job still waiting or being filled when the next comes
    // is dropped for it, and its done never runs.
    void Build(std::string body, int code, bool isHtml, bool tentative, std::string url,
               std::optional<Look> look, QObject* context, Done done);

private:
    struct Job {
        std::string body;
        int code;
        bool isHtml;
        bool tentative;
        std::string url;
        std::optional<Look> look;
        QObject* context;
        QThread* thread; // context's
        Done done;
    };
    void Run();
    // Whether the job running is to be dropped: a later one waits, or the worker stops.
    bool Superseded();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> waiting_;
    bool stopping_ = false;
    std::thread thread_; // last: starts once the members it reads are made
};

struct TBuiltDocument {
    html::Document document;
    std::optional<int> metaCode; // the code a late <meta> had the page read again in
};

// What the worker does with one page, on any thread. tentative: code came from detection
// or a guess, so that a <meta> past the prescan's reach that names another charset has
// the page read again in that one (html::LateMetaCharset), as a browser does.
TBuiltDocument BuildDocument(std::string body, int code, bool isHtml, std::string_view url,
                             bool tentative = false);
