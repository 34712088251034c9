#pragma once
// The program's entry and exit.
// runProgram: the start sequence (initialise, buildWindows, readSettings, main loop,
// writeSettings, cleanUp). Returns the process exit code (0). The window system and the
// installation are started by the caller.
int runProgram();
void initialise();
void cleanUp();
