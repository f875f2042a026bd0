/*
 * Starts the platform application loop with AppDelegate as its delegate.
 */
#include "AppDelegate.h"

#include "platform/uikit/UIApplication.h"

int main(int argc, char* argv[])
{
    return UIApplicationMain(argc, argv, {}, NSStringFromClass<AppDelegate>());
}
