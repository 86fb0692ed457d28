// The slab storage of BSTRs against plain storage: the same strings made, kept, freed
// in bulk and across threads keep their texts; freed slabs do not pile up.
#include "platform/bstr_cache.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/oleauto.h"

namespace {

struct CacheOn {
  CacheOn() { bstrcache::SetEnabled(true); }
  ~CacheOn() { bstrcache::SetEnabled(false); }
};

// Bytes the C library has handed out, from its heap and from mappings of their own (a
// slab is such a mapping).
size_t InUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// The process's resident memory, which also sees the slabs carved from chunks of huge
// pages (mappings of the cache's own, outside the C library's count).
size_t Resident() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  unsigned long size = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%lu %lu", &size, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

std::basic_string<OLECHAR> TextOf(size_t i, size_t len) {
  std::basic_string<OLECHAR> t(len, OLESTR('a'));
  for (size_t k = 0; k < len; ++k) t[k] = static_cast<OLECHAR>(OLESTR('A') + (i * 7 + k) % 50);
  return t;
}

// Random lengths from 0 to 700 units (small and large blocks); each string is checked
// against its expected text after a random half of the others were freed.
TEST(BstrCache, TextsSurviveMixedAllocationAndRelease) {
  CacheOn on;
  std::mt19937 rng(5);
  std::vector<BSTR> kept;
  std::vector<std::basic_string<OLECHAR>> expected;
  for (size_t i = 0; i < 20000; ++i) {
    size_t len = rng() % 4 == 0 ? rng() % 700 : rng() % 40;
    std::basic_string<OLECHAR> t = TextOf(i, len);
    BSTR b = SysAllocStringLen(t.data(), static_cast<UINT>(t.size()));
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b[len], 0);
    if (rng() % 2) {
      SysFreeString(b);
    } else {
      kept.push_back(b);
      expected.push_back(t);
    }
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    ASSERT_EQ(SysStringLen(kept[i]), expected[i].size());
    ASSERT_EQ(std::basic_string<OLECHAR>(kept[i], SysStringLen(kept[i])), expected[i]) << i;
  }
  for (BSTR b : kept) SysFreeString(b);
}

// Strings made on worker threads (which then end) and freed on this one, and the other
// way round; blocks made with the cache off are freed with it on.
TEST(BstrCache, FreedOnAnotherThreadOrMode) {
  CacheOn on;
  std::vector<BSTR> made(4000);
  std::thread maker([&] {
    for (size_t i = 0; i < made.size(); ++i) made[i] = SysAllocString(OLESTR("made elsewhere"));
  });
  maker.join();
  for (BSTR b : made) {
    ASSERT_EQ(std::basic_string<OLECHAR>(b), OLESTR("made elsewhere"));
    SysFreeString(b);
  }
  for (size_t i = 0; i < made.size(); ++i) made[i] = SysAllocString(OLESTR("made here"));
  std::thread freer([&] {
    for (BSTR b : made) SysFreeString(b);
  });
  freer.join();
  bstrcache::SetEnabled(false);
  BSTR plain = SysAllocString(OLESTR("plain"));
  bstrcache::SetEnabled(true);
  SysFreeString(plain);
}

// A million small strings made and freed in bulk, ten times over: the heap in use
// afterwards stays near where it started (the slabs went back).
TEST(BstrCache, BulkFreeReturnsSlabs) {
  CacheOn on;
  size_t before = InUse();
  std::vector<BSTR> bulk(1000000);
  for (int round = 0; round < 10; ++round) {
    for (BSTR& b : bulk) b = SysAllocString(OLESTR("a string of some length"));
    for (BSTR b : bulk) SysFreeString(b);
  }
  bulk.clear();
  bulk.shrink_to_fit();
  EXPECT_LT(InUse(), before + 256 * 1024);
}

// A slab whose blocks were all freed is started over in place, again and again: it
// neither leaks slabs nor is freed while blocks made after a restart live, also once
// its thread has ended.
TEST(BstrCache, RestartedSlabsAreNeitherLostNorFreedEarly) {
  CacheOn on;
  size_t before = InUse();
  std::vector<BSTR> late;
  std::thread filler([&] {
    // Each string freed at once: the slab fills up with released blocks and starts over.
    for (int i = 0; i < 1000000; ++i) SysFreeString(SysAllocString(OLESTR("fills the slab up to its end")));
    for (int i = 0; i < 10; ++i) late.push_back(SysAllocStringLen(TextOf(i, 20).c_str(), 20));
  });
  filler.join();
  EXPECT_LT(InUse(), before + 256 * 1024);
  for (size_t i = 0; i + 1 < late.size(); ++i) SysFreeString(late[i]);
  EXPECT_EQ(std::basic_string<OLECHAR>(late.back(), SysStringLen(late.back())), TextOf(9, 20));
  SysFreeString(late.back());
}

