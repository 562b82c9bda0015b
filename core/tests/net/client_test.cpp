/*
 * Runs net::fetch, net::fetch_streamed and net::StartedFetch against local servers and against
 * scripts put in curl's place, and checks what comes back. Outcomes are told apart on three
 * levels: the Result fails when no transfer could be started, the reply's ending tells how the run
 * of curl came to its end, and the HTTP status is looked at last. Tests that cancel set a shared
 * atomic flag from a second thread, because the fetch blocks the thread that called it. The
 * scripts leave files in the FakeCurl folder, which the tests use to follow and steer a running
 * transfer.
 */
#include "net/client.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_tree.hpp"
#include "support/eventually.hpp"
#include "support/fake_curl.hpp"
#include "support/model_server.hpp"
#include "support/proc_file.hpp"
#include "support/temp_dir.hpp"
#include "support/web_server.hpp"

namespace {

using namespace orvek;
using namespace std::chrono_literals;
using test::FakeCurl;
using test::ModelServer;
using test::ScopedEnv;
using test::TempDir;
using test::WebServer;

// The order of the members matters: the server is built from dir's path, and members are destroyed
// in reverse, so the folder outlives the server that uses it.
struct Site {
  TempDir dir;
  WebServer server{dir.path()};
};

// The 30 second limit is a backstop. Tests about timing set shorter limits of their own, and the
// checks that a stop was quick use 10 seconds to stay well below it.
net::Request get(std::string url) {
  net::Request r;
  r.url = std::move(url);
  r.max_time = 30s;
  return r;
}

std::string read_proc(pid_t pid, const char* what) {
  return test::read_proc_file("/proc/" + std::to_string(pid) + "/" + what);
}

// Reuses a few small pages to show what a reply holds: body, status, headers on request, and the
// final answer of a redirect.
TEST(HttpClient, WholeAnswersWithStatusAndHeaders) {
  Site site;
  ASSERT_TRUE(site.server.ok());
  site.dir.write("page.txt", "hello");

  auto page = net::fetch(get(site.server.url("/page.txt")));
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_TRUE(page->ok());
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "hello");
  EXPECT_EQ(page->error, "");
  EXPECT_TRUE(page->headers.empty());  // not asked for

  // An error status is an answer with its page, not a failed transfer.
  auto missing = net::fetch(get(site.server.url("/status/404")));
  ASSERT_TRUE(missing.ok());
  // The two questions differ: transferred() asks whether curl got an answer, ok() also whether
  // that answer was a success. A 404 page is the case where they disagree.
  EXPECT_TRUE(missing->transferred());
  EXPECT_FALSE(missing->ok());
  EXPECT_EQ(missing->status, 404);
  EXPECT_NE(missing->body.find("status 404 page"), std::string::npos);

  // Redirects only when asked; the status is the final answer's.
  net::Request moved = get(site.server.url("/redirect?to=/page.txt"));
  moved.want_headers = true;
  auto stayed = net::fetch(moved);
  ASSERT_TRUE(stayed.ok());
  EXPECT_EQ(stayed->status, 302);
  bool saw_location = false;
  // The header is looked for by its lower-case name, and the value is the unresolved path just as
  // it was given in the query.
  for (const auto& [name, value] : stayed->headers) saw_location |= name == "location" && value == "/page.txt";
  EXPECT_TRUE(saw_location) << ::testing::PrintToString(stayed->headers);
  // The same request is sent again with one flag changed, so the step from 302 to 200 can only
  // come from following the redirect.
  moved.follow_redirects = true;
  auto followed = net::fetch(moved);
  ASSERT_TRUE(followed.ok());
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "hello");

  // Written to a file instead of returned.
  net::Request save = get(site.server.url("/page.txt"));
  TempDir out;
  save.output_file = out / "saved.txt";
  auto saved = net::fetch(save);
  ASSERT_TRUE(saved.ok());
  EXPECT_TRUE(saved->ok());
  EXPECT_EQ(saved->body, "");
  EXPECT_EQ(out.read("saved.txt"), "hello");
}

