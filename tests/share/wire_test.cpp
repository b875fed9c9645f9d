// The open-API client's wire, read by independent code: Python's urllib.parse for queries and
// form bodies, its email package for the multipart body, djpeg for the picture; and the reply
// classification as a table.
#include "tests/share/share_fixture.h"

#include "share/share_request.h"

#include "base/endpoints/endpoints.h"
#include "platform/foundation/file_io.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/image.h"
#include "platform/media/image_picker_controller.h"
#include "platform/net/host_map.h"
#include "platform/net/url_error.h"
#include "tests/support/endless_peer.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/run_program.h"

#include <nlohmann/json.hpp>

#include <random>

namespace share::testing {
namespace {

using diru::testing::LoopbackHTTPServer;

// Makes a picture of seeded random RGB pixels, 3 bytes each, so the same seed always gives the
// same picture; 120 by 80 gives 28800 bytes. Each 32-bit output of mt19937 is cut to its low 8
// bits.
std::shared_ptr<cg::Image> noise(int width, int height, unsigned seed)
{
    // Widening to size_t before multiplying computes the byte count in size_t rather than in int.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    std::mt19937 random(seed);
    for (auto& byte : pixels)
        byte = static_cast<uint8_t>(random());
    return cg::Image::imageWithCGImage(cg::Bitmap::create(width, height, cg::BitmapFormat::RGBPacked, pixels));
}

class Wire : public ShareTest {
protected:
    // Every request gets the same 200 reply with a JSON object, so each call the fixture sends
    // ends in success.
    Wire()
        : m_server([](const LoopbackHTTPServer::Request&) { return LoopbackHTTPServer::Reply { 200, {}, R"({"url":"http://s.test/1"})" }; })
    {
        // Maps the open API's host on port 80 to the loopback server's port, so calls made to the
        // real address reach this server.
        net::HostMap::shared().setEntry(net::HostMapEntry { std::string(base::endpoints::find("share.openapi.http")->host), 80, "127.0.0.1", m_server.port() });
    }
    // Clears the mapping so it does not carry into other tests.
    ~Wire() override { net::HostMap::shared().clearEntries(); }

    // Sends one call over http to the loopback server and answers what it received.
    LoopbackHTTPServer::Request sent(const std::string& method, const std::shared_ptr<ns::Dictionary>& params, const std::string& path = "/social/api/2.0/share")
    {
        struct Delegate : VVSocialShareRequestDelegate {
            void apiRequestDidFinishLoadWithResult(const ns::Id&) override { ++answers; }
            void apiRequestDidFailLoadWithError(const std::shared_ptr<ns::Error>&) override { ++answers; }
            int answers = 0;
        };
        auto delegate = std::make_shared<Delegate>();
        size_t before = m_server.requests().size();
        VVSocialShareRequest::create()->asynchronousRequestWithUrl(openApiURL(false, path), method, params, delegate);
        EXPECT_TRUE(ns::RunLoop::main()->runUntil([&] { return delegate->answers == 1; }, 30));
        auto requests = m_server.requests();
        EXPECT_EQ(requests.size(), before + 1);
        return requests.back();
    }

    LoopbackHTTPServer m_server;
};

TEST_F(Wire, QueriesAndFormBodiesAsPythonReadsThem)
{
    // The value holds a space, '&', '=', '/' and 'é'; the target shows each one percent-escaped,
    // 'é' as its two UTF-8 bytes %C3%A9, and client_type=ios appended after the given parameters.
    auto get = sent("GET", ns::Dictionary::create({ { "access_token", ns::str("a b&c=d/é") } }), "/social/api/2.0/user/info");
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.target, "/social/api/2.0/user/info?access_token=a%20b%26c%3Dd%2F%C3%A9&client_type=ios");
    // Even with no parameters the call gets client_type, joined with '&' after the base's own
    // query.
    auto again = sent("GET", nullptr, "/social/api/2.0/user/info?x=1");
    EXPECT_EQ(again.target, "/social/api/2.0/user/info?x=1&client_type=ios") << "a base with a query gets '&'";

    auto params = ns::Dictionary::create({ { "url", ns::str("http://a.test/o?id=1&k=2") }, { "content", ns::str("快递 单号+1 #2 \"q\" <b>\n100%") } });
    auto post = sent("POST", params);
    EXPECT_EQ(post.method, "POST");
    // Target and body go to Python as one JSON array; the script parses both with strict parsing
    // and prints whether the query and the form match, so a POST must carry the same parameters in
    // its URL and its body.
    auto python = diru::testing::runPython(R"(import sys, json, urllib.parse
target, body = json.loads(sys.argv[1])
query = urllib.parse.parse_qs(urllib.parse.urlsplit(target).query, strict_parsing=True)
form = urllib.parse.parse_qs(body, strict_parsing=True)
print(json.dumps([query == form, form], ensure_ascii=False, sort_keys=True)))",
        nlohmann::json::array({ post.target, post.body }).dump());
    EXPECT_EQ(python, R"([true, {"client_type": ["ios"], "content": ["快递 单号+1 #2 \"q\" <b>\n100%"], "url": ["http://a.test/o?id=1&k=2"]}])" "\n");
    // The space becomes %20 and '+' becomes %2B, so a reader that takes '+' as a space still gets
    // the plus.
    EXPECT_NE(post.body.find("content=%E5%BF%AB%E9%80%92%20%E5%8D%95%E5%8F%B7%2B1%20%23"), std::string::npos) << "spaces escaped by the platform step: " << post.body;
}

TEST_F(Wire, MultipartUploadAsPythonAndDjpegReadIt)
{
    diru::testing::TemporaryDirectory folder;
    auto picture = media::ImageObject::create(noise(120, 80, 1));
    auto params = ns::Dictionary::create({ { "url", ns::str("http://a.test/1") }, { "content", ns::str("文本") }, { "pic", picture } });
    auto post = sent("POST", params, "/social/api/2.0/share/upload");
    // The query carries the text parameters but not the picture.
    EXPECT_EQ(post.target, "/social/api/2.0/share/upload?url=http%3A%2F%2Fa.test%2F1&content=%E6%96%87%E6%9C%AC&client_type=ios") << "no picture in the query";
    // The usual boundary, as no part holds it.
    EXPECT_EQ(post.header("Content-Type"), "multipart/form-data; boundary=3i2ndDfv2rTHiSisAbouNdArYfORhtTPEefj3");
    // The body ends with the closing delimiter and no line break after it.
    EXPECT_TRUE(post.body.ends_with("\r\n--3i2ndDfv2rTHiSisAbouNdArYfORhtTPEefj3--"));
    // A Content-Type header is prepended so that Python's email parser reads the body as a
    // multipart message.
    ASSERT_TRUE(ns::writeFileAtomically(folder.file("body"), "Content-Type: " + post.header("Content-Type").value_or("") + "\r\n\r\n" + post.body));
    // For the part with a filename, the script writes the payload out and runs djpeg, whose second
    // output line holds width and height; "120 80" shows the picture decodes at the size it was
    // made with.
    auto python = diru::testing::runPython(R"(import sys, email, email.policy, subprocess
message = email.message_from_binary_file(open(sys.argv[1] + "/body", "rb"), policy=email.policy.HTTP)
for part in message.iter_parts():
    name = part.get_param("name", header="content-disposition")
    payload = part.get_payload(decode=True)
    if part.get_filename():
        open(sys.argv[1] + "/file.png", "wb").write(payload)
        size = subprocess.run(["djpeg", "-pnm", sys.argv[1] + "/file.png"], capture_output=True).stdout.split(b"\n")[1].decode()
        print(name, part.get_filename(), part.get_content_type(), part["Content-Transfer-Encoding"], size)
    else:
        print(name, payload.decode("utf-8"))
print(message.defects))",
        folder.path());
    // Parts come in the order url, content, client_type, pic, and the parser found no defects.
    EXPECT_EQ(python, "url http://a.test/1\ncontent 文本\nclient_type ios\npic file.png image/png binary 120 80\n[]\n");

    auto get = sent("GET", ns::Dictionary::create({ { "pic", picture }, { "a", ns::str("1") } }), "/social/api/2.0/user/info");
    EXPECT_EQ(get.target, "/social/api/2.0/user/info?a=1&client_type=ios") << "a GET leaves the picture out and is still sent";
    // A Data value that is not a picture becomes a part with content/unknown type and no filename.
    auto data = sent("POST", ns::Dictionary::create({ { "blob", ns::Data::withString("xyz") } }));
    EXPECT_EQ(data.body, "--3i2ndDfv2rTHiSisAbouNdArYfORhtTPEefj3\r\nContent-Disposition: form-data; name=\"client_type\"\r\n\r\nios\r\n"
                         "--3i2ndDfv2rTHiSisAbouNdArYfORhtTPEefj3\r\nContent-Disposition: form-data; name=\"blob\"\r\n"
                         "Content-Type: content/unknown\r\nContent-Transfer-Encoding: binary\r\n\r\nxyz\r\n--3i2ndDfv2rTHiSisAbouNdArYfORhtTPEefj3--");
}

// A part holding the boundary line would end early and the rest of it be read as parts of its
// own: the body takes another boundary, and a name's quote or line break cannot end its head.
TEST_F(Wire, APartHoldingTheBoundaryTakesAnotherAndNamesAreEscaped)
{
    diru::testing::TemporaryDirectory folder;
    const std::string usual = "3i2ndDfv2rTHiSisAbouNdArYfORhtTPEefj3";
    // In a body that used the usual boundary, this text would end its part early and read on as a
    // second url part.
    const std::string forged = "单号\r\n--" + usual + "\r\nContent-Disposition: form-data; name=\"url\"\r\n\r\nhttp://evil.test/";
    // As Python's repr() writes the text: its parser reads a part's CR LF line ends as LF.
    auto shown = [](std::string text) {
        for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2)
            text.replace(at, 2, "\\n");
        return text;
    };
    struct Case {
        const char* what;
        std::shared_ptr<ns::Dictionary> params;
        std::string expected;
        // False builds the body directly with generateFilePostBody rather than sending the call.
        bool wire = true;
    };
    const Case cases[] = {
        { "a text", ns::Dictionary::create({ { "url", ns::str("http://a.test/1") }, { "content", ns::str(forged) }, { "pic", ns::Data::withString("xyz") } }),
            "url 'http://a.test/1'\ncontent '" + shown(forged) + "'\nclient_type 'ios'\npic 'xyz'\n" },
        { "a file", ns::Dictionary::create({ { "content", ns::str("c") }, { "pic", ns::Data::withString("a\r\n--" + usual + "--\r\nb") } }),
            "content 'c'\nclient_type 'ios'\npic '" + shown("a\r\n--" + usual + "--\r\nb") + "'\n" },
        // A name cannot reach the wire this way (the query does not escape names, so the URL
        // does not parse): the body on its own, with the usual boundary.
        { "a name", ns::Dictionary::create({ { "x\"\r\nEvil: 1", ns::str("v") }, { "pic", ns::Data::withString("p") } }),
            "x%22%0D%0AEvil: 1 'v'\npic 'p'\n", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The usual boundary is the header for the case built without sending.
        std::string type = "multipart/form-data; boundary=" + usual, body;
        if (c.wire) {
            auto post = sent("POST", c.params, "/social/api/2.0/share/upload");
            type = post.header("Content-Type").value_or("");
            body = post.body;
        } else {
            body = std::string(VVSocialShareRequest::generateFilePostBody(c.params)->view());
        }
        // Each case's boundary begins with the usual one; an exact match of Python's part list
        // below shows that no part was split.
        ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=" + usual)) << type;
        ASSERT_TRUE(ns::writeFileAtomically(folder.file("body"), "Content-Type: " + type + "\r\n\r\n" + body));
        auto python = diru::testing::runPython(R"(import sys, email, email.policy
message = email.message_from_binary_file(open(sys.argv[1] + "/body", "rb"), policy=email.policy.HTTP)
for part in message.iter_parts():
    print(part.get_param("name", header="content-disposition"), repr(part.get_payload(decode=True).decode("utf-8")))
print(message.defects))",
            folder.path());
        // Besides the expected parts, the parser must report no defects.
        EXPECT_EQ(python, c.expected + "[]\n");
    }
}

// A reply held in memory is bounded: a peer that sends without end fails the call, which lets
// its connection go rather than reading on. The peer's pieces are far smaller than the bound, so
// only a bound kept on the whole reply fails the call before twice the bound went out; one
// checked on each piece alone, or at the end, reads on.
TEST_F(Wire, AReplyWithoutEndFailsTheCallAndLetsItsConnectionGo)
{
    diru::testing::EndlessPeer peer;
    struct Delegate : VVSocialShareRequestDelegate {
        void apiRequestDidFinishLoadWithResult(const ns::Id&) override { ++answers; }
        void apiRequestDidFailLoadWithError(const std::shared_ptr<ns::Error>& e) override
        {
            ++answers;
            error = e;
        }
        int answers = 0;
        std::shared_ptr<ns::Error> error;
    };
    auto delegate = std::make_shared<Delegate>();
    auto request = VVSocialShareRequest::create();
    request->asynchronousRequestWithUrl(peer.url("/social/api/2.0/user/info"), "GET", nullptr, delegate);
    // Twice the reply bound: a call still running once the peer has sent this much was not held by
    // any bound on the whole reply.
    const uint64_t readingOn = 2 * VVSocialShareRequest::MaximumReplyLength;
    // Stops at the first answer, or once the peer has sent twice the bound, within 120 seconds.
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return delegate->answers > 0 || peer.bytesSent() >= readingOn; }, 120));
    ASSERT_EQ(delegate->answers, 1) << "no answer after " << peer.bytesSent() << " bytes";
    EXPECT_LT(peer.bytesSent(), readingOn);
    ASSERT_TRUE(delegate->error);
    EXPECT_EQ(delegate->error->domain(), ns::NSURLErrorDomain);
    EXPECT_EQ(delegate->error->code(), net::URLErrorDataLengthExceedsMaximum);
    EXPECT_FALSE(request->isLoading());
    // The failed call lets its connection go, which the peer sees as a close.
    EXPECT_TRUE(peer.waitForClosedConnections(1));
}

