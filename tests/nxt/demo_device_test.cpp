// The demo scenario's device is the first type with a boot area in the
// sample zandrel.cfg, so a user of ./scripts/run --simulate finds it under
// that name. Editing one without the other fails here.
#include "app/device_types.h"
#include "app/state.h"
#include "driver/sim_scenario.h"

#include <gtest/gtest.h>

namespace {

TEST(DemoDevice, IsTheFirstTypeWithABootAreaOfTheSampleConfig)
{
    LoadDeviceTypesFrom(QB_SAMPLE_CONFIG);
    const DeviceType* type = nullptr;
    for (const DeviceType& row : g_deviceTypes) {
        if (row.name.empty())
            break;
        if (row.bootLines != 0) {
            type = &row;
            break;
        }
    }
    ASSERT_NE(type, nullptr) << "the sample config has a type with a boot area";

    const nxtdriver::SimScenario demo = nxtdriver::DemoScenario();
    ASSERT_TRUE(demo.hasDevice);
    EXPECT_EQ(demo.device.id, type->id);
    EXPECT_EQ(demo.device.i2cAddress, type->i2cAddress);
    EXPECT_EQ(demo.device.checksumRegister, type->checksumRegister);
    EXPECT_EQ(demo.device.bootloaderAddress, type->bootloaderAddress);
    for (DeviceType& row : g_deviceTypes)
        row = DeviceType{};
}

}  // namespace
