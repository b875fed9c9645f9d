/*
 * Builds error values that keep a domain, a code and their own copy of the user info, and derives
 * equality, hashing and their text from those three.
 */
#include "platform/foundation/error.h"

#include "platform/foundation/collections.h"

#include <cstdio>

namespace ns {

std::shared_ptr<Error> Error::create(std::string domain, long code, std::shared_ptr<Dictionary> userInfo)
{
    return std::make_shared<Error>(Token {}, std::move(domain), code, std::move(userInfo));
}

std::shared_ptr<Error> Error::withDescription(std::string domain, long code, std::string description)
{
    // The description is stored as a String under NSLocalizedDescriptionKey, the key
    // localizedDescription reads back.
    return create(std::move(domain), code, Dictionary::create({ { NSLocalizedDescriptionKey, str(description) } }));
}

Error::Error(Token, std::string domain, long code, std::shared_ptr<Dictionary> userInfo)
    : Error(std::move(domain), code, std::move(userInfo))
{
}

// A null user info stays null; any other is copied, and userInfo() answers the copy.
Error::Error(std::string domain, long code, std::shared_ptr<Dictionary> userInfo)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_user_info(userInfo ? std::static_pointer_cast<Dictionary>(userInfo->copy()) : nullptr)
{
}

bool Error::isEqual(const Object& other) const
{
    auto* error = dynamic_cast<const Error*>(&other);
    // dynamic_cast accepts any Error subclass, so errors of different classes are equal when
    // domain, code and user info match.
    return error && error->m_domain == m_domain && error->m_code == m_code && ns::isEqual(error->m_user_info, m_user_info);
}

size_t Error::hash() const
{
    // Leaves the user info out; equal errors share domain and code, so they still hash alike.
    return std::hash<std::string> {}(m_domain) ^ static_cast<size_t>(m_code);
}

std::string Error::localizedDescription() const
{
    if (m_user_info)
        if (auto text = m_user_info->objectForKeyAs<String>(NSLocalizedDescriptionKey))
            return text->utf8();
    // Used when there is no description. For example, domain NSPOSIXErrorDomain with code 2 gives
    // "The operation couldn’t be completed. (NSPOSIXErrorDomain error 2.)".
    return "The operation couldn’t be completed. (" + m_domain + " error " + std::to_string(m_code) + ".)";
}

std::shared_ptr<Error> Error::underlyingError() const
{
    return m_user_info ? m_user_info->objectForKeyAs<Error>(NSUnderlyingErrorKey) : nullptr;
}

std::string Error::description() const
{
    std::string out = "Error Domain=" + m_domain + " Code=" + std::to_string(m_code) + " \"" + localizedDescription() + "\"";
    // The UserInfo part is left out when the dictionary is missing or empty.
    if (m_user_info && m_user_info->count())
        out += " UserInfo=" + m_user_info->descriptionWithIndent(0);
    return out;
}

} // namespace ns
