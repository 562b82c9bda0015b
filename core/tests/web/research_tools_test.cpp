// The research tools over the notebook: noting findings once, reading them
// back, and citing them in a report.
#include "web/research_tools.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fs.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
using namespace orvek::web;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

namespace {

constexpr const char* kNow = "2026-01-02 03:04:05Z";

// Builds the notebook the later tests share, and its near-duplicates are deliberate. Call order
// fixes the ids f1 to f4. The blank topic of f1 ends up under general beside f2, and f4 has no
// page, so it can be recalled but not cited with a number.
Notebook sample() {
  Notebook nb;
  add_finding(nb, "", "Acme charges $10 a month", "https://acme.example/pricing/", std::nullopt, kNow);
  // This is the same page as f1 in another spelling: http for https, capitals in the host, no
  // trailing slash. The word forty stands only in the quote, which lets the recall test show that
  // quotes are left out of a search.
  add_finding(nb, "general", "Acme has 40 staff", "http://ACME.example/pricing", std::string_view("forty"), kNow);
  add_finding(nb, "Pricing", "Beta is free", "https://beta.example/", std::nullopt, kNow);
  add_finding(nb, "Pricing", "Gamma went quiet", "", std::nullopt, kNow);
  // The record's address lacks the trailing slash that f3 has, so a title found for f3 proves that
  // the two are matched as pages and not as strings.
  nb.sources.push_back(Source{"https://beta.example", "Beta home", "2026-01-01 00:00:00Z", "2026-01-02 00:00:00Z", 2});
  return nb;
}

}  // namespace

TEST(Findings, NotedOncePerClaimAndPage) {
  Notebook nb;
  // Topic, claim and page are trimmed, but the page keeps its trailing slash: the looser form is
  // used for comparing and not for storing. A quote of blanks is stored as no quote at all.
  EXPECT_EQ(add_finding(nb, " Pricing ", "  Acme costs $10 ", " https://acme.example/p/ ", std::string_view("  "), kNow), "f1");
  ASSERT_EQ(nb.findings.size(), 1u);
  EXPECT_EQ(nb.findings[0].topic, "Pricing");
  EXPECT_EQ(nb.findings[0].claim, "Acme costs $10");
  EXPECT_EQ(nb.findings[0].source, "https://acme.example/p/");
  EXPECT_EQ(nb.findings[0].quote, std::nullopt);
  // Same claim in other ASCII case, same page written another way: a duplicate.
  EXPECT_EQ(add_finding(nb, "x", "ACME COSTS $10", "http://acme.example/p", std::nullopt, kNow), "f1");
  // Other page, or a claim differing in a non-ASCII letter's case: new.
  EXPECT_EQ(add_finding(nb, "", "Acme costs $10", "https://other.example", std::nullopt, kNow), "f2");
  EXPECT_EQ(add_finding(nb, "", "Élan is fast", "", std::nullopt, kNow), "f3");
  EXPECT_EQ(add_finding(nb, "", "élan is fast", "", std::nullopt, kNow), "f4");
  EXPECT_EQ(nb.findings.size(), 4u);
}

TEST(Findings, NoteFindingTool) {
  test::TempDir project;
  EXPECT_EQ(note_finding_answer(project.path(), "  ", "t", "s", "q"), "error: claim is required");
  // A refused claim must not leave an empty notebook behind on disk.
  EXPECT_FALSE(std::filesystem::exists(notebook_path(project.path())));
  EXPECT_EQ(note_finding_answer(project.path(), "Beta is free", "Pricing", "https://beta.example/", ""),
            "Noted as [f1]. 1 finding(s) so far.");
  // The raw bytes are kept so that the duplicate below can be shown to change nothing, neither the
  // topic Other nor its new quote.
  const std::string saved = project.read(".orvek-ziru/research.json");
  EXPECT_EQ(note_finding_answer(project.path(), "beta is FREE ", "Other", "http://beta.example", "quote"),
            "Already noted as [f1] \u2014 not recorded twice.");
  EXPECT_EQ(project.read(".orvek-ziru/research.json"), saved);
  EXPECT_EQ(note_finding_answer(project.path(), "Beta is free", "", "https://elsewhere.example", " it is free "),
            "Noted as [f2]. 2 finding(s) so far.");
  const Notebook nb = load_notebook(project.path());
  ASSERT_EQ(nb.findings.size(), 2u);
  EXPECT_EQ(nb.findings[1].quote, "it is free");
  // The tool takes no time argument, so only the shape of the stamp can be checked here.
  EXPECT_THAT(nb.findings[1].noted, MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}Z"));

  // A state folder that cannot be made (a file stands in its place).
  test::TempDir blocked;
  blocked.write(".orvek-ziru", "not a folder");
  EXPECT_THAT(note_finding_answer(blocked.path(), "claim", "", "", ""), testing::StartsWith("error: could not save the notebook: "));
}

