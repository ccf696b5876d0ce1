#include <QApplication>

#include <gtest/gtest.h>

#include "tests/live/LiveRig.h"

// One application object and one registry for the whole program.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    TLiveRig::OpenRegistry();
    const int result = RUN_ALL_TESTS();
    TLiveRig::CloseRegistry();
    return result;
}
