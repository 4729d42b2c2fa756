// Test entry: one offscreen Qt application for all framework tests.
#include "framework/Application.h"

#include <QByteArray>
#include <QtGlobal>
#include <gtest/gtest.h>

using namespace framework;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    Application::Initialize(argc, argv);
    return RUN_ALL_TESTS();
}
