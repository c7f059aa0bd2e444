// The words that ask about the door instead of running it: --help and
// --version here, --check in check.h, --scans in scans.h; and the refusal
// of every other word that begins with "--".
#pragma once

// TAVRIX_NAME and the build's version in parentheses.
extern const char* const DoorVersion;

// The switches, the files the door reads and writes, the log, the PC's
// wiring and the exit codes, as Linux text (LF line ends) on standard
// output, or on standard error for a word the door does not know.
void ShowUsage(bool ToStandardError);

// When the command line's first word is exactly "--help" or "--version", the
// usage or DoorVersion goes to standard output and the program ends with
// exit code 0, nothing read; otherwise nothing happens. No switch is in
// either word, so anywhere else they are ignored as any other word.
void AnswerHelpOrVersion();

// When the first word begins with "--" and is none of the door's own
// (--help, --version, --check, --scans): a line naming it and the usage on
// standard error, and the program ends with exit code 2, nothing read. DOS
// switches never begin so; a word with one "-" (-x) is a word like any
// other, and so is a word beginning with "--" anywhere but first.
void RefuseUnknownOption();
