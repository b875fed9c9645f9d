/*
 * Checks the kit's error-code utility. Each kit code maps to a fixed message, and server codes and
 * URL-loading codes fold into kit codes. Errors and server replies are turned into response
 * objects. Error dictionaries are read back through two helpers that pull out the integer "ret"
 * key and the string "msg" key. Tables drive most cases, and SCOPED_TRACE names the failing input.
 * Unknown codes, and replies whose "ret" is not a whole int in range, are expected to fall back to
 * kit code 1.
 */
#include "partner-kit/open-api/cr_open_sdk_error_util.h"

#include "platform/foundation/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace corvo {
namespace {

// Both helpers assume the key is present with the named type, as every error dictionary built in
// these tests provides.
int retOf(const std::shared_ptr<ns::Dictionary>& dict) { return dict->objectForKeyAs<ns::Number>("ret")->intValue(); }
std::string msgOf(const std::shared_ptr<ns::Dictionary>& dict) { return dict->objectForKeyAs<ns::String>("msg")->utf8(); }

TEST(KitErrorCodes, EveryCodeHasItsMessageAndUnknownCodesBecomeUnknownError)
{
    // Pairs each known kit code with its exact message. The codes are not contiguous: -1 and the
    // run from 14 to 65535 are absent, and the unknown-code loop below probes each of those edges.
    const std::vector<std::pair<int, const char*>> table = {
        { -2, "不支持的接口" }, { 0, "操作成功" }, { 1, "未知错误" }, { 2, "用户取消" },
        { 3, "请重新登录" }, { 4, "应用没有操作权限" }, { 5, "网络异常或没有网络" },
        { 6, "URL格式或协议错误" }, { 7, "解析数据出错" }, { 8, "传入参数有误" }, { 9, "连接超时" },
        { 10, "安全问题" }, { 11, "文件读写错误" }, { 12, "服务器端错误" }, { 13, "页面错误" },
        { 65536, "设置头像图片过大, 需要小于(3264 * 2448)" },
    };
    for (const auto& [code, message] : table) {
        SCOPED_TRACE(code);
        EXPECT_EQ(CROpenSDKErrorUtil::openSDKErrorMsgForErrorCode(code)->utf8(), message);
        auto dict = CROpenSDKErrorUtil::openSDKErrorWithCode(code, nullptr);
        EXPECT_EQ(retOf(dict), code);
        EXPECT_EQ(msgOf(dict), message);
        EXPECT_EQ(dict->count(), 2u); // no extra key without extra information
    }
    // Each value sits one step outside a run of known codes: -3 below -2, -1 between -2 and 0, 14
    // after 13, and 65535 and 65537 around 65536. An off-by-one in the lookup shows up here.
    for (int unknown : { -3, -1, 14, 65535, 65537 }) {
        EXPECT_EQ(CROpenSDKErrorUtil::openSDKErrorMsgForErrorCode(unknown), nullptr);
        // An unknown code has no message of its own, yet the error dictionary still comes back as
        // code 1 with code 1's message. The extra string is carried under its own key.
        auto dict = CROpenSDKErrorUtil::openSDKErrorWithCode(unknown, ns::str("x"));
        EXPECT_EQ(retOf(dict), 1);
        EXPECT_EQ(msgOf(dict), "未知错误");
        EXPECT_EQ(dict->objectForKeyAs<ns::String>("CROpenSDKErrorExtraInfoKey")->utf8(), "x");
    }
}

TEST(KitErrorCodes, ServerCodesMapOntoKitCodes)
{
    // Server 0 and the listed 1000xx values map to 0, 3 or 4. Every other value lands on 8,
    // including neighbours such as 99999, 100000, 100013, 200000, -1 and 1, so 8 acts as the
    // fallback rather than a listed mapping.
    const std::vector<std::pair<int, int>> table = {
        { 0, 0 }, { 100014, 3 }, { 100015, 3 }, { 100023, 3 }, { 100024, 3 }, { 100025, 3 }, { 100026, 3 },
        { 100027, 3 }, { 100030, 3 }, { 100031, 4 }, { 100000, 8 }, { 100013, 8 }, { 100016, 8 },
        { 100028, 8 }, { 100029, 8 }, { 99999, 8 }, { 200000, 8 }, { -1, 8 }, { 1, 8 },
    };
    for (const auto& [server, kit] : table) {
        SCOPED_TRACE(server);
        EXPECT_EQ(retOf(CROpenSDKErrorUtil::openSDKErrorWithCommonServerCode(server, nullptr)), kit);
    }
}

TEST(KitErrorCodes, URLLoadingErrorsMapOntoKitCodesAndOtherDomainsAreUnknown)
{
    // Known URL-loading codes fall into ranges that map to 11, 10, 5, 7, 12, 6 or 9. The rows
    // expecting 1 sit one step past the ends of those ranges, so they test the edges: -3008 beyond
    // -3007, -1104 beyond -1103, -1207 beyond -1206, -999 above -1000.
    const std::vector<std::pair<int, int>> table = {
        { -3007, 11 }, { -3000, 11 }, { -1103, 11 }, { -1100, 11 }, { -1021, 11 }, { -1008, 11 },
        { -2000, 10 }, { -1206, 10 }, { -1200, 10 }, { -1013, 10 }, { -1012, 10 },
        { -1020, 5 }, { -1018, 5 }, { -1009, 5 }, { -1006, 5 }, { -1003, 5 },
        { -1017, 7 }, { -1015, 7 }, { -1014, 12 }, { -1011, 12 }, { -1010, 12 }, { -1007, 12 },
        { -1002, 6 }, { -1000, 6 }, { -1001, 9 },
        { -3008, 1 }, { -2999, 1 }, { -1999, 1 }, { -1207, 1 }, { -1104, 1 }, { -1099, 1 }, { -1022, 1 },
        { -999, 1 }, { 0, 1 },
    };
    for (const auto& [url, kit] : table) {
        SCOPED_TRACE(url);
        EXPECT_EQ(CROpenSDKErrorUtil::filterURLErrorCode(url), kit);
    }
    // The error's user info is expected back under the extra-info key, compared by value with
    // isEqual.
    auto info = ns::Dictionary::create({ { "k", ns::str("v") } });
    auto offline = CROpenSDKErrorUtil::openSDKErrorFromOSError(ns::Error::create(ns::NSURLErrorDomain, -1009, info));
    EXPECT_EQ(retOf(offline), 5);
    EXPECT_TRUE(offline->objectForKey("CROpenSDKErrorExtraInfoKey")->isEqual(*info));
    // The code is the same -1009, but the domain is not NSURLErrorDomain, so the URL table is not
    // used and the result is 1.
    EXPECT_EQ(retOf(CROpenSDKErrorUtil::openSDKErrorFromOSError(ns::Error::create("other", -1009))), 1);
}

TEST(KitErrorCodes, ResponsesFromErrorDictionariesAndServerReplies)
{
    // A reply that is not a dictionary yields no response at all.
    EXPECT_EQ(CROpenSDKErrorUtil::apiResponse(ns::str("not a dictionary")), nullptr);

    // Built from a kit code: retCode stays 0, and the code goes into detailRetCode together with
    // its message.
    auto timedOut = CROpenSDKErrorUtil::apiResponseFromErrorCode(9);
    EXPECT_EQ(timedOut->retCode, 0);
    EXPECT_EQ(timedOut->detailRetCode, 9);
    EXPECT_EQ(timedOut->errorMsg->utf8(), "连接超时");

    // "ret" of the wrong type counts as missing.
    auto noRet = CROpenSDKErrorUtil::apiResponse(ns::Dictionary::create({ { "ret", ns::str("0") } }));
    EXPECT_EQ(noRet->detailRetCode, 1);
    EXPECT_EQ(noRet->errorMsg->utf8(), "未知错误");

    // apiResponseConvert reads "ret" from jsonResponse and maps it through the server-code table,
    // so 100030 becomes 3. It then sets detailRetCode and errorMsg from the kit code.
    auto response = APIResponse::create();
    response->retCode = 1;
    response->jsonResponse = ns::Dictionary::create({ { "ret", ns::Number::numberWithInt(100030) } });
    CROpenSDKErrorUtil::apiResponseConvert(response);
    EXPECT_EQ(response->detailRetCode, 3);
    EXPECT_EQ(response->errorMsg->utf8(), "请重新登录");
    EXPECT_EQ(response->retCode, 1); // left alone

    // The same response object is reused, so each conversion overwrites the fields set by the
    // previous one.
    response->jsonResponse = ns::Dictionary::create({ { "ret", ns::Number::numberWithInt(0) } });
    CROpenSDKErrorUtil::apiResponseConvert(response);
    EXPECT_EQ(response->detailRetCode, 0);
    EXPECT_EQ(response->errorMsg->utf8(), "操作成功");

    // A string "ret" is ignored. The fields keep what the previous conversion wrote, which is why
    // detailRetCode is still 0 here.
    response->jsonResponse = ns::Dictionary::create({ { "ret", ns::str("100031") } });
    CROpenSDKErrorUtil::apiResponseConvert(response);
    EXPECT_EQ(response->detailRetCode, 0); // unchanged: no numeric "ret"
}

// A server's "ret" is a code only when it is a whole number in the int range: cut to an int,
// 4294967296 and 0.5 would be 0, "操作成功", and 4295067326 would be 100030.
TEST(KitErrorCodes, ARetThatIsNoWholeIntIsNoSuccess)
{
    struct Case {
        const char* what;
        ns::Id ret;
        int detail;          // apiResponse: "ret" as it is, or 1
        int converted;       // apiResponseConvert: the kit code
    };
    // Each row feeds one reply to both paths. A value that is not a whole int in range drops to 1
    // in apiResponse and to 8 in apiResponseConvert, the same 8 an unlisted server code gets. A
    // bool false is rejected even though it equals 0. 1.0003e5 counts as the whole number 100030.
    const Case cases[] = {
        { "2^32 as the kit's JSON reads it", ns::DecimalNumber::decimalNumberWithString("4294967296"), 1, 8 },
        { "a half", ns::DecimalNumber::decimalNumberWithString("0.5"), 1, 8 },
        { "2^32 past 100030", ns::DecimalNumber::decimalNumberWithString("4295067326"), 1, 8 },
        { "minus 2^32", ns::DecimalNumber::decimalNumberWithString("-4294967296"), 1, 8 },
        { "2^32 as a long long", ns::Number::numberWithLongLong(4294967296LL), 1, 8 },
        { "2^64 less one, unsigned", ns::Number::numberWithUnsignedLongLong(~0ULL), 1, 8 },
        { "a half as a double", ns::Number::numberWithDouble(0.5), 1, 8 },
        { "NaN", ns::Number::numberWithDouble(std::nan("")), 1, 8 },
        { "false", ns::Number::numberWithBool(false), 1, 8 },
        { "a whole zero", ns::DecimalNumber::decimalNumberWithString("0.0"), 0, 0 },
        { "a whole 100030", ns::DecimalNumber::decimalNumberWithString("1.0003e5"), 100030, 3 },
        { "a whole 100031 as a double", ns::Number::numberWithDouble(100031.0), 100031, 4 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto reply = ns::Dictionary::create({ { "ret", c.ret }, { "msg", ns::str("m") } });
        auto response = CROpenSDKErrorUtil::apiResponse(reply);
        EXPECT_EQ(response->detailRetCode, c.detail);
        // The reply's own "msg" is kept only when "ret" is accepted; otherwise the message is code
        // 1's.
        EXPECT_EQ(response->errorMsg->utf8(), c.detail == 1 ? "未知错误" : "m");

        response->jsonResponse = reply;
        CROpenSDKErrorUtil::apiResponseConvert(response);
        EXPECT_EQ(response->detailRetCode, c.converted);
        // After conversion, the message in every row is the kit code's table entry, never the
        // reply's "m".
        EXPECT_EQ(response->errorMsg->utf8(), CROpenSDKErrorUtil::openSDKErrorMsgForErrorCode(c.converted)->utf8());
    }
    // A URL-loading code past the int range is none of the table's, whatever its low bits.
    EXPECT_EQ(retOf(CROpenSDKErrorUtil::openSDKErrorFromOSError(ns::Error::create(ns::NSURLErrorDomain, (1L << 32) - 1009))), 1);
}

} // namespace
} // namespace corvo
