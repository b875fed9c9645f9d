/*
 * Gives each kit error code its fixed message and builds error dictionaries from kit codes,
 * open-platform server codes and URL-loading errors. Server codes go through
 * commonServerCodeToKitCode and URL error codes through filterURLErrorCode; both paths then meet
 * in openSDKErrorWithCode. The apiResponse functions read such a dictionary's "ret" and "msg" into
 * an APIResponse, and apiResponseConvert rewrites a response's detail code and message from the
 * "ret" in its JSON.
 */
#include "partner-kit/open-api/cr_open_sdk_error_util.h"

#include "platform/foundation/number.h"
#include "platform/foundation/whole_number.h"

#include <utility>

namespace corvo {

namespace {

const char* messageFor(int code)
{
    // Only codes listed here have a message; any other yields nullptr, which callers take as "not
    // a kit code".
    switch (code) {
    case -2: return "不支持的接口";
    case 0: return "操作成功";
    case 1: return "未知错误";
    case 2: return "用户取消";
    case 3: return "请重新登录";
    case 4: return "应用没有操作权限";
    case 5: return "网络异常或没有网络";
    case 6: return "URL格式或协议错误";
    case 7: return "解析数据出错";
    case 8: return "传入参数有误";
    case 9: return "连接超时";
    case 10: return "安全问题";
    case 11: return "文件读写错误";
    case 12: return "服务器端错误";
    case 13: return "页面错误";
    case 0x10000: return "设置头像图片过大, 需要小于(3264 * 2448)";
    default: return nullptr;
    }
}

bool within(int value, int low, int high) { return value >= low && value <= high; }

} // namespace

std::shared_ptr<ns::String> CROpenSDKErrorUtil::openSDKErrorMsgForErrorCode(int code)
{
    const char* message = messageFor(code);
    return message ? ns::str(message) : nullptr;
}

std::shared_ptr<ns::Dictionary> CROpenSDKErrorUtil::openSDKErrorWithCode(int code, const ns::Id& extraInfo)
{
    auto message = openSDKErrorMsgForErrorCode(code);
    // An unknown code is replaced by 1 before the dictionary is built, so "ret" always names a
    // code that has a message.
    if (!message) {
        code = CROpenSDKErrorUnknown;
        message = openSDKErrorMsgForErrorCode(code);
    }
    auto dict = ns::MutableDictionary::create();
    dict->setObject(ns::Number::numberWithInt(code), CROpenSDKErrorRetKey);
    dict->setObject(message, CROpenSDKErrorMsgKey);
    if (extraInfo)
        dict->setObject(extraInfo, CROpenSDKErrorExtraInfoKey);
    return dict;
}

int CROpenSDKErrorUtil::commonServerCodeToKitCode(int serverCode)
{
    switch (serverCode) {
    case 0:
        return CROpenSDKErrorSuccess;
    // Every server code not listed, including negative ones, maps to 8 (bad parameter) rather than
    // to unknown.
    case 100014: case 100015: case 100023: case 100024: case 100025: case 100026: case 100027: case 100030:
        return CROpenSDKErrorReLogin;
    case 100031:
        return CROpenSDKErrorOperationDeny;
    default:
        return CROpenSDKErrorParam;
    }
}

std::shared_ptr<ns::Dictionary> CROpenSDKErrorUtil::openSDKErrorWithCommonServerCode(int serverCode, const ns::Id& extraInfo)
{
    return openSDKErrorWithCode(commonServerCodeToKitCode(serverCode), extraInfo);
}

int CROpenSDKErrorUtil::filterURLErrorCode(int c)
{
    // The ranges are inclusive and do not overlap, so the order of the tests does not change any
    // result. Example: -1001 gives 9 (timeout), -1103 (reply too long) gives 11, and an unlisted
    // -999 falls through to 1.
    if (within(c, -3007, -3000) || within(c, -1103, -1100) || c == -1021 || c == -1008)
        return CROpenSDKErrorIO;
    if (c == -2000 || within(c, -1206, -1200) || c == -1013 || c == -1012)
        return CROpenSDKErrorSecurity;
    if (within(c, -1020, -1018) || c == -1009 || within(c, -1006, -1003))
        return CROpenSDKErrorNetwork;
    if (within(c, -1017, -1015))
        return CROpenSDKErrorDataParse;
    if (c == -1014 || c == -1011 || c == -1010 || c == -1007)
        return CROpenSDKErrorServer;
    if (c == -1002 || c == -1000)
        return CROpenSDKErrorURL;
    if (c == -1001)
        return CROpenSDKErrorConnTimeout;
    return CROpenSDKErrorUnknown;
}

std::shared_ptr<ns::Dictionary> CROpenSDKErrorUtil::openSDKErrorFromOSError(const std::shared_ptr<ns::Error>& error)
{
    int code = CROpenSDKErrorUnknown;
    // Codes past the int range are none of the table's; a cut would wrap them onto its codes.
    if (error && error->domain() == ns::NSURLErrorDomain && std::in_range<int>(error->code()))
        code = filterURLErrorCode(static_cast<int>(error->code()));
    // A null error gives code 1 with no extra info; an error from another domain keeps code 1 but
    // still passes its user info as extra.
    return openSDKErrorWithCode(code, error ? error->userInfo() : nullptr);
}

std::shared_ptr<APIResponse> CROpenSDKErrorUtil::apiResponse(const ns::Id& value)
{
    auto dict = ns::as<ns::Dictionary>(value);
    if (!dict)
        return nullptr;
    auto response = APIResponse::create();
    // A "ret" that is not a whole number in the int range is no code: 4294967296 or 0.5 cut to
    // an int would read as 0, success.
    if (auto ret = ns::wholeNumber<int>(dict->objectForKey(CROpenSDKErrorRetKey))) {
        response->detailRetCode = *ret;
        // If "msg" is missing or not a string, errorMsg is nil even though the code was read.
        response->errorMsg = dict->objectForKeyAs<ns::String>(CROpenSDKErrorMsgKey);
    } else {
        response->detailRetCode = CROpenSDKErrorUnknown;
        response->errorMsg = openSDKErrorMsgForErrorCode(CROpenSDKErrorUnknown);
    }
    return response;
}

std::shared_ptr<APIResponse> CROpenSDKErrorUtil::apiResponseFromErrorCode(int code)
{
    return apiResponse(openSDKErrorWithCode(code, nullptr));
}

void CROpenSDKErrorUtil::apiResponseConvert(const std::shared_ptr<APIResponse>& response)
{
    if (!response || !response->jsonResponse)
        return;
    auto ret = response->jsonResponse->objectForKeyAs<ns::Number>(CROpenSDKErrorRetKey);
    // A JSON without a numeric "ret" leaves the response exactly as it was.
    if (!ret)
        return;
    // A number that is not a whole one in the int range is a code outside the table's ranges:
    // a failure, never success by a cut to 0.
    auto code = ns::wholeNumber<int>(*ret);
    // Example: "ret" 100014 maps to kit code 3 and that code's fixed message; a "ret" of 2.5 gives
    // code 8.
    auto converted = apiResponse(code ? openSDKErrorWithCommonServerCode(*code, nullptr) : openSDKErrorWithCode(CROpenSDKErrorParam, nullptr));
    response->detailRetCode = converted->detailRetCode;
    response->errorMsg = converted->errorMsg;
}

} // namespace corvo
