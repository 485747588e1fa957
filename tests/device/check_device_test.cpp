// Check Device for Upgrader Support.
#include "device/check_device.h"
#include "tests/device/device_fixture.h"
