/*
 * Lets a caller search Google Drive by name, read one file and upload a local one, with results
 * worded as text for display. The three tools first get an access token, then build URLs by hand
 * and send them through the shared Google transport. Search prints the ids that reading takes.
 * Reading asks for metadata before content, because the MIME type decides how the content is
 * fetched. Uploading takes two requests: the bytes go first, then a PATCH sets name and folder on
 * the returned id.
 */
#include "connectors/drive_tools.hpp"

#include <array>
#include <cerrno>
#include <utility>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "connectors/google_connection.hpp"
#include "connectors/google_transport.hpp"
#include "net/request.hpp"
#include "platform/beneath.hpp"
#include "platform/file_status.hpp"

namespace orvek::connectors {

namespace {

constexpr std::string_view kDoc = "application/vnd.google-apps.document";
constexpr std::string_view kSheet = "application/vnd.google-apps.spreadsheet";
constexpr std::string_view kSlides = "application/vnd.google-apps.presentation";
constexpr std::string_view kFolder = "application/vnd.google-apps.folder";

constexpr std::size_t kTextCharLimit = 40'000;
// Counted in bytes: a longer reply is taken as file content without looking for a Google error in
// it.
constexpr std::size_t kErrorProbeBytes = 4'095;

Result<std::string> token_for(const std::string& account_key) {
  if (!google_connected()) return make_error(kNotConnectedMessage);
  return google_access_token(account_key);
}

// Gives the fallback for a non-object, a missing key and a value that is not a string, so replies
// can be read without checking their shape first.
std::string text_member(const JsonValue& object, const char* key, std::string fallback = {}) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return fallback;
  return it->get<std::string>();
}

// Each search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again: doubling the backslash in a\b gives a\\b and stops. `from` must not be empty,
// since an empty string is found at every position.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

}  // namespace

std::string drive_kind_label(const std::string& mime) {
  static const std::array<std::pair<std::string_view, std::string_view>, 10> kLabels{{
      {kDoc, "Google Doc"},
      {kSheet, "Google Sheet"},
      {kSlides, "Google Slides"},
      {kFolder, "folder"},
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "Word"},
      {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "Excel"},
      {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "PowerPoint"},
      {"application/pdf", "PDF"},
      {"text/csv", "CSV"},
      {"text/plain", "text"},
  }};
  for (const auto& [type, label] : kLabels)
    if (mime == type) return std::string(label);
  return mime;
}

// Only the text after the last dot counts, in lower case: Report.PDF gives application/pdf, while
// archive.tar.gz is looked up as gz and ends as application/octet-stream.
std::string upload_content_type(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  // No dot, or a single one at the start as in .gitignore, means no extension, and the file goes
  // up as plain text.
  if (dot == std::string::npos || dot == 0) return "text/plain";
  const std::string ext_bytes = name.substr(dot + 1);
  if (!utf8::is_valid(ext_bytes)) return "text/plain";
  const std::string ext = utf8::to_lower(ext_bytes);
  // The empty entry serves names that end in a dot, such as `notes.`, whose extension is the empty
  // string.
  static const std::array<std::pair<std::string_view, std::string_view>, 19> kTypes{{
      {"txt", "text/plain"},
      {"md", "text/plain"},
      {"csv", "text/csv"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"json", "application/json"},
      {"pdf", "application/pdf"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"svg", "image/svg+xml"},
      {"mp3", "audio/mpeg"},
      {"mp4", "video/mp4"},
      {"zip", "application/zip"},
      {"", "text/plain"},
  }};
  for (const auto& [e, type] : kTypes)
    if (ext == e) return std::string(type);
  return "application/octet-stream";
}

// Turns a Drive title, which may hold slashes and other characters, into a single file name:
// `Q1/Q2: plan` with extension txt becomes `Q1_Q2_ plan.txt`.
std::string download_file_name(const std::string& drive_name, const std::string& extension) {
  std::string cleaned;
  // decode_at walks by whole characters, so the name is made valid UTF-8 first; `len` then says
  // how many bytes to copy or skip.
  const std::string name = utf8::decode_lossy(drive_name);
  for (std::size_t i = 0; i < name.size();) {
    std::size_t len = 1;
    const char32_t cp = utf8::decode_at(name, i, &len);
    if (utf8::is_letter_or_digit(cp) || cp == '-' || cp == '_' || cp == '.' || cp == ' ') {
      cleaned.append(name, i, len);
    } else {
      cleaned += '_';
    }
    i += len;
  }
  // Dots are stripped at both ends so that the result is neither hidden nor a `..` step: `../x`
  // becomes `.._x` and then `_x`. A title of dots alone ends up empty and takes the name
  // drive-file.
  std::string_view view = utf8::trim(cleaned);
  while (!view.empty() && view.front() == '.') view.remove_prefix(1);
  while (!view.empty() && view.back() == '.') view.remove_suffix(1);
  std::string out = view.empty() ? std::string("drive-file") : std::string(view);
  if (!extension.empty()) out += "." + extension;
  return out;
}

