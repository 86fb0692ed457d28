// Compiling patterns with PCRE2 (JIT where it can) and running them over a subject.
#include "libs/yzregexp/compile.h"
#include "libs/yzregexp/locality.h"

// Width 0 makes pcre2.h define no generic names, only those with a width suffix. That is what lets
// the 8-bit and the 32-bit library be used side by side in this file.
#define PCRE2_CODE_UNIT_WIDTH 0
#include <pcre2.h>

#include <time.h>

#include <cstdio>
#include <cstring>

#include "libs/yzregexp/sjis.h"
#include "libs/yzregexp/yzregexp.h"

namespace yzregexp {
namespace {

// Backtracking limits: a pattern that goes exponential stops with an error in a
// fraction of a second instead of running for minutes. Ordinary patterns stay far
// below them.
constexpr uint32_t kMatchLimit = 5'000'000;
// The depth and heap limits bind PCRE2's interpreter; JIT code ignores them and is held by the
// match limit and the size of its stack.
constexpr uint32_t kDepthLimit = 250'000;
// PCRE2 takes this limit in KiB, so 64 * 1024 is 64 MiB.
constexpr uint32_t kHeapLimitKiB = 64 * 1024;
// The JIT stack made when PCRE2's default 32 KiB one runs out.
constexpr size_t kJitStackMax = 64 << 20;

// The two widths share one body of code through these traits.
template <int W>
struct P2;

// PCRE2 names its types and functions by suffix, so the macro pastes the width onto each name and
// gives both libraries one interface. Free is overloaded on the handle's type, so a void* must be
// cast to the right type before the call.
#define YZ_P2_TRAITS(W)                                                                  \
  template <>                                                                            \
  struct P2<W> {                                                                         \
    using Unit = PCRE2_UCHAR##W;                                                         \
    using Code = pcre2_code_##W;                                                         \
    using Data = pcre2_match_data_##W;                                                   \
    using MatchContext = pcre2_match_context_##W;                                        \
    using CompileContext = pcre2_compile_context_##W;                                    \
    using Stack = pcre2_jit_stack_##W;                                                   \
    using CalloutBlock = pcre2_callout_block_##W;                                        \
    static Code* Compile(const Unit* p, size_t n, uint32_t o, int* e, PCRE2_SIZE* off,   \
                         CompileContext* c) {                                            \
      return pcre2_compile_##W(p, n, o, e, off, c);                                      \
    }                                                                                    \
    static CompileContext* NewCompileContext() {                                         \
      return pcre2_compile_context_create_##W(nullptr);                                  \
    }                                                                                    \
    static void SetNewline(CompileContext* c) { pcre2_set_newline_##W(c, PCRE2_NEWLINE_LF); } \
    static void Free(CompileContext* c) { pcre2_compile_context_free_##W(c); }           \
    static void Free(Code* c) { pcre2_code_free_##W(c); }                                \
    static void Free(Data* d) { pcre2_match_data_free_##W(d); }                          \
    static void Free(MatchContext* m) { pcre2_match_context_free_##W(m); }               \
    static void Free(Stack* s) { pcre2_jit_stack_free_##W(s); }                          \
    static bool Jit(Code* c) { return pcre2_jit_compile_##W(c, PCRE2_JIT_COMPLETE) == 0; } \
    static uint32_t Captures(const Code* c) {                                            \
      uint32_t n = 0;                                                                    \
      pcre2_pattern_info_##W(c, PCRE2_INFO_CAPTURECOUNT, &n);                            \
      return n;                                                                          \
    }                                                                                    \
    static Data* NewData(const Code* c) {                                                \
      return pcre2_match_data_create_from_pattern_##W(c, nullptr);                       \
    }                                                                                    \
    static const PCRE2_SIZE* Ovector(Data* d) { return pcre2_get_ovector_pointer_##W(d); } \
    static MatchContext* NewMatchContext() {                                             \
      MatchContext* m = pcre2_match_context_create_##W(nullptr);                         \
      if (m) {                                                                           \
        pcre2_set_match_limit_##W(m, kMatchLimit);                                       \
        pcre2_set_depth_limit_##W(m, kDepthLimit);                                       \
        pcre2_set_heap_limit_##W(m, kHeapLimitKiB);                                      \
      }                                                                                  \
      return m;                                                                          \
    }                                                                                    \
    static void SetCallout(MatchContext* m, int (*f)(CalloutBlock*, void*), void* data) { \
      pcre2_set_callout_##W(m, f, data);                                                 \
    }                                                                                    \
    static Stack* NewStack(MatchContext* m) {                                            \
      Stack* s = pcre2_jit_stack_create_##W(32 << 10, kJitStackMax, nullptr);            \
      if (s) pcre2_jit_stack_assign_##W(m, nullptr, s);                                  \
      return s;                                                                          \
    }                                                                                    \
    static int Match(bool jit, const Code* c, const Unit* s, size_t n, size_t from,      \
                     uint32_t o, Data* d, MatchContext* m) {                             \
      return jit ? pcre2_jit_match_##W(c, s, n, from, o, d, m)                           \
                 : pcre2_match_##W(c, s, n, from, o, d, m);                              \
    }                                                                                    \
    static int Number(const Code* c, const std::string& name) {                          \
      std::basic_string<Unit> n(name.begin(), name.end());                               \
      return pcre2_substring_number_from_name_##W(c, n.c_str());                         \
    }                                                                                    \
    static void Message(int code, char* buf, size_t n) {                                 \
      PCRE2_UCHAR##W tmp[120];                                                           \
      int len = pcre2_get_error_message_##W(code, tmp, sizeof tmp / sizeof tmp[0]);      \
      size_t i = 0;                                                                      \
      for (; len > 0 && i < size_t(len) && i + 1 < n; ++i) buf[i] = char(tmp[i]);       \
      buf[i] = 0;                                                                        \
    }                                                                                    \
  };

// Only these two widths exist; P2 with any other width is declared but not defined and does not
// compile.
YZ_P2_TRAITS(8)
YZ_P2_TRAITS(32)
#undef YZ_P2_TRAITS

// Stand-ins for the pattern or subject of length 0, which may come as null.
constexpr uint8_t kNoBytes[1] = {0};
constexpr uint32_t kNoUnits[1] = {0};
// Picks the array whose element type fits the width, so that a null pointer never reaches PCRE2
// for an empty pattern.
template <int W>
const typename P2<W>::Unit* NoUnits() {
  if constexpr (W == 8) return kNoBytes;
  else return kNoUnits;
}

// Every match attempt starts with this callout (see kAttemptCallout): it lets a call
// that has spent its budget of work stop, however many attempts each Find makes.
template <int W>
int AttemptCallout(typename P2<W>::CalloutBlock*, void* data) {
  // A negative result from a callout ends the whole match and comes back as its return code. A
  // positive one would only fail the current path and let the search go on.
  return static_cast<Pattern*>(data)->Tick() ? 0 : PCRE2_ERROR_CALLOUT;
}

// The callout put in front of every pattern, after the verbs that must open it.
constexpr char kAttemptCallout[] = "(?C255)";

// Where the callout goes: after leading start-of-pattern verbs such as (*UCP) or
// (*LIMIT_MATCH=9), which are only taken at the very start.
size_t CalloutPlace(const std::string& body) {
  // Returns a byte offset into body. For (*UCP)(*LIMIT_MATCH=9)a+ the first verb ends at 6 and the
  // second at 22, so the callout goes in at 22, right before a+.
  size_t at = 0;
  while (body.compare(at, 2, "(*") == 0) {
    size_t i = at + 2;
    while (i < body.size() && ((body[i] >= 'A' && body[i] <= 'Z') || body[i] == '_')) ++i;
    const std::string verb = body.substr(at + 2, i - at - 2);
    // These verbs may also stand first but are part of the match itself, so the callout has to
    // come before them: (*COMMIT)a gives 0. The name is empty for forms such as (*:NAME), since
    // only capitals and underscores are collected, and those end the scan too.
    if (verb.empty() || verb == "ACCEPT" || verb == "FAIL" || verb == "F" || verb == "COMMIT" ||
        verb == "PRUNE" || verb == "SKIP" || verb == "THEN" || verb == "MARK")
      break;
    if (i < body.size() && body[i] == '=')
      for (++i; i < body.size() && body[i] >= '0' && body[i] <= '9';) ++i;
    // A verb that is not closed right after its name or number is left in the body for PCRE2 to
    // judge.
    if (i >= body.size() || body[i] != ')') break;
    at = i + 1;
  }
  return at;
}

// CPU time of the calling thread, not time on the wall: waiting for a processor or for other
// threads does not use up a call's budget.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The k flag is absent here because it is no PCRE2 option; Compile uses it to choose the unit
// width.
uint32_t CompileOptions(const PatternFlags& f) {
  uint32_t o = 0;
  if (f.caseless) o |= PCRE2_CASELESS;
  if (f.multiline) o |= PCRE2_MULTILINE;
  if (f.dotall) o |= PCRE2_DOTALL;
  if (f.extended) o |= PCRE2_EXTENDED;
  return o;
}

// Compiles p into *code (JIT where it can) with a match context holding the limits;
// owner, when given, receives the attempt callouts of the guarded form. The match data
// is made when data is given.
template <int W>
bool CompileWith(const typename P2<W>::Unit* p, size_t n, uint32_t options, Pattern* owner,
                 void** code, void** mctx, void** data, bool* jit, int* ecode, size_t* eoff) {
  using T = P2<W>;
  typename T::CompileContext* cc = T::NewCompileContext();
  if (!cc) {
    *ecode = PCRE2_ERROR_NOMEMORY;
    *eoff = 0;
    return false;
  }
  // Fixes the newline as LF, so that the meaning of ^, $ and the dot does not depend on how the
  // PCRE2 library was built.
  T::SetNewline(cc);
  PCRE2_SIZE off = 0;
  typename T::Code* c = T::Compile(n ? p : NoUnits<W>(),
                                   n, options, ecode, &off, cc);
  // The context is only needed during compilation and can go whether or not that succeeded.
  T::Free(cc);
  if (!c) {
    *eoff = off;
    return false;
  }
  typename T::Data* d = data ? T::NewData(c) : nullptr;
  typename T::MatchContext* m = T::NewMatchContext();
  // Nothing has been stored through the output pointers for the handles yet, so whatever was made
  // is freed here and the later Reset in Compile finds nothing to free twice.
  if ((data && !d) || !m) {
    if (d) T::Free(d);
    if (m) T::Free(m);
    T::Free(c);
    *ecode = PCRE2_ERROR_NOMEMORY;
    *eoff = 0;
    return false;
  }
  // The match context keeps the bare pointer to owner and hands it to AttemptCallout, so the
  // Pattern must stay at the same address as long as this form is used.
  if (owner) T::SetCallout(m, AttemptCallout<W>, owner);
  *jit = T::Jit(c);
  *code = c;
  *mctx = m;
  if (data) *data = d;
  return true;
}

// The handles are kept as void*, so W must be the width they were made with. They are taken by
// reference and set to null, which makes a second call harmless.
template <int W>
void FreeForm(void*& code, void*& mctx, void*& stack) {
  using T = P2<W>;
  if (code) T::Free(static_cast<typename T::Code*>(code));
  if (mctx) T::Free(static_cast<typename T::MatchContext*>(mctx));
  if (stack) T::Free(static_cast<typename T::Stack*>(stack));
  code = mctx = stack = nullptr;
}

}  // namespace

Pattern::~Pattern() { Reset(); }

// Frees by the width in wide_, so wide_ must still describe the old handles when this runs. The
// subject is forgotten too, so SetSubject has to follow Compile. The buffer for decoded units
// stays for reuse.
void Pattern::Reset() {
  for (Form* f : {&fast_, &guarded_}) {
    if (wide_) FreeForm<32>(f->code, f->mctx, f->stack);
    else FreeForm<8>(f->code, f->mctx, f->stack);
    f->jit = false;
  }
  if (data_) {
    if (wide_) P2<32>::Free(static_cast<P2<32>::Data*>(data_));
    else P2<8>::Free(static_cast<P2<8>::Data*>(data_));
  }
  data_ = nullptr;
  // ov_ may point into the match data just freed, so it must not outlive it.
  ov_ = nullptr;
  plain_.Reset();
  local_ = false;
  captures_ = 0;
  set_ = 0;
  bytes_ = nullptr;
  nbytes_ = nunits_ = cur_pos_ = cur_byte_ = 0;
}

bool Pattern::Compile(const std::string& body, const std::vector<uint32_t>& pos,
                      uint32_t end_pos, const PatternFlags& flags, std::string* err) {
  // Has to come before wide_ takes its new value: the old handles would otherwise be freed with
  // the functions of the wrong width.
  Reset();
  wide_ = flags.k;
  const uint32_t options = CompileOptions(flags);
  int ecode = 0;
  size_t eoff = 0;
  bool ok;
  // The body is compiled twice: as it is (the fast form, for short targets) and with
  // the attempt callout in front, after its opening verbs (the guarded form).
  const size_t place = CalloutPlace(body);
  // The callout is inserted in the bytes, before any decoding, so both widths share the same place
  // and text.
  std::string text = body;
  text.insert(place, kAttemptCallout);
  std::vector<uint32_t> units, guardedUnits;
  if (wide_) {
    // Sized for the worst case of one unit per byte, then cut to the number of units that the
    // decoder reports.
    units.resize(body.size());
    units.resize(DecodeSjis(reinterpret_cast<const uint8_t*>(body.data()), body.size(), units.data()));
    guardedUnits.resize(text.size());
    guardedUnits.resize(DecodeSjis(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                   guardedUnits.data()));
    // The second compilation runs only if the first succeeds, so ecode and eoff describe the one
    // that failed. Only the first makes match data; the guarded form shares it, which fits because
    // the callout adds no capture group.
    ok = CompileWith<32>(units.data(), units.size(), options, nullptr, &fast_.code, &fast_.mctx,
                         &data_, &fast_.jit, &ecode, &eoff) &&
         CompileWith<32>(guardedUnits.data(), guardedUnits.size(), options, this, &guarded_.code,
                         &guarded_.mctx, nullptr, &guarded_.jit, &ecode, &eoff);
  } else {
    units.resize(body.size());
    // PCRE2 gets the raw bytes in this branch; the widened copy is for the two analyses at the
    // end. The cast to uint8_t prevents sign extension, which could turn byte 0x83 into
    // 0xFFFFFF83.
    for (size_t i = 0; i < body.size(); ++i) units[i] = uint8_t(body[i]);
    ok = CompileWith<8>(reinterpret_cast<const uint8_t*>(body.data()), body.size(), options,
                        nullptr, &fast_.code, &fast_.mctx, &data_, &fast_.jit, &ecode, &eoff) &&
         CompileWith<8>(reinterpret_cast<const uint8_t*>(text.data()), text.size(), options, this,
                        &guarded_.code, &guarded_.mctx, nullptr, &guarded_.jit, &ecode, &eoff);
  }
  if (!ok) {
    // Error offsets are in units of the fast form (a pattern that compiles as it is
    // also compiles with the callout): back to body bytes, then to the expression.
    size_t b = eoff;
    if (wide_) {
      b = 0;
      // Adds up the byte widths of the units before the error. With units of 2 and 1 bytes and
      // eoff 2, b becomes 3, and pos[3] is the offset in the caller's expression.
      for (size_t u = 0; u < eoff && u < units.size(); ++u) b += UnitWidth(units[u]);
    }
    // An error at the very end of the pattern, such as a missing parenthesis, has no byte of its
    // own and is reported at end_pos.
    const size_t at = b < pos.size() ? pos[b] : end_pos;
    char message[128];
    if (wide_) P2<32>::Message(ecode, message, sizeof message);
    else P2<8>::Message(ecode, message, sizeof message);
    char buf[200];
    std::snprintf(buf, sizeof buf, "%s at offset %zu of the expression", message, at);
    *err = buf;
    // Drops the fast form as well if only the guarded one failed, so that a Pattern is either
    // complete or empty, and Find can tell by fast_.code alone.
    Reset();
    return false;
  }
  captures_ = wide_ ? P2<32>::Captures(static_cast<P2<32>::Code*>(fast_.code))
                    : P2<8>::Captures(static_cast<P2<8>::Code*>(fast_.code));
  ov_ = wide_ ? P2<32>::Ovector(static_cast<P2<32>::Data*>(data_))
              : P2<8>::Ovector(static_cast<P2<8>::Data*>(data_));
  // When plain_ takes the pattern, Find bypasses PCRE2 and stores the match in plain_ov_. Pointing
  // ov_ there lets readers of the offsets use one pointer in both cases, so this must come after
  // ov_ is set to the match data.
  if (plain_.Analyse(units.data(), units.size(), flags.caseless, flags.extended)) ov_ = plain_ov_;
  local_ = !wide_ && LooksOnlyAtMatch(units.data(), units.size(), flags.extended);
  return true;
}

// Starts a new budget, shared by all Find calls until the next SetBudget. The end time is left
// open here because Tick sets it when it first reads the clock.
void Pattern::SetBudget(double seconds) {
  budget_ = seconds;
  budget_end_ = 0;
  ticks_ = 0;
  spent_ = false;
}

// Called by Find once per search and by AttemptCallout once per match attempt. Once the budget is
// spent it keeps returning false until SetBudget is called again.
bool Pattern::Tick() {
  // The clock is read every 256 attempts, first at the 256th (a call with fewer never
  // reads it): cheap, and each attempt is itself bounded by the match limit.
  if ((++ticks_ & 255) != 0 || spent_) return !spent_;
  const double now = ThreadSeconds();
  // The budget runs from the first reading: with 2 seconds and a thread time of 10.0 at tick 256,
  // the end is 12.0, and tick 512 is the first that can find it passed.
  if (ticks_ == 256) budget_end_ = now + budget_;
  else if (now > budget_end_) spent_ = true;
  return !spent_;
}

// Groups are numbered from 1, and PCRE2 answers an unknown name, or one shared by several groups,
// with a negative code. All of these become -1, as does a Pattern that holds no compiled code.
int Pattern::GroupNumber(const std::string& name) const {
  if (!fast_.code) return -1;
  const int n = wide_ ? P2<32>::Number(static_cast<const P2<32>::Code*>(fast_.code), name)
                      : P2<8>::Number(static_cast<const P2<8>::Code*>(fast_.code), name);
  return n > 0 ? n : -1;
}

// Without wide_ the bytes are not copied, so the caller must keep them in place while Find is
// used. With wide_ they are decoded here once, and matching then works on units_.
void Pattern::SetSubject(const char* s, size_t n) {
  bytes_ = n ? reinterpret_cast<const uint8_t*>(s) : kNoBytes;
  nbytes_ = n;
  set_ = 0;
  cur_pos_ = cur_byte_ = 0;
  if (!wide_) return;
  if (units_cap_ < n) {
    // Grow geometrically so that a run of similar targets allocates once.
    size_t cap = units_cap_ ? units_cap_ : 256;
    while (cap < n) cap *= 2;
    // The old units are not needed, so nothing is copied. For n = 1000 and no buffer yet, the
    // capacity goes 256, 512, 1024; n units are enough because a unit takes at least one byte.
    units_.reset(new uint32_t[cap]);
    units_cap_ = cap;
  }
  nunits_ = DecodeSjis(bytes_, n, units_.get());
}

// Turns a unit position into a byte offset: after units of 2, 1 and 2 bytes, position 2 is byte 3.
// pos must not exceed the number of decoded units, as the walk does not check for the end.
size_t Pattern::WideByteAt(size_t pos) {
  // Walk from the cursor: matches of one subject come in order, so the walks are short.
  if (pos < cur_pos_ && pos < cur_pos_ - pos) {
    // Restarts when the beginning is nearer than the cursor. From 100, position 30 is reached by
    // 30 steps from 0 instead of 70 back, while position 80 is reached by 20 steps back.
    cur_pos_ = cur_byte_ = 0;
  }
  while (cur_pos_ < pos) cur_byte_ += UnitWidth(units_[cur_pos_++]);
  while (cur_pos_ > pos) cur_byte_ -= UnitWidth(units_[--cur_pos_]);
  return cur_byte_;
}

// Returns 1 for a match, 0 for none, or an error code with *err filled in. from counts units in
// the wide form and bytes otherwise. It changes the match data, the counters and possibly the JIT
// stack, so one Pattern cannot serve two threads at once.
int Pattern::Find(size_t from, bool not_empty_at_from, std::string* err) {
  set_ = 0;
  if (!fast_.code) {
    *err = "no compiled pattern";
    return YZ_E_SYNTAX;
  }
  const size_t n = length();
  // from equal to n is still searched, because a pattern can match the empty text at the end.
  if (from > n) return 0;
  // The fast form and the plain search have no callouts, so this is the tick that makes many short
  // searches count against the budget.
  if (!Tick()) return MatchError(PCRE2_ERROR_CALLOUT, err);
  if (plain_.active()) {
    // Never empty, so not_empty_at_from changes nothing.
    const bool hit = wide_ ? plain_.Find(units_.get(), n, from, &plain_ov_[0], &plain_ov_[1])
                           : plain_.Find(bytes_, n, from, &plain_ov_[0], &plain_ov_[1]);
    // Only the pair for the whole match is set, since this path yields no groups.
    set_ = hit ? 1 : 0;
    return hit ? 1 : 0;
  }
  // A short target cannot make a search long: it runs without the attempt callouts.
  Form& f = n > kGuardAbove ? guarded_ : fast_;
  // Forbids an empty match at from itself but not further on, so a caller can continue after an
  // empty match without finding it again.
  const uint32_t o = not_empty_at_from ? PCRE2_NOTEMPTY_ATSTART : 0;
  for (int attempt = 0;; ++attempt) {
    int rc;
    if (wide_) {
      using T = P2<32>;
      rc = T::Match(f.jit, static_cast<T::Code*>(f.code), n ? units_.get() : kNoUnits, n, from, o,
                    static_cast<T::Data*>(data_), static_cast<T::MatchContext*>(f.mctx));
      // Allocates the larger JIT stack only when a match has needed it, then tries once more. The
      // form keeps the stack for later searches; if it cannot be made or is still too small, the
      // error goes to MatchError.
      if (rc == PCRE2_ERROR_JIT_STACKLIMIT && !f.stack && attempt == 0) {
        f.stack = T::NewStack(static_cast<T::MatchContext*>(f.mctx));
        if (f.stack) continue;
      }
    } else {
      using T = P2<8>;
      rc = T::Match(f.jit, static_cast<T::Code*>(f.code), bytes_, n, from, o,
                    static_cast<T::Data*>(data_), static_cast<T::MatchContext*>(f.mctx));
      // The same single retry as for the wide form; each form has its own stack because the stack
      // is assigned to that form's match context.
      if (rc == PCRE2_ERROR_JIT_STACKLIMIT && !f.stack && attempt == 0) {
        f.stack = T::NewStack(static_cast<T::MatchContext*>(f.mctx));
        if (f.stack) continue;
      }
    }
    if (rc > 0) {
      // PCRE2 returns the highest group that took part plus one. If only group 1 of three matched,
      // rc is 2, and the groups from set_ upwards are unset.
      set_ = uint32_t(rc);
      return 1;
    }
    if (rc == PCRE2_ERROR_NOMATCH) return 0;
    return MatchError(rc, err);
  }
}

int Pattern::MatchError(int rc, std::string* err) {
  // spent_ tells the callout's own stop from any other source of this code, which would end in the
  // default branch.
  if (rc == PCRE2_ERROR_CALLOUT && spent_) {
    *err = "pattern needs too much work for this target (budget of the call spent)";
    return YZ_E_LIMIT;
  }
  switch (rc) {
    case PCRE2_ERROR_MATCHLIMIT:
      *err = "pattern needs too much backtracking (match limit exceeded)";
      return YZ_E_LIMIT;
    case PCRE2_ERROR_DEPTHLIMIT:
      *err = "pattern nests too deeply (depth limit exceeded)";
      return YZ_E_LIMIT;
    case PCRE2_ERROR_HEAPLIMIT:
      *err = "pattern needs too much memory to match (heap limit exceeded)";
      return YZ_E_LIMIT;
    case PCRE2_ERROR_JIT_STACKLIMIT:
      *err = "pattern needs too much stack to match (JIT stack limit exceeded)";
      return YZ_E_LIMIT;
    case PCRE2_ERROR_NOMEMORY:
      *err = "out of memory while matching";
      return YZ_E_NOMEM;
    // Codes without a case of their own are also returned as YZ_E_LIMIT; only PCRE2's text in *err
    // tells them apart.
    default: {
      char text[128];
      if (wide_) P2<32>::Message(rc, text, sizeof text);
      else P2<8>::Message(rc, text, sizeof text);
      *err = std::string("match failed: ") + text;
      return YZ_E_LIMIT;
    }
  }
}

}  // namespace yzregexp
