/*
 * Builds pages on one background thread, with a queue of a single slot. Build overwrites the
 * waiting job and wakes Run, which takes it, builds the model with BuildDocument and posts it to
 * the caller's thread. When a look is given, Run then fills a QTextDocument in slices of 50 ms,
 * which stop once Superseded reports a newer job or a stop. mutex_ guards waiting_ and stopping_,
 * the only state the two threads share.
 */
#include "app/document_worker.h"

#include "app/document_view.h"
#include "fetch/torvane.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

TBuiltDocument BuildDocument(std::string body, int code, bool isHtml, std::string_view url,
                             bool tentative) {
    TBuiltDocument built;
    if (!isHtml) {
        built.document = html::TextDocument(Torvane::BodyToUtf8(std::move(body), code));
    } else if (!tentative) {
        built.document = html::ParseDocument(Torvane::BodyToUtf8(std::move(body), code), url);
    } else {
        // body is not moved here, as LateMetaCharset reads the undecoded bytes and a second decode
        // may need them.
        built.document = html::ParseDocument(Torvane::BodyToUtf8(body, code), url);
        if (const std::optional<int> meta = html::LateMetaCharset(built.document, body, code)) {
            built.document = {}; // gone before the next is built
            built.document = html::ParseDocument(Torvane::BodyToUtf8(std::move(body), *meta), url);
            built.metaCode = meta;
        }
    }
    return built;
}

// Run starts at once and blocks on wake_ until a job or the stop comes.
TDocumentWorker::TDocumentWorker() : thread_([this] { Run(); }) {}

TDocumentWorker::~TDocumentWorker() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        // A waiting job is dropped here. A running one still finishes its model, while its fill
        // stops after the current slice.
        waiting_.reset();
    }
    wake_.notify_one();
    thread_.join();
}

void TDocumentWorker::Build(std::string body, int code, bool isHtml, bool tentative,
                            std::string url, std::optional<Look> look, QObject* context,
                            Done done) {
    {
        const std::lock_guard lock(mutex_);
        // Overwrites any job not yet taken, so only the newest one starts; the context's thread is
        // read here, on the caller's side.
        waiting_ = Job{std::move(body), code,
                       isHtml,          tentative,
                       std::move(url),  std::move(look),
                       context,         context->thread(),
                       std::move(done)};
    }
    wake_.notify_one();
}

void TDocumentWorker::Run() {
    for (;;) {
        std::optional<Job> job;
        {
            std::unique_lock lock(mutex_);
            // The predicate covers spurious wake-ups, and stopping_ wins even when a job waits.
            wake_.wait(lock, [this] { return stopping_ || waiting_.has_value(); });
            if (stopping_) return;
            // The swap leaves waiting_ empty, so Superseded reads false until a later Build.
            job.swap(waiting_);
        }
        std::shared_ptr<const html::Document> document;
        std::optional<int> metaCode;
        try {
            TBuiltDocument built = BuildDocument(std::move(job->body), job->code, job->isHtml,
                                                 job->url, job->tentative);
            metaCode = built.metaCode;
            document = std::make_shared<const html::Document>(std::move(built.document));
        } catch (const std::exception&) {
            // Out of memory: the view stays empty rather than the program ending.
            document = std::make_shared<const html::Document>();
        }
        // Posted to the context's thread; Qt drops it if the context is gone first.
        QMetaObject::invokeMethod(
            job->context, [done = job->done, document, metaCode] { done(document, metaCode, {}); },
            Qt::QueuedConnection);
        if (!job->look) continue;
        // In slices, so that a page superseded meanwhile stops being filled soon.
        std::unique_ptr<QTextDocument> text;
        try {
            using namespace std::chrono_literals;
            text = std::make_unique<QTextDocument>();
            TDocumentFiller filler(*text, document, job->look->link);
            // A superseded job leaves the loop unfinished, and continue drops its text, so its
            // second done never posts.
            while (!filler.FillSome(50ms))
                if (Superseded()) break;
            if (!filler.Done()) continue;
            text->setDefaultFont(job->look->font);
        } catch (const std::exception&) {
            text = std::make_unique<QTextDocument>();
        }
        // The text was made on this thread; moving it to the context's thread lets it be parented
        // and used there.
        text->moveToThread(job->thread);
        // Dropped with the context, the text's document goes with it on that thread.
        auto shown = std::make_shared<std::unique_ptr<QTextDocument>>(std::move(text));
        QMetaObject::invokeMethod(
            job->context,
            [done = std::move(job->done), document, metaCode, shown] {
                done(document, metaCode, std::move(*shown));
            },
            Qt::QueuedConnection);
    }
}

bool TDocumentWorker::Superseded() {
    const std::lock_guard lock(mutex_);
    return stopping_ || waiting_.has_value();
}
