// The door driver: start-up order, the door run, the closing banner.
#pragma once

#include <cstdint>

// The door's name and release, as its title and its version line open.
#define TAVRIX_NAME "Tavrix V 1.2"

extern const char* const DoorTitle;
extern uint8_t LineFormat;
extern uint16_t CommStatus;

void ShowClosingBanner();
// Whether the FOSSIL switch ends in U, as FOSSILU does: the run then
// deactivates the FOSSIL port at the end.
bool FossilSwitchDeactivates();
// UseFossil and DeinitFossil as the FOSSIL switch gives them.
void SetFossilSwitches();
// The module start-up steps, in their fixed order.
void StartUp();
// The door run, ended with exit code 0.
[[noreturn]] void DoorRun();
