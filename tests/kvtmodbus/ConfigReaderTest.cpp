// The configuration file of kvtmodbus: the map syntax, the settings and every error message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KVTSh.h"
#include "TConfigReader.h"
#include "TMappedVariables.h"
#include "tests/support/TTempDir.h"
#include "tests/support/WholeFile.h"

namespace kvtmodbus {
namespace {

// A station with one map line on line 3 of "M.ini".
TConfigResult ParseLine(const std::string& line) {
    // The section and its Host come first so that the station is complete and the line under test
    // is the one thing that can go wrong. Another line put before it would shift the 3 that the
    // tests below expect in entries and messages.
    return ParseConfig("[s]\r\nHost=127.0.0.1\r\n" + line + "\r\n", "M.ini");
}

// A map line and the entry it must give.
struct TGoodLine {
    const char* Line;
    TVariableKind Kind;
    // Stays 0 for variables that have no channel number, such as KVTSetOutputRelay or Press.Force.
    int FirstChannel;
    // Both ends of a range count: DI_016-DI_031 gives 31 - 16 + 1 = 16.
    int Count;
    TTable Table;
    // The address of the first object; the others of a range follow it one by one.
    int Address;
    bool Inverted;
    // For names outside the standard layout this follows from the table: Press.Force on holding is
    // an output, Press.Run on discrete is an input.
    bool Output;
    // Names come back in the registry's spelling and not the file's: DI_5 is padded to DI_005,
    // while AI channels have at least two digits, as in AI_00 and AI_100.
    const char* FirstName;
    const char* LastName;
};

TEST(ConfigReader, GoodMapLines) {
    using K = TVariableKind;
    using T = TTable;
    // Two cases end exactly on the last Modbus address: 256 coils from 65280 reach 65280 + 255 =
    // 65535, and AI_100 sits on 65535 itself. HOLDING in capitals shows that the case of a table
    // name does not matter.
    const TGoodLine cases[] = {
        {"DI_000-015 = discrete 0", K::BinaryInput, 0, 16, T::DiscreteInput, 0, false, false,
         "DI_000", "DI_015"},
        {"DI_016-DI_031=coil 100 inverted", K::BinaryInput, 16, 16, T::Coil, 100, true, false,
         "DI_016", "DI_031"},
        {"DI_5 = discrete 7 ; a comment", K::BinaryInput, 5, 1, T::DiscreteInput, 7, false, false,
         "DI_005", "DI_005"},
        {"DO_000-255 = coil 65280", K::BinaryOutput, 0, 256, T::Coil, 65280, false, true, "DO_000",
         "DO_255"},
        {"AI_00-07 = input 0", K::AnalogInput, 0, 8, T::InputRegister, 0, false, false, "AI_00",
         "AI_07"},
        {"AI_100 = HOLDING 65535", K::AnalogInput, 100, 1, T::HoldingRegister, 65535, false, false,
         "AI_100", "AI_100"},
        {"KVTSetOutputRelay = coil 16", K::RelayRequest, 0, 1, T::Coil, 16, false, true,
         "KVTSetOutputRelay", "KVTSetOutputRelay"},
        {"KVTGetOutputRelay = discrete 16 inverted", K::RelayState, 0, 1, T::DiscreteInput, 16,
         true, false, "KVTGetOutputRelay", "KVTGetOutputRelay"},
        {"Press.Force = holding 40", K::Other, 0, 1, T::HoldingRegister, 40, false, true,
         "Press.Force", "Press.Force"},
        {"Press.Run = discrete 3", K::Other, 0, 1, T::DiscreteInput, 3, false, false, "Press.Run",
         "Press.Run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        const auto result = ParseLine(c.Line);
        // The message is evaluated only when the check fails, so front() is not called on the
        // empty error list of a good line.
        ASSERT_TRUE(result.Ok()) << result.Errors.front();
        // The two size checks are ASSERTs because the indexing after them would run past the end
        // of an empty vector.
        ASSERT_EQ(result.Config.Stations.size(), 1u);
        ASSERT_EQ(result.Config.Stations[0].Entries.size(), 1u);
        const TMapEntry& e = result.Config.Stations[0].Entries[0];
        EXPECT_EQ(e.Kind, c.Kind);
        EXPECT_EQ(e.FirstChannel, c.FirstChannel);
        EXPECT_EQ(e.Count, c.Count);
        EXPECT_EQ(e.Table, c.Table);
        EXPECT_EQ(e.Address, c.Address);
        EXPECT_EQ(e.Inverted, c.Inverted);
        EXPECT_EQ(e.IsOutput(), c.Output);
        EXPECT_EQ(e.Line, 3);
        EXPECT_EQ(e.VariableName(0), c.FirstName);
        // VariableName takes an offset within the entry and not a channel, so the last name of
        // DI_016-DI_031 is asked for with 15.
        EXPECT_EQ(e.VariableName(e.Count - 1), c.LastName);
    }
}

TEST(ConfigReader, BadMapLines) {
    // Messages quote the key as the file spells it, so DI_000-300 is not cut down to the channel
    // that is wrong. DI_0000 is refused for its four digits although its value is 0, and an
    // address such as 1e3 counts as out of range because it is not a plain whole number. For the
    // range at 65530, the last of 16 objects would be 65530 + 15 = 65545, beyond 65535.
    const std::pair<const char*, const char*> cases[] = {
        {"DI_256 = discrete 0", "M.ini:3: DI_256: channel out of range (0-255)"},
        {"DI_000-300 = discrete 0", "M.ini:3: DI_000-300: channel out of range (0-255)"},
        {"DI_0000 = discrete 0", "M.ini:3: DI_0000: channel out of range (0-255)"},
        {"DI_010-005 = discrete 0", "M.ini:3: DI_010-005: the range runs backwards"},
        {"DI_000-DO_015 = discrete 0",
         "M.ini:3: DI_000-DO_015: a range stays within one kind (DI_... to DI_...)"},
        {"DI_0x1 = discrete 0", "M.ini:3: DI_0x1: want a channel or a range like DI_000-015"},
        {"DI_000 = discrete",
         "M.ini:3: DI_000: want TABLE ADDRESS (coil, discrete, input or "
         "holding, then a number), like \"discrete 0\""},
        {"DI_000 =",
         "M.ini:3: DI_000: want TABLE ADDRESS (coil, discrete, input or holding, "
         "then a number), like \"discrete 0\""},
        {"DI_000 = register 5",
         "M.ini:3: DI_000: unknown table \"register\" (coil, discrete, input or holding)"},
        {"DI_000 = discrete 65536", "M.ini:3: DI_000: address \"65536\" out of range (0-65535)"},
        {"DI_000 = discrete -1", "M.ini:3: DI_000: address \"-1\" out of range (0-65535)"},
        {"DI_000 = discrete 1e3", "M.ini:3: DI_000: address \"1e3\" out of range (0-65535)"},
        {"DI_000-015 = discrete 65530",
         "M.ini:3: DI_000-015: 16 objects from 65530 run past address 65535"},
        {"DI_000 = discrete 0 inverted twice",
         "M.ini:3: DI_000: unexpected \"twice\" after the address"},
        {"DI_000 = input 0",
         "M.ini:3: DI_000: inputs of one bit are read from discrete or coil, not input"},
        {"DO_000 = discrete 0", "M.ini:3: DO_000: outputs are written to coil, not discrete"},
        {"DO_000 = holding 0", "M.ini:3: DO_000: outputs are written to coil, not holding"},
        {"KVTSetOutputRelay = holding 0",
         "M.ini:3: KVTSetOutputRelay: outputs are written to coil, not holding"},
        {"AI_00 = coil 0",
         "M.ini:3: AI_00: analog inputs are read from input or holding, not coil"},
        {"AI_00 = input 0 inverted",
         "M.ini:3: AI_00: only inputs read from discrete or coil can be inverted"},
        {"DO_000 = coil 0 inverted",
         "M.ini:3: DO_000: only inputs read from discrete or coil can be inverted"},
        {"KVTConnectStatus = coil 0",
         "M.ini:3: KVTConnectStatus: kvtmodbus writes it itself from the state of the link"},
        {"KVTConnectIndikator = coil 0",
         "M.ini:3: KVTConnectIndikator: kvtmodbus writes it itself from the state of the link"},
        {"Pump P1 = coil 0", "M.ini:3: \"Pump P1\": not a setting nor a registry variable name"},
        {"this is not a key",
         "M.ini:3: not a [section], KEY=VALUE or ; comment: \"this is not "
         "a key\""},
        {"[unclosed", "M.ini:3: not a [section], KEY=VALUE or ; comment: \"[unclosed\""},
    };
    for (const auto& [line, error] : cases) {
        SCOPED_TRACE(line);
        const auto result = ParseLine(line);
        // The station then maps nothing, which is reported on its section's line.
        const std::vector<std::string> expected = {"M.ini:1: [s]: maps nothing", error};
        // The whole list is compared, so a second complaint about the same line would fail the
        // test. The section's error stands first although it results from the bad line: errors are
        // expected in the order of their lines.
        EXPECT_EQ(result.Errors, expected);
    }
}

// Two separate rules are at work. Within a station, an object of a table belongs to one map line;
// across all stations, a registry variable does. So [b] may use discrete 0 again, but may not map
// DI_015 again.
TEST(ConfigReader, OverlapsAreErrorsOnTheLaterLine) {
    const auto result = ParseConfig(
        "[a]\nHost=h\n"
        "DI_000-015 = discrete 0\n"   // 3
        "DI_016-031 = discrete 8\n"   // 4: discrete 8-15 taken by line 3
        "DO_000-015 = coil 0\n"       // 5
        "DI_040 = coil 15\n"          // 6: reading a coil written on line 5
        "AI_00-07 = input 0\n"        // 7
        "AI_08-15 = holding 0\n"      // 8: another table: no clash
        "[b]\nHost=h2\n"              // 9, 10
        "DI_015 = discrete 0\n"       // 11: another station's objects, but DI_015 is taken
        "DO_000 = coil 100\n"         // 12: DO_000 is taken too
        "Press.Force = holding 1\n"   // 13
        "Press.Force = holding 2\n",  // 14
        "M.ini");
    const std::vector<std::string> expected = {
        "M.ini:4: discrete 8 is already mapped on line 3",
        "M.ini:6: coil 15 is already mapped on line 5",
        "M.ini:11: DI_015 is already mapped on line 3",
        "M.ini:12: DO_000 is already mapped on line 5",
        "M.ini:14: Press.Force is already mapped on line 13",
    };
    EXPECT_EQ(result.Errors, expected);
}

// Values in [General] stand in for what a station leaves out, and a station's own setting wins
// over them. The text also covers a lower-case key, spaces around the equals sign, a comment after
// a value and CRLF line ends.
TEST(ConfigReader, Settings) {
    const auto result = ParseConfig(
        "; the example\r\n"
        "[General]\r\n"
        "BlinkHz=2.5\r\n"
        "PollMs=50 ; every station\r\n"
        "SafeOutputsOnExit=1\r\n"
        "[tcp]\r\n"
        "host = 10.0.0.7\r\n"
        "Port=1502\r\n"
        "UnitId=255\r\n"
        "DO_000 = coil 0\r\n"
        "[rtu]\r\n"
        "Device=/dev/ttyUSB0\r\n"
        "Baud=115200\r\n"
        "Parity=None\r\n"
        "StopBits=2\r\n"
        "UnitId=7\r\n"
        "PollMs=0\r\n"
        "TimeoutMs=1000\r\n"
        "LossAfter=5\r\n"
        "SafeOutputsOnExit=0\r\n"
        "DI_000 = discrete 0\r\n",
        "M.ini");
    // Stops here on a failed parse, since the checks below read the stations by index.
    ASSERT_TRUE(result.Ok()) << result.Errors.front();
    EXPECT_DOUBLE_EQ(result.Config.BlinkHz, 2.5);
    ASSERT_EQ(result.Config.Stations.size(), 2u);
    const auto& tcp = result.Config.Stations[0];
    EXPECT_EQ(tcp.Name, "tcp");
    EXPECT_FALSE(tcp.IsRtu());
    // TCP endpoints show host, port and unit. UnitId 255 is accepted here, whereas an RTU station
    // has to stay within 1 to 247.
    EXPECT_EQ(tcp.Endpoint(), "10.0.0.7:1502 unit 255");
    EXPECT_EQ(tcp.PollMs, 50);  // from [General]
    // Neither [General] nor [tcp] sets this or LossAfter, so 200 and 3 are the built-in defaults.
    EXPECT_EQ(tcp.TimeoutMs, 200);
    EXPECT_EQ(tcp.LossAfter, 3);
    // Inherited from [General], which the rtu station below overrides.
    EXPECT_TRUE(tcp.SafeOutputsOnExit);
    const auto& rtu = result.Config.Stations[1];
    EXPECT_TRUE(rtu.IsRtu());
    // The middle part is data bits, parity letter and stop bits: 8 is the default because DataBits
    // is not given, N comes from Parity=None, and 2 from StopBits.
    EXPECT_EQ(rtu.Endpoint(), "/dev/ttyUSB0 115200/8N2 unit 7");
    // A 0 in the file is a value like any other: it replaces the 50 of [General] and does not mean
    // that the setting was left out.
    EXPECT_EQ(rtu.PollMs, 0);
    EXPECT_EQ(rtu.TimeoutMs, 1000);
    EXPECT_EQ(rtu.LossAfter, 5);
    // An explicit 0 turns off what [General] turned on.
    EXPECT_FALSE(rtu.SafeOutputsOnExit);
}

// One text holds many faults, because parsing has to carry on after each and report them all in a
// single run. Stations [a] to [d] each have a map line, which keeps "maps nothing" errors out of
// the list.
TEST(ConfigReader, BadSettingsAndSections) {
    const auto result = ParseConfig(
        "PollMs=5\n"             // 1
        "[General]\n"            // 2
        "BlinkHz=fast\n"         // 3
        "Colour=red\n"           // 4
        "[a]\n"                  // 5
        "Host=h\n"               // 6
        "Port=70000\n"           // 7
        "PollMs=-1\n"            // 8
        "TimeoutMs=0\n"          // 9
        "LossAfter=x\n"          // 10
        "Baud=9600\n"            // 11
        "Host=h2\n"              // 12
        "DO_000 = coil 0\n"      // 13
        "[b]\n"                  // 14
        "Device=/dev/ttyS0\n"    // 15
        "Baud=14400\n"           // 16
        "Parity=X\n"             // 17
        "DataBits=9\n"           // 18
        "Port=502\n"             // 19
        "UnitId=0\n"             // 20
        "DI_000 = discrete 0\n"  // 21
        "[c]\n"                  // 22
        "DI_001 = discrete 0\n"  // 23
        "[d]\n"                  // 24
        "Host=h\n"               // 25
        "Device=/dev/ttyS1\n"    // 26
        "DI_002 = discrete 0\n"  // 27
        "[A]\n",                 // 28
        "M.ini");
    // Errors about a value name the line it stands on, while a fault of the station as a whole,
    // such as neither or both of Host and Device, names the section's line (22 and 24). Which
    // settings are allowed depends on that choice: Baud is refused under Host, Port under Device.
    // [A] counts as a repeat of [a], so section names are compared without regard to case.
    const std::vector<std::string> expected = {
        "M.ini:1: a key before the first section",
        "M.ini:3: BlinkHz: want a number from 0 to 50, not \"fast\"",
        "M.ini:4: unknown setting \"Colour\" in [General] (BlinkHz, PollMs, TimeoutMs, "
        "LossAfter, SafeOutputsOnExit)",
        "M.ini:7: Port: want a whole number from 1 to 65535, not \"70000\"",
        "M.ini:8: PollMs: want a whole number from 0 to 60000, not \"-1\"",
        "M.ini:9: TimeoutMs: want a whole number from 1 to 60000, not \"0\"",
        "M.ini:10: LossAfter: want a whole number from 1 to 1000, not \"x\"",
        "M.ini:11: Baud: for RTU only; this station uses Host (Modbus TCP)",
        "M.ini:12: Host given twice (first on line 6)",
        "M.ini:16: Baud: want a standard rate (1200 ... 921600), not \"14400\"",
        "M.ini:17: Parity: want N, E or O (None, Even, Odd), not \"X\"",
        "M.ini:18: DataBits: want a whole number from 7 to 8, not \"9\"",
        "M.ini:19: Port: for Modbus TCP only; this station uses Device (RTU)",
        "M.ini:20: UnitId: an RTU station's address is 1 to 247, not 0",
        "M.ini:22: [c]: give Host (Modbus TCP) or Device (RTU)",
        "M.ini:24: [d]: give Host (Modbus TCP) or Device (RTU), not both",
        "M.ini:28: [A] appears twice (first on line 5)",
    };
    EXPECT_EQ(result.Errors, expected);
}

// Stations on one serial device must agree on the line settings and differ in UnitId. Neither rule
// touches TCP stations: [f] and [g] have the same host and unit and give no error.
TEST(ConfigReader, StationsSharingASerialLine) {
    const auto result = ParseConfig(
        "[a]\nDevice=/dev/ttyS0\nUnitId=1\nDI_000 = discrete 0\n"             // 1-4
        "[b]\nDevice=/dev/ttyS0\nUnitId=2\nDI_001 = discrete 0\n"             // 5-8: fine
        "[c]\nDevice=/dev/ttyS0\nUnitId=2\nDI_002 = discrete 0\n"             // 9-12
        "[d]\nDevice=/dev/ttyS0\nUnitId=4\nBaud=9600\nDI_003 = discrete 0\n"  // 13-17
        "[e]\nDevice=/dev/ttyS1\nUnitId=1\nBaud=9600\nDI_004 = discrete 0\n"  // 18: own line
        "[f]\nHost=h\nUnitId=1\nDI_005 = discrete 0\n"
        "[g]\nHost=h\nUnitId=1\nDI_006 = discrete 0\n",  // TCP: a connection each
        "M.ini");
    // [c] repeats unit 2 and is reported against [b], the station that has it. [d] has a unit of
    // its own, but its 9600 baud differs from the default that [a] leaves in place, so it is
    // reported against [a], the first station on the device. [e] also uses 9600, but is alone on
    // ttyS1.
    const std::vector<std::string> expected = {
        "M.ini:9: [c]: shares Device /dev/ttyS0 with [b] (line 5) and its UnitId 2",
        "M.ini:13: [d]: shares Device /dev/ttyS0 with [a] (line 1) but not its Baud, Parity, "
        "DataBits and StopBits",
    };
    EXPECT_EQ(result.Errors, expected);
}

TEST(ConfigReader, FileLevelFaults) {
    // A lone [General] is not a station. The fault belongs to no particular line, so the message
    // has the file name without a number.
    EXPECT_EQ(ParseConfig("; nothing\n[General]\nPollMs=20\n", "M.ini").Errors,
              std::vector<std::string>{
                  "M.ini: no station: add a section such as [coupler1] with Host= and a map"});
    // Files that cannot be read give a result with one error as well, and the message begins with
    // the path, without a line number.
    const auto missing = ReadConfigFile("/nonexistent/Modbus.ini");
    ASSERT_EQ(missing.Errors.size(), 1u);
    EXPECT_EQ(missing.Errors[0], "/nonexistent/Modbus.ini: no such file");
    // A directory exists, so it must not be reported as missing; the text is the system's own for
    // that failure.
    EXPECT_EQ(ReadConfigFile("/").Errors, std::vector<std::string>{"/: Is a directory"});
    // Far larger than any map: refused, not read into memory.
    TTempDir dir;
    // 2 << 20 is 2097152 semicolons, twice the limit of 1048576. They make up one long comment, so
    // nothing but the size accounts for the error. The station also maps nothing, yet that is not
    // reported, as the text is never parsed.
    WriteAll(dir / "Huge.ini", "[a]\nHost=h\n" + std::string(2 << 20, ';'));
    EXPECT_EQ(ReadConfigFile(dir / "Huge.ini").Errors,
              std::vector<std::string>{dir / "Huge.ini" + ": larger than 1048576 bytes"});
}

TEST(ConfigReader, VariablesTheRegistryLacks) {
    // Not const, because CheckVariables adds its errors to this result.
    auto result = ParseConfig(
        "[a]\nHost=h\n"
        "DI_000-015 = discrete 0\n"
        "Press.Force = holding 1\n"
        "AI_00-07 = input 0\n",
        "M.ini");
    // The map is valid as text; whether its variables exist is known only once the registry is
    // asked.
    ASSERT_TRUE(result.Ok());
    // A registry that has DI_000 but not DI_015, no Press.Force, and every AI channel.
    CheckVariables(result, "M.ini", [](const std::string& name) {
        if (name == "DI_000" || name.rfind("AI_", 0) == 0) {
            return name[0] == 'A' ? KVTSH_KIND_ANALOG : KVTSH_KIND_BYTE;
        }
        return 0;
    });
    const std::vector<std::string> expected = {
        "M.ini:3: DI_015: the registry has no such variable",
        "M.ini:4: Press.Force: the registry has no such variable",
    };
    EXPECT_EQ(result.Errors, expected);
}

}  // namespace
}  // namespace kvtmodbus

namespace kvtmodbus {
namespace {

// The variables outside the standard layout that a map names, and the kind each needs.
TEST(MappedVariables, KindFromTheTableOnceEach) {
    // The last field of the expected entries is the line in this text, counted from [a] as 1:
    // Door.Open is on 3, and [b] on 6 puts Lamp on 8.
    const auto result = ParseConfig(
        "[a]\nHost=h\nDoor.Open = discrete 0\nDI_000 = discrete 1\nSpeed = holding 4\n"
        "[b]\nHost=h\nLamp = coil 0\nSetpoint = holding 1\n",
        "M.ini");
    ASSERT_TRUE(result.Ok()) << result.Errors.front();
    const std::vector<TMappedVariable> all = {{"Door.Open", KVTSH_KIND_BYTE, 3},
                                              {"Speed", KVTSH_KIND_ANALOG, 5},
                                              {"Lamp", KVTSH_KIND_BYTE, 8},
                                              {"Setpoint", KVTSH_KIND_ANALOG, 9}};
    EXPECT_EQ(NonStandardVariables(result.Config), all);
    // Any kind but 0 counts as present: Speed needs analog and is found as byte, and still it is
    // not listed as missing.
    const auto missing = MissingVariables(result.Config, [](const std::string& name) {
        return name == "Speed" || name == "Lamp" ? KVTSH_KIND_BYTE : 0;
    });
    // Each variable is listed with the kind it needs in brackets, so the text tells what would
    // have to be created.
    EXPECT_EQ(VariableList(missing), "Door.Open (byte), Setpoint (analog)");
}

}  // namespace
}  // namespace kvtmodbus
