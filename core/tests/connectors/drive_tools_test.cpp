/*
 * Runs the Drive search, read and save tools against a fake Google that answers by request path
 * and records what it was asked. Each test connects the fake, scripts the replies it expects to be
 * needed, calls a tool and compares the text or error it returns, often together with the recorded
 * requests. Because replies are tied to the full path with its query, a wrongly built request
 * misses its reply and the test fails. Reading takes two requests, the file's details and then its
 * content, and saving takes two as well, the upload and then the naming. The last test goes
 * through the tool executor, where the account key and the arguments are checked first.
 */
#include "connectors/drive_tools.hpp"

#include <gtest/gtest.h>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "connectors/google_transport.hpp"
#include "google_fake.hpp"
#include "support/temp_dir.hpp"
#include "protocol/conversation.hpp"
#include "tools/executor.hpp"

namespace orvek {
namespace {

using connectors::drive_read_tool;
using connectors::drive_save_tool;
using connectors::drive_search_tool;

// The part of the search address that is the same for every query. It is compared as text, so a
// change in the order or the set of requested fields must be made here too.
const std::string kSearchTail =
    "&orderBy=modifiedTime%20desc&fields=files(id,name,mimeType,modifiedTime,size,webViewLink)";

// Builds the address a search is expected to ask for. The filter is given unencoded, so a test
// shows the Drive query as Google will read it.
std::string search_path(const std::string& filter, int page) {
  return "/drive/v3/files?q=" + connectors::percent_encode(filter) + "&pageSize=" + std::to_string(page) + kSearchTail;
}

TEST(DriveSearch, AsksForTheEscapedNameAndListsTheFiles) {
  test::GoogleFake fake;
  fake.connect();
  // The query is trimmed, then the quote and the backslash each get a backslash in front, since
  // the name stands between single quotes in the filter.
  fake.reply(search_path(R"(name contains 'O\'Brien \\ notes' and trashed = false)", 10),
             R"({"files":[{"id":"f1","name":"O'Brien notes","mimeType":"application/vnd.google-apps.document",
                 "modifiedTime":"2026-01-01T10:00:00Z"},{"mimeType":"image/png"},7]})");
  auto listed = drive_search_tool(test::kAccountKey, "  O'Brien \\ notes ", 10);
  ASSERT_TRUE(listed.ok()) << listed.error();
  // Incomplete entries are listed rather than dropped. The second has no name and shows "?", and
  // the bare number 7 has no fields at all yet still counts, which makes three files.
  EXPECT_EQ(listed.value(),
            "3 file(s):\n\nO'Brien notes\n  Google Doc \u00b7 modified 2026-01-01T10:00:00Z\n  id: f1\n\n"
            "?\n  image/png \u00b7 modified \n  id: \n\n?\n   \u00b7 modified \n  id: \n\n"
            "Use drive_read with an id to get the contents.");
  EXPECT_EQ(fake.requests().at(0).header("authorization"), "Bearer tok-1");
}

TEST(DriveSearch, ClampsThePageAndReportsNoMatchAsASuccess) {
  struct Case {
    std::size_t asked;
    int page;
  };
  // The page size is held between 1 and 50: 0 becomes 1, 500 becomes 50 and 7 stays. The query of
  // spaces leaves out the name filter, so only the condition on trashed files is sent.
  for (const Case c : {Case{0, 1}, Case{500, 50}, Case{7, 7}}) {
    test::GoogleFake fake;
    fake.connect();
    fake.reply(search_path("trashed = false", c.page), R"({"files":[]})");
    auto listed = drive_search_tool(test::kAccountKey, "   ", c.asked);
    ASSERT_TRUE(listed.ok()) << c.asked << ": " << listed.error();
    EXPECT_TRUE(listed.value().starts_with("No files matching \"\".\n\nNote: only files")) << listed.value();
  }
}

TEST(DriveTools, RefuseWithoutAConnectionAndPassGoogleErrorsOn) {
  test::GoogleFake fake;
  EXPECT_EQ(drive_search_tool(test::kAccountKey, "x", 10).error(), connectors::kNotConnectedMessage);
  EXPECT_EQ(drive_read_tool(test::kAccountKey, "x", std::nullopt, fake.home.path()).error(),
            connectors::kNotConnectedMessage);
  // Without a connection the tools stop before sending a request.
  EXPECT_TRUE(fake.requests().empty());

  fake.connect();
  fake.reply(search_path("name contains 'x' and trashed = false", 10),
             R"({"error":{"status":"PERMISSION_DENIED","message":"no"}})", 403);
  // Google's own message, here "no", comes first, and the tool adds its explanation about the
  // connected account.
  EXPECT_TRUE(drive_search_tool(test::kAccountKey, "x", 10).error().starts_with("no \u2014 the connected account"));
  EXPECT_EQ(drive_read_tool(test::kAccountKey, "  ", std::nullopt, fake.home.path()).error(),
            "drive_read needs a file id \u2014 get one from drive_search.");
}

