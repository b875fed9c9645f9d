// Form uploads read back by python3's own parsers, and network queues against a real peer.
#include "http/http_form_data_request.h"
#include "http/http_network_queue.h"
#include "platform/foundation/number.h"
#include "platform/foundation/run_loop.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace http;
using Server = diru::testing::LoopbackHTTPServer;

namespace {

// Seconds that any single wait on the main run loop may take before the test treats the wait as
// hung. It is passed as the timeout to runUntil.
constexpr double Patience = 30;

// Delegate that only records that a request has ended, by finishing or by failing, so run() can
// stop pumping the run loop on either outcome.
class Ender : public HttpRequestDelegate {
public:
    // Claims only the finished and failed callbacks; every other selector is reported as
    // unanswered.
    bool respondsToSelector(HttpSelector selector) const override { return selector == HttpSelector::RequestFinished || selector == HttpSelector::RequestFailed; }
    void requestFinished(HttpRequest&) override { ended = true; }
    void requestFailed(HttpRequest&) override { ended = true; }
    // Set by either callback and never reset, so each Ender serves exactly one request.
    bool ended = false;
};

// Fixture that gives each test a fresh scratch directory and a helper that drives one request to
// its end on the main run loop.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // run() pumps ns::RunLoop::main(), so the test thread is registered as the main thread
        // before any request starts.
        ns::RunLoop::setMainThread();
        // Removes anything left by an earlier process with the same id, then recreates the
        // directory empty.
        std::system(("rm -rf " + m_dir + " && mkdir -p " + m_dir).c_str());
    }
    // gtest calls TearDown after failed assertions too, so the scratch directory is removed either
    // way.
    void TearDown() override { std::system(("rm -rf " + m_dir).c_str()); }
    // Starts the request asynchronously, then pumps the main run loop until the delegate sees an
    // end or Patience seconds pass.
    void run(const std::shared_ptr<HttpRequest>& request)
    {
        // Held in a shared_ptr for the whole wait; the predicate lambda reads ender->ended by
        // reference each time runUntil checks it.
        auto ender = std::make_shared<Ender>();
        request->setDelegate(ender);
        request->startAsynchronous();
        // An ASSERT inside a void helper only returns from run(), so after a timeout the calling
        // test keeps running.
        ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return ender->ended; }, Patience));
    }
    // What python3 reads from the body the server got, with its Content-Type.
    std::string parsed(const Server::Request& seen, const std::string& script)
    {
        // Writes a MIME document: a Content-Type line, a blank line, then the raw body. Python's
        // email parser can then find the boundary, and the url-encoded reader can split at the
        // first blank line. A missing header gives an empty value.
        std::ofstream(m_dir + "/body", std::ios::binary) << "Content-Type: " << seen.header("Content-Type").value_or("") << "\r\n\r\n" << seen.body;
        // Returns what the script prints to stdout; the body file's path is its first argument.
        return diru::testing::runPython(script, m_dir + "/body");
    }
    // Per-process path under gtest's temp dir. For example, pid 4242 gives TempDir() +
    // "/form-4242".
    std::string m_dir = ::testing::TempDir() + "/form-" + std::to_string(::getpid());
};

// Parses with the HTTP email policy and prints one line per part: form name, filename, content
// type and the repr of the decoded payload.
const char* MultipartReader = R"(
import sys, email, email.policy
raw = open(sys.argv[1], 'rb').read()
message = email.message_from_bytes(raw, policy=email.policy.HTTP)
for part in message.iter_parts():
    print(part.get_param('name', header='content-disposition'), part.get_filename(), part.get_content_type(), repr(part.get_payload(decode=True)))
)";

// Skips the header block at the first CRLFCRLF and parses the rest. strict_parsing makes a
// malformed pair raise instead of being dropped silently.
const char* URLEncodedReader = R"(
import sys, urllib.parse
raw = open(sys.argv[1], 'rb').read().split(b'\r\n\r\n', 1)[1].decode()
print(urllib.parse.parse_qsl(raw, keep_blank_values=True, strict_parsing=True))
)";

