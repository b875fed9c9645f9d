// Another program's property-list reader and writer (python3's plistlib) reads the Pipit items
// and their keyed archives that the connector writes, and writes a response the connector reads.
#include "connectors/pipit/pipit_sdk.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/string.h"
#include "platform/foundation/sandbox.h"
#include "platform/ui/application.h"
#include "platform/ui/url_scheme_registry.h"
#include "tests/support/sandbox.h"

#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>

namespace {

using namespace pipit;

// Runs a python3 script with the device folder as its argument; answers its output.
std::string python(const std::string& script)
{
    // Checks that the connector's pasteboard files and keyed archives can be read and written by
    // another program, python3's plistlib. The connector registers and sends a request with a
    // fixed id. A script then reads the registration and request items, resolving archive
    // references by hand, and prints what it finds. The same script writes a hand-built binary
    // archive as a response, which the connector must turn into a response object for that
    // request.
    return diru::testing::runPython(script, ns::sandbox::deviceDirectory());
}

// Keeps only responses; the delegate's requests are ignored here.
class Recorder : public PipitSDKDelegate {
public:
    void didReceivePipitRequest(const std::shared_ptr<PPBaseRequest>&) override { }
    void didReceivePipitResponse(const std::shared_ptr<PPBaseResponse>& response) override { responses.push_back(response); }
    std::vector<std::shared_ptr<PPBaseResponse>> responses;
};

TEST(PipitPlistInteropTest, PlistlibReadsOurItemsAndWritesAResponse)
{
    diru::testing::TemporarySandbox sandbox;
    diru::testing::TemporaryDirectory bundle;
    // This bundle lists no icons, so the registration holds only appKey, bundleID and name.
    std::ofstream(bundle.file("Info.plist")) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>com.diru.test</string><key>CFBundleDisplayName</key><string>快递</string></dict></plist>)";
    auto& app = ui::Application::sharedApplication();
    app.reset();
    app.setBundle(ns::Bundle::bundleWithPath(bundle.path()));
    ui::URLSchemeRegistry::shared().reset();
    PipitSDK::reset();
    // Registers a current client ("pipitsdk2.1") so that sendRequest writes the full request
    // pasteboard.
    ASSERT_TRUE(ui::URLSchemeRegistry::shared().registerProgram("com.pipit", { "strandpipit", "pipitsdk", "pipitsdk2.1" }, nullptr));
    ASSERT_TRUE(PipitSDK::registerApp("2975"));
    auto request = PPBaseRequest::request<PPAuthorizeRequest>();
    // A fixed id gives a fixed pasteboard name, which the script opens by name.
    request->requestID = "abc";
    request->redirectURI = "https://r";
    request->setUserInfo(ns::Dictionary::create({ { "k", ns::str("v") } }));
    ASSERT_TRUE(PipitSDK::sendRequest(request));

    // Each pasteboard is a plist file under the device folder's pasteboards directory. The
    // response file is named as the connector names it: the prefix plus the upper-case MD5 hex of
    // the id. The archive's single dictionary answers request "abc" with status -3 and user "u9".
    auto out = python(R"(import plistlib, sys, datetime
dev = sys.argv[1]
def load(name):
    with open(dev + '/pasteboards/' + name + '.plist', 'rb') as f:
        return plistlib.load(f)
def root(archive):
    a = plistlib.loads(archive)
    objs = a['$objects']
    def resolve(v):
        if isinstance(v, plistlib.UID):
            v = objs[v.data]
            if isinstance(v, dict) and 'NS.keys' in v:
                return {resolve(k): resolve(o) for k, o in zip(v['NS.keys'], v['NS.objects'])}
        return v
    return resolve(a['$top']['root'])
apps = load('pipitsdk_registed_apps')
print(sorted(root(apps[0]['2975']).items()))
items = load('pipitsdk_request_900150983CD24FB0D6963F7D28E17F72')
print([sorted(i) for i in items])
print(sorted(root(items[0]['transferObject']).items()))
print(root(items[1]['userInfo']), items[3]['sdkVersion'])
# A response as another writer makes it: one dictionary archived by hand.
objs = ['$null', {'NS.keys': [plistlib.UID(2), plistlib.UID(3), plistlib.UID(4), plistlib.UID(5), plistlib.UID(6)],
                  'NS.objects': [plistlib.UID(7), plistlib.UID(8), plistlib.UID(9), plistlib.UID(10), plistlib.UID(11)], '$class': plistlib.UID(12)},
        '__class', 'responseID', 'requestID', 'statusCode', 'userID', 'PPAuthorizeResponse', 'R9', 'abc', -3, 'u9',
        {'$classname': 'NSDictionary', '$classes': ['NSDictionary', 'NSObject']}]
archive = plistlib.dumps({'$version': 100000, '$archiver': 'NSKeyedArchiver', '$top': {'root': plistlib.UID(1)}, '$objects': objs}, fmt=plistlib.FMT_BINARY)
import hashlib
name = 'pipitsdk_response_' + hashlib.md5(b'R9').hexdigest().upper()
with open(dev + '/pasteboards/' + name + '.plist', 'wb') as f:
    plistlib.dump([{'transferObject': archive}, {'sdkVersion': b'2.1'}], f, fmt=plistlib.FMT_BINARY)
)");
    // Dictionary items appear as sorted pairs. The userInfo decodes to a dictionary, and
    // sdkVersion is raw bytes rather than a string.
    EXPECT_EQ(out, "[('appKey', '2975'), ('bundleID', 'com.diru.test'), ('name', '快递')]\n"
                   "[['transferObject'], ['userInfo'], ['app'], ['sdkVersion']]\n"
                   "[('__class', 'PPAuthorizeRequest'), ('redirectURI', 'https://r'), ('requestID', 'abc')]\n"
                   "{'k': 'v'} b'2.1'\n")
        << out;

    Recorder recorder;
    // The file written by the script is read as a pasteboard and decoded like any other response.
    EXPECT_TRUE(PipitSDK::handleOpenURL(ns::URL::URLWithString("pp2975://response?id=R9"), &recorder));
    ASSERT_EQ(recorder.responses.size(), 1u);
    auto response = ns::as<PPAuthorizeResponse>(recorder.responses[0]);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode, -3);
    EXPECT_EQ(response->userID, "u9");
    EXPECT_EQ(response->requestID, "abc");
    // The userInfo comes from the request pasteboard for "abc", which the response names.
    EXPECT_TRUE(ns::isEqual(response->requestUserInfo, ns::Dictionary::create({ { "k", ns::str("v") } })));
    // Resets the shared SDK and application state, since this test uses no fixture to do it.
    PipitSDK::reset();
    app.reset();
}

} // namespace
