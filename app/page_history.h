// The pages seen in the window, for Back and Forward: each as it arrived, so that it
// shows again without a fetch.
#pragma once

#include "encoding/unicode.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

struct TPage {
    std::string url;                  // where it was fetched, as the URL field showed it
    std::string header;               // the reply's header block as it arrived
    std::string body;                 // the body as it arrived
    std::string result;               // HttpGet's text, which Memo1 shows (Shift_JIS)
    kanjicode::PageCharset charset{}; // what the page's own bytes and labels decided
    std::optional<int> chosen;        // the code chosen from the menu instead
    bool isHtml = false;
    std::int32_t status = 0; // the status line's code and reason phrase
    std::string reason;

    std::size_t Bytes() const { return url.size() + header.size() + body.size() + result.size(); }
};

class TPageHistory {
public:
    static constexpr std::size_t kMostPages = 20;
    static constexpr std::size_t kMostBytes = std::size_t{128} << 20;

    // Makes page the current one: the pages after the current one go, then the oldest
    // while more than kMostPages or kMostBytes are held. The current page always stays,
    // however large.
    void Add(std::shared_ptr<TPage> page);
    // nullptr when no page has been added.
    std::shared_ptr<TPage> Current() const;
    bool CanGoBack() const { return current_ > 0; }
    bool CanGoForward() const { return current_ + 1 < pages_.size(); }
    // Moves to the page before or after the current one and returns it; nullptr, not
    // moving, when there is none.
    std::shared_ptr<TPage> Back();
    std::shared_ptr<TPage> Forward();

    std::size_t Count() const { return pages_.size(); }
    std::size_t Bytes() const { return bytes_; }

private:
    std::deque<std::shared_ptr<TPage>> pages_;
    std::size_t current_ = 0; // index in pages_, when there are any
    std::size_t bytes_ = 0;
};
