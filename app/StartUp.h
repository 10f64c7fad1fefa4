#pragma once
// The program's start: its command line, then the application object, its
// title, the windows and the event loop. Returns the exit status.

int StartProgram(int argc, char** argv);