TEST_F(FormTest, TextValuesAreURLEncodedAndReadBackWhole)
{
    Server server([](const Server::Request&) { return Server::Reply { .body = "ok" }; });
    auto form = HttpFormDataRequest::requestWithURL(ns::URL::URLWithString(server.url("/form")));
    // Space, ampersand and equals must all be escaped or the parser would split the value; the
    // expected body shows %20, %26 and %3D.
    form->addPostValue(std::string("a b&c=d"), "first");
    // A number is sent as its text, so 42 becomes n=42.
    form->addPostValue(ns::Number::numberWithInt(42), "n");
    form->addPostValue(std::string("old"), "k");
    form->addPostValue(std::string("older"), "k");
    // setPostValue replaces both earlier "k" entries. Only one k is left, placed last, written as
    // the three UTF-8 bytes E5 8F AA.
    form->setPostValue(std::string("只"), "k");
    run(form);
    auto seen = server.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(seen.body, "first=a%20b%26c%3Dd&n=42&k=%E5%8F%AA");
    // The python round trip shows the escaping is reversible: the decoded pairs equal the given
    // values, in order.
    EXPECT_EQ(parsed(seen, URLEncodedReader), "[('first', 'a b&c=d'), ('n', '42'), ('k', '只')]\n");
}

// Mixes plain values, a file and raw data. It checks that the body becomes multipart and that
// quotes or CRLF in a name cannot start a new header.
TEST_F(FormTest, FilesMakeAMultipartBodyWithHeadersThatCannotBeBroken)
{
    Server server([](const Server::Request&) { return Server::Reply { .body = "ok" }; });
    std::ofstream(m_dir + "/notes.txt") << "file text\n";
    auto form = HttpFormDataRequest::requestWithURL(ns::URL::URLWithString(server.url("/upload")));
    form->addPostValue(std::string("1"), "a");
    // Unescaped, this key would close the name parameter and add a header line; the expected
    // output shows it as %22, %0D and %0A.
    form->addPostValue(std::string("two"), "b\"\r\nX-Injected: yes");
    form->addFile(m_dir + "/notes.txt", "f");
    form->addData(ns::Data::withString("raw"), "blob");
    form->addData(ns::Data::withString("pic"), std::string("a\"b.png"), std::string("image/png"), "img");
    run(form);
    EXPECT_FALSE(form->error());
    // postFormat is never set in this test, yet the request ends up multipart.
    EXPECT_EQ(form->postFormat, HttpFormDataRequest::HttpPostFormatMultipart);
    auto seen = server.requests().at(0);
    EXPECT_EQ(seen.header("Content-Type"), "multipart/form-data; charset=utf-8; boundary=0xKhTmLbOuNdArY");
    // rfind with position 0 is a starts-with check: the body must open with the boundary line and
    // the "a" part exactly.
    EXPECT_EQ(seen.body.rfind("--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n", 0), 0u);
    EXPECT_EQ(seen.body.find("X-Injected: yes\r\n"), std::string::npos);
    // Parts come back in insertion order. Data given no filename gets "file" and
    // application/octet-stream; a file added by path gets its base name and text/plain.
    EXPECT_EQ(parsed(seen, MultipartReader),
        "a None text/plain b'1'\n"
        "b%22%0D%0AX-Injected: yes None text/plain b'two'\n"
        "f notes.txt text/plain b'file text\\n'\n"
        "blob file application/octet-stream b'raw'\n"
        "img a%22b.png image/png b'pic'\n");
}

TEST_F(FormTest, AMissingFileOrABrokenContentTypeFailsWhenTheRequestStarts)
{
    Server server([](const Server::Request&) { return Server::Reply { .body = "ok" }; });
    auto missing = HttpFormDataRequest::requestWithURL(ns::URL::URLWithString(server.url("/upload")));
    missing->addFile(m_dir + "/nothing-here", "f");
    run(missing);
    ASSERT_TRUE(missing->error());
    EXPECT_EQ(missing->error()->code(), HttpErrorBuildingRequest);
    // The message names the full path as it was given.
    EXPECT_EQ(missing->error()->localizedDescription(), "No file exists at " + m_dir + "/nothing-here");

    auto broken = HttpFormDataRequest::requestWithURL(ns::URL::URLWithString(server.url("/upload")));
    // Unlike a name, a content type holding CRLF is rejected rather than escaped.
    broken->addData(ns::Data::withString("x"), std::string("x.bin"), std::string("text/plain\r\nX-Evil: 1"), "f");
    run(broken);
    ASSERT_TRUE(broken->error());
    EXPECT_EQ(broken->error()->code(), HttpErrorBuildingRequest);
    // Neither failing request reached the server, so both failed while the body was being built.
    EXPECT_TRUE(server.requests().empty());

    auto onlyData = HttpFormDataRequest::requestWithURL(ns::URL::URLWithString(server.url("/upload")));
    onlyData->addData(ns::Data::withString("x"), "f");
    run(onlyData);
    // back() is the onlyData request, the only one sent. Its part opens with the default filename
    // "file".
    EXPECT_EQ(server.requests().back().body.rfind("--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"f\"; filename=\"file\"\r\n", 0), 0u);
}

