// The request side's pieces for torvane-get, each against a table: Basic credentials,
// the -w format, the --retry policy and the cookie jar.
#include "fetch/basic_auth.h"
#include "fetch/cookie_jar.h"
#include "fetch/retry_policy.h"
#include "fetch/write_out.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace Torvane;

// The cases cover padding, empty credentials, a colon inside the password and a non-ASCII user
// name.
TEST(BasicAuth, CredentialsInBase64) {
    EXPECT_EQ(BasicAuthorization("u", "p"), "Basic dTpw");
    EXPECT_EQ(BasicAuthorization("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_EQ(BasicAuthorization("", ""), "Basic Og==");
    EXPECT_EQ(BasicAuthorization("ユ", "p:w"), "Basic 44OmOnA6dw==");
}

TEST(WriteOut, VariablesAndEscapes) {
    TransferFacts facts;
    facts.httpCode = 200;
    facts.urlEffective = "http://127.0.0.1/a";
    facts.contentType = "text/html; charset=EUC-JP";
    facts.charset = "EUC-JP";
    facts.sizeDownload = 1234;
    facts.timeTotal = 0.25;
    facts.numRedirects = 2;
    const std::pair<std::string, std::string> cases[] = {
        {"%{http_code}\\n", "200\n"},
        {"%{url_effective} %{content_type}", "http://127.0.0.1/a text/html; charset=EUC-JP"},
        {"%{charset}\\t%{size_download}\\r", "EUC-JP\t1234\r"},
        {"%{time_total} %{num_redirects}", "0.250000 2"},
        {"100%% \\\\ %d \\x", "100% \\ %d \\x"},
        {"%", "%"},
        {"", ""},
    };
    for (const auto& [format, out] : cases) {
        EXPECT_EQ(WriteOutProblem(format), std::nullopt) << format;
        EXPECT_EQ(WriteOut(format, facts), out) << format;
    }
    // Default facts print the status as three zeros, not as 0.
    EXPECT_EQ(WriteOut("%{http_code}", TransferFacts{}), "000");
    // The message for an unknown variable lists all seven known names.
    EXPECT_EQ(WriteOutProblem("%{speed}"),
              "unknown variable '%{speed}': http_code, url_effective, content_type, charset, "
              "size_download, time_total or num_redirects expected");
    EXPECT_EQ(WriteOutProblem("a %{http_code"), "'%{http_code' is left open: %{NAME} expected");
}

// With the first argument true, status 0 is retried; with it false, only 408, 429, 500, 502, 503
// and 504 among those listed are, and 501 and 505 are not.
TEST(RetryPolicy, WhatIsTriedAgain) {
    EXPECT_TRUE(Retryable(true, 0));
    for (const int status : {408, 429, 500, 502, 503, 504})
        EXPECT_TRUE(Retryable(false, status)) << status;
    for (const int status : {0, 200, 301, 400, 404, 501, 505})
        EXPECT_FALSE(Retryable(false, status)) << status;
}

// Without Retry-After the wait is the base times 2 to the power attempt minus 1: attempt 4 gives
// 1000 × 8 = 8000, attempt 40 is capped at 600000, and a base of 10 at attempt 3 gives 40.
TEST(RetryPolicy, Waits) {
    const std::int64_t now = 1'700'000'000;
    // Doubling from the base, at most ten minutes.
    EXPECT_EQ(RetryWaitMs(1, std::nullopt, now), 1000);
    EXPECT_EQ(RetryWaitMs(2, std::nullopt, now), 2000);
    EXPECT_EQ(RetryWaitMs(4, std::nullopt, now), 8000);
    EXPECT_EQ(RetryWaitMs(40, std::nullopt, now), 600'000);
    EXPECT_EQ(RetryWaitMs(3, std::nullopt, now, 10), 40);
    // Retry-After, at most 60 seconds; one that is neither number nor date is passed over.
    EXPECT_EQ(RetryWaitMs(3, "0", now), 0);
    EXPECT_EQ(RetryWaitMs(1, "5", now), 5000);
    EXPECT_EQ(RetryWaitMs(1, "3600", now), 60'000);
    EXPECT_EQ(RetryWaitMs(2, "soon", now), 2000);
    EXPECT_EQ(RetryWaitMs(1, "-5", now), 1000);
    // A date 10 seconds after now gives 10000 ms.
    EXPECT_EQ(RetryWaitMs(1, "Tue, 14 Nov 2023 22:13:30 GMT", now), 10'000);
    EXPECT_EQ(RetryWaitMs(1, "Tue, 14 Nov 2023 22:00:00 GMT", now), 0) << "a date past";
    // The three date forms HTTP allows parse to the same second; the two-digit year 94 is read as
    // 1994.
    EXPECT_EQ(HttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
    EXPECT_EQ(HttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), 784111777);
    EXPECT_EQ(HttpDate("Sun Nov  6 08:49:37 1994"), 784111777);
    EXPECT_EQ(HttpDate("yesterday"), std::nullopt);
}

// Header names match in any case; the cookies for another domain, with Max-Age=0, already expired,
// or without '=' are dropped.
TEST(CookieJar, SetCookieAndTheCookieLine) {
    const std::int64_t now = 1'700'000'000;
    CookieJar jar;
    jar.Take("http://www.example.test/shop/cart",
             "HTTP/1.0 200 OK\r\n"
             "Set-Cookie: id=42; Path=/\r\n"
             "set-cookie: cart=3\r\n"
             "Set-Cookie: wide=1; Domain=.example.test; Path=/; Max-Age=60\r\n"
             "Set-Cookie: safe=1; Secure; HttpOnly\r\n"
             "Set-Cookie: other=1; Domain=elsewhere.test\r\n"
             "Set-Cookie: gone=1; Max-Age=0\r\n"
             "Set-Cookie: old=1; Expires=Sun, 06 Nov 1994 08:49:37 GMT\r\n"
             "Set-Cookie: broken\r\n"
             "\r\n",
             now);
    // The cart cookie takes /shop as its default path from /shop/cart, so it matches /shop/x but
    // not / or /shopping; the Secure cookie goes only over https; the Domain cookie matches
    // example.test and its subdomains but not badexample.test; host case and port do not matter.
    const std::pair<std::string, std::string> cases[] = {
        {"http://www.example.test/shop/cart", "id=42; cart=3; wide=1"},
        {"https://www.example.test/shop/x", "id=42; cart=3; wide=1; safe=1"},
        {"http://www.example.test/", "id=42; wide=1"},
        {"http://www.example.test/shopping", "id=42; wide=1"},
        {"http://shop.example.test:8080/", "wide=1"},
        {"http://WWW.EXAMPLE.TEST/", "id=42; wide=1"},
        {"http://example.test/", "wide=1"},
        {"http://badexample.test/", ""},
        {"http://elsewhere.test/", ""},
    };
    for (const auto& [url, line] : cases)
        EXPECT_EQ(jar.For(url, now), line) << url;
    // 61 seconds later is past wide's Max-Age of 60.
    EXPECT_EQ(jar.For("http://example.test/", now + 61), "") << "past its Max-Age";
    // A cookie set again replaces the old one; Max-Age=0 removes it.
    jar.Take("http://www.example.test/", "Set-Cookie: id=43\r\n\r\n", now);
    jar.Take("http://www.example.test/",
             "Set-Cookie: wide=; Domain=example.test; Path=/; Max-Age=0\r\n", now);
    EXPECT_EQ(jar.For("http://www.example.test/", now), "id=43");
}

TEST(CookieJar, TheFileWrittenAndReadBack) {
    const std::int64_t now = 1'700'000'000;
    CookieJar jar;
    jar.Take("https://www.example.test/a/b",
             "Set-Cookie: s=1\r\nSet-Cookie: w=2; Domain=example.test; Path=/a; Secure; "
             "HttpOnly; Max-Age=100\r\n\r\n",
             now);
    // Each line has seven tab-separated fields: domain, subdomain flag, path, secure flag, expiry
    // (0 for a session cookie, otherwise now + Max-Age, here 1700000100), name and value; HttpOnly
    // becomes a prefix on the domain.
    const std::string text = jar.Text();
    EXPECT_NE(text.find("\nwww.example.test\tFALSE\t/a\tFALSE\t0\ts\t1\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\n#HttpOnly_.example.test\tTRUE\t/a\tTRUE\t1700000100\tw\t2\n"),
              std::string::npos)
        << text;
    CookieJar again;
    // Comments, blank lines, a line with too few fields and one with a non-numeric expiry are
    // skipped; a CRLF end is accepted, and that cookie is written back with LF.
    again.Read(text + "# a comment\n\nnot\ta cookie\n.x.test\tTRUE\t/\tFALSE\tsoon\tn\tv\n"
                      "x.test\tFALSE\t/\tFALSE\t0\tn\tv\r\n");
    EXPECT_EQ(again.Text(), text + "x.test\tFALSE\t/\tFALSE\t0\tn\tv\n");
    EXPECT_EQ(again.For("https://www.example.test/a/c", now), "s=1; w=2");
}

} // namespace