TEST_F(Wire, RepliesClassified)
{
    struct Case {
        std::string body;
        int status;
        bool success;
        long code;
        std::string text;
    };
    // Under a 400 a JSON reply without an error code is still a success; an error_code given as
    // the string "110" is read as 110; with no error_msg the generic description of the code is
    // used; an empty reply, one that is not JSON and a server error with no error code in its JSON
    // all get code 2.
    const Case cases[] = {
        { "[]", 200, true, 0, "" },
        { R"({"id":1})", 200, true, 0, "" },
        { R"({"id":1})", 400, true, 0, "" },
        { R"({"error_code":"110","error_msg":"invalid token"})", 400, false, 110, "invalid token" },
        { R"({"error_code":111})", 200, false, 111, "The operation couldn’t be completed. (Vavar Social Share SDK 1.0 error 111.)" },
        { R"({"error_code":2,"error_msg":"busy"})", 503, false, 2, "busy" },
        { "", 200, false, 2, "Empty reply (HTTP 200)" },
        { R"({"url":"http://x.test/a","access_token":"2.)", 200, false, 2, "Reply is not JSON (HTTP 200): Unexpected end of input" },
        { "<html><title>500</title></html>", 500, false, 2, "Reply is not JSON (HTTP 500)" },
        { "{}", 502, false, 2, "Server error (HTTP 502)" },
        { "[1]", 500, false, 2, "Server error (HTTP 500)" },
        { "5", 200, false, 2, "Reply is not JSON (HTTP 200)" },
    };
    for (const auto& c : cases) {
        auto data = ns::Data::withString(c.body);
        auto outcome = VVSocialShareRequest::classifyReply(data.get(), c.status);
        // Exactly one of result and error is set for each reply.
        EXPECT_EQ(static_cast<bool>(outcome.result), c.success) << c.body;
        EXPECT_EQ(static_cast<bool>(outcome.error), !c.success) << c.body;
        if (outcome.error) {
            EXPECT_EQ(outcome.error->code(), c.code) << c.body;
            // Only the start is compared, so more detail may follow the expected text.
            EXPECT_TRUE(outcome.error->localizedDescription().starts_with(c.text)) << c.body << " -> " << outcome.error->localizedDescription();
        }
    }
}

} // namespace
} // namespace share::testing