// When a part's bytes contain the default boundary line, the request must use another boundary.
// The planted text then stays payload and no "forged" field appears.
TEST_F(FormTest, APartHoldingTheBoundaryGetsAnotherOneAndAddsNoField)
{
    Server server([](const Server::Request&) { return Server::Reply { .body = "ok" }; });
    // Holds a complete delimiter line and part header, laid out as if a new part began.
    const std::string forged = "x\r\n--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"forged\"\r\n\r\nplanted";
    std::ofstream(m_dir + "/forged.txt", std::ios::binary) << forged;
    // Files are read 262144 bytes at a time: here the boundary runs from one read into the next.
    const size_t padding = 262144 - 10;
    // With 262134 bytes of padding plus "x\r\n", the delimiter starts at byte 262137. So 7 of its
    // bytes fall in the first read and the rest in the second.
    std::ofstream(m_dir + "/across.txt", std::ios::binary) << std::string(padding, 'p') << forged;
    std::ofstream(m_dir + "/clean.txt", std::ios::binary) << "clean";
    // Each case adds the forged bytes one way. read is the expected start of that part's python
    // line; padding counts the 'p' bytes before the payload.
    struct Case {
        const char* name;
        std::function<void(HttpFormDataRequest&)> add;
        std::string read;
        size_t padding = 0;
        // What python reads after the part holding the boundary.
        std::string after {};
    };
    // Covers a value, in-memory data, a file, and a file split across two reads. The last case
    // checks that a part after the forged one still parses.
    const Case cases[] = {
        { "a value", [&](HttpFormDataRequest& f) { f.addPostValue(forged, "v"); }, "v None text/plain " },
        { "data", [&](HttpFormDataRequest& f) { f.addData(ns::Data::withString(forged), "v"); }, "v file application/octet-stream " },
        { "a file", [&](HttpFormDataRequest& f) { f.addFile(m_dir + "/forged.txt", std::string("forged.txt"), std::string("text/plain"), "v"); }, "v forged.txt text/plain " },
        { "a file, across two reads", [&](HttpFormDataRequest& f) { f.addFile(m_dir + "/across.txt", "v"); }, "v across.txt text/plain ", padding },
        { "the first of two files",
            [&](HttpFormDataRequest& f) {
                f.addFile(m_dir + "/forged.txt", "v");
                f.addFile(m_dir + "/clean.txt", "w");
            },
            "v forged.txt text/plain ", 0, "w clean.txt text/plain b'clean'\n" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto form = HttpFormDataRequest::requestWithURL(ns::URL::URLWithString(server.url("/upload")));
        // Forced to multipart; as the first test shows, values alone would be url-encoded and use
        // no boundary.
        form->postFormat = HttpFormDataRequest::HttpPostFormatMultipart;
        form->addPostValue(std::string("1"), "a");
        testCase.add(*form);
        run(form);
        EXPECT_FALSE(form->error());
        auto seen = server.requests().back();
        auto type = seen.header("Content-Type").value_or("");
        // Together, these two checks rule out the default boundary, whether it is followed by
        // another parameter or ends the header.
        EXPECT_EQ(type.find("boundary=0xKhTmLbOuNdArY;"), std::string::npos);
        EXPECT_FALSE(type.ends_with("boundary=0xKhTmLbOuNdArY")) << type;
        // Python's repr writes CR and LF as \r and \n, hence the doubled backslashes. The 'p'
        // prefix is non-empty only in the across-reads case.
        std::string payload = "b'" + std::string(testCase.padding, 'p') + "x\\r\\n--0xKhTmLbOuNdArY\\r\\nContent-Disposition: form-data; name=\"forged\"\\r\\n\\r\\nplanted'";
        // Expected lines: "a", the case's own part, and "w" only for the two-file case. No line
        // for a "forged" part.
        EXPECT_EQ(parsed(seen, MultipartReader), "a None text/plain b'1'\n" + testCase.read + payload + "\n" + testCase.after);
    }
}

// A FIFO yields its text to one reader only, so a complete part shows the file was read in a
// single pass; a second open would read nothing.
TEST_F(FormTest, AFilePartIsReadOnceSoAPipeGoesWhole)
{
    Server server([](const Server::Request&) { return Server::Reply { .body = "ok" }; });
    std::string pipe = m_dir + "/piped.txt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The text goes to the first reader; any later one finds the pipe empty, until stopped.
    std::atomic<bool> stop { false };
    // Each O_WRONLY open blocks until a reader opens the pipe. The loop writes only on the first
    // pass, then closes, so later readers get EOF at once.
    std::thread writer([&] {
        for (bool first = true;; first = false) {
            int fd = ::open(pipe.c_str(), O_WRONLY);
            if (fd < 0)
                return;
            if (first) {
                EXPECT_EQ(::write(fd, "piped text\n", 11), 11);
            }
            ::close(fd);
            // Checked only after a reader has come and gone. A writer blocked in open() cannot see
            // stop, hence the release open below.
            if (stop)
                return;
        }
    });
    auto form = HttpFormDataRequest::requestWithURL(ns::URL::URLWithString(server.url("/upload")));
    form->addPostValue(std::string("1"), "a");
    form->addFile(pipe, "f");
    run(form);
    stop = true;
    // Lets the writer, waiting for a next reader, see that it is done.
    int release = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    ::close(release);
    EXPECT_FALSE(form->error());
    ASSERT_FALSE(server.requests().empty());
    // The part is named after the pipe's base name and carries the whole text.
    EXPECT_EQ(parsed(server.requests().back(), MultipartReader), "a None text/plain b'1'\nf piped.txt text/plain b'piped text\\n'\n");
}

// Field names and filenames go into multipart headers, so they must be writable in the form's
// stringEncoding.
TEST_F(FormTest, ANameThatTheFormsEncodingCannotWriteFailsTheRequest)
{
    Server server([](const Server::Request&) { return Server::Reply { .body = "ok" }; });
    struct Case {
        unsigned encoding;
        std::string key;
        std::string fileName;
        bool fails;
    };
    const Case cases[] = {
        { StringEncodingASCII, "caf\u00e9", "x.txt", true },
        { StringEncodingISOLatin1, "\u53ea", "x.txt", true },
        { StringEncodingISOLatin1, "k", "\u53ea.txt", true },
        { StringEncodingISOLatin1, "caf\u00e9", "x.txt", false },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.key + " " + testCase.fileName);
        // Count taken before each case, so a failing case can be shown to send nothing.
        size_t sent = server.requests().size();
        auto form = HttpFormDataRequest::requestWithURL(ns::URL::URLWithString(server.url("/upload")));
        form->stringEncoding = testCase.encoding;
        form->addPostValue(std::string("1"), "a");
        form->addData(ns::Data::withString("x"), testCase.fileName, std::string("text/plain"), testCase.key);
        run(form);
        if (!testCase.fails) {
            EXPECT_FALSE(form->error());
            // In Latin-1, é is the single byte 0xE9, written raw into the header: neither UTF-8
            // nor percent-escaped.
            EXPECT_NE(server.requests().back().body.find("name=\"caf\xe9\"; filename=\"x.txt\"\r\n"), std::string::npos);
            continue;
        }
        ASSERT_TRUE(form->error());
        EXPECT_EQ(form->error()->code(), HttpErrorBuildingRequest);
        // Only a fixed substring of the message is checked.
        EXPECT_NE(form->error()->localizedDescription().find("cannot be written in the form's text encoding"), std::string::npos)
            << form->error()->localizedDescription();
        EXPECT_EQ(server.requests().size(), sent);
    }
}

