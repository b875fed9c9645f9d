// CROpenSDKErrorUtil: the kit's own error codes with their fixed messages, and the mapping of
// the open platform's server codes and of URL-loading errors onto them.
#pragma once

#include "partner-kit/open-api/api_response.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/error.h"

#include <memory>

namespace corvo {

// Keys of an error dictionary.
inline constexpr const char* CROpenSDKErrorRetKey = "ret";
inline constexpr const char* CROpenSDKErrorMsgKey = "msg";
inline constexpr const char* CROpenSDKErrorExtraInfoKey = "CROpenSDKErrorExtraInfoKey";

enum CROpenSDKErrorCode : int {
    CROpenSDKErrorUnsupported = -2,
    CROpenSDKErrorSuccess = 0,
    CROpenSDKErrorUnknown = 1,
    CROpenSDKErrorUserCancel = 2,
    CROpenSDKErrorReLogin = 3,
    CROpenSDKErrorOperationDeny = 4,
    CROpenSDKErrorNetwork = 5,
    CROpenSDKErrorURL = 6,
    CROpenSDKErrorDataParse = 7,
    CROpenSDKErrorParam = 8,
    CROpenSDKErrorConnTimeout = 9,
    CROpenSDKErrorSecurity = 10,
    CROpenSDKErrorIO = 11,
    CROpenSDKErrorServer = 12,
    CROpenSDKErrorWebPage = 13,
    CROpenSDKErrorUserHeadPicLarge = 0x10000,
};

class CROpenSDKErrorUtil {
public:
    // The fixed message of a kit code; nil for a code the kit does not have.
    static std::shared_ptr<ns::String> openSDKErrorMsgForErrorCode(int code);
    // {"ret", "msg"[, extra]}; an unknown code becomes 1, "未知错误".
    static std::shared_ptr<ns::Dictionary> openSDKErrorWithCode(int code, const ns::Id& extraInfo);
    static std::shared_ptr<ns::Dictionary> openSDKErrorWithCommonServerCode(int serverCode, const ns::Id& extraInfo);
    // A URL-loading error's kit code, with the error's user info as extra; other domains give 1.
    static std::shared_ptr<ns::Dictionary> openSDKErrorFromOSError(const std::shared_ptr<ns::Error>& error);
    static int filterURLErrorCode(int urlErrorCode);
    static int commonServerCodeToKitCode(int serverCode);

    // A response (retCode left 0) from an error dictionary; nil when `dict` is not a dictionary.
    static std::shared_ptr<APIResponse> apiResponse(const ns::Id& dict);
    static std::shared_ptr<APIResponse> apiResponseFromErrorCode(int code);
    // Maps a server "ret" in the response's JSON onto its detail code and message.
    static void apiResponseConvert(const std::shared_ptr<APIResponse>& response);
};

} // namespace corvo
