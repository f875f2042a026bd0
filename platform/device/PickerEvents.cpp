#include "Device.h"

namespace vrax::device {

void addPickerEvents(EventRegistry&)
{
}

} // namespace vrax::device