// Same rule for values, url-encoded names and a part's content type.
TEST_F(FormTest, AValueThatTheFormsEncodingCannotWriteFailsTheRequest)
{
    Server server([](const Server::Request&) { return Server::Reply { .body = "ok" }; });
    struct Case {
        const char* name;
        unsigned encoding;
        bool multipart;
        std::string key, value, contentType;
        // Empty when the request must fail before anything is sent.
        std::string sent;
    };
    // The only success escapes é from its Latin-1 byte as %E9, not from its two UTF-8 bytes.
    const Case cases[] = {
        { "url-encoded value", StringEncodingASCII, false, "k", "caf\u00e9", "", "" },
        { "url-encoded value", StringEncodingISOLatin1, false, "k", "\u53ea", "", "" },
        { "url-encoded name", StringEncodingISOLatin1, false, "\u53ea", "v", "", "" },
        { "multipart value", StringEncodingISOLatin1, true, "k", "\u53ea", "text/plain", "" },
        { "multipart value", StringEncodingASCII, true, "k", "caf\u00e9", "text/plain", "" },
        { "content type", StringEncodingISOLatin1, true, "k", "v", "text/\u53ea", "" },
        { "written", StringEncodingISOLatin1, false, "k", "caf\u00e9", "", "k=caf%E9" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.name) + " " + testCase.key + "=" + testCase.value + " " + testCase.contentType);
        size_t sent = server.requests().size();
        auto form = HttpFormDataRequest::requestWithURL(ns::URL::URLWithString(server.url("/form")));
        form->stringEncoding = testCase.encoding;
        form->addPostValue(testCase.value, testCase.key);
        // Adding data makes the form multipart, so the value goes into a part body instead of
        // being url-encoded.
        if (testCase.multipart)
            form->addData(ns::Data::withString("x"), std::string("x.txt"), testCase.contentType, "f");
        run(form);
        if (!testCase.sent.empty()) {
            EXPECT_FALSE(form->error());
            ASSERT_EQ(server.requests().size(), sent + 1);
            EXPECT_EQ(server.requests().back().body, testCase.sent);
            continue;
        }
        EXPECT_EQ(server.requests().size(), sent) << server.requests().back().body;
        EXPECT_TRUE(form->error());
        // Skips the dereferences below when the EXPECT_TRUE above has already failed.
        if (!form->error())
            continue;
        EXPECT_EQ(form->error()->code(), HttpErrorBuildingRequest);
        EXPECT_NE(form->error()->localizedDescription().find("cannot be written in the form's text encoding"), std::string::npos)
            << form->error()->localizedDescription();
    }
}

