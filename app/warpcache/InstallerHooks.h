// Where a run of the WarpCache installer calls the tests' hooks (app/testing/InstallerStartHook.h
// sets them; the program never does, and then each is null). Declared once here, so that the run
// and the tests' guards can't disagree on a hook's type.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

// Told a path: the private folder's just made, or the installer's before and after its start.
using InstallerPathFunction = std::function<void(const std::string& path)>;
// The installer's process just made, before it is put in its job: its process and its thread.
using InstallerCreatedFunction = std::function<void(const PROCESS_INFORMATION& installer)>;
// In place of the run's own end of a hung installer's job, as Windows may end its processes after
// the call has returned: ends the job (its handle, open until the run returns) whenever it likes,
// and says whether it will. The run then waits for the job's end as ever.
using InstallerJobEndFunction = std::function<bool(HANDLE job)>;

extern const InstallerPathFunction* g_installerFolderHook;
extern const InstallerPathFunction* g_installerStartHook;
extern const InstallerPathFunction* g_installerRunningHook;
extern const InstallerCreatedFunction* g_installerCreatedHook;
extern const InstallerJobEndFunction* g_installerJobEndHook;
