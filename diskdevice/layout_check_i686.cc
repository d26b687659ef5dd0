// Compiled in the 32-bit build only: the request layouts the drive layer sends must sit at the
// byte offsets that the 32-bit drivers expect.
#include "diskdevice/ResultCodes.h"

#include <cstddef>

static_assert(sizeof(void*) == 4, "this file checks the 32-bit layouts");
static_assert(offsetof(_ERROR_CODE_ENTRY, Message) == 4 && offsetof(_ERROR_CODE_ENTRY, Code) == 260);
