// The program's start-up, one sequence for vosk2 and for the tools that run
// the game without its main loop: the Linux shell with the command line, the
// memory budget, the dialog control types, every module's start-up and the
// network-module manager.
#pragma once

// Ends the program when it cannot start (too little memory: status 1).
void start_up_program(int argc, char** argv);
