#include "Device.h"

namespace vrax::device {

void addSceneEvents(EventRegistry&)
{
}

} // namespace vrax::device
