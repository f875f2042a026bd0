#pragma once

// The view controller on which a module should present its own: the topmost
// one presented over the key window's root view controller, not counting one
// that is being dismissed (nor anything above it). nullptr when no window is
// key or the key window has no root view controller. Main thread only.

#include <memory>

class UIViewController;

std::shared_ptr<UIViewController> ScriptPresentedViewController();
