// SortMail through the component against a Python script that sorts the same mail files
// with the email package: 1000 mails by Date and by Subject, both orders, with a filter;
// files that are not mail are left out; del removes exactly the listed files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>

#include "testing/script.h"
#include "testing/tempdir.h"
#include "tests/mail/oracle.h"

using namespace script;
namespace fs = std::filesystem;

namespace {

// Turns runs of blanks and TABs into one space and drops spaces at the end: "a.eml\tRe:  x "
// becomes "a.eml Re: x". Both sides pass through it, so spacing left by folded headers does not
// count as a difference.
std::string Normal(std::string s) {
  s = std::regex_replace(s, std::regex("[ \\t]+"), " ");
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The mails are made anew for each test, so the one that deletes files cannot disturb the other.
class SortMail : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.path();
    // Holds the interpreter and the script path together, ready for a subcommand to be appended.
    oracle_ = "/usr/bin/python3 " + std::string(getenv("YOROZU_SOURCE")) + "/tests/mail/sort_oracle.py";
    std::string out;
    ASSERT_EQ(mailtest::ShellStatus(oracle_ + " make " + dir_ + " 1000 2>&1", &out), 0) << out;
    ASSERT_EQ(yz_.Put("CodePage", Long(65001)).hr, S_OK);
  }
  std::vector<std::string> Oracle(const std::string& header, int opt, const std::string& filter) {
    std::string out;
    // The filter stands in single quotes for the shell and must not contain one. Standard error is
    // not merged, as it would be taken for listed mails.
    EXPECT_EQ(mailtest::ShellStatus(oracle_ + " sort " + dir_ + " " + header + " " + std::to_string(opt) + " '" + filter + "'", &out), 0);
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < out.size()) {
      size_t e = out.find('\n', pos);
      lines.push_back(Normal(out.substr(pos, e - pos)));
      pos = e + 1;
    }
    return lines;
  }
  // del defaults to 0, so a plain comparison leaves the files in place.
  std::vector<std::string> Ours(const std::string& header, int opt, const std::string& filter, int del = 0) {
    Value r = yz_.Call("SortMail", {Text(dir_), Text(header), Long(opt), Text(filter), Long(del)});
    EXPECT_EQ(r.vt(), VT_ARRAY | VT_VARIANT) << r.Text();
    std::vector<std::string> got = r.Texts();
    for (std::string& s : got) s = Normal(s);
    return got;
  }

  yztest::TempDir tmp_{"yz-sortmail"};
  Script yz_{"Yorozu"};
  std::string dir_, oracle_;
};

TEST_F(SortMail, OrdersAsPythonOrdersThem) {
  struct Case {
    const char* header;
    int opt;
    const char* filter;
  } cases[] = {{"Date", 0, ""}, {"Date", 1, ""},    {"date", 0, "+0900"},   {"Subject", 0, ""},
               {"Subject", 1, ""}, {"SUBJECT", 0, "MEETING"}, {"Subject", 1, "日本語"}, {"From", 0, "user99"}};
  for (const Case& c : cases) {
    std::vector<std::string> want = Oracle(c.header, c.opt, c.filter);
    std::vector<std::string> got = Ours(c.header, c.opt, c.filter);
    // Guards against a filter that matches nothing, where two empty lists would agree and prove
    // nothing.
    ASSERT_GT(want.size(), 0u) << c.header << " " << c.filter;
    EXPECT_EQ(got.size(), want.size()) << c.header << " " << c.opt << " " << c.filter;
    // Stops at the shorter list, since a wrong count is only reported above and does not end the
    // test.
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i)
      if (got[i] != want[i]) {
        ADD_FAILURE() << c.header << " " << c.opt << " '" << c.filter << "' at " << i << ": want " << want[i]
                      << " got " << got[i];
        // One misplaced mail shifts all that follow, so only the first difference of a case is
        // reported.
        break;
      }
  }
}

TEST_F(SortMail, DeleteRemovesExactlyTheListedFiles) {
  // Takes every file, also those that are not mail, so a wrongly removed one is noticed.
  std::set<std::string> before;
  for (auto& e : fs::directory_iterator(dir_)) before.insert(e.path().filename().string());
  std::vector<std::string> listed = Ours("Subject", 0, "invoice", 1);
  // With too few matches the check below would say little.
  ASSERT_GT(listed.size(), 10u);
  std::set<std::string> removed;
  for (const std::string& s : listed) removed.insert(s.substr(0, s.find(' ')));  // the TAB is a space here
  // Checks both directions: a listed file must be gone and any other must still be there.
  for (const std::string& name : before) EXPECT_EQ(fs::exists(dir_ + "/" + name), removed.count(name) == 0) << name;
  // Called directly because an empty result is the text "no entry", while Ours expects an array.
  EXPECT_EQ(yz_.Call("SortMail", {Text(dir_), Text("Subject"), Long(0), Text("invoice")}).Text(), "no entry");
}

}  // namespace
