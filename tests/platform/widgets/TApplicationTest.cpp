/*
 * Runs a real event loop whose handlers throw, with a recorder in place of the error box, and
 * checks that each exception becomes one message and the loop keeps running.
 */
#include "platform/widgets/TApplication.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/widgets/ErrorBox.h"

namespace {

TEST(TApplication, AnExceptionFromAnEventHandlerIsShownAndTheLoopGoesOn) {
    int argc = 1;
    char name[] = "test_app";
    char* argv[] = {name, nullptr};
    platform::TApplication application(argc, argv);
    std::vector<std::string> boxes;
    platform::SetErrorBoxRecorder([&](const std::string& message) { boxes.push_back(message); });

    bool laterEventRan = false;
    QTimer::singleShot(0, &application, [] { throw std::runtime_error("Unable to write to x"); });
    // Not a std::exception, so there is no text to show and the box says "Unknown error".
    QTimer::singleShot(0, &application, [] { throw 42; });
    // Due after both throwing timers, and the only exit from the loop.
    QTimer::singleShot(10, &application, [&] {
        laterEventRan = true;
        QCoreApplication::exit(0);
    });
    EXPECT_EQ(application.exec(), 0);

    EXPECT_TRUE(laterEventRan);
    // The box's title names the program; its text is the error alone.
    EXPECT_EQ(boxes, (std::vector<std::string>{"Unable to write to x", "Unknown error"}));

    // The same reporting outside the loop: false means the call threw.
    EXPECT_FALSE(platform::RunGuarded([] { throw std::runtime_error("in FormCreate"); }));
    EXPECT_TRUE(platform::RunGuarded([] {}));
    EXPECT_EQ(boxes.back(), "in FormCreate");
    platform::SetErrorBoxRecorder({});
}

}  // namespace
