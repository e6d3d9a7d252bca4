/*
 * Keeps the pages in a deque, with an index to the current one and a running byte total; Add cuts
 * and trims, while Back and Forward only move the index.
 */
#include "app/page_history.h"

void TPageHistory::Add(std::shared_ptr<TPage> page) {
    while (!pages_.empty() && CanGoForward()) {
        bytes_ -= pages_.back()->Bytes();
        pages_.pop_back();
    }
    bytes_ += page->Bytes();
    pages_.push_back(std::move(page));
    while (pages_.size() > 1 && (pages_.size() > kMostPages || bytes_ > kMostBytes)) {
        bytes_ -= pages_.front()->Bytes();
        pages_.pop_front();
    }
    // Popping from the front shifts every index, so current_ is set from the final size rather
    // than stepped.
    current_ = pages_.size() - 1;
}

std::shared_ptr<TPage> TPageHistory::Current() const {
    return pages_.empty() ? nullptr : pages_[current_];
}

std::shared_ptr<TPage> TPageHistory::Back() {
    if (!CanGoBack()) return nullptr;
    return pages_[--current_];
}

std::shared_ptr<TPage> TPageHistory::Forward() {
    if (!CanGoForward()) return nullptr;
    return pages_[++current_];
}
