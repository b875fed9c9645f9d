// Failures reported as values: a domain, a code and user info (description, underlying error).
//
// Open to subclasses, as a kit's own error class derives from the platform's: a subclass builds
// its base through the protected constructor, names itself in className() and may answer its
// own localizedDescription(), which description() then shows. copy() answers the error itself,
// whatever its class, as the platform does. Equality is domain, code and user info, between any
// two errors, whatever their classes.
#pragma once

#include "platform/foundation/object.h"

#include <string>

namespace ns {

class Dictionary;
class String;

inline constexpr const char* NSLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* NSUnderlyingErrorKey = "NSUnderlyingError";
inline constexpr const char* NSLocalizedFailureReasonErrorKey = "NSLocalizedFailureReason";
inline constexpr const char* NSURLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* NSPOSIXErrorDomain = "NSPOSIXErrorDomain";
inline constexpr const char* NSCocoaErrorDomain = "NSCocoaErrorDomain";

class Error : public Object {
public:
    static std::shared_ptr<Error> create(std::string domain, long code, std::shared_ptr<Dictionary> userInfo = nullptr);
    // An error whose user info holds only a localized description.
    static std::shared_ptr<Error> withDescription(std::string domain, long code, std::string description);

    std::string_view className() const override { return "NSError"; }
    bool isEqual(const Object& other) const override;
    size_t hash() const override;
    // "Error Domain=D Code=N \"description\" UserInfo={...}"
    std::string description() const override;
    Id copy() const override { return self(); }

    const std::string& domain() const { return m_domain; }
    long code() const { return m_code; }
    const std::shared_ptr<Dictionary>& userInfo() const { return m_user_info; }
    // The description in the user info, else "The operation couldn't be completed. (D error N.)".
    virtual std::string localizedDescription() const;
    std::shared_ptr<Error> underlyingError() const;

    struct Token {};
    Error(Token, std::string domain, long code, std::shared_ptr<Dictionary> userInfo);
    ~Error() override = default;

protected:
    // The user info is copied, so a caller's mutable dictionary cannot change the error later.
    Error(std::string domain, long code, std::shared_ptr<Dictionary> userInfo);

private:
    std::string m_domain;
    long m_code;
    std::shared_ptr<Dictionary> m_user_info;
};

} // namespace ns
