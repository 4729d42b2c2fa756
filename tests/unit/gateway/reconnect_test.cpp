// The broker reconnect pause: one second, doubling while the broker stays away, up to the maximum.
#include "gateway/Mqtt.h"

#include <gtest/gtest.h>

TEST(GatewayReconnect, ThePauseDoublesFromOneSecondUpToTheMaximum) {
    struct Case {
        int failures;
        int maxS;
        int pauseMs;
    };
    const Case cases[] = {
        {1, 60, 1000},        {2, 60, 2000},  {3, 60, 4000},       {6, 60, 32000},
        {7, 60, 60000},       {8, 60, 60000}, {1, 1, 1000},        {2, 1, 1000},
        {3, 5, 4000},         {4, 5, 5000},   {12, 3600, 2048000}, {13, 3600, 3600000},
        {40, 3600, 3600000}, // far past the last doubling: no overflow, still the maximum
        {1000000, 60, 60000}, {0, 60, 1000}, // before any attempt: the first pause
    };
    for (const Case& c : cases)
        EXPECT_EQ(gateway::ReconnectPauseMs(c.failures, c.maxS), c.pauseMs)
            << c.failures << " failure(s), maximum " << c.maxS << " s";
}
