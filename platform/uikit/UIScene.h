#pragma once

// A scene: one instance of the app's interface that the system connects and
// later lets go. A plain UIScene has no windows (an audio or car display
// scene, say); UIWindowScene is the one kind that shows windows.
// Main thread only.

#include "UIResponder.h"
#include "UISceneDelegate.h"
#include "UISceneSession.h"

#include <memory>

class UIScene : public UIResponder {
public:
    explicit UIScene(std::shared_ptr<UISceneSession> session) : m_session(std::move(session)) { }

    const std::shared_ptr<UISceneSession>& session() const { return m_session; }
    // The scene keeps its delegate: UIKit makes no other reference to it.
    std::shared_ptr<UISceneDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::shared_ptr<UISceneDelegate> delegate) { m_delegate = std::move(delegate); }

    // The session's identifier, which names the scene in the trace.
    const std::string& traceName() const { return m_session->persistentIdentifier(); }

private:
    std::shared_ptr<UISceneSession> m_session;
    std::shared_ptr<UISceneDelegate> m_delegate;
};
