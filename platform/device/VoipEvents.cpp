#include "Device.h"

namespace vrax::device {

void addVoipEvents(EventRegistry&)
{
}

} // namespace vrax::device
