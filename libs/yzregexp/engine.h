// What a handle keeps behind its record (field 5): the compiled expression of the last
// call, its kind and text (to see whether the next call may reuse it), and the scratch
// space and output of the calls. Call is the frame every entry point runs in.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "libs/yzregexp/compile.h"
#include "libs/yzregexp/outbuf.h"
#include "libs/yzregexp/parse.h"
#include "libs/yzregexp/subst.h"
#include "libs/yzregexp/trans.h"
#include "libs/yzregexp/yzregexp.h"

namespace yzregexp {

enum class Fn { kMatch, kSubst, kTrans, kSplit };

// Targets are limited so that counts and offsets fit the 32-bit results.
constexpr size_t kMaxTarget = 0x7FFFFFFF;

struct Engine {
  bool ready = false;  // expr is compiled for fn
  Fn fn = Fn::kMatch;
  std::string expr;
  Expression x;
  Pattern pattern;
  Replacement repl;
  TransTable trans;
  std::vector<char*> starts, ends;  // group lists of YzMatch
  PointerList pieces;               // split list
  OutBuf out;
  std::string err;
  size_t compiles = 0;     // how many expressions this handle has compiled
  char empty_target[1]{};  // what an empty target given as two null pointers points at
};

class Call {
 public:
  Call(Fn fn, char* msg) : fn_(fn), msg_(msg) {}

  // Gets or makes the record at *handle, empties its output and lists, checks the
  // target and compiles expr unless the engine holds it already. Returns 0, or a
  // negative code with the message written.
  int Begin(const char* expr, char* start, char* end, YzRegexp** handle);
  // Writes the message and returns code (negative); empties the record's output.
  int Fail(int code, const char* text, size_t n);
  int Fail(int code, const char* text) { return Fail(code, text, __builtin_strlen(text)); }
  int Fail(int code, const std::string& text) { return Fail(code, text.data(), text.size()); }
  int Fail(int code) { return Fail(code, eng->err); }
  // Writes the empty message and returns value.
  int Succeed(int value) {
    if (msg_) msg_[0] = 0;
    return value;
  }
  // Runs body, turning an exhausted memory into YZ_E_NOMEM (nothing may escape).
  template <typename F>
  int Guard(F&& body) {
    try {
      return body();
    } catch (...) {
      if (eng) eng->ready = false;
      return Fail(YZ_E_NOMEM, "out of memory");
    }
  }

  YzRegexp* rec = nullptr;
  Engine* eng = nullptr;
  char* start = nullptr;  // never null: an empty target points at the engine's byte
  size_t len = 0;

 private:
  bool Compile(const char* expr, size_t n);

  Fn fn_;
  char* msg_;
};

}  // namespace yzregexp
