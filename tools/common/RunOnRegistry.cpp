#include "RunOnRegistry.h"

#include <iostream>

#include "EDriverBusy.h"
#include "ERegistryError.h"
#include "ExitCodes.h"

namespace tools {

int RunOnRegistry(const std::string& program, const std::function<int()>& work) {
    try {
        return work();
    } catch (const EDriverBusy& e) {
        std::cerr << program << ": " << e.what() << "\n";
        return ExitDriverBusy;
    } catch (const ERegistryError& e) {
        std::cerr << program << ": " << e.what() << "\n";
        return ExitRegistry;
    }
}

}  // namespace tools
