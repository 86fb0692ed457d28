// Spool files of SendMailEx, as the spool program reads them: six lines (log file,
// server, to, from, subject, file list) ended by CR LF, then the body to the end.
#pragma once

#include <string>

struct SpoolMail {
  std::string logfile, server, to, from, subject, files, body;
};

// Reads the spool file at path. It must be a regular file (not a symbolic link) owned
// by this user and readable by nobody else, holding six complete lines and no password=
// in the server line (password-file= names the secret instead). False with the reason
// in *why (the file is left as it is); *mail may then hold the lines read so far only
// when the file is ours.
bool ReadSpool(const std::string& path, SpoolMail* mail, std::string* why);
