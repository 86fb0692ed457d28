// The name an attached file is saved under, from the name its sender gave.
#pragma once

#include <cstdint>
#include <string>

// The last component of name (text in codepage: after the last '/' or '\', a '\' that is
// a Shift_JIS trail byte under 932 not counted). Empty, ".", "..", a name with a
// control character (NUL included) or longer than 200 bytes gives "attachNN.bin", NN
// being index (from 1). A leading '.' becomes '_' (".yzpop3.uidl" gives "_yzpop3.uidl"),
// so that a mail never plants a hidden file such as the directory's state files.
std::string SafeAttachmentName(const std::string& name, uint32_t codepage, int index);
