// What the page cache loses of a page's text, kept beside it: put back only into the cached
// text it was lost from, nothing kept where the cache loses nothing, dropped with the page,
// absent from an older data folder; a snippet never cuts a character written as two UTF-16
// units.
#include <gtest/gtest.h>

#include <string>

#include "app/query/snippet.h"
#include "app/store/host_store.h"
#include "host_test_support.h"
#include "shared/text.h"

namespace trovano::host {
namespace {

TEST(DisplayTextsTest, WhatTheCacheLosesIsPutBackOnlyIntoTheTextItWasLostFrom) {
  testing::TempDir dir("display");
  const std::string path = (dir.path() / "trovano.db").string();
  HostStore store(path);
  DisplayTexts& texts = store.display_texts();
  Transaction t = store.Begin();
  const std::u16string texts_kept[] = {
      u"🔎︎ 龙 🐉 𠮷 — ? ©",  // runs of one and of two units, a "?" of the page's own
      u"©版权所有 — 2024 ©",              // lost at both ends
      u"𠮷",                              // lost whole
  };
  for (const std::u16string& text : texts_kept) {
    texts.Keep(1, text);
    const std::u16string cached = DisplayTexts::AsCached(text);
    ASSERT_NE(cached, text);
    EXPECT_EQ(texts.Mended(1, cached), text);
    // Another cached text (the page's next one, written before a crash rolled its row back).
    EXPECT_EQ(texts.Mended(1, DisplayTexts::AsCached(text + u"x")), std::nullopt);
  }
  texts.Keep(1, u"版权所有 — 2024 ?");  // the cache now keeps it whole: the row goes
  EXPECT_EQ(texts.Mended(1, u"版权所有 — 2024 ?"), std::nullopt);
  const int64_t page =
      store.pages().InsertPage(store.pages().SiteFor("h", "http://h/"), "http://h/a");
  texts.Keep(page, u"©");
  store.pages().RemovePage(page);
  EXPECT_EQ(texts.Mended(page, u"?"), std::nullopt);
  t.Commit();
}

TEST(DisplayTextsTest, ADataFolderWithoutTheTableHasNoDisplayTexts) {
  testing::TempDir dir("display-old");
  const std::string path = (dir.path() / "trovano.db").string();
  { HostStore store(path); }
  {
    Database tables(path);
    tables.Exec("DROP TABLE page_texts");
  }
  HostStore reader(path, /*read_only=*/true);
  EXPECT_EQ(reader.display_texts().Mended(1, u"?"), std::nullopt);
}

// True when every high surrogate is followed by a low one and every low one follows a high one.
bool WholeCharacters(std::u16string_view units) {
  auto high = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
  auto low = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
  for (size_t i = 0; i < units.size(); ++i) {
    if (high(units[i]) && (i + 1 == units.size() || !low(units[i + 1]))) return false;
    if (low(units[i]) && (i == 0 || !high(units[i - 1]))) return false;
  }
  return true;
}

TEST(DisplayTextsTest, SnippetWindowsNeverCutACharacterOfTwoUnits) {
  std::u16string dragons;
  for (int i = 0; i < 40; ++i) dragons += u"🐉";
  struct Case {
    std::u16string text;
    std::u16string term;
    size_t width;
  } cases[] = {
      {dragons, u"", 11},                  // the end would fall between two units
      {u"a" + dragons + u" x", u"x", 60},  // the start would
      {u"a" + dragons + u" x", u"x", 61},  // both would
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const SnippetPart& part : MakeSnippet(c.text, {c.term}, c.width)) shown += part.text;
    EXPECT_TRUE(WholeCharacters(FromUtf8(shown))) << shown;
    EXPECT_NE(shown.find("🐉"), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace trovano::host
