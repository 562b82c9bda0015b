/*
 * Takes PNG pictures of web pages with one long-lived headless browser, driven by JSON commands
 * over a pair of pipes. photograph_all starts the browser when none is running, opens pages, then
 * loops: give idle pages their next address, sleep until a message or a time limit, act on that
 * one message. Each page is a small state machine, and the answer to one command makes handle send
 * the next. Command ids tie answers to pages, so several advance at once over the shared channel.
 * A failure travels up as a Shot to photograph_all, which shuts the browser down and remembers it.
 */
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

// Lies inside the private profile, so close() removes it too; log_tail has to read it before that.
constexpr std::string_view kLogName = "browser.log";

Shot ended(Shot::End end, std::string message = {}) {
  Shot s;
  s.end = end;
  s.message = std::move(message);
  return s;
}

// Closed becomes Unanswered, which is right only while the browser has said nothing. Callers that
// know it has spoken report Failed themselves before coming here.
Shot from_io(platform::IoEnd end) {
  switch (end) {
    case platform::IoEnd::TimedOut: return ended(Shot::End::TimedOut);
    case platform::IoEnd::Stopped: return ended(Shot::End::Stopped);
    case platform::IoEnd::Closed: return ended(Shot::End::Unanswered);
    case platform::IoEnd::Done: break;
  }
  return ended(Shot::End::Taken);
}

// A missing key, a value that is no string and an object that is no object all give empty text, so
// callers need only one test for a malformed reply.
std::string text_at(const JsonValue& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Reads only the fixed start of the file: 8 bytes of signature, 4 of chunk length, "IHDR" at 12,
// width at 16 and height at 20. The last number ends at byte 24, hence the minimum length.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(std::string_view png) {
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  if (png.size() < 24 || png.substr(0, 8) != kSignature || png.substr(12, 4) != "IHDR") return std::nullopt;
  auto be32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    // Most significant byte first: 00 00 05 00 gives 5, then 5 * 256 + 0 = 1280. The cast keeps a
    // byte above 7F from turning negative and filling the higher bits where char is signed.
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(png[at + i]);
    return v;
  };
  return std::pair{be32(16), be32(20)};
}

// Nothing is launched here; the browser starts with the first photograph_all that has an address
// to take.
PageCamera::PageCamera(stdfs::path browser, CameraSetup setup) : browser_(std::move(browser)), setup_(std::move(setup)) {}

PageCamera::~PageCamera() { close(); }

