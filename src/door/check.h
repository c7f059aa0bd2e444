// The sysop's dry run: tavrix --check [switches].
#pragma once

// When the command line's first word is exactly "--check": reads what a
// door run with the other words would read, by the door run's own steps,
// and reports it on standard output; opens no port, writes no file and
// leaves the console as it is. Ends the program with exit code 0 when a
// run would get through its scan, 1 when it would stop on the way.
// Otherwise nothing happens.
void AnswerCheck();