TEST(HttpClient, BodyOnStandardInputAndSecretHeadersArrive) {
  ModelServer server;
  server.push_reply("/api/thing", 201, "{\"made\":true}");
  net::Request post;
  post.url = server.base_url() + "/api/thing";
  // The quote and the backslash in the key are deliberate: a secret header reaches curl as a
  // quoted config line, where both must be escaped to arrive unchanged.
  post.headers = {{"content-type", "application/json"}, {"authorization", "Bearer sk-\"odd\\key"}, {"x-trace", "7"}};
  // Above a megabyte curl asks "Expect: 100-continue" first; the body must still arrive whole.
  post.body = "{\"data\":\"" + std::string(2 * 1024 * 1024, 'x') + "\"}";
  auto reply = net::fetch(post);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->status, 201);
  EXPECT_EQ(reply->body, "{\"made\":true}");
  const auto requests = server.requests();
  // Exactly one request: the large body must not be sent a second time.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, *post.body);
  EXPECT_EQ(requests[0].header("authorization"), std::optional<std::string>("Bearer sk-\"odd\\key"));
  EXPECT_EQ(requests[0].header("x-trace"), std::optional<std::string>("7"));
}

// The server never answers /hang, so curl stays up long enough to be looked at. The watcher thread
// finds it, keeps its command line and then cancels, while this thread waits in fetch.
TEST(HttpClient, SecretNeverOnTheCommandLineAndCancelKillsCurl) {
  Site site;
  ASSERT_TRUE(site.server.ok());
  net::Request hang = get(site.server.url("/hang"));
  hang.headers = {{"x-api-key", "sk-live-cmdline-probe"}};
  hang.body = "password=body-cmdline-probe";
  std::atomic<bool> cancel{false};
  hang.cancel = &cancel;

  // Plain variables shared with the watcher. That works because they are read here only after
  // join().
  pid_t curl_pid = 0;
  std::string cmdline;
  std::thread watcher([&] {
    // Find the running curl among our children and read its command line as
    // the system shows it to every user of the machine.
    test::eventually([&] {
      for (pid_t pid : platform::descendants_of(::getpid())) {
        const std::string line = read_proc(pid, "cmdline");
        // The arguments in /proc are separated by null bytes, so the length 5 keeps the null in
        // the string and the first argument must be exactly "curl". A child that has not yet
        // become curl does not match.
        if (line.starts_with(std::string("curl\0", 5))) {
          curl_pid = pid;
          cmdline = line;
        }
      }
      return curl_pid != 0;
    });
    // Set even when no curl was found, so that fetch returns and the test fails on the pid check
    // below instead of waiting for the time limit.
    cancel = true;
  });
  const auto started = std::chrono::steady_clock::now();
  auto reply = net::fetch(hang);
  const auto took = std::chrono::steady_clock::now() - started;
  watcher.join();
  ASSERT_TRUE(reply.ok()) << reply.error();
  ASSERT_NE(curl_pid, 0) << "curl was never seen running";
  // The address must be there: it shows that the right command line was read, without which the
  // two absence checks below would prove nothing.
  EXPECT_NE(cmdline.find(site.server.url("/hang")), std::string::npos);
  EXPECT_EQ(cmdline.find("sk-live"), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find("cmdline-probe"), std::string::npos) << cmdline;
  EXPECT_EQ(reply->ending, net::Ending::Cancelled);
  EXPECT_EQ(reply->error, "cancelled");
  EXPECT_FALSE(reply->transferred());
  EXPECT_LT(took, 10s);
  // Checked without waiting: by the time fetch returns, the cancelled curl must be gone.
  EXPECT_FALSE(platform::is_process_alive(curl_pid));
}

