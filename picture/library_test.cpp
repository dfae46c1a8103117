/*
 * Checks that a library that cannot be opened, or an entry it lacks, becomes a failure whose
 * reason names it, and that concurrent first callers share one table filled once. The first tests
 * drive Library directly; the last goes through LibraryLoaded and Entries.
 */
#include "picture/library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Library, OneThatCannotBeOpenedIsAFailureNamingIt) {
  const Library missing("libvandic-not-a-library.so.0");
  // f.reason points into missing's own buffer, so missing must outlive f.
  const Failure f = missing.Loaded();
  EXPECT_EQ(f.fault, Fault::LibraryNotLoaded);
  EXPECT_STREQ(f.library, "libvandic-not-a-library.so.0");
  ASSERT_NE(f.reason, nullptr);
  EXPECT_NE(std::string(f.reason).find("libvandic-not-a-library.so.0"), std::string::npos) << f.reason;
}

TEST(Library, EveryEntryIsResolvedAndOneMissingIsAFailureNamingIt) {
  Library c("libc.so.6");
  decltype(&std::strlen) length = nullptr;
  c.Resolve(length, "strlen");
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("four"), 4u);
  EXPECT_FALSE(c.Loaded());
  // Starts non-null, so the nullptr below proves that Resolve overwrote it.
  decltype(&std::strlen) none = &std::strlen;
  c.Resolve(none, "vandic_no_such_entry");
  EXPECT_EQ(none, nullptr);
  const Failure f = c.Loaded();
  EXPECT_EQ(f.fault, Fault::LibraryNotLoaded);
  EXPECT_STREQ(f.library, "libc.so.6");
  ASSERT_NE(f.reason, nullptr);
  EXPECT_NE(std::string(f.reason).find("vandic_no_such_entry"), std::string::npos) << f.reason;
  // The first failure is the one kept.
  c.Resolve(none, "vandic_another_missing_entry");
  EXPECT_EQ(std::string(c.Loaded().reason).find("another"), std::string::npos);
}

// A table of one entry of the C library, counting how often it is filled.
std::atomic<int> g_filled{0};
struct CEntries {
  static constexpr const char* SONAME = "libc.so.6";
  decltype(&std::strlen) strlen = nullptr;
  void Resolve(Library& library) {
    ++g_filled;
    library.Resolve(strlen, "strlen");
  }
};

TEST(Library, ATableIsLoadedOnceWhicheverThreadsAskForIt) {
  std::vector<std::thread> threads;
  // Sized before the threads start; each writes only its own slot, so no lock is needed, and a
  // failed load leaves it null.
  std::vector<const CEntries*> seen(8);
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] {
      if (!LibraryLoaded<CEntries>()) seen[i] = &Entries<CEntries>();
    });
  for (std::thread& t : threads) t.join();
  for (const CEntries* t : seen) EXPECT_EQ(t, seen[0]);
  // Eight null slots would also compare equal, so one is checked.
  ASSERT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[0]->strlen("abc"), 3u);
  EXPECT_EQ(g_filled, 1);
}

}  // namespace
