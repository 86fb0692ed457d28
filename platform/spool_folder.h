// Where SendMailEx spools mail, and the spool file: both private to their owner, for a
// spool file holds a whole mail until the spool program has sent it.
#pragma once

#include <string>

#include "platform/wintypes.h"

// The spool folder, in the system's text (made when missing, private to its owner):
// $YOROZU_SPOOL when set. Else here the package's /var/spool/yorozu when it is there
// and writable, else $XDG_STATE_HOME/yorozu/spool (~/.local/state/yorozu/spool), where
// held mail survives a restart and a service's private /tmp. Else on Windows the
// temporary folder (GetTempPathA; c:\temp\ when that gives fewer than 3 characters),
// which is the user's own. Empty when none can be had, with the reason in *why (the
// system's text for the error).
std::string SpoolFolder(std::string* why);

// Creates the spool file name (ANSI code page) for writing, sharing reads, never over
// a file that is there (ERROR_FILE_EXISTS then), readable and writable by its owner
// only: mode 0600 here, on Windows a protected access list with the one entry of the
// process's user. INVALID_HANDLE_VALUE with the last error on failure.
HANDLE CreateSpoolFile(const char* name);
