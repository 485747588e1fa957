// Upgrade Device from the connection to the final report.
#include "device/upgrade_device.h"
#include "tests/device/device_fixture.h"
