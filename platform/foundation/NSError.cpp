/*
 * Builds NSError objects only through the shared-pointer factory, since the constructor is
 * private, and derives the text shown to people from the user info.
 */
#include "NSError.h"

const char* const NSLocalizedDescriptionKey = "NSLocalizedDescription";

NSError::NSError(std::string domain, long code, ScriptValue userInfo)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_userInfo(std::move(userInfo))
{
}

std::shared_ptr<NSError> NSError::errorWithDomain_code_userInfo(std::string domain, long code, ScriptValue userInfo)
{
    return std::shared_ptr<NSError>(new NSError(std::move(domain), code, std::move(userInfo)));
}

std::string NSError::localizedDescription() const
{
    if (auto* description = m_userInfo.find(NSLocalizedDescriptionKey); description && description->isString())
        return description->asString();
    // Example: domain "Net", code 4 and no description give "The operation couldn’t be completed.
    // (Net error 4.)".
    return "The operation couldn\u2019t be completed. (" + m_domain + " error " + std::to_string(m_code) + ".)";
}
