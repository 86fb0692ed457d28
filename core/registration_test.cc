// Registration writes exactly the classes' entries and the type library's, and
// unregistration removes the classes' entries again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "core/module.h"
#include "core/typelib.h"
#include "platform/library.h"
#include "platform/registry.h"

namespace {

// Registers the component, loads the registry back and flattens it to a set of strings, which is
// compared with a set built here by hand. Comparing whole sets catches surplus entries as well as
// missing ones. The class entries are checked in full this way, the type library's only by
// samples; after unregistering, the same expected set serves to show what is gone.
std::string G(const GUID& g) {
  char t[39];
  GuidToString(g, t);
  return t;
}

// Every value of the registry as "key|name=value", and every key as "key".
std::set<std::string> Flatten(const Registry& r) {
  std::set<std::string> out;
  for (const auto& [key, k] : r.Keys()) {
    // The key is entered by itself too, so that one without values, such as Programmable, still
    // shows up.
    out.insert(key);
    // The default value has an empty name, giving "Yorozu|=Yorozu Class"; a named one gives an
    // entry ending in "|ThreadingModel=Both".
    for (const auto& [name, value] : k.values) out.insert(key + "|" + name + "=" + value);
  }
  return out;
}

// Builds the expected class entries from a table of its own, so a changed name or description in
// the registration code shows up as a difference. lib must be the path that registration writes
// under InprocServer32.
std::set<std::string> ClassEntries(const std::string& lib) {
  std::set<std::string> e;
  struct C {
    const CLSID* clsid;
    std::string progid, desc;
    bool typelib;
  } classes[] = {{&CLSID_Yorozu, "Yorozu", "Yorozu Class", false},
                 {&CLSID_Socket, "Yorozu.Socket", "Socket Class", true},
                 {&CLSID_FTP, "Yorozu.FTP", "FTP Class", true}};
  // Expected without a value: it is there as the parent of the three class keys.
  e.insert("CLSID");
  for (const C& c : classes) {
    std::string v = c.progid + ".1", k = "CLSID\\" + G(*c.clsid);
    for (const std::string& key : {v, v + "\\CLSID", c.progid, c.progid + "\\CLSID", c.progid + "\\CurVer", k,
                                   k + "\\ProgID", k + "\\VersionIndependentProgID", k + "\\Programmable",
                                   k + "\\InprocServer32"})
      e.insert(key);
    e.insert(v + "|=" + c.desc);
    e.insert(v + "\\CLSID|=" + G(*c.clsid));
    e.insert(c.progid + "|=" + c.desc);
    e.insert(c.progid + "\\CLSID|=" + G(*c.clsid));
    e.insert(c.progid + "\\CurVer|=" + v);
    e.insert(k + "|=" + c.desc);
    e.insert(k + "\\ProgID|=" + v);
    e.insert(k + "\\VersionIndependentProgID|=" + c.progid);
    e.insert(k + "\\InprocServer32|=" + lib);
    e.insert(k + "\\InprocServer32|ThreadingModel=Both");
    if (c.typelib) {
      e.insert(k + "\\TypeLib");
      e.insert(k + "\\TypeLib|=" + G(LIBID_YOROZULib));
    }
  }
  return e;
}

TEST(Registration, WritesExactlyTheTableAndRemovesIt) {
  std::string lib = ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
  ASSERT_EQ(DllRegisterServer(), S_OK);
  ASSERT_EQ(DllRegisterServer(), S_OK);  // again: the same entries, nothing doubled
  Registry r;
  ASSERT_EQ(RegistryLoad(&r), S_OK);
  std::set<std::string> all = Flatten(r), classes, rest;
  std::set<std::string> expected = ClassEntries(lib);
  for (const std::string& e : all) {
    // rfind with position 0 tests for a prefix. A class's own TypeLib subkey starts with "CLSID"
    // and so stays among the class entries.
    bool typelib = e.rfind("TypeLib", 0) == 0 || e.rfind("Interface", 0) == 0;
    (typelib ? rest : classes).insert(e);
  }
  EXPECT_EQ(classes, expected);
  const std::string lib10 = "TypeLib\\" + G(LIBID_YOROZULib) + "\\1.0";
  EXPECT_TRUE(rest.count(lib10 + "|=Yorozu 1.0 Type Library"));
  EXPECT_TRUE(rest.count("Interface\\" + G(IID_IYorozu) + "|=IYorozu"));

  ASSERT_EQ(DllUnregisterServer(), S_OK);
  ASSERT_EQ(RegistryLoad(&r), S_OK);
  std::set<std::string> left = Flatten(r);
  for (const std::string& e : expected) {
    if (e != "CLSID") {
      EXPECT_FALSE(left.count(e)) << e;
    }
  }
  EXPECT_TRUE(left.count("CLSID"));  // the CLSID key itself stays
  EXPECT_TRUE(left.count(lib10 + "|=Yorozu 1.0 Type Library"));  // so does the type library
}

}  // namespace
