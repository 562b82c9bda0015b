/*
 * Builds the text answers of the two document tools on top of read_document. Both take an already
 * resolved path, return at once when resolving it failed, and report failures as text in the
 * returned string. The reading answer is capped, while the checking answer compares the full text
 * with the expected strings and names those that are missing.
 */
#include "documents/doc_tools.hpp"

#include "base/utf8.hpp"
#include "documents/document_reader.hpp"
#include "host/page_checks.hpp"
#include "protocol/output_cap.hpp"

namespace orvek::documents {
namespace stdfs = std::filesystem;

// Counts a word at each change from white space to anything else, so " a  b" gives 2 and an empty
// text 0. The position moves by the decoded length, which keeps multi-byte characters whole.
std::size_t count_words(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t length = 1;
    const bool space = utf8::is_white_space(utf8::decode_at(text, pos, &length));
    if (!space && !in_word) ++words;
    in_word = !space;
    pos += length;
  }
  return words;
}

namespace {

// For messages only: bytes that are not UTF-8 are replaced, so the result may no longer open the
// file.
std::string path_text(const stdfs::path& path) { return utf8::decode_lossy(path.native()); }

}  // namespace

std::string read_doc_answer(const Result<stdfs::path>& path, const std::atomic<bool>& cancel,
                            const platform::FileStream* opened) {
  if (!path) return "error: " + path.error();
  auto doc = read_document(path.value(), ReadOptions{.cancel = &cancel, .opened = opened});
  if (!doc) return "error: " + doc.error();
  const std::string_view label = kind_label(doc->kind);
  if (utf8::trim(doc->text).empty()) {
    return "(" + path_text(path.value()) + " read via " + std::string(label) + ", but it contains no text)";
  }
  // The label goes in before the cap is applied, so it counts towards the limit.
  return protocol::truncate_tool_output("[read via " + std::string(label) + "]\n" + doc->text);
}

std::string check_doc_answer(const Result<stdfs::path>& path, const JsonValue& input,
                             const std::atomic<bool>& cancel, const platform::FileStream* opened) {
  if (!path) return "error: " + path.error();
  const std::string shown = path_text(path.value());
  // Only a list counts; its string elements are the expected texts.
  std::vector<std::string> expected;
  if (input.is_object() && input.contains("expect") && input.at("expect").is_array()) {
    for (const auto& item : input.at("expect")) {
      if (item.is_string()) expected.push_back(item.get<std::string>());
    }
  }
  // Every row of a workbook, not the reader's first few hundred: a check
  // must find a value wherever it is.
  auto doc = read_document(path.value(), ReadOptions{.cancel = &cancel, .sheet_rows = SIZE_MAX, .opened = opened});
  if (!doc) return "\u274C FAIL \u2014 could not open " + shown + ": " + doc.error();
  const std::string words = std::to_string(count_words(doc->text));
  // A list without a single string in it ends here too, just like a missing list.
  if (expected.empty()) return "Opened " + shown + " \u2014 " + words + " words.";
  const std::vector<std::string> missing = host::missing_expected_texts(doc->text, expected);
  if (missing.empty()) {
    // The count is of list entries, so a text listed twice counts as 2.
    return "\u2705 PASS \u2014 " + shown + " (" + words + " words): all " + std::to_string(expected.size()) +
           " expected item(s) present.";
  }
  std::string list;
  for (const auto& item : missing) {
    if (!list.empty()) list += ", ";
    list += "\"" + item + "\"";
  }
  return "\u274C FAIL \u2014 " + shown + " (" + words + " words): missing " + list + ". Fix the document and re-check.";
}

}  // namespace orvek::documents
