#include <QCoreApplication>

#include <unistd.h>

#include <string>

#include "Global/Log.h"
#include "iod_u/TPel.h"
#include "platform/PathExpand.h"
#include "platform/ProgramStart.h"

namespace iod_u {

// Hands control back to the loader, a sibling of the working directory, and ends the program
// whether or not the loader started.
void TPel::ExitClick(QObject*) {
    const std::string currentDir = platform::CurrentDir();
    const std::string loader = platform::ExpandPath("../loader/loader", currentDir);
    std::string loaderDir = platform::ExtractFilePath(loader);
    if (loaderDir.size() > 1) {
        loaderDir.pop_back();  // without the trailing separator
    }
    Global::WriteLog("CurrentDir " + currentDir);
    // A failed change is not reported: the loader then starts in the program's directory.
    [[maybe_unused]] const int changed = ::chdir(loaderDir.c_str());
    if (platform::StartProgram(loader, {"/u"})) {
        Global::WriteLog("Exec loader/u OK");
    } else {
        Global::WriteLog("Error unload");
    }
    Global::WriteLog("Application.Terminate");
    QCoreApplication::exit(0);
}

}  // namespace iod_u
