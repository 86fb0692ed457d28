// The work runs here (see owner_rights.h).
#include "platform/owner_rights.h"

int RunWithOwnerRights(const char*, int (*work)(void*), void* context, std::string*) { return work(context); }