TEST(Findings, RecallAndFormat) {
  const Notebook nb = sample();
  // Pages are counted, not addresses: f1 and f2 are one page, f3 is another and f4 has none, which
  // makes 2 sources for 4 findings. The line with the address is left out for f4.
  EXPECT_EQ(format_notebook(nb),
            "4 finding(s) from 2 source(s).\n"
            "\n## general\n"
            "  [f1] Acme charges $10 a month\n"
            "        \u2014 https://acme.example/pricing/ (2026-01-02 03:04:05Z)\n"
            "  [f2] Acme has 40 staff\n"
            "        \u2014 http://ACME.example/pricing (2026-01-02 03:04:05Z)\n"
            "\n## Pricing\n"
            "  [f3] Beta is free\n"
            "        \u2014 https://beta.example/ (2026-01-02 03:04:05Z)\n"
            "  [f4] Gamma went quiet\n");
  // A source record without findings still counts as an empty notebook.
  EXPECT_EQ(format_notebook(Notebook{{}, {Source{"u", "", "t", "t", 1}}}), "The research notebook is empty.");
  EXPECT_EQ(finding_topics(nb), (std::vector<std::string>{"general", "Pricing"}));

  auto ids = [&](std::string_view query) {
    std::vector<std::string> out;
    for (const Finding* f : search_findings(nb, query)) out.push_back(f->id);
    return out;
  };
  // The query is trimmed and compared without case. f1 and f2 match through the word pricing in
  // their addresses, f3 and f4 through their topic.
  EXPECT_EQ(ids(" PRICING "), (std::vector<std::string>{"f1", "f2", "f3", "f4"}));  // topic or source
  EXPECT_EQ(ids("staff"), (std::vector<std::string>{"f2"}));
  EXPECT_EQ(ids("forty"), (std::vector<std::string>{}));  // quotes are not searched

  test::TempDir project;
  ASSERT_TRUE(save_notebook(project.path(), nb).ok());
  // A blank query gives the whole notebook, and the equal text also shows that saving and loading
  // lose nothing the listing prints.
  EXPECT_EQ(recall_answer(project.path(), "  "), format_notebook(nb));
  EXPECT_EQ(recall_answer(project.path(), "Quiet"), "1 finding(s) about \"Quiet\":\n  [f4] Gamma went quiet\n");
  EXPECT_EQ(recall_answer(project.path(), "nothing"), "Nothing noted about \"nothing\" yet.");
}

TEST(Citations, ReportText) {
  const Notebook nb = sample();
  struct Case {
    const char* body;
    const char* text;
  };
  // Numbers follow the first citation of a page, not the finding id: f3 comes first and gets 1, f2
  // gets 2, and f1 shares 2 because it is the same page. Unknown ids keep their text and gain a
  // question mark. Anything not shaped like a single id, such as a list or eleven digits, stays as
  // written.
  const Case cases[] = {
      {"A [f1] and [F1].", "A [1] and [1]."},
      {"Later page first [f3], then [f2] [f1].", "Later page first [1], then [2] [2]."},
      {"[f01] [f9] [f9]", "[f01?] [f9?] [f9?]"},
      {"[f1, f2] [f] [f12345678901] [x1]", "[f1, f2] [f] [f12345678901] [x1]"},
      {"[[f1]] `[f1]`", "[[1]] `[1]`"},
      {"gone [f4]", "gone [unsourced]"},
      {"no end [f1", "no end [f1"},
      {"Ünïcode [f3] …", "Ünïcode [1] …"},
  };
  for (const auto& c : cases) EXPECT_EQ(cite_report(nb, c.body).text, c.text) << c.body;

  const CitedReport report = cite_report(nb, "[f3] [f2] [f1] [f4] [f9] [f4] [f9] [f01]");
  // The address is printed as the first cited finding wrote it, here that of f2. Title and checked
  // time come from the source record, using the later of its two times, and a page without a
  // record gets its bare address.
  EXPECT_EQ(report.sources,
            "## Sources\n\n"
            "1. Beta home \u2014 https://beta.example/ (checked 2026-01-02 00:00:00Z)\n"
            "2. http://ACME.example/pricing\n");
  // Repeated ids are reported once, in order of first appearance.
  EXPECT_EQ(report.unmatched, (std::vector<std::string>{"f9", "f01"}));
  EXPECT_EQ(report.unsourced, (std::vector<std::string>{"f4"}));
  EXPECT_EQ(cite_report(nb, "nothing cited [f4]").sources, "");
  EXPECT_EQ(report_document("  My title ", cite_report(nb, "Body [f3].")),
            "# My title\n\nBody [1].\n\n## Sources\n\n1. Beta home \u2014 https://beta.example/ (checked 2026-01-02 00:00:00Z)\n");
  // Without a title or sources the body comes back unchanged, with no heading and no added
  // newline.
  EXPECT_EQ(report_document("", cite_report(nb, "Plain.")), "Plain.");
  // Blanks, doubled brackets and case are forgiven in an id, but a leading zero is not: f02 is no
  // spelling of f2.
  EXPECT_EQ(finding_by_id(nb, " [[F2]] ")->id, "f2");
  EXPECT_EQ(finding_by_id(nb, "f02"), nullptr);
}
