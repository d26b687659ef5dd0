// The stand-in kits of test programs and the simulated build: the program exports the two port
// functions the stand-in libraries call (KitHost.h), and UseStandInKits makes the stand-in files
// that the build placed beside the program its stored kit files.
#pragma once

#include <string>

// Reads the six stand-in files from beside the running program and puts them in force as the
// stored kit files. False, with nothing put in force, when one cannot be read.
bool UseStandInKits();