TEST(HttpClient, CancelAndDeadlineStopTheWholeTree) {
  // A curl that leaves a program of its own running: both must go.
  FakeCurl curl("sleep 60 & echo $! > \"$FAKE_DIR/child\"\nwait\n");

  // On a busy machine the deadline can come before the script has started
  // its program, so the check looks for anything the script started at all.
  net::Request timed = get("http://127.0.0.1:9/");
  // The deadline is the client's own, as opposed to max_time, which is passed to curl. The script
  // ignores its arguments, so only the client can end it.
  timed.deadline = 700ms;
  const auto started = std::chrono::steady_clock::now();
  auto late = net::fetch(timed);
  ASSERT_TRUE(late.ok()) << late.error();
  EXPECT_EQ(late->ending, net::Ending::TimedOut);
  EXPECT_EQ(late->error, "no answer within 700 ms");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_TRUE(test::eventually([&] { return curl.running().empty(); })) << curl.running().size() << " left running";

  // The first half may have left this file. With an old pid in it the stopper would cancel before
  // the second script had started its program.
  std::filesystem::remove(curl.dir() / "child");
  std::atomic<bool> cancel{false};
  net::Request stopped = get("http://127.0.0.1:9/");
  stopped.cancel = &cancel;
  // Cancel only once the script has started its program, so there is a
  // grandchild to take down.
  std::thread stopper([&] {
    // The shell creates the file before echo fills it, so an existing but empty file does not yet
    // hold a pid.
    test::eventually([&] { return curl.exists("child") && !curl.dir().read("child").empty(); });
    cancel = true;
  });
  auto gone = net::fetch_streamed(stopped, [](std::string_view) {});
  stopper.join();
  ASSERT_TRUE(gone.ok());
  EXPECT_EQ(gone->ending, net::Ending::Cancelled);
  ASSERT_TRUE(curl.exists("child"));
  const auto grandchild = static_cast<pid_t>(std::stoi(curl.dir().read("child")));
  // Polled, because a killed grandchild is not a child of this process and may take a moment to
  // disappear.
  EXPECT_TRUE(test::eventually([&] { return !platform::is_process_alive(grandchild); }));
  EXPECT_TRUE(curl.running().empty());
}

TEST(HttpClient, CurlsOwnLimitsAndFailuresAreTransferFailures) {
  Site site;
  ASSERT_TRUE(site.server.ok());
  net::Request slow = get(site.server.url("/hang"));
  slow.max_time = 1s;
  auto timed_out = net::fetch(slow);
  ASSERT_TRUE(timed_out.ok());
  // Completed although the time ran out: curl stopped by itself at its max_time and reported exit
  // code 28. TimedOut is kept for the client's own deadline.
  EXPECT_EQ(timed_out->ending, net::Ending::Completed);
  EXPECT_EQ(timed_out->curl_exit, 28);
  EXPECT_TRUE(timed_out->error.starts_with("curl: (28)")) << timed_out->error;

  // Nothing is expected to listen on port 1, so the connection is refused. With no answer there is
  // no status, which reads as 0.
  auto refused = net::fetch(get("http://127.0.0.1:1/"));
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(refused->curl_exit, 7);
  EXPECT_EQ(refused->status, 0);
  EXPECT_FALSE(refused->transferred());
  EXPECT_TRUE(refused->error.starts_with("curl: (7)")) << refused->error;

  // Here the Result itself fails, as the address is turned down before any curl is started; there
  // is no reply to look into.
  auto bad = net::fetch(get("file:///etc/passwd"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "only http(s) URLs are allowed");

  TempDir empty;
  // With PATH set to an empty folder no curl can be found. This comes last in the test because the
  // override lasts until the end of the scope.
  ScopedEnv path("PATH", empty.path().c_str());
  auto missing = net::fetch(get(site.server.url("/")));
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().starts_with("could not run curl: ")) << missing.error();
}

