// The program's entry point.
#include "app/Startup.h"
#include "app/ui/Application.h"

#include <windows.h>

// Builds the application from the instance handle and returns RunQuillbox's exit code unchanged.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    ui::Application application(instance);
    return RunQuillbox(application);
}
