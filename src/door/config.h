// The command line and the configuration file tavrix.cfg.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/shortstr.h"
#include "platform/rtl/textfile.h"
#include "records/caller.h"

// The configuration step's messages, each on standard output as the step
// ends the program with exit code 0 (a dry run quotes them).
constexpr const char* NoConfigMessage = ".CFG File not found!";
constexpr const char* NoDropFileMessage = "Door file not found. Check your .CFG file";
constexpr const char* NoAreaListMessage = "Check line 2 of .CFG file. Incorrect format!";

// Evaluates the command line, reads tavrix.cfg and the drop file, and
// releases both, leaving the settings (records/settings.h) and the caller;
// ends the program on a configuration error.
void ReadConfiguration(TextFile& DropFile, CallerRecord& Info);

// The steps ReadConfiguration takes, each on its own: the command line's
// switches, the search for the configuration file, the drop file's name.
struct CommandLine {
    Str255 ConfigPath;
    ShortString<79> DropFileDir;
    ShortString<4> NodeExtension;
};
// Applies one command-line parameter to the settings (FossilSwitch and
// MultiNode are set in place).
void EvaluateParameter(Str255 Parameter, CommandLine& Line);
// The configuration's name where no .CFG switch names another.
inline constexpr const char* ConfigName = "tavrix.cfg";
// The names the configuration search tries, in its order: name as written,
// then after each directory of PATH.
std::vector<Str255> ConfigFileCandidates(const Str255& Name);
// The first of those that exists as a file; "" when none does.
Str255 SearchConfigFile(const Str255& Name);
// The drop-file name from line 1 (after DropFileDir), with the extension
// rules; "" when that file does not exist.
Str255 DropFileNameFor(Str255 Name, ShortString<4> NodeExtension);
// What the configuration step has found, as far as it has come: a dry run
// reports from these wherever the step ended the program.
enum class ConfigStep : uint8_t {
    Search,     // the switches and the search for the configuration file
    Open,       // opening the file found and its share lock
    DropFile,   // line 1, the drop file's name, opening, lock and reader
    AreaList,   // line 2
    Release,    // lines 3 and 4, the locks released, both files closed
    Done,
};
extern ConfigStep ConfigReached;
extern CommandLine CommandSettings;
extern Str255 DropFileLine;   // line 1 as read
extern Str255 DropFileTried;  // the drop file's name with DropFileDir and the extension rules
extern Str255 DropFileName;   // DropFileTried when that file exists, else ""
extern Str255 AreaListLine;   // line 2 as read
