// The environment of a program the elevated program starts (the WarpCache installer, an update's
// tool): its own, except PATH. An elevated program's PATH holds the user's own entries too, some
// writable by the user, and a program that loads a library by name searches them: a library
// planted there would run with administrator rights.
#pragma once

#include <vector>

// This process's environment block (UTF-16, for CREATE_UNICODE_ENVIRONMENT) with PATH replaced by
// the system folder, the Windows folder and the system folder's Wbem, as the system names them.
// Empty when those folders or the environment can't be had: then nothing is to be started.
std::vector<wchar_t> SystemPathEnvironment();
