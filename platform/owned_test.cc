// The owned holders: each gives back what it holds exactly once, also when moved.
#include "platform/owned.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#if !defined(_WIN32)
// Asks for the descriptor's flags, which fails once it is closed. The system reuses numbers, so
// the answer is meaningful only while nothing else has opened a descriptor since.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }
constexpr const char* kNullDevice = "/dev/null";
#else
constexpr const char* kNullDevice = "NUL";
#endif

TEST(Owned, DescriptorsAndHandlesCloseOnceWhereverTheyMove) {
#if !defined(_WIN32)  // descriptors: the Linux side's
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    UniqueFd a(fds[0]);
    // The move leaves -1 in a, so its destructor closes nothing and the descriptor has one owner.
    UniqueFd b(std::move(a));
    EXPECT_FALSE(a.valid());
    EXPECT_TRUE(IsOpen(fds[0]));
    UniqueFd c(fds[1]);
    c = std::move(b);  // closes what c held
    EXPECT_FALSE(IsOpen(fds[1]));
    EXPECT_TRUE(IsOpen(fds[0]));
  }
  EXPECT_FALSE(IsOpen(fds[0]));

  ASSERT_EQ(pipe(fds), 0);
  UniqueFd kept(fds[0]);
  EXPECT_EQ(kept.release(), fds[0]);
  EXPECT_TRUE(IsOpen(fds[0]));
  // After release the holder no longer closes the descriptor, so the test must.
  close(fds[0]);
  UniqueFd closing(fds[1]);
  // Close gives the descriptor up before closing it, so the destructor does not close the number a
  // second time.
  EXPECT_TRUE(closing.Close());
  EXPECT_FALSE(closing.valid());
#endif

  HANDLE h = CreateFileA(kNullDevice, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  {
    UniqueHandle held(h);
    UniqueHandle moved(std::move(held));
    EXPECT_FALSE(held.valid());
    EXPECT_EQ(moved.get(), h);
  }
  UniqueHandle none;
  EXPECT_FALSE(none.valid());  // INVALID_HANDLE_VALUE is never closed
}

TEST(Owned, StringsAndVariants) {
  Bstr s(SysAllocString(OLESTR("abc")));
  EXPECT_EQ(s.size(), 3u);
  Bstr t(std::move(s));
  EXPECT_EQ(s.get(), nullptr);
  EXPECT_EQ(std::basic_string<OLECHAR>(t.get()), OLESTR("abc"));
  BSTR given = t.release();
  EXPECT_EQ(t.get(), nullptr);
  // Neither s nor t holds the string any more, so it is freed by hand.
  SysFreeString(given);

  Variant v;
  EXPECT_EQ(v.vt(), VT_EMPTY);
  v.v.vt = VT_BSTR;
  v.v.bstrVal = SysAllocString(OLESTR("x"));
  Variant copy(v);  // a deep copy: both free their own string
  EXPECT_NE(copy.v.bstrVal, v.v.bstrVal);
  Variant moved(std::move(v));
  EXPECT_EQ(v.vt(), VT_EMPTY);
  // Left uninitialised on purpose: Detach overwrites it without clearing, and the test then owns
  // the string.
  VARIANT out;
  moved.Detach(&out);
  EXPECT_EQ(moved.vt(), VT_EMPTY);
  EXPECT_EQ(std::basic_string<OLECHAR>(out.bstrVal), OLESTR("x"));
  VariantClear(&out);
}

// Release counts down but deletes nothing, so the object can live on the stack and refs can be
// read after the last release. It starts at 1, the reference that ComPtr takes over.
struct Counted final : IUnknown {
  STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  ULONG refs = 1;
};

TEST(Owned, InterfacePointersReleaseTheirOneReference) {
  Counted object;
  {
    ComPtr<IUnknown> p(&object);
    ComPtr<IUnknown> q(std::move(p));
    EXPECT_FALSE(p);
    EXPECT_EQ(object.refs, 1u);
  }
  EXPECT_EQ(object.refs, 0u);
  // The block above ended at 0, so a fresh reference is set up for r. Its release() hands the
  // pointer back without calling Release, and the count stays 1.
  object.refs = 1;
  ComPtr<IUnknown> r(&object);
  EXPECT_EQ(r.release(), &object);
  EXPECT_EQ(object.refs, 1u);
}

}  // namespace