TEST(HttpClient, BodiesAreCappedWholeAndStreamed) {
  {
    // A body of unannounced length: cut at the cap, curl stopped.
    FakeCurl curl("head -c 5000000 /dev/zero | tr '\\0' 'z'\n");
    net::Request big = get("http://127.0.0.1:9/");
    big.max_body_bytes = 100'000;
    auto whole = net::fetch(big);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole->ending, net::Ending::TooLarge);
    EXPECT_EQ(whole->error, "the reply is larger than 100000 bytes");
    // The script produces 5,000,000 bytes and the cap is 100,000. What is kept is exactly the
    // first 100,000, so a chunk that crosses the cap is cut and not dropped.
    EXPECT_EQ(whole->body, std::string(100'000, 'z'));

    std::size_t delivered = 0;
    big.max_body_bytes = 2 * 1024 * 1024;
    auto streamed = net::fetch_streamed(big, [&](std::string_view chunk) { delivered += chunk.size(); });
    ASSERT_TRUE(streamed.ok());
    EXPECT_EQ(streamed->ending, net::Ending::TooLarge);
    // The limit is worded by its size: 2 * 1024 * 1024 reads as 2 MiB, while 100,000 is not a
    // whole number of MiB and is given in bytes.
    EXPECT_EQ(streamed->error, "the reply is larger than 2 MiB");
    EXPECT_EQ(delivered, 2u * 1024 * 1024);
  }
  // A body announced too large: curl refuses it before reading.
  Site site;
  // The block above ends the life of the FakeCurl, so the real curl is talking to this server.
  ASSERT_TRUE(site.server.ok());
  site.dir.write("big.bin", std::string(300'000, 'b'));
  net::Request announced = get(site.server.url("/big.bin"));
  announced.max_body_bytes = 1000;
  auto refused = net::fetch(announced);
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(refused->ending, net::Ending::TooLarge);
  // An upper bound and not an exact size, because curl may give up on the announced length before
  // any of the body is read.
  EXPECT_LE(refused->body.size(), 1000u);
  // Exactly at the cap is still whole.
  announced.max_body_bytes = 300'000;
  auto exact = net::fetch(announced);
  ASSERT_TRUE(exact.ok());
  EXPECT_TRUE(exact->ok()) << exact->error;
  EXPECT_EQ(exact->body.size(), 300'000u);
}

TEST(HttpClient, StreamedBodyArrivesWhileCurlStillRuns) {
  // The second line is printed only once the first has reached the caller: a
  // client that buffered the body would wait here until the deadline.
  FakeCurl curl(
      "echo 'data: one'\n"
      "i=0; while [ ! -f \"$FAKE_DIR/seen\" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
      "echo 'data: two'\n");
  std::string got;
  net::Request stream = get("http://127.0.0.1:9/");
  stream.deadline = 20s;
  auto reply = net::fetch_streamed(stream, [&](std::string_view chunk) {
    // Runs on the first chunk only, as got is filled right after. The file is what the script is
    // waiting for before it prints its second line.
    if (got.empty()) curl.dir().write("seen", "");
    got.append(chunk);
  });
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->ending, net::Ending::Completed);
  EXPECT_EQ(got, "data: one\ndata: two\n");
  // A streamed body goes to the callback alone and is not gathered in the reply as well.
  EXPECT_EQ(reply->body, "");
}

TEST(HttpClient, CurlStartedAheadSendsTheBodyItIsGivenLater) {
  ModelServer server;
  server.push_reply("/api/thing", 200, "made");
  net::Request shape;
  shape.url = server.base_url() + "/api/thing";
  shape.headers = {{"content-type", "application/json"}, {"x-api-key", "sk-ahead"}};
  // Empty but present: it says that a body will follow, so curl is started reading from its input
  // before the text is known.
  shape.body = "";
  auto started = net::StartedFetch::start_streamed(shape);
  ASSERT_TRUE(started.ok()) << started.error();

  // A copy that differs from the shape in nothing but the body, which is what lets the started
  // curl serve it.
  net::Request real = shape;
  real.body = "{\"asked\":\"late\"}";
  std::string got;
  auto reply = net::fetch_streamed(real, [&](std::string_view chunk) { got.append(chunk); }, &started.value());
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(got, "made");
  const auto requests = server.requests();
  // One request in total: the started curl carried the real body, and no second one was sent with
  // the empty body of the shape.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, *real.body);
  EXPECT_EQ(requests[0].header("x-api-key"), std::optional<std::string>("sk-ahead"));

  net::Request no_body = shape;
  // Without any body there is nothing to hold curl back until the real request is known, so
  // starting ahead is refused.
  no_body.body.reset();
  EXPECT_FALSE(net::StartedFetch::start_streamed(no_body).ok());
}

TEST(HttpClient, CurlStartedAheadServesOnlyItsOwnRequestAndNeverSendsUnasked) {
  // Each run notes its pid, takes its body, and only once the body has ended
  // (where the real curl would send) leaves a mark.
  FakeCurl curl(
      "echo $$ >> \"$FAKE_DIR/runs\"\n"
      "cat > \"$FAKE_DIR/body.$$\"\n"
      ": > \"$FAKE_DIR/sent.$$\"\n"
      "printf answer\n"
      "printf '\\036200\\036' >&2\n");
  // Gives the pids of the scripts started so far, in order of their start. No file yet means an
  // empty list and not an error, so it can be polled.
  const auto runs = [&] {
    std::vector<std::string> pids;
    std::istringstream in(curl.exists("runs") ? curl.dir().read("runs") : "");
    for (std::string line; std::getline(in, line);) pids.push_back(line);
    return pids;
  };
  // The number of runs tells whether the early curl was used: 1 when it served the request or was
  // dropped, 2 when a fresh one had to be started for another address.
  struct Case {
    const char* name;
    std::optional<std::string> url;  // what the request is sent to; none: dropped unused
    std::size_t runs;                // curls started
  };
  const Case cases[] = {
      {"the same request", "http://127.0.0.1:9/messages", 1},
      {"another address", "http://127.0.0.1:9/other", 2},
      {"dropped unused", std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The FakeCurl is shared by the cases, so the list of the previous case has to go before runs
    // are counted again.
    std::filesystem::remove(curl.dir() / "runs");
    net::Request shape = get("http://127.0.0.1:9/messages");
    shape.body = "";
    std::optional<net::StartedFetch> started;
    {
      // The inner scope ends the Result once its value has been moved out, leaving the optional as
      // the one owner. The reset() further down then really drops the started curl.
      auto s = net::StartedFetch::start_streamed(shape);
      ASSERT_TRUE(s.ok()) << s.error();
      started.emplace(std::move(s).value());
    }
    // The script must have noted its pid before the test goes on, or there would be no early pid
    // to follow.
    ASSERT_TRUE(test::eventually([&] { return runs().size() == 1; }));
    const std::string early = runs()[0];
    if (!c.url) {
      started.reset();
      // Not polled: dropping an unused StartedFetch has to end its curl before reset() returns.
      EXPECT_FALSE(platform::is_process_alive(std::stoi(early)));
    } else {
      net::Request real = shape;
      real.url = *c.url;
      real.body = "the body";
      std::string got;
      auto reply = net::fetch_streamed(real, [&](std::string_view chunk) { got.append(chunk); }, &*started);
      ASSERT_TRUE(reply.ok()) << reply.error();
      // The script's last printf puts 200 between two 0x1e bytes on standard error, the form in
      // which the client expects curl to report the status.
      EXPECT_EQ(reply->status, 200);
      EXPECT_EQ(got, "answer");
    }
    const std::vector<std::string> pids = runs();
    ASSERT_EQ(pids.size(), c.runs);
    // Only the run that served the request ever saw the end of a body.
    for (std::size_t i = 0; i < pids.size(); ++i) {
      // The serving run is the last one listed. For "another address" with two pids, index 0 is
      // the early run and must have no mark, and index 1 served; in the dropped case no run did.
      const bool served = c.url && i + 1 == pids.size();
      EXPECT_EQ(curl.exists(("sent." + pids[i]).c_str()), served) << pids[i];
      if (served) {
        EXPECT_EQ(curl.dir().read("body." + pids[i]), "the body");
      }
    }
  }
}

}  // namespace
