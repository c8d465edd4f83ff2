#include "quorvel/http/uri.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "quorvel/http/form.hpp"

namespace quorvel {
namespace {

TEST(URI, SplitsIntoComponents) {
  struct Case {
    std::string uri, scheme, authority, path, query, fragment, written;
  };
  const std::vector<Case> cases = {
      {"HTTP://h:8/a%20b?x=1&y=2#f%21", "http", "h:8", "/a b", "x=1&y=2", "f!",
       "http://h:8/a%20b?x=1&y=2#f%21"},
      {"host:80/x", "host", "", "80/x", "", "", "host:80/x"},
      {"1http://h/x", "", "", "1http://h/x", "", "", "1http://h/x"},
      {"/login?next=http://e/x", "", "", "/login", "next=http://e/x", "", "/login?next=http://e/x"},
      {"/a?", "", "", "/a", "", "", "/a?"},
      {"http://h?next=/x", "http", "h", "", "next=/x", "", "http://h?next=/x"},
      {"http://h#@e/x", "http", "h", "", "", "@e/x", "http://h#@e/x"},
      {"/a#b?c=1", "", "", "/a", "", "b?c=1", "/a#b?c=1"},
      {R"(\\host\share)", "", "host", R"(\share)", "", "", R"(//host/\share)"},
      {" /a b%2Fc ", "", "", "/ab/c", "", "", "/ab%2Fc"},
      {"", "", "", "", "", "", ""},
  };
  qvURI uri("ftp://old/old?old#old");
  for (const Case& each : cases) {
    SCOPED_TRACE(each.uri);
    uri.Parse(each.uri);
    EXPECT_EQ(uri.Scheme(), each.scheme);
    EXPECT_EQ(uri.isAbsolute, !each.scheme.empty());
    EXPECT_EQ(uri.Authority(), each.authority);
    EXPECT_EQ(uri.Path(), each.path);
    EXPECT_EQ(uri.Query(), each.query);
    EXPECT_EQ(uri.VarList.empty(), each.query.empty());
    EXPECT_EQ(uri.Fragment(), each.fragment);
    EXPECT_EQ(uri.AsString(), each.written);
  }
}

TEST(URI, EscapesPlainText) {
  qvURI uri(" http://u@h/a b;c%?q=%21#x/y ", false);
  EXPECT_EQ(uri.AsString(), "http://u@h/a%20b;c%25?q=%21#x%2Fy");
  EXPECT_EQ(uri.GetVar("Q"), "!");

  uri.Reset();
  EXPECT_EQ(uri.Scheme(" Web+Cal: "), "web+cal");
  uri.Authority("a b:1");
  EXPECT_EQ(uri.Path(" x?y "), "x?y");
  EXPECT_EQ(uri.AsString(), "web+cal://a%20b:1/x%3Fy");

  uri.EscapedPath("/a%2Fb");
  EXPECT_EQ(uri.Path(), "/a/b");
  EXPECT_EQ(uri.AsString(true), "/a%2Fb");
}

TEST(URI, RebuildsItsQueryOnlyAfterAChange) {
  qvURI uri("/p?a=x+y&b=2");
  EXPECT_EQ(uri.GetVar(1), "x y");
  EXPECT_EQ(uri.AsString(), "/p?a=x+y&b=2");
  EXPECT_EQ(uri.SetVar("B", {}), "2");
  EXPECT_EQ(uri.SetVar("n", 7), std::nullopt);
  EXPECT_EQ(uri.AsString(), "/p?a=x%20y&n=7");
}

TEST(Form, KeepsItsTextUntilAFieldIsSet) {
  const auto form = QVFORM().New("a=1&b=x+y%21&c=3");
  EXPECT_EQ(form->Field("B"), "x y!");
  EXPECT_EQ(form->AsString(), "a=1&b=x+y%21&c=3");

  EXPECT_EQ(form->SetVar("A", 2.5), "1");
  form->SetVar("c", {});
  EXPECT_EQ(form->AsString(), "a=2.5&b=x%20y!");

  form->Parse("z=9");
  EXPECT_EQ(form->GetVar(), (VariableList{{"z", "9"}}));
  EXPECT_EQ(form->Reset().AsString(), "");
}

TEST(Variables, MayBeSetAndReadByTwoThreads) {
  constexpr int count = 300;
  qvURI uri;
  qvForm form;
  const auto work = [&](const std::string& prefix) {
    for (int i = 0; i < count; ++i) {
      const std::string name = prefix + std::to_string(i);
      uri.SetVar(name, i);
      form.SetVar(name, uri.GetVar(name));
      EXPECT_EQ(form.GetVar(name), std::to_string(i));
    }
  };
  std::thread other(work, "a");
  work("b");
  other.join();
  EXPECT_EQ(uri.GetVar().size(), 2 * count);
  EXPECT_EQ(form.GetVar().size(), 2 * count);
}

}  // namespace
}  // namespace quorvel
