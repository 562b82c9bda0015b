// The Output tab keeps Verify's and Test changes' last results side by side,
// each under its own heading, within a bound.
#include <gtest/gtest.h>

#include <fstream>

#include "app/jobs.hpp"
#include "app/output_sections.hpp"
#include "base/utf8.hpp"
#include "app_fixture.hpp"

namespace orvek::desktop {
namespace {

namespace stdfs = std::filesystem;

TEST(KeptOutput, EachCheckKeepsItsLastResultUnderItsName) {
  struct Step {
    const char* name;
    const char* text;
    const char* shown;
  };
  const Step steps[] = {
      {kVerifySection, "Verification PASSED — 1 step(s)\n", "── Verify ──\nVerification PASSED — 1 step(s)\n"},
      {kTestChangesSection, "2 affected test file(s).",
       "── Verify ──\nVerification PASSED — 1 step(s)\n\n── Test changes ──\n2 affected test file(s).\n"},
      // A second Verify replaces the first and goes last, as the newest.
      {kVerifySection, "Verification FAILED — 2 step(s)\n",
       "── Test changes ──\n2 affected test file(s).\n\n── Verify ──\nVerification FAILED — 2 step(s)\n"},
  };
  KeptOutput kept;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(keep_output_section(kept, s.name, s.text), s.shown);
  }
  EXPECT_EQ(kept.sections.size(), 2u);
}

// The newest result is served first: an older one gives way, cut at its end
// (where a report's verdict at its top survives) or dropped; a newest one
// over the bound alone is cut too, never inside a character.
TEST(KeptOutput, StaysWithinItsBound) {
  constexpr std::size_t kBound = 400;
  const std::string older = "Verification FAILED\n" + std::string(300, 'v');
  std::string newest = "Affected\n";
  while (newest.size() < 600) newest += "é";  // two bytes each
  KeptOutput kept;
  keep_output_section(kept, kVerifySection, older, kBound);
  const std::string both = keep_output_section(kept, kTestChangesSection, "Affected\n" + std::string(200, 't'), kBound);
  EXPECT_LE(both.size(), kBound);
  EXPECT_EQ(both.rfind("── Verify ──\nVerification FAILED\nvvv", 0), 0u) << both;
  EXPECT_NE(both.find("more bytes of this result are not shown"), std::string::npos) << both;
  EXPECT_NE(both.find("── Test changes ──\nAffected\n" + std::string(200, 't') + "\n"), std::string::npos) << both;

  const std::string alone = keep_output_section(kept, kTestChangesSection, newest, kBound);
  EXPECT_LE(alone.size(), kBound);
  EXPECT_TRUE(utf8::is_valid(alone));
  EXPECT_EQ(alone.find("── Verify ──"), std::string::npos) << alone;
  EXPECT_EQ(alone.rfind("── Test changes ──\nAffected\néé", 0), 0u) << alone;
  EXPECT_NE(alone.find("more bytes of this result are not shown"), std::string::npos);
  EXPECT_EQ(kept.sections.size(), 1u);
}

// Verify and then Test changes, run as the window runs them: the Output tab
// shows both results; another report in between replaces the text but not
// what the checks keep; another project starts without them.
TEST_F(AppTest, VerifyThenTestChangesShowsBothResults) {
  std::ofstream(project() / "orvek-ziru.toml") << "[verify]\nsteps = ['echo verified-step']\n";
  App app = make_app();
  settle(app);
  start_verify_job(app);
  settle(app);
  EXPECT_EQ(app.project.output_text.rfind("── Verify ──\nVerification PASSED — 1 step(s)\n", 0), 0u)
      << app.project.output_text;

  start_env_job(app);
  settle(app);
  EXPECT_EQ(app.project.output_text.rfind("Host: ", 0), 0u);

  start_affected_tests_job(app);
  settle(app);
  const std::string& out = app.project.output_text;
  const std::size_t verify = out.find("── Verify ──\nVerification PASSED");
  const std::size_t tests = out.find("\n── Test changes ──\n");
  ASSERT_NE(verify, std::string::npos) << out;
  ASSERT_NE(tests, std::string::npos) << out;
  EXPECT_LT(verify, tests);
  EXPECT_NE(out.find("Affected test files:", tests), std::string::npos) << out;
  EXPECT_EQ(app.layout.central_tab, CentralTab::Output);

  stdfs::create_directories(home_.path() / "other");
  request_open_project(app, home_.path() / "other");
  settle(app);
  start_affected_tests_job(app);
  settle(app);
  EXPECT_EQ(app.project.output_text.rfind("── Test changes ──\n", 0), 0u) << app.project.output_text;
  EXPECT_EQ(app.project.output_text.find("── Verify ──"), std::string::npos);
}

}  // namespace
}  // namespace orvek::desktop