// Records the queue's calls and what its indicators show.
class QueueOwner : public HttpNetworkQueueDelegate, public HttpProgressDelegate {
public:
    // Answers yes for every selector; the tests pick callbacks through the selector fields set on
    // the queue.
    bool respondsToSelector(HttpSelector) const override { return true; }
    // Among progress selectors, only SetProgress is claimed.
    bool respondsToProgressSelector(HttpProgressSelector selector) const override { return selector == HttpProgressSelector::SetProgress; }
    void requestFinished(HttpRequest&) override { events.push_back("finished"); }
    // Records the error's code, or 0 when the request holds no error, for example "failed 4".
    void requestFailed(HttpRequest& request) override { events.push_back("failed " + std::to_string(request.error() ? request.error()->code() : 0)); }
    void queueFinished(HttpNetworkQueue&) override { events.push_back("queue"); }
    void setProgress(float value) override { progress.push_back(value); }
    std::vector<std::string> events;
    std::vector<float> progress;
};

// Reuses FormTest's SetUp, so the main run loop thread is registered; adds no members.
class QueueTest : public FormTest { };

TEST_F(QueueTest, AQueueRunsOnlyAfterGoAndCountsEachRequestAsOneUnit)
{
    Server server([](const Server::Request&) { return Server::Reply { .body = "ok" }; });
    auto queue = HttpNetworkQueue::queue();
    auto owner = std::make_shared<QueueOwner>();
    queue->setDelegate(owner);
    queue->setDownloadProgressDelegate(owner);
    queue->requestDidFinishSelector = HttpSelector::RequestFinished;
    queue->queueDidFinishSelector = HttpQueueSelector::QueueFinished;
    for (int i = 0; i < 3; ++i)
        queue->addOperation(HttpRequest::requestWithURL(ns::URL::URLWithString(server.url("/r" + std::to_string(i)))));
    // Three requests of unknown size give totals of 3, one unit per request.
    EXPECT_EQ(queue->totalBytesToDownload(), 3u);
    EXPECT_EQ(queue->totalBytesToUpload(), 3u);
    // Pumps for 0.2 s with a predicate that never holds, giving the queue a chance to send
    // anything early; nothing may arrive before go().
    ns::RunLoop::main()->runUntil([] { return false; }, 0.2);
    EXPECT_TRUE(server.requests().empty());
    queue->go();
    // "queue" as the last event means the queue-finished callback has run.
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return !owner->events.empty() && owner->events.back() == "queue"; }, Patience));
    EXPECT_EQ(owner->events, (std::vector<std::string> { "finished", "finished", "finished", "queue" }));
    ASSERT_FALSE(owner->progress.empty());
    // Once all three have ended, download progress is exactly 1.
    EXPECT_FLOAT_EQ(owner->progress.back(), 1.0f);
    // Adding an operation that is not an HttpRequest throws ns::Exception.
    EXPECT_THROW(queue->addOperation(ns::BlockOperation::blockOperationWithBlock([] { })), ns::Exception);
}

