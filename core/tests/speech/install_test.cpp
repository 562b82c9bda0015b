// Installing voices from a loopback server that serves a real engine archive
// and model files: digests are checked before anything is used.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/fs.hpp"
#include "platform/process.hpp"
#include "speech/engine.hpp"
#include "speech/install.hpp"
#include "support/python.hpp"
#include "support/scoped_env.hpp"
#include "support/stub_speech.hpp"
#include "support/temp_dir.hpp"
#include "support/web_server.hpp"

using namespace orvek;
using namespace orvek::speech;
namespace stdfs = std::filesystem;

namespace {

std::string sha256_of(const stdfs::path& file) {
  platform::SpawnOptions o;
  o.program = test::python3();
  o.args = {"-c", "import hashlib,sys; print(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest())",
            file.string()};
  auto r = platform::run(o);
  return r ? r->out.substr(0, 64) : std::string();
}

// The public hosts' layout, served from a folder: the engine archive (a real
// .tar.gz of piper/) and the alba model files.
struct Mirror {
  test::TempDir site;
  test::TempDir home;
  stdfs::path archive = site / "rhasspy/piper/releases/download/2023.11.14-2/piper_linux_x86_64.tar.gz";
  stdfs::path model = site / "rhasspy/piper-voices/resolve/main/en/en_GB/alba/medium/en_GB-alba-medium.onnx";
  stdfs::path settings = site / "rhasspy/piper-voices/resolve/main/en/en_GB/alba/medium/en_GB-alba-medium.onnx.json";
  stdfs::path sums = home / "sums.txt";
  std::vector<std::string> progress;

  Mirror() {
    test::TempDir build;
    test::write_executable(build / "piper/piper", test::kStubPiperScript);
    build.write("piper/libonnxruntime.so.1", "library");
    stdfs::create_directories(archive.parent_path());
    platform::SpawnOptions o;
    o.program = "tar";
    o.args = {"-czf", archive.string(), "-C", build.path().string(), "piper"};
    EXPECT_TRUE(platform::run(o));
    site.write("rhasspy/piper-voices/resolve/main/en/en_GB/alba/medium/en_GB-alba-medium.onnx", "onnx model bytes");
    site.write("rhasspy/piper-voices/resolve/main/en/en_GB/alba/medium/en_GB-alba-medium.onnx.json", "{}");
  }
  void write_sums(const std::string& model_digest) const {
    home.write("sums.txt", sha256_of(archive) + "  piper_linux_x86_64.tar.gz\n" + model_digest +
                               "  en/en_GB/alba/medium/en_GB-alba-medium.onnx\n" + sha256_of(settings) +
                               " *en/en_GB/alba/medium/en_GB-alba-medium.onnx.json\n");
  }
  Progress sink() {
    return [this](const std::string& line) { progress.push_back(line); };
  }
};

}  // namespace

TEST(VoiceCatalogue, LookupsAndPaths) {
  EXPECT_EQ(find_piper_voice("  Alba ")->model_id, "en_GB-alba-medium");
  EXPECT_EQ(find_piper_voice("EN_GB-ALBA-MEDIUM")->name, "alba");
  EXPECT_EQ(find_piper_voice("lea")->model_id, "en_US-ljspeech-high");
  EXPECT_EQ(find_piper_voice("ljspeech"), nullptr);
  EXPECT_EQ(find_piper_voice("alba extra"), nullptr);
  int not_commercial = 0;
  for (const auto& row : piper_catalogue()) not_commercial += row.commercial_ok ? 0 : 1;
  EXPECT_EQ(not_commercial, 1);
  EXPECT_FALSE(find_piper_voice("dovak")->commercial_ok);
  test::TempDir home;
  test::ScopedEnv env("ORVEK_VOICE_HOME", home.path().string());
  EXPECT_EQ(voice_model_path("en_GB-alba-medium"), home / "voices/en_GB-alba-medium.onnx");
  test::ScopedEnv mirror("ORVEK_VOICE_DOWNLOADS", "http://127.0.0.1:9/");
  EXPECT_EQ(engine_url(), "http://127.0.0.1:9/rhasspy/piper/releases/download/2023.11.14-2/piper_linux_x86_64.tar.gz");
  EXPECT_EQ(voice_file_url(*find_piper_voice("alba"), ".onnx.json"),
            "http://127.0.0.1:9/rhasspy/piper-voices/resolve/main/en/en_GB/alba/medium/en_GB-alba-medium.onnx.json");
}