// The browser is stopped before its profile is deleted, since it writes there while it runs.
// Clearing profile_ makes a second call, such as the destructor's after fail, skip the removal; a
// removal error is ignored.
void PageCamera::close() {
  platform::stop_child(child_);
  pipes_.close_all();
  pages_.clear();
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

// The last non-blank line of the browser's log, or empty when there is no profile or no readable
// log. "a\nb\n" is trimmed to "a\nb" and gives "b".
std::string PageCamera::log_tail() const {
  if (profile_.empty()) return {};
  const std::string log = utf8::decode_lossy(fs::read_file(profile_ / kLogName).value_or(""));
  std::string_view rest = utf8::trim(log);
  const auto cut = rest.rfind('\n');
  return std::string(utf8::trim(cut == std::string_view::npos ? rest : rest.substr(cut + 1)));
}

// Messages end with a zero byte, and one read may bring half a message or several. What follows
// the first zero byte stays in buffer_ for the next call, and so does an unfinished message when
// the time runs out, so a caller may wake early and lose nothing. A message already buffered is
// returned without looking at the deadline.
Shot PageCamera::next_message(platform::Deadline deadline, const platform::StopFlags& flags, std::string& message) {
  for (;;) {
    const auto end = buffer_.find('\0', scanned_);
    if (end != std::string::npos) {
      message.assign(buffer_, 0, end);
      buffer_.erase(0, end + 1);
      scanned_ = 0;
      return ended(Shot::End::Taken);
    }
    // Bytes searched once are not searched again, which matters for a picture arriving as one long
    // message over many reads.
    scanned_ = buffer_.size();
    const auto io = platform::read_some_within(pipes_.from_child, buffer_, deadline, flags);
    if (io == platform::IoEnd::Closed && spoke_) {
      const std::string why = log_tail();
      return ended(Shot::End::Failed, "the browser stopped" + (why.empty() ? std::string() : ": " + why));
    }
    if (io != platform::IoEnd::Done) return from_io(io);
  }
}

// Writes one command and does not wait for its answer. `params` must already be JSON text, while
// `method` goes in unescaped. The command's id is next_id_ right after the call, which is how
// callers note what to wait for. An empty `session` addresses the browser itself instead of a
// page.
Shot PageCamera::send(const std::string& method, const std::string& params, const std::string& session,
                      platform::Deadline deadline, const platform::StopFlags& flags) {
  const std::uint64_t id = ++next_id_;
  std::string command = "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\",\"params\":" + params;
  if (!session.empty()) command += ",\"sessionId\":" + JsonValue(session).dump();
  command += "}";
  command.push_back('\0');
  if (auto io = platform::write_all_within(pipes_.to_child, command, deadline, flags); io != platform::IoEnd::Done) {
    // A browser that wrote something before it went did speak on its
    // channel, though its words wait unread.
    std::string said;
    if (io == platform::IoEnd::Closed && !spoke_ &&
        next_message(Clock::now(), flags, said).end == Shot::End::Taken) {
      spoke_ = true;
    }
    if (io == platform::IoEnd::Closed && spoke_) return ended(Shot::End::Failed, "the browser stopped");
    return from_io(io);
  }
  return ended(Shot::End::Taken);
}

// Launches the browser and waits for its first answer, which proves that the channel works. The
// page it then attaches to, or opens, is still being set up on return; photograph_all's loop
// finishes that.
Shot PageCamera::start(platform::Deadline deadline, const platform::StopFlags& flags) {
  auto profile = setup_.profile_parent.empty()
                     ? platform::make_private_temp_dir("orvek-camera-" + std::to_string(platform::this_process_id()) +
                                                       "-")
                     : platform::make_private_dir_in(setup_.profile_parent, ".profile-");
  if (!profile.ok()) return ended(Shot::End::Failed, profile.error());
  // Stored at once, so that close() removes the folder whichever later step fails.
  profile_ = profile.value();
  if (auto opened = pipes_.open(); !opened.ok()) return ended(Shot::End::Failed, opened.error());
  platform::SpawnOptions spawn;
  spawn.program = browser_.string();
  spawn.args = camera_args(setup_.width, setup_.height, profile_);
  spawn.stdout_mode = platform::Output::Null;
  spawn.stderr_mode = platform::Output::File;
  spawn.output_file = profile_ / kLogName;
  // The order counts: these become the browser's descriptors 3 and 4, the one it reads commands
  // from first.
  spawn.extra_fds = {pipes_.child_reads, pipes_.child_writes};
  spawn.die_with_parent = setup_.die_with_parent;
  auto child = platform::spawn(spawn);
  // Done whether or not the launch worked. While this process held its copy of the writing end,
  // the browser's exit would never show as a closed pipe.
  pipes_.close_child_ends();
  if (!child.ok()) return ended(Shot::End::Failed, child.error());
  child_ = std::move(child).value();

  Shot s = send("Target.getTargets", "{}", {}, deadline, flags);
  if (s.end != Shot::End::Taken) return s;
  const std::uint64_t asked = next_id_;
  JsonValue listed;
  for (std::string message;;) {
    s = next_message(deadline, flags, message);
    if (s.end != Shot::End::Taken) return s;
    // Any complete message counts as speaking, even one that is not the awaited answer or not JSON
    // at all.
    spoke_ = true;
    // With exceptions turned off, bad JSON gives a discarded value, which the object test below
    // skips.
    JsonValue reply = JsonValue::parse(message, nullptr, false);
    if (!reply.is_object()) continue;
    const auto id = reply.find("id");
    if (id == reply.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() != asked) continue;
    if (const auto error = reply.find("error"); error != reply.end()) {
      return ended(Shot::End::Failed, "the browser refused a step: " + text_at(*error, "message"));
    }
    if (const auto result = reply.find("result"); result != reply.end()) listed = *result;
    break;
  }
  // The window the browser opened with already has a page and its renderer:
  // working in it spares starting a second one.
  std::string target;
  if (listed.is_object() && listed.contains("targetInfos") && listed["targetInfos"].is_array()) {
    for (const auto& info : listed["targetInfos"]) {
      if (text_at(info, "type") == "page") {
        target = text_at(info, "targetId");
        break;
      }
    }
  }
  // No page to take over, so one is created and goes through Opening first; an existing page
  // starts directly at Attaching.
  if (target.empty()) return open_page(deadline, flags);
  Page& page = pages_.emplace_back();
  page.deadline = deadline;
  s = send("Target.attachToTarget", "{\"targetId\":" + JsonValue(target).dump() + ",\"flatten\":true}", {}, deadline,
           flags);
  page.step = Page::Step::Attaching;
  page.first = page.last = next_id_;
  return s;
}

Shot PageCamera::open_page(platform::Deadline deadline, const platform::StopFlags& flags) {
  Page& page = pages_.emplace_back();
  page.deadline = deadline;
  // A window of its own: a background tab may never be drawn.
  Shot s = send("Target.createTarget", R"({"url":"about:blank","newWindow":true})", {}, deadline, flags);
  page.step = Page::Step::Opening;
  page.first = page.last = next_id_;
  return s;
}

// Each picture gets the full `limit`, counted from its own navigation. Forgetting both loader ids
// keeps those of the page's previous picture from matching in this one.
Shot PageCamera::begin_picture(Page& page, std::size_t n, const std::string& url, std::chrono::milliseconds limit,
                               const platform::StopFlags& flags) {
  page.picture = n;
  page.deadline = Clock::now() + limit;
  page.loaded.clear();
  page.awaited.clear();
  Shot s = send("Page.navigate", "{\"url\":" + JsonValue(url).dump() + "}", page.session, page.deadline, flags);
  page.step = Page::Step::Navigating;
  page.first = page.last = next_id_;
  return s;
}

Shot PageCamera::capture(Page& page, const platform::StopFlags& flags) {
  // A busy browser now and then leaves a picture request waiting for a frame
  // that a still page never draws; the next request draws one and answers
  // both. Any answer is a picture of the loaded page. An answer comes within
  // a fraction of a second even on a loaded machine, so a request unanswered
  // for longer is joined by another, at growing intervals.
  const bool again = page.step == Page::Step::Capturing;
  // Waits grow 1, 2, 4, 8 and then stay at 8 seconds, so a silent page is asked again about 1, 3,
  // 7, 15 and 23 seconds after the first request, as long as its deadline allows.
  Shot s = send("Page.captureScreenshot", R"({"format":"png","optimizeForSpeed":true})", page.session, page.deadline,
                flags);
  if (!again) {
    page.step = Page::Step::Capturing;
    page.first = next_id_;
    page.patience = std::chrono::milliseconds(1000);
    page.captures.clear();
  } else {
    page.patience = std::min(page.patience * 2, std::chrono::milliseconds(8000));
  }
  page.last = next_id_;
  // Other pages send commands between two requests, so their ids need not be consecutive and a
  // range would claim foreign answers. Hence a list.
  page.captures.push_back(next_id_);
  page.ask_again = Clock::now() + page.patience;
  return s;
}

// Acts on one message: an answer, which has an id, moves its page one step on; an event matters
// only when it reports a load. Messages that concern no page are dropped and count as Taken, so
// only a real failure ends the run.
Shot PageCamera::handle(const std::string& message, const platform::StopFlags& flags, const Deliver& deliver,
                        std::size_t& delivered) {
  spoke_ = true;
  const JsonValue reply = JsonValue::parse(message, nullptr, false);
  if (!reply.is_object()) return ended(Shot::End::Taken);
  Page* ready = nullptr;  // set when the awaited page has loaded
  auto concerning = [](Page& page, Shot s) {
    s.picture = page.picture;
    return s;
  };
  if (const auto it = reply.find("id"); it != reply.end()) {
    if (!it->is_number_unsigned()) return ended(Shot::End::Taken);
    const std::uint64_t id = it->get<std::uint64_t>();
    const auto setting_up = std::find_if(pages_.begin(), pages_.end(), [&](const Page& p) {
      return p.setting_up_first <= id && id <= p.setting_up_last;
    });
    // Idle pages own no id, so the late answer to a doubled picture request is ignored once the
    // first has been used, even after the page has moved on to its next picture.
    const auto owner = std::find_if(pages_.begin(), pages_.end(), [&](const Page& p) {
      if (p.step == Page::Step::Capturing) {
        return std::find(p.captures.begin(), p.captures.end(), id) != p.captures.end();
      }
      return p.step != Page::Step::Idle && p.first <= id && id <= p.last;
    });
    if (setting_up == pages_.end() && owner == pages_.end()) return ended(Shot::End::Taken);
    Page& page = setting_up != pages_.end() ? *setting_up : *owner;
    if (const auto error = reply.find("error"); error != reply.end()) {
      return concerning(page, ended(Shot::End::Failed, "the browser refused a step: " + text_at(*error, "message")));
    }
    if (setting_up != pages_.end()) {
      // Of three set-up answers, say 6, 7 and 8, only 8 retires the range. Zero matches no id,
      // because ids are counted up before use.
      if (id == page.setting_up_last) page.setting_up_first = page.setting_up_last = 0;
      return ended(Shot::End::Taken);
    }
    const auto found = reply.find("result");
    const JsonValue result = found == reply.end() ? JsonValue::object() : *found;
    switch (page.step) {
      case Page::Step::Opening: {
        const std::string target = text_at(result, "targetId");
        Shot s = send("Target.attachToTarget", "{\"targetId\":" + JsonValue(target).dump() + ",\"flatten\":true}", {},
                      page.deadline, flags);
        page.step = Page::Step::Attaching;
        page.first = page.last = next_id_;
        return s;
      }
      case Page::Step::Attaching: {
        page.session = text_at(result, "sessionId");
        if (page.session.empty()) return ended(Shot::End::Failed, "the browser gave no page to work in");
        // The window is taller than its page; the page gets exactly the size.
        const std::string metrics = "{\"width\":" + std::to_string(setup_.width) + ",\"height\":" +
                                    std::to_string(setup_.height) + ",\"deviceScaleFactor\":1,\"mobile\":false}";
        // The three commands go out back to back, so their ids form one range: after id 5 they are
        // 6 to 8. The page turns Idle without waiting for the answers; the range lets handle still
        // notice a refusal while the page is already navigating.
        page.setting_up_first = next_id_ + 1;
        for (const auto& [method, params] :
             {std::pair<std::string, std::string>{"Emulation.setDeviceMetricsOverride", metrics},
              {"Page.enable", "{}"},
              {"Page.setLifecycleEventsEnabled", R"({"enabled":true})"}}) {
          if (Shot s = send(method, params, page.session, page.deadline, flags); s.end != Shot::End::Taken) return s;
        }
        page.setting_up_last = next_id_;
        page.step = Page::Step::Idle;
        return ended(Shot::End::Taken);
      }
      case Page::Step::Navigating: {
        if (const std::string error = text_at(result, "errorText"); !error.empty()) {
          return concerning(page, ended(Shot::End::Failed, "the page could not be opened: " + error));
        }
        // The load event may come before or after the answer to the navigation.
        page.awaited = text_at(result, "loaderId");
        page.step = Page::Step::Loading;
        // No command is outstanding while the page loads, so no answer may match it; only the load
        // event moves it on.
        page.first = page.last = 0;
        if (page.loaded != page.awaited) return ended(Shot::End::Taken);
        ready = &page;  // loaded already
        break;
      }
      case Page::Step::Fonts: return concerning(page, capture(page, flags));
      case Page::Step::Capturing: {
        auto png = base64_decode(text_at(result, "data"));
        const auto size = png ? png_size(*png) : std::nullopt;
        if (!size) return concerning(page, ended(Shot::End::Failed, "the browser's picture is no PNG image"));
        if (size->first != setup_.width || size->second != setup_.height) {
          return concerning(
              page, ended(Shot::End::Failed, "the browser made a picture of " + std::to_string(size->first) +
                                                 "\u00D7" + std::to_string(size->second) + " pixels instead of " +
                                                 std::to_string(setup_.width) + "\u00D7" +
                                                 std::to_string(setup_.height)));
        }
        // The page is free before the picture is handed over, and `deliver` runs on this thread,
        // so no other message is handled until it returns.
        page.step = Page::Step::Idle;
        ++delivered;
        deliver(page.picture, std::move(*png));
        return ended(Shot::End::Taken);
      }
      case Page::Step::Idle:
      case Page::Step::Loading: return ended(Shot::End::Taken);
    }
  } else {
    if (text_at(reply, "method") != "Page.lifecycleEvent") return ended(Shot::End::Taken);
    const std::string session = text_at(reply, "sessionId");
    const auto owner = std::find_if(pages_.begin(), pages_.end(), [&](const Page& p) { return p.session == session; });
    const auto p = reply.find("params");
    // A page not yet attached has an empty session too, so an event without one would otherwise be
    // taken for that page's.
    if (owner == pages_.end() || session.empty() || p == reply.end() || text_at(*p, "name") != "load") {
      return ended(Shot::End::Taken);
    }
    // Noted in whatever step the page is, because Navigating compares it later if the event came
    // first. A load with another loader id, such as that of the blank starting page, does not move
    // the page on.
    owner->loaded = text_at(*p, "loaderId");
    if (owner->step != Page::Step::Loading || owner->loaded != owner->awaited) return ended(Shot::End::Taken);
    ready = &*owner;
  }
  if (!ready) return ended(Shot::End::Taken);
  // Fonts the loaded page asks for are part of its picture.
  Page& page = *ready;
  Shot s = send("Runtime.evaluate", R"js({"expression":"document.fonts.ready.then(() => true)","awaitPromise":true})js",
                page.session, page.deadline, flags);
  page.step = Page::Step::Fonts;
  page.first = page.last = next_id_;
  return concerning(page, std::move(s));
}

// Pictures begin in the order of `urls` but may be delivered in another, as a quick page overtakes
// a slow one. Each failure, a stop or a timeout included, closes the browser, and later calls
// return that same Shot at once.
Shot PageCamera::photograph_all(const std::vector<std::string>& urls, std::size_t pages,
                                std::chrono::milliseconds limit, const platform::StopFlags& flags,
                                const Gate& may_begin, const Deliver& deliver) {
  if (broken_) return *broken_;
  // Also keeps the clamp below valid, whose upper bound must not be less than 1.
  if (urls.empty()) return ended(Shot::End::Taken);
  const platform::Deadline opened_by = Clock::now() + limit;
  if (child_.pid() <= 0) {
    if (Shot s = start(opened_by, flags); s.end != Shot::End::Taken) return fail(std::move(s));
  }
  // Eight pages allowed for three addresses open only three. Pages left from an earlier call are
  // kept and used again.
  const std::size_t wanted = std::clamp<std::size_t>(pages, 1, urls.size());
  while (pages_.size() < wanted) {
    if (Shot s = open_page(opened_by, flags); s.end != Shot::End::Taken) return fail(std::move(s));
  }
  std::size_t next = 0, delivered = 0;
  std::string message;
  for (;;) {
    bool busy = false;
    for (Page& page : pages_) {
      // A refusal here only leaves the page idle for this turn; the other pages go on.
      if (page.step == Page::Step::Idle && next < urls.size() && may_begin(next, false)) {
        if (Shot s = begin_picture(page, next, urls[next], limit, flags); s.end != Shot::End::Taken) {
          s.picture = next;
          return fail(std::move(s));
        }
        ++next;
      }
      busy = busy || page.step != Page::Step::Idle;
    }
    if (delivered == urls.size()) return ended(Shot::End::Taken);
    // The earliest picture under way is the one a failure of the browser
    // as a whole concerns.
    std::size_t oldest = next;
    // With pictures 4 and 2 under way and 5 next, this gives 2; with pages still being opened it
    // stays 5. The comparison relies on Opening and Attaching being declared before Navigating.
    for (const Page& page : pages_) {
      if (page.step != Page::Step::Idle && page.step >= Page::Step::Navigating) oldest = std::min(oldest, page.picture);
    }
    if (!busy) {
      // Every page waits for the pictures already made to be taken.
      if (!may_begin(next, true)) {
        Shot s = ended(Shot::End::Stopped);
        s.picture = next;
        return fail(std::move(s));
      }
      continue;
    }
    platform::Deadline wake = platform::Deadline::max();
    for (const Page& page : pages_) {
      if (page.step == Page::Step::Idle) continue;
      wake = std::min(wake, page.deadline);
      if (page.step == Page::Step::Capturing) wake = std::min(wake, page.ask_again);
    }
    Shot got = next_message(wake, flags, message);
    // Running out of time here is first of all a wake-up: either a page's limit has passed, which
    // ends the run, or a picture request is due to be repeated.
    if (got.end == Shot::End::TimedOut) {
      const auto now = Clock::now();
      for (Page& page : pages_) {
        if (page.step == Page::Step::Idle) continue;
        if (now >= page.deadline) {
          Shot s = ended(Shot::End::TimedOut);
          s.picture = page.step >= Page::Step::Navigating ? page.picture : oldest;
          return fail(std::move(s));
        }
        if (page.step == Page::Step::Capturing && now >= page.ask_again) {
          if (Shot s = capture(page, flags); s.end != Shot::End::Taken) {
            s.picture = page.picture;
            return fail(std::move(s));
          }
        }
      }
      continue;
    }
    if (got.end != Shot::End::Taken) {
      got.picture = oldest;
      return fail(std::move(got));
    }
    if (Shot s = handle(message, flags, deliver, delivered); s.end != Shot::End::Taken) {
      // Zero means either that no picture was named or that picture 0 failed. Both come out right,
      // since `oldest` is 0 while picture 0 is under way.
      if (s.picture == 0) s.picture = oldest;
      return fail(std::move(s));
    }
  }
}

// One address on one page with a gate that never refuses. The picture is put into the Shot only on
// success, so a failed one carries no image from here.
Shot PageCamera::photograph(const std::string& url, std::chrono::milliseconds limit, const platform::StopFlags& flags) {
  std::string png;
  Shot s = photograph_all(
      {url}, 1, limit, flags, [](std::size_t, bool) { return true; },
      [&](std::size_t, std::string picture) { png = std::move(picture); });
  if (s.end == Shot::End::Taken) s.png = std::move(png);
  return s;
}

}  // namespace orvek::host