TEST_F(QueueTest, TheFirstFailureCancelsTheRestAndTheQueueEndsOnce)
{
    // Shared with the server, which holds the replies to held requests until open().
    auto gate = std::make_shared<diru::testing::Gate>();
    Server server([&](const Server::Request& request) {
        if (request.target == "/cut") {
            Server::Reply cut;
            // raw replaces the whole response with text the client cannot parse as HTTP.
            cut.raw = "not http at all";
            return cut;
        }
        Server::Reply held;
        held.body = "late";
        held.gate = gate;
        return held;
    });
    auto queue = HttpNetworkQueue::queue();
    auto owner = std::make_shared<QueueOwner>();
    queue->setDelegate(owner);
    queue->requestDidFailSelector = HttpSelector::RequestFailed;
    queue->requestDidFinishSelector = HttpSelector::RequestFinished;
    queue->queueDidFinishSelector = HttpQueueSelector::QueueFinished;
    queue->addOperation(HttpRequest::requestWithURL(ns::URL::URLWithString(server.url("/held1"))));
    queue->addOperation(HttpRequest::requestWithURL(ns::URL::URLWithString(server.url("/held2"))));
    queue->go();
    // Both held requests are in flight before /cut is added to the already running queue, with no
    // second go().
    ASSERT_TRUE(server.waitForRequests(2, Patience));
    queue->addOperation(HttpRequest::requestWithURL(ns::URL::URLWithString(server.url("/cut"))));
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return !owner->events.empty() && owner->events.back() == "queue"; }, Patience));
    // The gate opens only after the queue has ended; the 0.2 s pump below gives the late replies
    // time to add any events.
    gate->open();
    ns::RunLoop::main()->runUntil([] { return false; }, 0.2);
    // The cut failure, two failures for the held requests and one queue end; no "finished" from
    // the late replies.
    ASSERT_EQ(owner->events.size(), 4u);
    EXPECT_EQ(owner->events[0], "failed 1");
    EXPECT_EQ(owner->events[1], "failed 4");
    EXPECT_EQ(owner->events[2], "failed 4");
    EXPECT_EQ(owner->events[3], "queue");
    EXPECT_EQ(queue->requestsCount(), 0);
}

TEST_F(QueueTest, ResetCancelsAndForgetsTheOwnerButKeepsTheRedirectChoice)
{
    // No requests are added, so no server is needed.
    auto queue = HttpNetworkQueue::queue();
    auto owner = std::make_shared<QueueOwner>();
    queue->setDelegate(owner);
    queue->requestWillRedirectSelector = HttpSelector::RequestWillRedirectToURL;
    queue->requestDidFinishSelector = HttpSelector::RequestFinished;
    queue->go();
    queue->reset();
    EXPECT_FALSE(queue->delegate());
    // After reset, the queue is suspended again and needs another go().
    EXPECT_TRUE(queue->isSuspended());
    // The finish selector is cleared to None, while the redirect selector set earlier survives.
    EXPECT_EQ(queue->requestDidFinishSelector, HttpSelector::None);
    EXPECT_EQ(queue->requestWillRedirectSelector, HttpSelector::RequestWillRedirectToURL);
}

} // namespace