TEST(DriveSearch, AnExpiredTokenIsRenewedBeforeTheSearch) {
  test::GoogleFake fake;
  // False gives the fake a token that has to be renewed, so the refresh reply is used up before
  // the search.
  fake.connect(false);
  fake.reply("/connectors/google/refresh", R"({"access_token":"renewed"})");
  // A reply without a files list is still a successful search.
  fake.reply(search_path("trashed = false", 10), R"({})");
  ASSERT_TRUE(drive_search_tool(test::kAccountKey, "", 10).ok());
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("authorization"), "Bearer renewed");
}

// Scripts both steps of a read for the file id "a b", which appears as a%20b in the addresses. The
// details are always answered; an empty content_path leaves the content unscripted, for files that
// must be turned down on their details alone.
struct ReadFixture {
  test::GoogleFake fake;
  ReadFixture(const std::string& meta, const std::string& content_path, const std::string& content) {
    fake.connect();
    fake.reply("/drive/v3/files/a%20b?fields=id,name,mimeType,size", meta);
    if (!content_path.empty()) fake.reply(content_path, content);
  }
};

TEST(DriveRead, ExportsEditorFilesAsTextAndCutsLongOnes) {
  {
    // Spreadsheets are exported as CSV and documents as plain text. The spaces around the id in
    // the call below are trimmed before the address is built.
    ReadFixture f(R"({"name":"Budget","mimeType":"application/vnd.google-apps.spreadsheet"})",
                  "/drive/v3/files/a%20b/export?mimeType=text/csv", "a,b\n1,2\n");
    EXPECT_EQ(drive_read_tool(test::kAccountKey, " a b ", std::nullopt, f.fake.home.path()).value(),
              "Budget\n\na,b\n1,2\n");
  }
  {
    std::string text;
    // Alternates characters of one and two bytes, giving 50,000 characters in 75,000 bytes, so a
    // limit counted in bytes would give a different result from one counted in characters.
    for (int i = 0; i < 50'000; ++i) text += i % 2 ? "\u00e9" : "x";
    ReadFixture f(R"({"name":"Long","mimeType":"application/vnd.google-apps.document"})",
                  "/drive/v3/files/a%20b/export?mimeType=text/plain", text);
    const std::string read = drive_read_tool(test::kAccountKey, "a b", std::nullopt, f.fake.home.path()).value();
    EXPECT_TRUE(read.ends_with("\n\n[truncated \u2014 50000 characters total]"));
    // The limit of 40,000 applies to the content only. The title with its blank line, 6
    // characters, and the closing note come on top.
    EXPECT_EQ(utf8::char_count(read), std::string("Long\n\n").size() + 40'000 +
                                          utf8::char_count("\n\n[truncated \u2014 50000 characters total]"));
  }
  {
    ReadFixture f(R"({"name":"Stuff","mimeType":"application/vnd.google-apps.folder"})", "", "");
    EXPECT_EQ(drive_read_tool(test::kAccountKey, "a b", std::nullopt, f.fake.home.path()).error(),
              "\"Stuff\" is a folder, not a file.");
  }
}

// The name of a download comes from the account and the folders from the
// project: a link among them that leads out (a repository can carry one)
// makes the save fail, and nothing outside changes.
TEST(DriveRead, ADownloadNeverLeavesTheProjectThroughALink) {
  // The length is given because the text holds a zero byte, at which a plain C string would end: 8
  // bytes before it, the zero and 6 after make 15.
  const std::string pdf("%PDF-1.4\0binary", 15);
  struct Case {
    const char* name;
    const char* link;          // made a link to the outside folder, or to its file
    bool to_folder;
    const char* save_as;       // below the project; none: the cleaned name
  } cases[] = {
      {"folder on the way", "sub", true, "sub/report.pdf"},
      {"the cleaned name itself", "Q3 report_.pdf", false, nullptr},
      {"the asked name itself", "kept.pdf", false, "kept.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This name is cleaned to "Q3 report_.pdf", trimmed and with "?" replaced, which is exactly
    // where the second case puts its link.
    ReadFixture f(R"({"name":"  Q3 report?.pdf ","mimeType":"application/pdf"})", "/drive/v3/files/a%20b?alt=media",
                  pdf);
    test::TempDir outside;
    const auto victim = outside.write("profile", "export PATH\n");
    const auto root = f.fake.home.path();
    // The link is made before the read, so the save finds it in place, either as a folder on the
    // way or as the target file itself.
    std::filesystem::create_symlink(c.to_folder ? outside.path() : victim, root / c.link);
    std::optional<std::filesystem::path> save_as;
    if (c.save_as) save_as = root / c.save_as;
    const auto read = drive_read_tool(test::kAccountKey, "a b", save_as, root);
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error().find("leads outside the project"), std::string::npos) << read.error();
    EXPECT_EQ(outside.read("profile"), "export PATH\n");
    EXPECT_FALSE(std::filesystem::exists(outside.path() / "report.pdf"));
  }
}

TEST(DriveRead, SavesBinaryContentUnderACleanedNameOrWhereAsked) {
  const std::string pdf("%PDF-1.4\0binary", 15);
  {
    ReadFixture f(R"({"name":"  Q3 report?.pdf ","mimeType":"application/pdf"})", "/drive/v3/files/a%20b?alt=media",
                  pdf);
    const auto read = drive_read_tool(test::kAccountKey, "a b", std::nullopt, f.fake.home.path());
    const auto target = f.fake.home.path() / "Q3 report_.pdf";
    // The message quotes the name as Google gave it, spaces and "?" included, while the path shows
    // the cleaned name that was used on disk.
    EXPECT_EQ(read.value(), "Saved \"  Q3 report?.pdf \" to " + target.string() +
                                " (15 bytes).\nUse read_doc on it to get the text.");
    EXPECT_EQ(fs::read_file(target).value(), pdf);
  }
  {
    ReadFixture f(R"({"name":"Notes","mimeType":"application/vnd.google-apps.document"})",
                  "/drive/v3/files/a%20b/export?mimeType=text/plain", "plain words");
    // The sub folder does not exist yet, so the save has to create it. A document that would
    // otherwise be returned as text goes to the file when a place is asked for.
    const auto target = f.fake.home.path() / "sub" / "notes";
    ASSERT_TRUE(drive_read_tool(test::kAccountKey, "a b", target, f.fake.home.path()).ok());
    EXPECT_EQ(fs::read_file(target).value(), "plain words");
  }
  {
    // A small stored file that is a Google error object is reported as one.
    ReadFixture f(R"({"name":"x.json","mimeType":"application/json"})", "/drive/v3/files/a%20b?alt=media",
                  R"({"error":{"message":"Quota exceeded"}})");
    EXPECT_EQ(drive_read_tool(test::kAccountKey, "a b", std::nullopt, f.fake.home.path()).error(), "Quota exceeded");
  }
}

TEST(DriveNames, CleanedNamesAndContentTypes) {
  // Characters that do not belong in a file name, slashes among them, become "_", and outer spaces
  // are trimmed. A name with nothing usable left, such as "..." or the empty one, falls back to
  // "drive-file". Letters outside ASCII are kept.
  const std::pair<const char*, const char*> names[] = {
      {"???", "___"}, {"...", "drive-file"}, {"  Q3 report.pdf ", "Q3 report.pdf"}, {"caf\u00e9 \u6587", "caf\u00e9 \u6587"},
      {"a/b\\c", "a_b_c"}, {"", "drive-file"}};
  for (const auto& [in, out] : names) EXPECT_EQ(connectors::download_file_name(in, ""), out) << in;
  EXPECT_EQ(connectors::download_file_name("Plan", "txt"), "Plan.txt");

  // The type follows the last extension, whatever its case, so "a.tar.gz" is judged by "gz", which
  // is unknown and sent as plain bytes. No extension means text: the dot that opens ".gitignore"
  // does not start one, nor does a dot in a folder's name, as in "dir.v2/file".
  const std::pair<const char*, const char*> types[] = {
      {"Report.PDF", "application/pdf"}, {"notes", "text/plain"}, {".gitignore", "text/plain"},
      {"a.tar.gz", "application/octet-stream"}, {"x.XLSX", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"dir.v2/file", "text/plain"}, {"p.jpeg", "image/jpeg"}, {"t.md", "text/plain"}};
  for (const auto& [path, type] : types) EXPECT_EQ(connectors::upload_content_type(path), type) << path;
}

TEST(DriveSave, UploadsTheFileThenNamesItAndPutsItInTheFolder) {
  test::GoogleFake fake;
  fake.connect();
  const auto file = fake.home.write("out/Report.PDF", std::string("%PDF\0data", 9));
  // The upload carries only the bytes and yields an id. The name and folder follow in a second
  // request that uses this id, so the order cannot be swapped.
  fake.reply("/upload/drive/v3/files?uploadType=media&fields=id", R"({"id":"new id"})");
  fake.reply("/drive/v3/files/new%20id?fields=id,name,webViewLink&addParents=fold%2F1",
             R"({"id":"new id","webViewLink":"https://drive.example/new"})");
  // The folder id is trimmed and then encoded, so "  fold/1 " becomes fold%2F1 in the address.
  auto saved = drive_save_tool(test::kAccountKey, file, std::string("Q3.pdf"), std::string("  fold/1 "));
  ASSERT_TRUE(saved.ok()) << saved.error();
  // The second reply carries no name, so the name shown is the one that was asked for.
  EXPECT_EQ(saved.value(), "Saved \"Q3.pdf\" to Drive (9 bytes).\nhttps://drive.example/new\nid: new id");
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("content-type"), "application/pdf");
  EXPECT_EQ(requests[0].body, std::string("%PDF\0data", 9));
  EXPECT_EQ(requests[1].method, "PATCH");
  EXPECT_EQ(requests[1].body, R"({"name":"Q3.pdf"})");
}

TEST(DriveSave, FailuresAfterAndBeforeTheUpload) {
  test::GoogleFake fake;
  fake.connect();
  EXPECT_EQ(drive_save_tool(test::kAccountKey, fake.home.path(), std::nullopt, std::nullopt).error(),
            fake.home.path().string() + " is not a file.");
  const auto file = fake.home.write("notes", "hello");
  // Without an id there is nothing to rename, so the tool stops after the upload.
  fake.reply("/upload/drive/v3/files?uploadType=media&fields=id", R"({"name":"x"})");
  EXPECT_EQ(drive_save_tool(test::kAccountKey, file, std::nullopt, std::nullopt).error(),
            "Google did not return a file id");
  fake.reply("/upload/drive/v3/files?uploadType=media&fields=id", R"({"id":"i"})");
  fake.reply("/drive/v3/files/i?fields=id,name,webViewLink", R"({"error":{"message":"rename refused"}})", 400);
  // A refused rename fails the whole call even though the upload went through. The blank folder is
  // treated as none, so the address has no addParents.
  EXPECT_EQ(drive_save_tool(test::kAccountKey, file, std::nullopt, std::string("  ")).error(), "rename refused");
  // With no name given, the file's own name is sent.
  EXPECT_EQ(fake.requests().back().body, R"({"name":"notes"})");
  // Index 1 is the second upload: the folder tried first caused no request, and the upload without
  // an id was request 0.
  EXPECT_EQ(fake.requests()[1].header("content-type"), "text/plain");
}

TEST(DriveToolCalls, NeedTheAccountKeyAndKeepDownloadsInTheProject) {
  test::GoogleFake fake;
  fake.connect();
  const std::atomic<bool> cancel{false};
  // Runs a tool by name as the model would. The executor returns plain text, with failures marked
  // by a leading "error: ".
  const auto call = [&](const char* name, const char* input) {
    return tools::execute_tool(fake.home.path(), protocol::ToolCall{"c1", name, JsonValue::parse(input)}, cancel);
  };
  EXPECT_TRUE(call("drive_search", R"({"query":"x"})").starts_with("error: No Orvek account key"));
  EXPECT_TRUE(fake.requests().empty());

  // From here on the account key is present, so the failures that follow have other causes than
  // the one above.
  fake.sign_in();
  // A limit that is no number is the model's slip: it is told, and Google is not asked.
  EXPECT_EQ(call("drive_search", R"({"query":"x","limit":"3"})"),
            "error: argument `limit` must be an integer, not a string");
  EXPECT_TRUE(fake.requests().empty());
  // No limit is passed in the call below, so this path also fixes the default of 10 files.
  fake.reply(search_path("name contains 'x' and trashed = false", 10), R"({"files":[]})");
  const std::string found = call("drive_search", R"({"query":"x"})");
  EXPECT_TRUE(found.starts_with("No files matching")) << found;
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(fake.requests().back().header("authorization"), "Bearer tok-1");
  // rfind with position 0 looks only at the start of the text, so a result of 0 means the answer
  // begins with "error: ".
  EXPECT_EQ(call("drive_read", R"({"file_id":"a","save_as":"../outside.bin"})").rfind("error: ", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(fake.home.path().parent_path() / "outside.bin"));
}

}  // namespace
}  // namespace orvek