// Drive receives this name inside a JSON body, which must be UTF-8, hence the lossy decoding.
std::string upload_default_name(const std::filesystem::path& path) {
  return utf8::decode_lossy(path.filename().string());
}

Result<std::string> drive_search_tool(const std::string& account_key, const std::string& query,
                                      std::size_t max_results) {
  auto token = token_for(account_key);
  if (!token.ok()) return std::move(token).take_error();
  // Keeps the page size within 1 to 50: 0 asks for 1 file, 80 for 50. No second page is fetched.
  const std::size_t page = max_results == 0 ? 1 : std::min<std::size_t>(max_results, 50);
  const std::string trimmed(utf8::trim(query));
  // Backslash and quote are special inside a quoted Drive search term. Backslashes must be doubled
  // first; in the other order the backslash put before a quote would be doubled too, and the quote
  // would end the term. `it's` becomes `it\'s`.
  const std::string escaped = replace_all(replace_all(trimmed, "\\", "\\\\"), "'", "\\'");
  const std::string filter =
      trimmed.empty() ? "trashed = false" : "name contains '" + escaped + "' and trashed = false";
  // The orderBy value holds a plain space, which a URL may not, so spaces are replaced over the
  // whole finished string.
  const std::string url = replace_all(drive_api_base() + "/files?q=" + percent_encode(filter) +
                                          "&pageSize=" + std::to_string(page) +
                                          "&orderBy=modifiedTime desc&fields=files(id,name,mimeType,modifiedTime,"
                                          "size,webViewLink)",
                                      " ", "%20");
  auto reply = google_get(token.value(), url);
  if (!reply.ok()) return std::move(reply).take_error();
  const JsonValue& value = reply.value();
  const JsonValue* files = nullptr;
  if (value.is_object()) {
    auto it = value.find("files");
    if (it != value.end() && it->is_array()) files = &*it;
  }
  if (files == nullptr || files->empty())
    return "No files matching \"" + trimmed +
           "\".\n\nNote: only files this account granted access to are visible. If you expected a file here, open "
           "it once in Drive or check the account with /connectors.";
  std::string out = std::to_string(files->size()) + " file(s):\n\n";
  for (const auto& entry : *files) {
    out += text_member(entry, "name", "?") + "\n  " + drive_kind_label(text_member(entry, "mimeType")) +
           " \u00b7 modified " + text_member(entry, "modifiedTime") + "\n  id: " + text_member(entry, "id") + "\n\n";
  }
  out += "Use drive_read with an id to get the contents.";
  return out;
}

