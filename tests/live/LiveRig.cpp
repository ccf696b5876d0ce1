/*
 * Builds a main form for a test out of generated ini files, a private log and a registry that the
 * whole test program shares. OpenRegistry must run before the first rig and CloseRegistry after
 * the last one. In between, each rig points the Global file names at its own temporary directory,
 * clears the shared registry and then creates the form, so the form starts from known values.
 * Tests change registry bytes with Write, and look at the results through ColourOf, Reads and
 * LogSince. Destroying the rig stops the threads before the form goes away and lifts the shutdown
 * for the next rig.
 */
#include "tests/live/LiveRig.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "Global/Log.h"
#include "Global/Paths.h"
#include "KVTSh.h"
#include "iod_mem/iod_mem.h"
#include "iod_u/TPel.h"
#include "iod_u/TThreadStav.h"
#include "platform/TThread.h"
#include "platform/widgets/Colors.h"
#include "platform/widgets/TPanel.h"
#include "tests/support/TTempRegistry.h"

namespace fs = std::filesystem;

namespace {

// The registry every test of the program shares, from OpenRegistry to CloseRegistry.
std::unique_ptr<TTempRegistry> SharedRegistry;

// The stream is a temporary, so the file is flushed and closed when the statement ends, before
// anything reads it.
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

}  // namespace

// Pads with zeros on the left: ("DI_", 5, 3) gives "DI_005". The number must fit the width, since
// the subtraction is unsigned and would wrap.
std::string Channel(const char* prefix, int n, int width) {
    std::string digits = std::to_string(n);
    return prefix + std::string(width - digits.size(), '0') + digits;
}

void TLiveRig::OpenRegistry() {
    SharedRegistry = std::make_unique<TTempRegistry>();
    // The log must exist before the registry unit logs its open.
    Global::LogName = (SharedRegistry->Dir() / "open.LOG").string();
    Global::CreateLog();
    iod_mem::Start();
}

// The last rig left LogName pointing into its own directory, which is gone by now, so the name is
// set back before Stop. The registry's directory is removed after Stop.
void TLiveRig::CloseRegistry() {
    Global::LogName = (SharedRegistry->Dir() / "open.LOG").string();
    iod_mem::Stop();
    SharedRegistry.reset();
}

// The value goes in the first of four bytes and the rest are zero. A failed write throws, so a
// test does not carry on with an old value.
void TLiveRig::Write(const std::string& name, uint8_t value) {
    const uint8_t buffer[4] = {value, 0, 0, 0};
    if (KVTShWriteVarName(name.c_str(), buffer) != 0) {
        throw std::runtime_error("cannot write " + name);
    }
}

// The buffer starts zeroed, so a read that fills nothing comes back as 0.
uint8_t TLiveRig::Read(const std::string& name) {
    uint8_t buffer[4] = {};
    KVTShReadVarName(name.c_str(), buffer);
    return buffer[0];
}

// Values outlive a rig because the registry is shared; without this sweep, an input set by one
// test would light a lamp in the next.
void TLiveRig::ClearRegistry() {
    for (int n = 0; n < 256; ++n) {
        Write(Channel("DI_", n, 3), 0);
        Write(Channel("DO_", n, 3), 0);
    }
    for (const char* name :
         {"KVTConnectStatus", "KVTConnectIndikator", "KVTSetOutputRelay", "KVTGetOutputRelay"}) {
        Write(name, 0);
    }
}

// A running total for the registry, so callers compare two readings taken around one pass, with
// the workers stopped.
uint64_t TLiveRig::Reads() {
    KVTShCounters counters{};
    KVTShGetCounters(&counters);
    return counters.reads;
}

TLiveRig::TLiveRig(const TConfig& config) {
    WriteFile(FDir / "base.ini", "[Hardware]\r\nZEB-1=" + std::to_string(config.Inputs) +
                                     "\r\nZAR-1=" + std::to_string(config.Outputs) +
                                     "\r\nZAL-1=" + std::to_string(config.Analogs) + "\r\n");
    // The flag is inverted here: WritesAllowed true writes Active=0.
    WriteFile(FDir / "tuning.ini",
              std::string("[Simulator]\r\nActive=") + (config.WritesAllowed ? "0" : "1") +
                  "\r\n[omniKVTlink]\r\nExitButtonEnabled=1\r\nConnectLossSeconds=" +
                  std::to_string(config.ConnectLossSeconds) + "\r\n");
    WriteFile(FDir / "router.ini", "[General]\r\nMedium=ethernet\r\n");
    WriteFile(FDir / "settings.ini", "");
    WriteFile(FDir / "status.ini", " ");
    Global::LogName = (FDir / "data" / "live.LOG").string();
    Global::BaseName = (FDir / "base.ini").string();
    Global::TuningName = (FDir / "tuning.ini").string();
    Global::RouterName = (FDir / "router.ini").string();
    Global::SettingsName = (FDir / "settings.ini").string();
    Global::StatusName = (FDir / "status.ini").string();
    Global::CreateLog();

    ClearRegistry();
    // This global outlives the form. At 0, the first output pass masks every output to gray.
    iod_u::LastRelayState = 0;
    iod_u::Form1 = new iod_u::TForm1;
    iod_u::Form1->FormCreate();
    iod_u::Form1->show();
}

TLiveRig::~TLiveRig() {
    StopWorkers();
    delete iod_u::Form1;
    iod_u::Form1 = nullptr;
    iod_u::LinkPanel = nullptr;
    platform::TThread::ResetShutdownForTests();
}

void TLiveRig::StopWorkers() {
    platform::TThread::ShutdownAll();
}

// LogSince counts from the current mark, so the old mark is added back: 4 new lines after a mark
// of 10 give 14.
void TLiveRig::MarkLog() {
    FLogMark = LogSince().size() + FLogMark;
}

std::vector<std::string> TLiveRig::LogSince() const {
    std::ifstream in(Global::LogName, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> lines;
    std::string line;
    std::size_t index = 0;
    while (std::getline(text, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // The index also counts skipped lines, so it stays comparable with the mark. A message
        // loses its first 15 characters; a shorter line is kept whole.
        if (index++ >= FLogMark) {
            lines.push_back(line.size() >= 15 ? line.substr(15) : line);
        }
    }
    return lines;
}

// A colour outside the table comes back in hex form, for example "#808081" for (128, 128, 129).
std::string ColourOf(const platform::TPanel* lamp) {
    const QColor c = lamp->Color();
    const std::pair<const QColor*, const char*> names[] = {
        {&platform::clBlack, "black"},   {&platform::clGray, "gray"}, {&platform::clRed, "red"},
        {&platform::clYellow, "yellow"}, {&platform::clLime, "lime"}, {&platform::clBlue, "blue"}};
    for (const auto& [colour, name] : names) {
        if (c == *colour) {
            return name;
        }
    }
    return c.name().toStdString();
}