TEST(VoiceInstall, FetchesTheEngineAndTheVoiceThenSpeaks) {
  Mirror m;
  test::WebServer server(m.site.path());
  ASSERT_TRUE(server.ok());
  test::ScopedEnv home("ORVEK_VOICE_HOME", m.home.path().string());
  test::ScopedEnv mirror("ORVEK_VOICE_DOWNLOADS", server.url(""));
  test::ScopedEnv sums("ORVEK_VOICE_CHECKSUMS", m.sums.string());
  m.write_sums(sha256_of(m.model));

  ASSERT_TRUE(ensure_engine(m.sink()));
  EXPECT_EQ(m.progress, (std::vector<std::string>{"Fetching the speech engine (about 50 MB, once)…", "Unpacking…"}));
  EXPECT_TRUE(stdfs::is_regular_file(m.home / "engine/piper"));
  EXPECT_TRUE(stdfs::is_regular_file(m.home / "engine/libonnxruntime.so.1"));
  EXPECT_FALSE(stdfs::exists(m.home / "staging"));
  struct stat st {};
  ASSERT_EQ(::stat((m.home / "engine/piper").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);

  m.progress.clear();
  auto voice = install_catalogue_voice(*find_piper_voice("ALBA"), m.sink());
  ASSERT_TRUE(voice) << voice.error();
  EXPECT_EQ(m.progress, (std::vector<std::string>{"Fetching Alba (about 63 MB)…"}));
  EXPECT_EQ(voice->id, "alba");
  EXPECT_EQ(voice->model, (m.home / "voices/en_GB-alba-medium.onnx").string());
  EXPECT_EQ(m.home.read("voices/en_GB-alba-medium.onnx"), "onnx model bytes");
  EXPECT_EQ(m.home.read("voices/en_GB-alba-medium.onnx.json"), "{}");
  const Registry r = load_voice_registry();
  ASSERT_EQ(r.voices.size(), 1u);
  EXPECT_EQ(r.default_id, "alba");
  EXPECT_EQ(r.voices[0].added.size(), 19u);

  // The installed engine speaks.
  ASSERT_TRUE(piper_synthesize(r.voices[0], "hello", m.home / "out.wav"));
  // Installing again downloads nothing and moves the voice to the end.
  ASSERT_TRUE(ensure_engine(m.sink()));
  m.progress.clear();
  ASSERT_TRUE(install_catalogue_voice(*find_piper_voice("alba"), m.sink()));
  EXPECT_TRUE(m.progress.empty());
}

TEST(VoiceInstall, BadDigestsMissingFilesAndUnknownDigestsChangeNothing) {
  Mirror m;
  test::WebServer server(m.site.path());
  ASSERT_TRUE(server.ok());
  test::ScopedEnv home("ORVEK_VOICE_HOME", m.home.path().string());
  test::ScopedEnv mirror("ORVEK_VOICE_DOWNLOADS", server.url(""));
  test::ScopedEnv sums("ORVEK_VOICE_CHECKSUMS", m.sums.string());
  const PiperVoice& alba = *find_piper_voice("alba");
  m.home.write("voices.json", "{\n  \"voices\": [],\n  \"default\": null\n}");

  const std::string wrong(64, 'a');
  m.write_sums(wrong);
  auto bad = install_catalogue_voice(alba, m.sink());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "checksum mismatch for " + voice_file_url(alba, ".onnx") + "\n  expected " + wrong +
                             "\n  got      " + sha256_of(m.model));
  EXPECT_FALSE(stdfs::exists(m.home / "voices/en_GB-alba-medium.onnx"));
  EXPECT_FALSE(stdfs::exists(m.home / "voices/en_GB-alba-medium.partial"));
  EXPECT_EQ(m.home.read("voices.json"), "{\n  \"voices\": [],\n  \"default\": null\n}");

  // An upper-case digest of the right file is accepted.
  std::string upper = sha256_of(m.model);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(download_verified(voice_file_url(alba, ".onnx"), m.home / "check/model.onnx", upper));

  EXPECT_EQ(download_verified(server.url("/missing.onnx"), m.home / "x/missing.onnx", upper).error(),
            "could not download " + server.url("/missing.onnx"));
  EXPECT_FALSE(stdfs::exists(m.home / "x/missing.partial"));

  // Without a known digest nothing is fetched at all.
  test::ScopedEnv no_sums("ORVEK_VOICE_CHECKSUMS", (m.home / "none.txt").string());
  const auto refused = ensure_engine(m.sink());
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("no checksum is known for piper_linux_x86_64.tar.gz"), std::string::npos);
  EXPECT_FALSE(stdfs::exists(m.home / "engine"));
}

TEST(VoiceInstall, CopyDirRecursive) {
  test::TempDir a, b;
  a.write("x/y/z.txt", "deep");
  a.write("top.txt", "top");
  b.write("out/top.txt", "old");
  ASSERT_TRUE(copy_dir_recursive(a.path(), b / "out"));
  EXPECT_EQ(b.read("out/x/y/z.txt"), "deep");
  EXPECT_EQ(b.read("out/top.txt"), "top");
  EXPECT_EQ(copy_dir_recursive(a / "nope", b / "o2").error().rfind("could not read " + (a / "nope").string(), 0), 0u);
}
