// Work done under the rights of the owner of a file, for a program that serves a folder
// shared by several users: run as the superuser, it reads and writes each user's files
// with that user's rights, never more.
#pragma once

#include <string>

// When this process runs as the superuser and the file at path belongs to another user,
// runs work(context) in a child process that has taken that user's rights (its groups,
// group and user, with no way back) and waits for it; otherwise (and always on Windows,
// where a process cannot take another user's rights without their credentials) runs it
// here. work's result (0 to 254), or -1 when the child could not be made, did not end
// normally or could not take the rights (*why then says so).
int RunWithOwnerRights(const char* path, int (*work)(void* context), void* context, std::string* why);
