#pragma once

// What the app answers for a connecting scene session: a name, the session's
// role and the class UIKit makes the scene's delegate from (by its registered
// name; empty for no delegate).

#include "platform/foundation/NSObject.h"

#include <string>

class UISceneConfiguration : public NSObject {
public:
    UISceneConfiguration(std::string name, std::string sessionRole)
        : m_name(std::move(name))
        , m_role(std::move(sessionRole))
    {
    }

    const std::string& name() const { return m_name; }
    const std::string& role() const { return m_role; }
    const std::string& delegateClass() const { return m_delegateClass; }
    void setDelegateClass(std::string className) { m_delegateClass = std::move(className); }

private:
    std::string m_name;
    std::string m_role;
    std::string m_delegateClass;
};
