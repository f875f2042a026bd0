#pragma once

// UIKit's own side of the scene life cycle, which the system (the simulated
// device) drives: it makes the scene, asks the app delegate for the scene's
// configuration, makes the scene delegate from the configuration's class
// name, and then tells that delegate what happens to its scene.
// Main thread only.

#include "UIOpenURLContext.h"
#include "platform/foundation/NSSet.h"
#include "platform/foundation/NSUserActivity.h"
#include "platform/foundation/ScriptValue.h"

#include <memory>

class UIApplication;
class UIScene;
class UISceneConnectionOptions;
class UISceneSession;

namespace vrax::uikit {

enum class SceneKind { Window, Windowless };

// Connects a new scene of that kind for the session and answers it. The
// application holds the scene, and the scene its delegate, until
// disconnectScene.
std::shared_ptr<UIScene> connectScene(const std::shared_ptr<UIApplication>&, SceneKind, const std::shared_ptr<UISceneSession>&,
    const std::shared_ptr<UISceneConnectionOptions>&);
void disconnectScene(const std::shared_ptr<UIApplication>&, const std::shared_ptr<UIScene>&);

// The connected scene whose session has that identifier, or nullptr.
std::shared_ptr<UIScene> connectedScene(const std::shared_ptr<UIApplication>&, const std::string& persistentIdentifier);

void openURLContexts(const std::shared_ptr<UIScene>&, const NSSet<UIOpenURLContext>&);
void continueUserActivity(const std::shared_ptr<UIScene>&, const std::shared_ptr<NSUserActivity>&);
// A URL opened at the application level; answers the app delegate's answer.
bool openURL(const std::shared_ptr<UIApplication>&, const std::shared_ptr<NSURL>&, const ScriptValue& options);

} // namespace vrax::uikit
