#include "NSUserActivity.h"

const char* const NSUserActivityTypeBrowsingWeb = "NSUserActivityTypeBrowsingWeb";
