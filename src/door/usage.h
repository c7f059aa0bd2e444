// The words that ask about the door instead of running it: --help and
// --version here, --check in check.h.
#pragma once

// TAVRIX_NAME and the build's version in parentheses.
extern const char* const DoorVersion;

// The switches, the files the door reads and writes, the PC's wiring and
// the exit codes, on standard output.
void ShowUsage();

// When the command line's first word is exactly "--help" or "--version", the
// usage or DoorVersion goes to standard output and the program ends with
// exit code 0, nothing read; otherwise nothing happens. No switch is in
// either word, so anywhere else they are ignored as any other word.
void AnswerHelpOrVersion();
