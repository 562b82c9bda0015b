// Installing voices from a loopback server that serves a real engine archive
// and model files: digests are checked before anything is used.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <set>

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

constexpr std::string_view kAlbaFolder =
    "rhasspy/piper-voices/resolve/375a0fe641dea077c2a47b4e9a056d6da521eed3/en/en_GB/alba/medium/";

std::uint64_t size_of(const stdfs::path& file) { return static_cast<std::uint64_t>(stdfs::file_size(file)); }

bool lower_hex(std::string_view text, std::size_t length) {
  return text.size() == length &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The public hosts' layout, served from a folder: the engine archive (a real
// .tar.gz of piper/) and the alba model files at alba's fixed revision.
// Stand-ins cannot have the published digests, so the tests install the
// catalogue's alba row with the stand-ins' digests and lengths put in.
struct Mirror {
  test::TempDir site;
  test::TempDir home;
  stdfs::path archive = site / "rhasspy/piper/releases/download/2023.11.14-2/piper_linux_x86_64.tar.gz";
  stdfs::path model = site / (std::string(kAlbaFolder) + "en_GB-alba-medium.onnx");
  stdfs::path settings = site / (std::string(kAlbaFolder) + "en_GB-alba-medium.onnx.json");
  stdfs::path sums = home / "sums.txt";
  std::vector<std::string> progress;
  std::string model_digest, settings_digest, archive_digest;

  Mirror() {
    test::TempDir build;
    test::write_executable(build / "piper/piper", test::kStubPiperScript);
    build.write("piper/libonnxruntime.so.1", "library");
    stdfs::create_directories(archive.parent_path());
    platform::SpawnOptions o;
    o.program = "tar";
    o.args = {"-czf", archive.string(), "-C", build.path().string(), "piper"};
    EXPECT_TRUE(platform::run(o));
    site.write(std::string(kAlbaFolder) + "en_GB-alba-medium.onnx", "onnx model bytes");
    site.write(std::string(kAlbaFolder) + "en_GB-alba-medium.onnx.json", "{}");
    model_digest = sha256_of(model);
    settings_digest = sha256_of(settings);
    archive_digest = sha256_of(archive);
  }
  // The catalogue's alba row, pinned to the stand-ins.
  PiperVoice alba() const {
    PiperVoice row = *find_piper_voice("alba");
    row.onnx_sha256 = model_digest;
    row.onnx_bytes = size_of(model);
    row.json_sha256 = settings_digest;
    row.json_bytes = size_of(settings);
    return row;
  }
  EngineArchive engine() const { return {kEngineArchive, archive_digest, size_of(archive)}; }
  void write_sums(const std::string& digest_of_model) const {
    home.write("sums.txt", archive_digest + "  piper_linux_x86_64.tar.gz\n" + digest_of_model +
                               "  en/en_GB/alba/medium/en_GB-alba-medium.onnx\n" + settings_digest +
                               " *en/en_GB/alba/medium/en_GB-alba-medium.onnx.json\n");
  }
  Progress sink() {
    return [this](const std::string& line) { progress.push_back(line); };
  }
  // Nothing of a refused model download is left in the voice folder.
  bool no_model_files() const {
    return !stdfs::exists(home / "voices/en_GB-alba-medium.onnx") &&
           !stdfs::exists(home / "voices/en_GB-alba-medium.partial") &&
           !stdfs::exists(home / "voices/en_GB-alba-medium.onnx.json") &&
           !stdfs::exists(home / "voices/en_GB-alba-medium.onnx.partial");
  }
};

// The mirror served on a loopback port, and the installation pointed at it
// and at its voice folder; with the mirror's checksum list or none.
struct ServedMirror : Mirror {
  enum class Sums { None, List };
  test::WebServer server{site.path()};
  test::ScopedEnv home_env{"ORVEK_VOICE_HOME", home.path().string()};
  test::ScopedEnv mirror_env{"ORVEK_VOICE_DOWNLOADS", server.url("")};
  test::ScopedEnv sums_env;
  explicit ServedMirror(Sums list = Sums::None)
      : sums_env("ORVEK_VOICE_CHECKSUMS", list == Sums::List ? sums.string() : std::string()) {}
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
  // Each voice comes from its row's fixed revision, never the moving main.
  EXPECT_EQ(voice_file_url(*find_piper_voice("alba"), ".onnx.json"),
            "http://127.0.0.1:9/" + std::string(kAlbaFolder) + "en_GB-alba-medium.onnx.json");
  EXPECT_EQ(voice_file_url(*find_piper_voice("kristin"), ".onnx"),
            "http://127.0.0.1:9/rhasspy/piper-voices/resolve/c10ece1aade47bb51c153c893d14e5bf8e5b7117/en/en_US/"
            "kristin/medium/en_US-kristin-medium.onnx");
}

// Every installable row names a fixed revision and two published digests and
// lengths; a row that cannot be pinned says why instead, in one line.
TEST(VoiceCatalogue, EveryRowIsPinnedOrSaysWhyNot) {
  std::set<std::string_view> digests;
  for (const PiperVoice& row : piper_catalogue()) {
    SCOPED_TRACE(std::string(row.name));
    if (!row.unavailable.empty()) {
      EXPECT_EQ(row.unavailable.find('\n'), std::string_view::npos);
      continue;
    }
    EXPECT_TRUE(lower_hex(row.revision, 40)) << row.revision;
    EXPECT_TRUE(lower_hex(row.onnx_sha256, 64)) << row.onnx_sha256;
    EXPECT_TRUE(lower_hex(row.json_sha256, 64)) << row.json_sha256;
    EXPECT_TRUE(digests.insert(row.onnx_sha256).second);
    EXPECT_TRUE(digests.insert(row.json_sha256).second);
    // The rounded size the list shows is the model's published length.
    EXPECT_EQ((row.onnx_bytes + 500'000) / 1'000'000, row.size_mb);
    EXPECT_GT(row.json_bytes, 0u);
    EXPECT_LT(row.json_bytes, 100'000u);
  }
  const PiperVoice& chaowen = *find_piper_voice("chaowen");
  EXPECT_FALSE(chaowen.unavailable.empty());
  EXPECT_EQ(std::count_if(piper_catalogue().begin(), piper_catalogue().end(),
                          [](const PiperVoice& row) { return !row.unavailable.empty(); }),
            1);
  EXPECT_EQ(kPiperEngine.file, "piper_linux_x86_64.tar.gz");
  EXPECT_TRUE(lower_hex(kPiperEngine.sha256, 64));
  EXPECT_GT(kPiperEngine.bytes, 20'000'000u);
}

TEST(VoiceInstall, FetchesTheEngineAndTheVoiceThenSpeaks) {
  ServedMirror m;
  ASSERT_TRUE(m.server.ok());

  ASSERT_TRUE(ensure_engine(m.sink(), {}, m.engine()));
  EXPECT_EQ(m.progress, (std::vector<std::string>{"Fetching the speech engine (about 50 MB, once)…", "Unpacking…"}));
  EXPECT_TRUE(stdfs::is_regular_file(m.home / "engine/piper"));
  EXPECT_TRUE(stdfs::is_regular_file(m.home / "engine/libonnxruntime.so.1"));
  EXPECT_FALSE(stdfs::exists(m.home / "staging"));
  struct stat st {};
  ASSERT_EQ(::stat((m.home / "engine/piper").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);

  m.progress.clear();
  const PiperVoice alba = m.alba();
  auto voice = install_catalogue_voice(alba, m.sink());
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
  ASSERT_TRUE(install_catalogue_voice(alba, m.sink()));
  EXPECT_TRUE(m.progress.empty());
}

// A link planted in the voice folder leads no download, copy or removal out
// of it: the engine's folder as a link is replaced by the real engine, and a
// voices folder leading out is refused, the outside left as it was.
TEST(VoiceInstall, ALinkInTheVoiceFolderLeadsNothingOut) {
  ServedMirror m;
  ASSERT_TRUE(m.server.ok());
  test::TempDir outside;
  outside.write("engine/keep.txt", "mine");
  stdfs::create_directory_symlink(outside / "engine", m.home / "engine");
  stdfs::create_directory_symlink(outside.path(), m.home / "voices");

  ASSERT_TRUE(ensure_engine(m.sink(), {}, m.engine()));
  EXPECT_FALSE(stdfs::is_symlink(m.home / "engine"));
  EXPECT_TRUE(stdfs::is_regular_file(m.home / "engine/piper"));
  EXPECT_EQ(outside.read("engine/keep.txt"), "mine");
  EXPECT_FALSE(stdfs::exists(outside / "engine/piper"));

  const auto voice = install_catalogue_voice(m.alba(), m.sink());
  ASSERT_FALSE(voice);
  EXPECT_EQ(voice.error().rfind("could not create " + (m.home / "voices").string() + ": ", 0), 0u) << voice.error();
  EXPECT_FALSE(stdfs::exists(outside / "en_GB-alba-medium.onnx"));
  EXPECT_FALSE(stdfs::exists(outside / "en_GB-alba-medium.partial"));
}

// A real installation checks the built-in row: with no checksum list, a file
// of alba's published length that is not alba's published model is refused
// with the catalogue's digest, and nothing is left behind.
TEST(VoiceInstall, TheBuiltInRowIsWhatADownloadIsCheckedAgainst) {
  ServedMirror m;
  ASSERT_TRUE(m.server.ok());
  const PiperVoice& alba = *find_piper_voice("alba");
  stdfs::resize_file(m.model, alba.onnx_bytes);  // zeros, sparse on disk
  const std::string got = sha256_of(m.model);
  auto refused = install_catalogue_voice(alba, m.sink());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "checksum mismatch for " + voice_file_url(alba, ".onnx") +
                                 "\n  expected 401369c4a81d09fdd86c32c5c864440811dbdcc66466cde2d64f7133a66ad03b"
                                 "\n  got      " +
                                 got);
  EXPECT_TRUE(m.no_model_files());
  EXPECT_FALSE(stdfs::exists(m.home / "voices.json"));

  // A voice that cannot be pinned is refused before anything is fetched.
  const auto chaowen = install_catalogue_voice(*find_piper_voice("chaowen"), m.sink());
  ASSERT_FALSE(chaowen);
  EXPECT_EQ(chaowen.error(), "Chaowen cannot be installed: " + std::string(find_piper_voice("chaowen")->unavailable));
  EXPECT_FALSE(stdfs::exists(m.home / "voices/zh_CN-chaowen-medium.partial"));
}

TEST(VoiceInstall, AChangedByteOrAnotherLengthLeavesNothing) {
  ServedMirror m;
  ASSERT_TRUE(m.server.ok());
  const PiperVoice alba = m.alba();
  const std::string registry = "{\n  \"voices\": [],\n  \"default\": null\n}";
  m.home.write("voices.json", registry);

  // One byte changed, the length the same: the digest tells.
  m.site.write(std::string(kAlbaFolder) + "en_GB-alba-medium.onnx", "onnx model bytez");
  auto changed = install_catalogue_voice(alba, m.sink());
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), "checksum mismatch for " + voice_file_url(alba, ".onnx") + "\n  expected " +
                                 m.model_digest + "\n  got      " + sha256_of(m.model));
  EXPECT_TRUE(m.no_model_files());
  EXPECT_EQ(m.home.read("voices.json"), registry);

  // Another length, announced or not, ends the download there.
  struct Case {
    const char* name;
    std::string body;
    std::string mirror_path;
    std::string got;
  };
  const std::vector<Case> cases = {
      {"announced longer", "onnx model bytes and more", "", "more"},
      {"announced shorter", "onnx model", "", "10 bytes"},
      {"longer, told only by the end", "onnx model bytes and more", "/unsized", "more"},
      {"shorter, told only by the end", "onnx", "/unsized", "4 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.site.write(std::string(kAlbaFolder) + "en_GB-alba-medium.onnx", c.body);
    test::ScopedEnv base("ORVEK_VOICE_DOWNLOADS", m.server.url(c.mirror_path));
    auto refused = install_catalogue_voice(alba, m.sink());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "size mismatch for " + voice_file_url(alba, ".onnx") + "\n  expected 16 bytes" +
                                   "\n  got      " + c.got);
    EXPECT_TRUE(m.no_model_files());
    EXPECT_EQ(m.home.read("voices.json"), registry);
  }

  // The same file served whole through either route installs.
  m.site.write(std::string(kAlbaFolder) + "en_GB-alba-medium.onnx", "onnx model bytes");
  test::ScopedEnv unsized("ORVEK_VOICE_DOWNLOADS", m.server.url("/unsized"));
  ASSERT_TRUE(install_catalogue_voice(alba, m.sink()));
  EXPECT_EQ(m.home.read("voices/en_GB-alba-medium.onnx"), "onnx model bytes");
}

// ORVEK_VOICE_CHECKSUMS stays an override of the built-in digests.
TEST(VoiceInstall, ChecksumListOverridesTheCatalogue) {
  ServedMirror m(ServedMirror::Sums::List);
  ASSERT_TRUE(m.server.ok());
  const PiperVoice& alba = *find_piper_voice("alba");
  m.home.write("voices.json", "{\n  \"voices\": [],\n  \"default\": null\n}");

  const std::string wrong(64, 'a');
  m.write_sums(wrong);
  auto bad = install_catalogue_voice(alba, m.sink());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "checksum mismatch for " + voice_file_url(alba, ".onnx") + "\n  expected " + wrong +
                             "\n  got      " + m.model_digest);
  EXPECT_TRUE(m.no_model_files());
  EXPECT_EQ(m.home.read("voices.json"), "{\n  \"voices\": [],\n  \"default\": null\n}");

  // The list's digests install the built-in row (and the built-in engine)
  // whatever their published lengths.
  m.write_sums(m.model_digest);
  ASSERT_TRUE(ensure_engine(m.sink()));
  ASSERT_TRUE(install_catalogue_voice(alba, m.sink()));
  EXPECT_EQ(m.home.read("voices/en_GB-alba-medium.onnx"), "onnx model bytes");

  // An upper-case digest of the right file is accepted.
  std::string upper = m.model_digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(download_verified(voice_file_url(alba, ".onnx"), m.home / "check/model.onnx", upper));

  EXPECT_EQ(download_verified(m.server.url("/missing.onnx"), m.home / "x/missing.onnx", upper).error(),
            "could not download " + m.server.url("/missing.onnx"));
  EXPECT_FALSE(stdfs::exists(m.home / "x/missing.partial"));
  // A refused status is told as one, even with a known length.
  EXPECT_EQ(download_verified(m.server.url("/status/404"), m.home / "x/missing.onnx", ExpectedFile{upper, 3}).error(),
            "could not download " + m.server.url("/status/404"));
}

TEST(VoiceInstall, CopyDirRecursive) {
  test::TempDir root;
  const stdfs::path a = root / "a", b = root / "b";
  root.write("a/x/y/z.txt", "deep");
  root.write("a/top.txt", "top");
  root.write("b/out/top.txt", "old");
  ASSERT_TRUE(copy_dir_recursive(root.path(), a, b / "out"));
  EXPECT_EQ(root.read("b/out/x/y/z.txt"), "deep");
  EXPECT_EQ(root.read("b/out/top.txt"), "top");
  EXPECT_EQ(copy_dir_recursive(root.path(), a / "nope", b / "o2").error().rfind("could not read " + (a / "nope").string(), 0), 0u);
}
