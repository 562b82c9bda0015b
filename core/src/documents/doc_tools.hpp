#pragma once
// The answers of the read_doc and check_doc tools: a document's text for the
// model, and an acceptance check that a produced document holds what it
// should. The executor resolves the path under the reading tools' rule and
// hands over the outcome.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_read.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace orvek::documents {

// "[read via <kind>]\n<text>" capped like every tool output, the no-text
// note in parentheses, or "error: <reason>". With `opened` the file is read
// through that descriptor and `path` only names it.
std::string read_doc_answer(const Result<std::filesystem::path>& path, const std::atomic<bool>& cancel,
                            const platform::FileStream* opened = nullptr);

// "Opened <path> — <n> words." without an `expect` array in `input`; with
// one "✅ PASS — …" or "❌ FAIL — … missing …". Not capped. `opened` as above.
std::string check_doc_answer(const Result<std::filesystem::path>& path, const JsonValue& input,
                             const std::atomic<bool>& cancel, const platform::FileStream* opened = nullptr);

// Runs of characters that are not Unicode white space.
std::size_t count_words(std::string_view text);

}  // namespace orvek::documents
