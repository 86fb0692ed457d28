// The argument forms of `yorozu call`: each command-line word becomes one VARIANT.
//   TEXT, s:TEXT          VT_BSTR (command lines are UTF-8)
//   i:N, h:N, f:X         VT_I4, VT_I2, VT_R8
//   b:true, b:false       VT_BOOL
//   @PATH, @-             VT_ARRAY|VT_UI1 of a file's bytes / of standard input
//   t@PATH, t@-           VT_BSTR of the text of a UTF-8 file / of standard input
//   x:HEX                 VT_ARRAY|VT_UI1 from hexadecimal digits
//   [A,B,...]             VT_ARRAY|VT_VARIANT of the forms, lower bound 0 (no nesting)
//   empty, null           VT_EMPTY, VT_NULL
//   ~                     a missing optional argument
//   ref:FORM, ref:        VT_BYREF|VT_VARIANT to a variant holding FORM (or empty)
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/oleauto.h"

// A read-only view of a whole file (arguments.cc).
struct FileView;

// One argument: the VARIANT passed, and for ref: forms the variant it refers to. The
// byte array of a plain @PATH of a regular file lies in a view of the file, which the
// argument keeps and releases (the array's descriptor alone is freed, never its data).
struct Argument {
  VARIANT value;                     // what goes into DISPPARAMS
  std::unique_ptr<VARIANT> target;   // the referenced variant of a ref: form, or null
  std::unique_ptr<FileView> view;    // the file value's array lies in, or null
  Argument();
  ~Argument();
  Argument(const Argument&) = delete;
  Argument& operator=(const Argument&) = delete;
};

// Parses one word into arg. False with a message in *error when the word is malformed
// (a bad number, odd hexadecimal, a file that cannot be read, is a directory or
// a device, is larger than 2147483647 bytes, or for t@ is not UTF-8; nesting).
bool ParseArgument(const std::string& word, Argument* arg, std::string* error);

// UTF-8 text as a new BSTR (invalid bytes become U+FFFD).
BSTR Utf8ToBstr(const std::string& text);
