#include "app/document_worker.h"

#include "fetch/torvane.h"

#include <QMetaObject>
#include <QObject>

html::Document BuildDocument(std::string body, int code, bool isHtml, std::string_view url) {
    const std::string utf8 = Torvane::BodyToUtf8(std::move(body), code);
    return isHtml ? html::ParseDocument(utf8, url) : html::TextDocument(utf8);
}

TDocumentWorker::TDocumentWorker() : thread_([this] { Run(); }) {}

TDocumentWorker::~TDocumentWorker() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.reset();
    }
    wake_.notify_one();
    thread_.join();
}

void TDocumentWorker::Build(std::string body, int code, bool isHtml, std::string url,
                            QObject* context, Done done) {
    {
        const std::lock_guard lock(mutex_);
        waiting_ = Job{std::move(body), code, isHtml, std::move(url), context, std::move(done)};
    }
    wake_.notify_one();
}

void TDocumentWorker::Run() {
    for (;;) {
        std::optional<Job> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || waiting_.has_value(); });
            if (stopping_) return;
            job.swap(waiting_);
        }
        std::shared_ptr<const html::Document> document;
        try {
            document = std::make_shared<const html::Document>(
                BuildDocument(std::move(job->body), job->code, job->isHtml, job->url));
        } catch (const std::exception&) {
            // Out of memory: the view stays empty rather than the program ending.
            document = std::make_shared<const html::Document>();
        }
        // Posted to the context's thread; Qt drops it if the context is gone first.
        QMetaObject::invokeMethod(
            job->context, [done = std::move(job->done), document] { done(document); },
            Qt::QueuedConnection);
    }
}
