// The command line and the configuration file tavrix.cfg: the door's
// settings, the drop-file name, and the share locks held while both are read.
#include "door/config.h"

#include <string>

#include "caller/dropfile.h"
#include "comm/comm.h"
#include "dosfile/share.h"
#include "platform/dos/dos.h"
#include "platform/rtl/crt.h"
#include "platform/rtl/runtime.h"
#include "records/reset.h"
#include "records/settings.h"
#include "records/text.h"

ConfigStep ConfigReached;
CommandLine CommandSettings;
Str255 DropFileLine;
Str255 DropFileTried;
Str255 DropFileName;
Str255 AreaListLine;

namespace {

constexpr uint32_t NotFoundPauseMs = 1000;

TextFile ConfigFile;
int32_t DropFileSize;
int32_t ConfigFileSize;

// A configuration step that ended the program leaves the file open.
void CloseConfigFile()
{
    if (ConfigFile.mode != TextMode::Closed) Close(ConfigFile);
}
const bool ResetAdded = AddModuleReset(CloseConfigFile);

// Line 1 (after DropFileDir) with the extension rules applied.
Str255 WithDropFileExtension(Str255 Name, ShortString<4> NodeExtension)
{
    // A name that holds the word of a kind with its own extension takes
    // none; any other (a CURRUSER file's) takes the node digit, or the
    // single-node extension.
    bool OwnExtension = false;
    for (const DropFileKindRow& Row : DropFileKinds())
        if (Row.OwnExtension && Pos(Row.Name, Name) > 0) OwnExtension = true;
    if (OwnExtension)
        NodeExtension = "";
    else if (NodeExtension.Empty())
        NodeExtension = SingleNodeExtension;
    Name += NodeExtension;
    return Name;
}

}  // namespace

void EvaluateParameter(Str255 Parameter, CommandLine& Line)
{
    UpperCase(Parameter);
    // Switches are found anywhere in the word and tried in this order, so
    // FOSSILNODE is a FOSSIL switch only.
    if (Pos("FPATH", Parameter) > 0) {
        // The directory is what follows the switch's five letters.
        Delete(Parameter, 1, 5);
        Line.DropFileDir = Parameter;
        if (Line.DropFileDir.Last() != '\\' && Line.DropFileDir.Length() < ShortString<79>::Capacity)
            Line.DropFileDir += '\\';
    } else if (Pos(".CFG", Parameter) > 0) {
        Line.ConfigPath = SearchConfigFile(Parameter);
    } else if (Pos("FOSSIL", Parameter) > 0) {
        FossilSwitch = Parameter;
    } else if (Pos("NODE", Parameter) > 0) {
        MultiNode = true;
        if (Parameter[0] >= '0' && Parameter[0] <= '9') {
            Line.NodeExtension = ".";
            Line.NodeExtension += Parameter[0];
        }
    }
}

std::vector<Str255> ConfigFileCandidates(const Str255& Name)
{
    std::vector<Str255> Candidates = {Name};
    std::string path = DosGetEnv("PATH");
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(';', start);
        if (end == std::string::npos) end = path.size();
        // An empty entry would name the current directory again, already
        // the first candidate.
        if (end > start) {
            Str255 candidate = std::string_view(path).substr(start, end - start);
            if (candidate.Last() != ':' && candidate.Last() != '\\') candidate += '\\';
            candidate += Name;
            Candidates.push_back(candidate);
        }
        start = end + 1;
    }
    return Candidates;
}

Str255 SearchConfigFile(const Str255& Name)
{
    for (const Str255& Candidate : ConfigFileCandidates(Name))
        if (DosFileExists(Candidate.View())) return Candidate;
    return Str255();
}

Str255 DropFileNameFor(Str255 Name, ShortString<4> NodeExtension)
{
    Name = WithDropFileExtension(Name, NodeExtension);
    return DosFileExists(Name.View()) ? Name : Str255();
}

void ReadConfiguration(TextFile& DropFile, CallerRecord& Info)
{
    CommandSettings = CommandLine();
    DropFileLine = DropFileTried = DropFileName = AreaListLine = "";
    DropFileSize = 0;
    ConfigFileSize = 0;

    ConfigReached = ConfigStep::Search;
    CommandSettings.ConfigPath = SearchConfigFile(ConfigName);
    for (int i = 1; i <= ParamCount(); ++i) EvaluateParameter(ParamStr(i), CommandSettings);
    if (CommandSettings.ConfigPath.Empty()) {
        WriteLn(Output, NoConfigMessage);
        Delay(NotFoundPauseMs);
        Halt(0);
    }

    ConfigReached = ConfigStep::Open;
    Assign(ConfigFile, CommandSettings.ConfigPath.View());
    Reset(ConfigFile);
    ConfigFileSize = TextFileSize(ConfigFile);
    // Before the port is open: UseFossil is still false and LocalMode true,
    // so waiting messages stay on the local screen.
    if (MultiNode && ConfigFileSize > 0)
        WaitForAccess(ConfigFile, 0, static_cast<uint32_t>(ConfigFileSize), UseFossil, Info.LocalMode);

    // The four lines are read while the file is locked, and the lock goes
    // before the drop file's is taken: a node that waits for its drop file
    // keeps no other node from the configuration.
    Str255 lines[4];
    for (Str255& line : lines) ReadLn(ConfigFile, line);
    if (MultiNode && ConfigFileSize > 0)
        UnlockRegion(FileHandle(ConfigFile), 0, static_cast<uint32_t>(ConfigFileSize));

    ConfigReached = ConfigStep::DropFile;
    Str255 text = lines[0];
    DropFileLine = text;
    UpperCase(text);
    const Str255 Line1 = CommandSettings.DropFileDir + text;
    DropFileTried = WithDropFileExtension(Line1, CommandSettings.NodeExtension);
    DropFileName = DropFileNameFor(Line1, CommandSettings.NodeExtension);
    if (DropFileName.Empty()) {
        WriteLn(Output, NoDropFileMessage);
        Close(ConfigFile);
        Halt(0);
    }
    OpenDropFile(DropFileName, DropFile, Info, DropFileSize);

    ConfigReached = ConfigStep::AreaList;
    text = lines[1];
    AreaListLine = text;
    AreaListName = DosFileExists(text.View()) ? text : Str255();
    if (AreaListName.Empty()) {
        // Both files stay open and the drop file locked: the program's end
        // releases them.
        WriteLn(Output, NoAreaListMessage);
        Halt(0);
    }
    ConfigReached = ConfigStep::Release;
    AreaSelection = lines[2];
    SystemName = lines[3];

    if (MultiNode && DropFile.mode != TextMode::Closed && DropFileSize > 0)
        UnlockRegion(FileHandle(DropFile), 0, static_cast<uint32_t>(DropFileSize));
    // A drop file of no known kind was never opened: closing it is run-time
    // error 103, which ends the door.
    Close(DropFile);
    Close(ConfigFile);
    ConfigReached = ConfigStep::Done;
}