Result<std::string> drive_read_tool(const std::string& account_key, const std::string& file_id,
                                    const std::optional<std::filesystem::path>& save_as,
                                    const std::filesystem::path& download_dir) {
  auto token = token_for(account_key);
  if (!token.ok()) return std::move(token).take_error();
  const std::string id(utf8::trim(file_id));
  if (id.empty()) return make_error("drive_read needs a file id \u2014 get one from drive_search.");
  const std::string file_url = drive_api_base() + "/files/" + percent_encode(id);
  auto meta = google_get(token.value(), file_url + "?fields=id,name,mimeType,size");
  if (!meta.ok()) return std::move(meta).take_error();
  const std::string name = text_member(meta.value(), "name", "file");
  const std::string mime = text_member(meta.value(), "mimeType");

  // alt=media asks for the stored bytes and fits uploaded files. Google's own formats have none to
  // download, so they switch to an export URL and set an extension for a saved copy.
  std::string content_url = file_url + "?alt=media";
  std::string extension;
  if (mime == kFolder) return make_error("\"" + name + "\" is a folder, not a file.");
  if (mime == kDoc || mime == kSlides) {
    content_url = file_url + "/export?mimeType=text/plain";
    extension = "txt";
  } else if (mime == kSheet) {
    content_url = file_url + "/export?mimeType=text/csv";
    extension = "csv";
  }
  net::Request request;
  request.url = content_url;
  request.max_time = std::chrono::seconds(120);
  auto content = google_raw(token.value(), std::move(request));
  if (!content.ok()) return std::move(content).take_error();
  const std::string& bytes = content.value();

  // A failed download can arrive as a JSON error in place of content, so a short body is tested
  // for one. JSON without an error text, such as a small settings file, goes on as content.
  if (bytes.size() <= kErrorProbeBytes) {
    auto parsed = json::parse_value(utf8::trim(bytes));
    if (parsed.ok())
      if (auto error = google_error_text(parsed.value())) return make_error(*error);
  }
  // Text is returned inline unless the caller gave a place to save it. NUL is valid UTF-8, so it
  // needs its own test to send binary data to disk.
  if (!save_as && utf8::is_valid(bytes) && bytes.find('\0') == std::string::npos) {
    const std::size_t count = utf8::char_count(bytes);
    std::string text;
    if (count > kTextCharLimit) {
      text = std::string(utf8::take_chars(bytes, kTextCharLimit)) + "\n\n[truncated \u2014 " +
             std::to_string(count) + " characters total]";
    } else {
      text = bytes;
    }
    return name + "\n\n" + text;
  }
  // The write takes a path relative to download_dir: for /work and a target of /work/out/a.csv it
  // is out/a.csv.
  const std::filesystem::path target = save_as ? *save_as : download_dir / download_file_name(name, extension);
  // Written beneath the project folder: a folder or a file of the name that
  // is a link leading out (a repository can carry one, and the name comes
  // from the account's file) is refused, not followed.
  if (const int err = platform::write_file_beneath(download_dir, target.lexically_relative(download_dir), bytes);
      err != 0) {
    return make_error("could not save " + target.string() + ": " +
                      (err == EXDEV ? std::string("the path leads outside the project through a symbolic link")
                                    : fs::os_error_text(err)));
  }
  return "Saved \"" + name + "\" to " + target.string() + " (" + std::to_string(bytes.size()) +
         " bytes).\nUse read_doc on it to get the text.";
}

Result<std::string> drive_save_tool(const std::string& account_key, const std::filesystem::path& path,
                                    const std::optional<std::string>& name,
                                    const std::optional<std::string>& folder) {
  auto token = token_for(account_key);
  if (!token.ok()) return std::move(token).take_error();
  if (!platform::file_status(path).regular()) return make_error(path.string() + " is not a file.");
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  const std::uintmax_t bytes = ec ? 0 : size;

  net::Request upload;
  // uploadType=media carries bytes alone, with no metadata, so the name and folder have to follow
  // in a second request. fields=id limits the reply to what that request needs.
  upload.url = drive_upload_base() + "/files?uploadType=media&fields=id";
  upload.method = "POST";
  upload.max_time = std::chrono::seconds(300);
  upload.headers = {{"content-type", upload_content_type(path)}};
  upload.body_file = path;
  auto uploaded = google_raw(token.value(), std::move(upload));
  if (!uploaded.ok()) return std::move(uploaded).take_error();
  auto reply = judge_google_reply(uploaded.value());
  if (!reply.ok()) return std::move(reply).take_error();
  const std::string id = text_member(reply.value(), "id");
  // text_member yields an empty string for a missing id, which would leave the PATCH without a
  // file to address, so the member itself is checked.
  if (!reply.value().is_object() || !reply.value().contains("id") || !reply.value()["id"].is_string())
    return make_error("Google did not return a file id");

  const std::string drive_name = name ? *name : upload_default_name(path);
  std::string url = drive_api_base() + "/files/" + percent_encode(id) + "?fields=id,name,webViewLink";
  // A blank folder counts as none given. Otherwise the value is a folder id, not a folder name.
  if (folder) {
    const std::string trimmed(utf8::trim(*folder));
    if (!trimmed.empty()) url += "&addParents=" + percent_encode(trimmed);
  }
  Json body = Json::object();
  body["name"] = drive_name;
  auto renamed = google_send(token.value(), "PATCH", url, json::compact(body));
  if (!renamed.ok()) return std::move(renamed).take_error();
  return "Saved \"" + drive_name + "\" to Drive (" + std::to_string(bytes) + " bytes).\n" +
         text_member(renamed.value(), "webViewLink") + "\nid: " + id;
}

}  // namespace orvek::connectors
