// The program's start: one instance at a time, the main form and its message loop.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Hands over to a running instance and returns 0 when one exists; otherwise builds the main form
// on `application`'s thread, shows it and runs the message loop until the program ends.
namespace ui {
class Application;
}
int RunQuillbox(ui::Application& application);

// The command line's parameters after the program path.
std::vector<std::string> CommandLineParameters();

// Finds the running instance's main window (class and title, the title without regard to case),
// clicks its "Restore" button and brings it to the front. False when no such window exists.
bool HandOverToRunningInstance();
