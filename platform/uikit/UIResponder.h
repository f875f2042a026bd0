/*
 * Defines UIResponder, the empty base shared by scenes, views and view controllers.
 */
#pragma once

#include "platform/foundation/NSObject.h"

class UIResponder : public NSObject {
};
