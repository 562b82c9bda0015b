/*
 * Checks that a path's extension alone decides its document kind, whatever its letter case, and
 * pins how that extension is cut out of the name; no file is opened.
 */
#include "documents/doc_kind.hpp"

#include <gtest/gtest.h>

using orvek::documents::DocKind;
using orvek::documents::doc_kind_from_path;
using orvek::documents::lower_extension;

TEST(DocKind, ByLowerCasedExtension) {
  const struct {
    const char* path;
    DocKind kind;
  } cases[] = {
      {"notes.md", DocKind::Text},       {"README.MD", DocKind::Text},         {"a/b/data.CSV", DocKind::Text},
      {"x.markdown", DocKind::Text},     {"page.htm", DocKind::Text},          {"cfg.yml", DocKind::Text},
      {"report.docx", DocKind::Word},    {"letter.ODT", DocKind::Word},        {"book.xlsm", DocKind::Excel},
      {"deck.potx", DocKind::PowerPoint}, {"paper.pdf", DocKind::Pdf},         {"old.rtf", DocKind::Rtf},
      {"main.rs", DocKind::Unknown},     {"archive.tar.gz", DocKind::Unknown}, {"Makefile", DocKind::Unknown},
      {".md", DocKind::Unknown},         {"dir.md/", DocKind::Unknown},        {"..", DocKind::Unknown},
      {"name.", DocKind::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(doc_kind_from_path(c.path), c.kind) << c.path;
}

TEST(DocKind, ExtensionRules) {
  EXPECT_EQ(lower_extension("a/b.TXT"), "txt");
  EXPECT_EQ(lower_extension("..png"), "png");  // the last dot is not the first character
  // A name that ends in a dot has an empty extension, while a name whose only dot comes first has
  // none at all. Callers can tell the two apart: "x." gives an empty string, ".env" gives nullopt.
  EXPECT_EQ(lower_extension("x."), "");
  EXPECT_EQ(lower_extension(".env"), std::nullopt);
  EXPECT_EQ(lower_extension("noext"), std::nullopt);
  // The byte 0xFF cannot occur in UTF-8, so the extension counts as missing rather than being
  // passed on as broken text.
  EXPECT_EQ(lower_extension("bad.\xFF"), std::nullopt);
  EXPECT_EQ(lower_extension("d\xC3\xA9j\xC3\xA0.\xC3\x89T"), "\xC3\x89t");  // only ASCII letters fold
}
