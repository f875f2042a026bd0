/*
 * Defines both session role constants, each as text equal to its own name.
 */
#include "UISceneSession.h"

const char* const UIWindowSceneSessionRoleApplication = "UIWindowSceneSessionRoleApplication";
const char* const UIWindowSceneSessionRoleExternalDisplay = "UIWindowSceneSessionRoleExternalDisplay";
