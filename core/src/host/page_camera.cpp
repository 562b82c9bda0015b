#include "host/page_camera.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "base/base64.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "host/browser.hpp"
#include "platform/exclusive_create.hpp"
#include "platform/this_process.hpp"

namespace orvek::host {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kLogName = "browser.log";

Shot ended(Shot::End end, std::string message = {}) {
  Shot s;
  s.end = end;
  s.message = std::move(message);
  return s;
}

Shot from_io(platform::IoEnd end) {
  switch (end) {
    case platform::IoEnd::TimedOut: return ended(Shot::End::TimedOut);
    case platform::IoEnd::Stopped: return ended(Shot::End::Stopped);
    case platform::IoEnd::Closed: return ended(Shot::End::Unanswered);
    case platform::IoEnd::Done: break;
  }
  return ended(Shot::End::Taken);
}

std::string text_at(const JsonValue& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(std::string_view png) {
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  if (png.size() < 24 || png.substr(0, 8) != kSignature || png.substr(12, 4) != "IHDR") return std::nullopt;
  auto be32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(png[at + i]);
    return v;
  };
  return std::pair{be32(16), be32(20)};
}

PageCamera::PageCamera(stdfs::path browser, CameraSetup setup) : browser_(std::move(browser)), setup_(std::move(setup)) {}

PageCamera::~PageCamera() { close(); }

void PageCamera::close() {
  platform::stop_child(child_);
  pipes_.close_all();
  if (!profile_.empty()) {
    std::error_code ec;
    stdfs::remove_all(profile_, ec);
    profile_.clear();
  }
}

Shot PageCamera::fail(Shot shot) {
  close();
  // A browser that never spoke may still take pages one run at a time; any
  // other failure is final for this camera.
  broken_ = shot;
  return shot;
}

std::string PageCamera::log_tail() const {
  if (profile_.empty()) return {};
  const std::string log = utf8::decode_lossy(fs::read_file(profile_ / kLogName).value_or(""));
  std::string_view rest = utf8::trim(log);
  const auto cut = rest.rfind('\n');
  return std::string(utf8::trim(cut == std::string_view::npos ? rest : rest.substr(cut + 1)));
}

Shot PageCamera::next_message(platform::Deadline deadline, const platform::StopFlags& flags, std::string& message) {
  for (;;) {
    const auto end = buffer_.find('\0', scanned_);
    if (end != std::string::npos) {
      message.assign(buffer_, 0, end);
      buffer_.erase(0, end + 1);
      scanned_ = 0;
      return ended(Shot::End::Taken);
    }
    scanned_ = buffer_.size();
    const auto io = platform::read_some_within(pipes_.from_child, buffer_, deadline, flags);
    if (io == platform::IoEnd::Closed && spoke_) {
      const std::string why = log_tail();
      return ended(Shot::End::Failed, "the browser stopped" + (why.empty() ? std::string() : ": " + why));
    }
    if (io != platform::IoEnd::Done) return from_io(io);
  }
}

Shot PageCamera::pump(platform::Deadline deadline, const platform::StopFlags& flags, std::uint64_t first,
                      std::uint64_t last, std::string* result_json) {
  std::string message;
  for (;;) {
    if (first == 0 && loaded_loader_ == awaited_loader_) return ended(Shot::End::Taken);
    Shot got = next_message(deadline, flags, message);
    if (got.end != Shot::End::Taken) return got;
    spoke_ = true;
    const JsonValue reply = JsonValue::parse(message, nullptr, false);
    if (!reply.is_object()) continue;
    if (const auto it = reply.find("id"); it != reply.end()) {
      if (first == 0 || !it->is_number_unsigned() || it->get<std::uint64_t>() < first ||
          it->get<std::uint64_t>() > last) {
        continue;
      }
      if (const auto error = reply.find("error"); error != reply.end()) {
        return ended(Shot::End::Failed, "the browser refused a step: " + text_at(*error, "message"));
      }
      if (result_json) {
        const auto result = reply.find("result");
        *result_json = result == reply.end() ? std::string("{}") : result->dump();
      }
      return ended(Shot::End::Taken);
    }
    if (text_at(reply, "method") == "Page.lifecycleEvent" && text_at(reply, "sessionId") == session_) {
      const auto p = reply.find("params");
      if (p != reply.end() && text_at(*p, "name") == "load") loaded_loader_ = text_at(*p, "loaderId");
    }
  }
}

Shot PageCamera::call(const std::string& method, const std::string& params, bool on_page, platform::Deadline deadline,
                      const platform::StopFlags& flags, std::string* result_json) {
  if (Shot s = send(method, params, on_page, deadline, flags); s.end != Shot::End::Taken) return s;
  return pump(deadline, flags, next_id_, next_id_, result_json);
}

Shot PageCamera::send(const std::string& method, const std::string& params, bool on_page, platform::Deadline deadline,
                      const platform::StopFlags& flags) {
  const std::uint64_t id = ++next_id_;
  std::string command = "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\",\"params\":" + params;
  if (on_page) command += ",\"sessionId\":" + JsonValue(session_).dump();
  command += "}";
  command.push_back('\0');
  if (auto io = platform::write_all_within(pipes_.to_child, command, deadline, flags); io != platform::IoEnd::Done) {
    if (io == platform::IoEnd::Closed && spoke_) return ended(Shot::End::Failed, "the browser stopped");
    return from_io(io);
  }
  return ended(Shot::End::Taken);
}

Shot PageCamera::capture(platform::Deadline deadline, const platform::StopFlags& flags, std::string& result_json) {
  // A busy browser now and then leaves a picture request waiting for a frame
  // that a still page never draws; the next request draws one and answers
  // both. Any answer is a picture of the loaded page. An answer comes within
  // a fraction of a second even on a loaded machine, so a request unanswered
  // for longer is joined by another, at growing intervals.
  const std::uint64_t first = next_id_ + 1;
  auto patience = std::chrono::milliseconds(1000);
  for (;;) {
    Shot s = send("Page.captureScreenshot", R"({"format":"png","optimizeForSpeed":true})", true, deadline, flags);
    if (s.end != Shot::End::Taken) return s;
    s = pump(std::min(deadline, Clock::now() + patience), flags, first, next_id_, &result_json);
    if (s.end != Shot::End::TimedOut || Clock::now() >= deadline) return s;
    patience = std::min(patience * 2, std::chrono::milliseconds(8000));
  }
}

Shot PageCamera::start(platform::Deadline deadline, const platform::StopFlags& flags) {
  auto profile = setup_.profile_parent.empty()
                     ? platform::make_private_temp_dir("orvek-camera-" + std::to_string(platform::this_process_id()) +
                                                       "-")
                     : platform::make_private_dir_in(setup_.profile_parent, ".profile-");
  if (!profile.ok()) return ended(Shot::End::Failed, profile.error());
  profile_ = profile.value();
  if (auto opened = pipes_.open(); !opened.ok()) return ended(Shot::End::Failed, opened.error());
  platform::SpawnOptions spawn;
  spawn.program = browser_.string();
  spawn.args = camera_args(setup_.width, setup_.height, profile_);
  spawn.stdout_mode = platform::Output::Null;
  spawn.stderr_mode = platform::Output::File;
  spawn.output_file = profile_ / kLogName;
  spawn.extra_fds = {pipes_.child_reads, pipes_.child_writes};
  spawn.die_with_parent = setup_.die_with_parent;
  auto child = platform::spawn(spawn);
  pipes_.close_child_ends();
  if (!child.ok()) return ended(Shot::End::Failed, child.error());
  child_ = std::move(child).value();

  // The window the browser opened with already has a page and its renderer:
  // working in it spares starting a second one.
  std::string result;
  Shot s = call("Target.getTargets", "{}", false, deadline, flags, &result);
  if (s.end != Shot::End::Taken) return s;
  std::string target;
  const JsonValue listed = JsonValue::parse(result, nullptr, false);
  if (listed.is_object() && listed.contains("targetInfos") && listed["targetInfos"].is_array()) {
    for (const auto& info : listed["targetInfos"]) {
      if (text_at(info, "type") == "page") {
        target = text_at(info, "targetId");
        break;
      }
    }
  }
  if (target.empty()) {
    s = call("Target.createTarget", R"({"url":"about:blank"})", false, deadline, flags, &result);
    if (s.end != Shot::End::Taken) return s;
    target = text_at(JsonValue::parse(result, nullptr, false), "targetId");
  }
  s = call("Target.attachToTarget", "{\"targetId\":" + JsonValue(target).dump() + ",\"flatten\":true}", false,
           deadline, flags, &result);
  if (s.end != Shot::End::Taken) return s;
  session_ = text_at(JsonValue::parse(result, nullptr, false), "sessionId");
  if (session_.empty()) return ended(Shot::End::Failed, "the browser gave no page to work in");
  // The window is taller than its page; the page gets exactly the size.
  const std::string metrics = "{\"width\":" + std::to_string(setup_.width) + ",\"height\":" +
                              std::to_string(setup_.height) + ",\"deviceScaleFactor\":1,\"mobile\":false}";
  for (const auto& [method, params] : {std::pair<std::string, std::string>{"Emulation.setDeviceMetricsOverride", metrics},
                                       {"Page.enable", "{}"},
                                       {"Page.setLifecycleEventsEnabled", R"({"enabled":true})"}}) {
    s = call(method, params, true, deadline, flags, nullptr);
    if (s.end != Shot::End::Taken) return s;
  }
  return s;
}

Shot PageCamera::photograph(const std::string& url, std::chrono::milliseconds limit, const platform::StopFlags& flags) {
  if (broken_) return *broken_;
  const platform::Deadline deadline = Clock::now() + limit;
  if (child_.pid() <= 0) {
    if (Shot s = start(deadline, flags); s.end != Shot::End::Taken) return fail(std::move(s));
  }
  std::string result;
  loaded_loader_.clear();
  Shot s = call("Page.navigate", "{\"url\":" + JsonValue(url).dump() + "}", true, deadline, flags, &result);
  if (s.end != Shot::End::Taken) return fail(std::move(s));
  const JsonValue navigated = JsonValue::parse(result, nullptr, false);
  if (const std::string error = text_at(navigated, "errorText"); !error.empty()) {
    return fail(ended(Shot::End::Failed, "the page could not be opened: " + error));
  }
  // The load event may come before or after the answer to the navigation.
  awaited_loader_ = text_at(navigated, "loaderId");
  if (s = pump(deadline, flags, 0, 0, nullptr); s.end != Shot::End::Taken) return fail(std::move(s));
  // Fonts the page asks for are part of its picture.
  s = call("Runtime.evaluate", R"js({"expression":"document.fonts.ready.then(() => true)","awaitPromise":true})js", true,
           deadline, flags, nullptr);
  if (s.end != Shot::End::Taken) return fail(std::move(s));
  s = capture(deadline, flags, result);
  if (s.end != Shot::End::Taken) return fail(std::move(s));
  const JsonValue shot = JsonValue::parse(result, nullptr, false);
  auto png = base64_decode(text_at(shot, "data"));
  const auto size = png ? png_size(*png) : std::nullopt;
  if (!size) return fail(ended(Shot::End::Failed, "the browser's picture is no PNG image"));
  if (size->first != setup_.width || size->second != setup_.height) {
    return fail(ended(Shot::End::Failed, "the browser made a picture of " + std::to_string(size->first) + "\u00D7" +
                                             std::to_string(size->second) + " pixels instead of " +
                                             std::to_string(setup_.width) + "\u00D7" + std::to_string(setup_.height)));
  }
  s.png = std::move(*png);
  return s;
}

}  // namespace orvek::host
