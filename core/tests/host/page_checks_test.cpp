#include "host/page_checks.hpp"

#include <gtest/gtest.h>

namespace host = orvek::host;

TEST(FindNumberNear, ReadsTheNumberAfterTheLabel) {
  struct Case {
    const char* page;
    const char* label;
    std::optional<double> number;
  };
  const Case cases[] = {
      {"Load time: 1.25 s", "load time", 1.25},
      {"Load time: 1.25 s", "  Load Time  ", 1.25},
      {"Score = 87.", "score", 87},
      {"Total: 1,234", "total", 1},
      {"Users - 5 and users: 9", "users", 9},  // "-" alone is not a number; the next one counts
      {"Users - 5", "users", std::nullopt},
      {"Speed test passed. Speed: 42", "speed", 42},
      {"Price: $5", "Price", std::nullopt},
      {"delta:\u00a0\u2003-3.5 units", "delta", -3.5},  // Unicode blanks are skipped
      {"v 1.2.3 then v 7", "v", 7},
      {"x 5-3 x 2", "x", 2},
      {"temp:.5", "temp", 0.5},
      {"label", "", std::nullopt},
      {"ÉTÉ 4", "été", std::nullopt},  // only ASCII letters fold
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::find_number_near(c.page, c.label), c.number) << c.page << " / " << c.label;
  }
}

TEST(CheckNumericExpectations, OneLinePerFailureWithShortNumbers) {
  const std::vector<host::NumericExpectation> fps{{"FPS", 30.0, 60.0}};
  EXPECT_EQ(host::check_numeric_expectations("FPS: 24", fps),
            (std::vector<std::string>{"FPS is 24 (needs at least 30)"}));
  EXPECT_TRUE(host::check_numeric_expectations("FPS: 60", fps).empty());
  EXPECT_TRUE(host::check_numeric_expectations("fps: 30", fps).empty());
  EXPECT_EQ(host::check_numeric_expectations("FPS: 75", fps),
            (std::vector<std::string>{"FPS is 75 (needs at most 60)"}));

  const std::vector<host::NumericExpectation> several{
      {" Price ", std::nullopt, std::nullopt}, {"ratio", 0.001, 2.5}, {"load", std::nullopt, 0.1}};
  EXPECT_EQ(host::check_numeric_expectations("ratio 0.0005 load 0.30000000000000004", several),
            (std::vector<std::string>{" Price  not found on the page", "ratio is 0.0005 (needs at least 0.001)",
                                      "load is 0.30000000000000004 (needs at most 0.1)"}));
}

TEST(FormatNumber, ShortestWithoutExponent) {
  struct Case {
    double value;
    const char* text;
  };
  for (const Case c : {Case{5, "5"}, Case{2.5, "2.5"}, Case{0.001, "0.001"}, Case{-3, "-3"},
                       Case{1e21, "1000000000000000000000"}, Case{1e-7, "0.0000001"}}) {
    EXPECT_EQ(host::format_number(c.value), c.text);
  }
}

TEST(MissingExpectedTexts, IgnoresAsciiCaseAndBlankEntries) {
  EXPECT_TRUE(host::missing_expected_texts("<h1>WELCOME</h1>", {"Welcome", "   ", ""}).empty());
  EXPECT_EQ(host::missing_expected_texts("status:ok.", {" OK ", "Status"}), (std::vector<std::string>{" OK "}));
  EXPECT_TRUE(host::missing_expected_texts("status: ok here", {" OK "}).empty());
  EXPECT_EQ(host::missing_expected_texts("été", {"ÉTÉ", "missing", "été"}),
            (std::vector<std::string>{"ÉTÉ", "missing"}));
}
