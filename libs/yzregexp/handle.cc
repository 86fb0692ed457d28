// Records and handles: creating them, deciding whether the cached expression can be
// reused, messages, and YzRegfree.
#include <cstring>
#include <new>

#include "libs/yzregexp/engine.h"

namespace yzregexp {
namespace {

void WriteMessage(char* msg, const char* text, size_t n) {
  if (!msg) return;
  if (n == 0) {
    text = "error";
    n = 5;
  }
  if (n > YZ_MSG_SIZE - 1) n = YZ_MSG_SIZE - 1;
  std::memcpy(msg, text, n);
  msg[n] = 0;
}

}  // namespace

int Call::Fail(int code, const char* text, size_t n) {
  if (rec) {
    rec->out_start = rec->out_end = nullptr;
    rec->split_list = nullptr;
    rec->group_start = rec->group_end = nullptr;
    rec->group_count = 0;
  rec->single_line = 0;
  rec->local_match = 0;
  }
  WriteMessage(msg_, text, n);
  return code;
}

int Call::Begin(const char* expr, char* s, char* e, YzRegexp** handle) {
  if (!handle) return Fail(YZ_E_TARGET, "no handle");
  if (!*handle) {
    auto* r = new (std::nothrow) YzRegexp();
    auto* g = r ? new (std::nothrow) Engine() : nullptr;
    if (!g) {
      delete r;
      return Fail(YZ_E_NOMEM, "out of memory");
    }
    r->engine = g;
    *handle = r;
  }
  rec = *handle;
  eng = static_cast<Engine*>(rec->engine);
  if (!eng) {
    // A record whose engine went missing (zeroed by the caller): give it a new one.
    eng = new (std::nothrow) Engine();
    if (!eng) return Fail(YZ_E_NOMEM, "out of memory");
    rec->engine = eng;
  }
  rec->out_start = rec->out_end = nullptr;
  rec->split_list = nullptr;
  rec->group_start = rec->group_end = nullptr;
  rec->group_count = 0;

  if ((s == nullptr) != (e == nullptr) || e < s)
    return Fail(YZ_E_TARGET, "bad target: the end lies before the start");
  if (size_t(e - s) > kMaxTarget) return Fail(YZ_E_TARGET, "target too large");
  start = s ? s : eng->empty_target;
  len = size_t(e - s);

  if (!expr) return Fail(YZ_E_SYNTAX, "no expression");
  // One pass over the text decides whether the compiled expression can be reused.
  // Each call has its own budget of work: a second of processor time, and more for a
  // larger target (10 MB/s, several times below the slowest pattern of real use).
  eng->pattern.SetBudget(1.0 + double(len) * 1e-7);
  if (eng->ready && eng->fn == fn_ && std::strcmp(eng->expr.c_str(), expr) == 0) return 0;
  const size_t n = std::strlen(expr);
  eng->ready = false;
  ++eng->compiles;
  if (!Compile(expr, n)) return Fail(YZ_E_SYNTAX);
  eng->fn = fn_;
  eng->expr.assign(expr, n);
  eng->ready = true;
  return 0;
}

bool Call::Compile(const char* expr, size_t n) {
  Engine& g = *eng;
  g.pattern.Reset();
  const Op want = fn_ == Fn::kSubst ? Op::kSubst : fn_ == Fn::kTrans ? Op::kTrans : Op::kMatch;
  if (!ParseExpression(expr, n, want, fn_ == Fn::kSplit, &g.x, &g.err)) return false;
  if (fn_ == Fn::kTrans) return g.trans.Build(g.x, &g.err);

  PatternFlags f;
  f.caseless = g.x.caseless;
  f.dotall = g.x.dotall;
  f.extended = g.x.extended;
  f.k = g.x.k;
  // split /^/ splits at every line, as in Perl.
  f.multiline = g.x.multiline || (fn_ == Fn::kSplit && g.x.part1 == "^");
  const uint32_t end_pos = g.x.pos1.empty() ? 0 : g.x.pos1.back() + 1;
  if (!g.pattern.Compile(g.x.part1, g.x.pos1, end_pos, f, &g.err)) return false;
  if (fn_ == Fn::kSubst && !g.repl.Parse(g.x, g.pattern, &g.err)) return false;
  g.starts.assign(g.pattern.captures() + 1, nullptr);
  g.ends.assign(g.pattern.captures() + 1, nullptr);
  return true;
}

}  // namespace yzregexp

extern "C" void YzRegfree(YzRegexp* handle) {
  if (!handle) return;
  delete static_cast<yzregexp::Engine*>(handle->engine);
  delete handle;
}
