// Another program's reader and writer of property lists (python3's plistlib) reads what the
// connector writes to the shared pasteboards and the registration record's archive, and writes
// answers the connector reads.
#include "connectors/palaver/app_register_info.h"
#include "connectors/palaver/pv_api.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/ui/application.h"
#include "platform/ui/url_scheme_registry.h"
#include "tests/support/sandbox.h"

#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>

namespace {

using namespace palaver;

// Runs a python3 script with the device folder as its argument; answers its output.
std::string python(const std::string& script)
{
    // The device folder is passed as the script's first argument, which the Prelude binds to dev.
    return diru::testing::runPython(script, ns::sandbox::deviceDirectory());
}

// board() mirrors the pasteboard files: a plist list of items whose first item's "content" is
// itself serialized plist bytes, so it decodes twice. put() writes the same two layers back in
// binary form.
const std::string Prelude = R"(import plistlib, sys
dev = sys.argv[1]
def board(name):
    with open(dev + '/pasteboards/' + name + '.plist', 'rb') as f:
        items = plistlib.load(f)
    return plistlib.loads(items[0]['content'])
def put(name, value):
    with open(dev + '/pasteboards/' + name + '.plist', 'wb') as f:
        plistlib.dump([{'content': plistlib.dumps(value, fmt=plistlib.FMT_BINARY)}], f, fmt=plistlib.FMT_BINARY)
)";

// Only responses are recorded. The answer written by the script arrives as a response.
class Delegate : public PVApiDelegate {
public:
    void onResp(const std::shared_ptr<BaseResp>& response) override { responses.push_back(response); }
    std::vector<std::shared_ptr<BaseResp>> responses;
};

TEST(PlistInteropTest, PlistlibReadsWhatWeWriteAndWritesWhatWeRead)
{
    diru::testing::TemporarySandbox sandbox;
    diru::testing::TemporaryDirectory bundle;
    // There is no CFBundleDisplayName here, and the script's printed appName shows that the
    // registered name falls back to this CFBundleName.
    std::ofstream(bundle.file("Info.plist")) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>com.diru.test</string><key>CFBundleName</key><string>快递</string></dict></plist>)";
    // The icon bytes "png" come back on the register board as b'png' under "appIcon".
    std::ofstream(bundle.file("Icon.png")) << "png";
    auto& app = ui::Application::sharedApplication();
    app.reset();
    app.setBundle(ns::Bundle::bundleWithPath(bundle.path()));
    ui::URLSchemeRegistry::shared().reset();
    PVApi::reset();
    // The partner's scheme is registered with no handler, so the send can open it while nothing
    // answers. The answer comes from the script instead.
    ASSERT_TRUE(ui::URLSchemeRegistry::shared().registerProgram("com.palaver", { "palaver" }, nullptr));
    ASSERT_TRUE(PVApi::registerApp("pv1"));
    auto request = std::make_shared<SendMessageToPVReq>();
    request->message = PVMediaMessage::message();
    request->message->title = "标题";
    auto extend = PVAppExtendObject::object();
    extend->extInfo = "e";
    extend->fileData = ns::Data::withString("bytes");
    request->message->mediaObject = extend;
    // The send leaves its entry under "pv1" in palaver_data and the extend object's file bytes in
    // palaver_file. The script reads both back.
    ASSERT_TRUE(PVApi::sendReq(request));
    auto info = std::make_shared<AppRegisterInfo>();
    info->appID = "pv1";
    info->needUpdateWatermark = true;
    info->appInfoVer = 7;
    // Written into the device folder so the script can open it with plistlib as a plain binary
    // plist.
    ASSERT_TRUE(ns::writeFileAtomically(ns::sandbox::deviceDirectory() + "/info.archive", ns::KeyedArchiver::archivedDataWithRootObject(info)->span()));

    // The script prints each board and the archive's root fields. It then writes an answer under
    // pv1 plus an unrelated entry under "other".
    auto out = python(Prelude + R"(
reg = board('palaver_register')['pv1']
print(reg['appID'], reg['appName'], reg['appIdentifier'], reg['appIcon'])
data = board('palaver_data')['pv1']
print(sorted(data.items()))
with open(dev + '/pasteboards/palaver_file.plist', 'rb') as f:
    print(plistlib.load(f)[0]['content'])
with open(dev + '/info.archive', 'rb') as f:
    a = plistlib.load(f)
top = a['$objects'][a['$top']['root'].data]
print(a['$objects'][top['appID'].data], top['needUpdateWaterMark'], top['appInfoVer'], top['added'])
put('palaver_data', {'pv1': {'command': '2020', 'result': '-2', 'returnFromApp': '1'}, 'other': {'command': '2020'}})
)");
    // Every value on the data board is a string, including command "1010" and objectType "7". In
    // the archive, appInfoVer stays an integer and "added" is written as False although it was
    // never set; the script resolves the UID references with .data.
    EXPECT_EQ(out, "pv1 快递 com.diru.test b'png'\n"
                   "[('command', '1010'), ('extInfo', 'e'), ('objectType', '7'), ('result', '1'), ('returnFromApp', '0'), ('scene', '0'), ('sdkver', '1.2'), ('title', '标题')]\n"
                   "b'bytes'\n"
                   "pv1 True 7 False\n")
        << out;

    Delegate delegate;
    // The answer plistlib wrote is read as ours. Its result '-2' becomes errCode -2.
    EXPECT_TRUE(PVApi::handleOpenURL(ns::URL::URLWithString("pv1://pvapi"), &delegate));
    ASSERT_EQ(delegate.responses.size(), 1u);
    EXPECT_EQ(delegate.responses[0]->errCode, -2);
    // Handling removes only our entry, so 'other' stays on the board.
    EXPECT_EQ(python(Prelude + "print(sorted(board('palaver_data')))\n"), "['other']\n");
    PVApi::reset();
    app.reset();
}

} // namespace
