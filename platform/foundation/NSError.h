#pragma once

// An error: a domain, a code and a user-info dictionary whose
// "NSLocalizedDescription" entry is the text shown to people.

#include "NSObject.h"
#include "ScriptValue.h"

#include <memory>
#include <string>

extern const char* const NSLocalizedDescriptionKey;

class NSError : public NSObject {
public:
    static std::shared_ptr<NSError> errorWithDomain_code_userInfo(std::string domain, long code, ScriptValue userInfo = {});

    const std::string& domain() const { return m_domain; }
    long code() const { return m_code; }
    const ScriptValue& userInfo() const { return m_userInfo; }
    // The user-info description, or a generic text naming the domain and code.
    std::string localizedDescription() const;

private:
    NSError(std::string domain, long code, ScriptValue userInfo);

    std::string m_domain;
    long m_code;
    ScriptValue m_userInfo;
};