// Enough slabs that most come from chunks: one string kept in every chunk or so keeps
// its text while the rest are freed, the freed slabs' memory goes back although their
// chunks live on, and all of it once the last strings go.
TEST(BstrCache, ChunkedSlabsKeepTextsAndGiveMemoryBack) {
  CacheOn on;
  std::vector<BSTR> made(400000);  // about 340 slabs of 20-unit strings
  const size_t before = Resident();
  OLECHAR text[20];  // TextOf(i, 20) in place: no heap block freed per string
  for (size_t i = 0; i < made.size(); ++i) {
    for (size_t k = 0; k < 20; ++k) text[k] = static_cast<OLECHAR>(OLESTR('A') + (i * 7 + k) % 50);
    made[i] = SysAllocStringLen(text, 20);
  }
  const size_t full = Resident();
  for (size_t i = 0; i < made.size(); ++i) {
    if (i % 40000 == 7) continue;
    SysFreeString(made[i]);
    made[i] = nullptr;
  }
  const size_t partly = Resident();
  for (size_t i = 7; i < made.size(); i += 40000)
    ASSERT_EQ(std::basic_string<OLECHAR>(made[i], SysStringLen(made[i])), TextOf(i, 20)) << i;
  for (BSTR b : made) SysFreeString(b);
  EXPECT_GT(full, before + 16 * 1024 * 1024);
  EXPECT_LT(partly, before + 4 * 1024 * 1024);
  EXPECT_LT(Resident(), before + 4 * 1024 * 1024);
}

// Arrays destroyed at once release their strings as a batch: in shuffled order, with
// some strings of the same slabs kept outside the array and variants of other types in
// between, every slab goes back once its last string does, and not before.
TEST(BstrCache, ArraysDestroyedAtOnceGiveSlabsBackAndNoMore) {
  CacheOn on;
  std::mt19937 rng(11);
  for (VARTYPE vt : {VARTYPE{VT_BSTR}, VARTYPE{VT_VARIANT}}) {
    SCOPED_TRACE(vt);
    constexpr size_t kCount = 300000;
    constexpr size_t kGiven = kCount - kCount / 5000;
    // The vectors and the array's storage present from here on (their memory may stay
    // with the C library when they go).
    std::vector<BSTR> made(kCount), given(kCount);
    SAFEARRAY* psa = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(kGiven));
    ASSERT_NE(psa, nullptr);
    memset(psa->pvData, 0, kGiven * psa->cbElements);
    const size_t before = Resident();
    OLECHAR text[20];
    for (size_t i = 0; i < kCount; ++i) {
      for (size_t k = 0; k < 20; ++k) text[k] = static_cast<OLECHAR>(OLESTR('A') + (i * 7 + k) % 50);
      made[i] = SysAllocStringLen(text, 20);
    }
    std::vector<size_t> kept;  // every 5000th string stays outside the array
    given.clear();
    for (size_t i = 0; i < kCount; ++i) (i % 5000 == 3 ? kept.push_back(i) : given.push_back(made[i]));
    ASSERT_EQ(given.size(), kGiven);
    std::shuffle(given.begin(), given.end(), rng);
    for (size_t i = 0; i < given.size(); ++i) {
      if (vt == VT_BSTR) {
        static_cast<BSTR*>(psa->pvData)[i] = given[i];
      } else {
        VARIANT& e = static_cast<VARIANT*>(psa->pvData)[i];
        if (i % 1000 == 0) {  // a number in between, the string freed beside it
          SysFreeString(given[i]);
          e.vt = VT_I4;
          e.lVal = 5;
        } else {
          e.vt = VT_BSTR;
          e.bstrVal = given[i];
        }
      }
    }
    const size_t full = Resident();
    ASSERT_EQ(SafeArrayDestroy(psa), S_OK);
    for (size_t i : kept) ASSERT_EQ(std::basic_string<OLECHAR>(made[i], SysStringLen(made[i])), TextOf(i, 20)) << i;
    for (size_t i : kept) SysFreeString(made[i]);
    EXPECT_GT(full, before + 12 * 1024 * 1024);  // 16.8 MB of strings
    EXPECT_LT(Resident(), before + 4 * 1024 * 1024);
  }
}

}  // namespace
