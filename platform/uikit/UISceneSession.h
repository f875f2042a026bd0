#pragma once

// The system's record of one scene: its role and identifier, the
// configuration it was given, and the scene while one is connected.
// Main thread only.

#include "platform/foundation/NSObject.h"

#include <memory>
#include <string>

class UIScene;
class UISceneConfiguration;

extern const char* const UIWindowSceneSessionRoleApplication;
extern const char* const UIWindowSceneSessionRoleExternalDisplay;

class UISceneSession : public NSObject {
public:
    UISceneSession(std::string persistentIdentifier, std::string role)
        : m_persistentIdentifier(std::move(persistentIdentifier))
        , m_role(std::move(role))
    {
    }

    const std::string& persistentIdentifier() const { return m_persistentIdentifier; }
    const std::string& role() const { return m_role; }

    std::shared_ptr<UISceneConfiguration> configuration() const { return m_configuration; }
    void setConfiguration(std::shared_ptr<UISceneConfiguration> configuration) { m_configuration = std::move(configuration); }

    // The scene holds its session; the session only points back.
    std::shared_ptr<UIScene> scene() const { return m_scene.lock(); }
    void setScene(const std::shared_ptr<UIScene>& scene) { m_scene = scene; }

private:
    std::string m_persistentIdentifier;
    std::string m_role;
    std::shared_ptr<UISceneConfiguration> m_configuration;
    std::weak_ptr<UIScene> m_scene;
};
