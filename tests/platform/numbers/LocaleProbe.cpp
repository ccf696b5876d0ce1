// Prints the decimal separator as the panel sees it: at first, after the environment changed
// (still the first one: it is read once), injected, and restored.
#include <cstdio>
#include <cstdlib>

#include "platform/numbers/NumberText.h"

int main() {
    std::putchar(platform::UserDecimalSeparator());
    setenv("LC_ALL", "C", 1);
    std::putchar(platform::UserDecimalSeparator());
    platform::SetUserDecimalSeparator('#');
    std::putchar(platform::UserDecimalSeparator());
    platform::SetUserDecimalSeparator(0);
    std::putchar(platform::UserDecimalSeparator());
    return 0;
}
