// The exported video's check reads the MP4 header itself: it must agree with
// ffprobe on the files ffmpeg writes, and refuse what it cannot read whole.
#include "motion/mp4_header.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/fs.hpp"
#include "motion/media_tools.hpp"
#include "platform/process.hpp"
#include "platform/program_search.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
using namespace orvek::motion;
namespace stdfs = std::filesystem;

namespace {

// MP4 stores its numbers with the most significant byte first, so be(512, 4) gives the bytes 00 00
// 02 00. Bits that do not fit in the width are dropped.
std::string be(std::uint64_t v, int width) {
  std::string out;
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return out;
}

// The size counts the 8 header bytes as well as the body, so an empty box has size 8. The type
// must be exactly four characters or the size no longer matches.
std::string box(const std::string& type, const std::string& body) { return be(8 + body.size(), 4) + type + body; }

// A box whose size is written in the 64-bit field.
std::string wide_box(const std::string& type, const std::string& body) {
  // A 32-bit size of 1 says that the real size follows the type in 8 bytes, which makes the header
  // 16 bytes long.
  return be(1, 4) + type + be(16 + body.size(), 8) + body;
}

std::string handler(const std::string& kind) {
  // The four characters of the kind must sit 8 bytes into the body, after the version, flags and a
  // reserved field; they tell a video track from a sound track.
  return box("hdlr", std::string(8, '\0') + kind + std::string(12, '\0'));
}

std::string video_track(std::uint16_t width, std::uint16_t height) {
  // Width and height sit 24 bytes into a video sample entry as 16-bit numbers, and 50 more bytes
  // complete its fixed part. Changing either filler moves or truncates the fields being tested.
  const std::string avc1 = box("avc1", std::string(24, '\0') + be(width, 2) + be(height, 2) + std::string(50, '\0'));
  // Version and flags come first, then the number of entries, here 1.
  const std::string stsd = box("stsd", std::string(4, '\0') + be(1, 4) + avc1);
  return box("trak", box("mdia", handler("vide") + box("minf", box("stbl", stsd))));
}

// The handler alone is enough for the track to count as sound; no sample description is needed.
std::string sound_track() { return box("trak", box("mdia", handler("soun"))); }

std::string file_type() { return box("ftyp", "isom" + be(512, 4) + "isomiso2"); }

// The ASSERT macros return only from this helper, so after a failed encode the calling test
// carries on and fails again at its own checks.
void encode(const stdfs::path& out, std::vector<std::string> args) {
  platform::SpawnOptions spawn;
  spawn.program = "ffmpeg";
  // With -nostdin ffmpeg does not read the terminal, and -y overwrites without asking, so it
  // cannot stop to wait for an answer.
  spawn.args = {"-nostdin", "-v", "error", "-y"};
  spawn.args.insert(spawn.args.end(), args.begin(), args.end());
  spawn.args.push_back(out.string());
  platform::RunOptions run;
  run.timeout = std::chrono::seconds(60);
  auto r = platform::run(spawn, run);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->exit_code, 0) << r->err;
}

}  // namespace

TEST(Mp4Header, AgreesWithFfprobeOnVideosFfmpegWrites) {
  if (!platform::program_exists("ffmpeg") || !platform::program_exists("ffprobe")) {
    GTEST_SKIP() << "ffmpeg or ffprobe missing";
  }
  test::TempDir dir;
  const std::vector<std::string> picture = {"-f", "lavfi", "-i", "color=c=red:s=64x48:r=30"};
  const std::vector<std::string> sound = {"-f", "lavfi", "-i", "anullsrc=channel_layout=stereo:sample_rate=44100"};
  struct Case {
    const char* name;
    bool audio;
    const char* length;
    bool header_first;  // the movie box before the media data
  };
  for (const Case& c : {Case{"sound-first.mp4", true, "2.5", true}, Case{"silent-first.mp4", false, "1", true},
                        Case{"sound-last.mp4", true, "1.2", false}}) {
    // The order of arguments matters to ffmpeg: both inputs come before -t, so the length limits
    // the output. The generated picture and silence have no end of their own.
    std::vector<std::string> args = picture;
    if (c.audio) args.insert(args.end(), sound.begin(), sound.end());
    args.insert(args.end(), {"-t", c.length, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    if (c.audio) args.insert(args.end(), {"-c:a", "aac", "-shortest"});
    // By default ffmpeg writes the movie box after the media data, and faststart moves it to the
    // front. Both layouts have to be readable.
    if (c.header_first) args.insert(args.end(), {"-movflags", "+faststart"});
    encode(dir / c.name, args);
    const auto read = read_mp4_header(dir / c.name);
    const auto probed = probe_media(dir / c.name);
    ASSERT_TRUE(read) << c.name;
    ASSERT_TRUE(probed && probed->duration) << c.name;
    EXPECT_TRUE(read->video) << c.name;
    EXPECT_EQ(read->audio, c.audio) << c.name;
    EXPECT_EQ(read->audio, probed->audio) << c.name;
    EXPECT_EQ(read->width, 64u) << c.name;
    EXPECT_EQ(read->height, 48u) << c.name;
    ASSERT_TRUE(read->duration) << c.name;
    // The two readers must agree closely, while the requested length gets more room because
    // streams end on whole frames: an AAC frame of 1024 samples at 44100 Hz lasts about 0.023
    // seconds.
    EXPECT_NEAR(*read->duration, *probed->duration, 0.05) << c.name;
    EXPECT_NEAR(*read->duration, std::stod(c.length), 0.1) << c.name;
  }
  // A file that is not ISO base media is left to ffprobe.
  encode(dir / "clip.mkv", {"-f", "lavfi", "-i", "color=c=red:s=64x48:r=30", "-t", "1", "-c:v", "libx264", "-preset",
                            "ultrafast"});
  EXPECT_FALSE(read_mp4_header(dir / "clip.mkv"));
}

// Long videos carry 64-bit times (a version 1 header) and large boxes a
// 64-bit size; the tracks may come in any order.
TEST(Mp4Header, ReadsWideTimesAndSizesAndEveryTrack) {
  // 1 << 24 puts version 1 in the top byte and leaves the flags zero. Two 8-byte dates, the time
  // scale and an 8-byte duration follow: 600 × 7200 units at 600 per second are 7200 seconds.
  const std::string mvhd = box("mvhd", be(1 << 24, 4) + be(0, 8) + be(0, 8) + be(600, 4) + be(600ull * 7200, 8));
  // The sound track comes first and has no frame size, so the width and height must be taken from
  // the video track after it.
  const std::string file = file_type() + wide_box("moov", mvhd + sound_track() + video_track(1920, 1080)) +
                           box("mdat", std::string(32, 'x'));
  const auto facts = parse_mp4_header(file);
  ASSERT_TRUE(facts);
  EXPECT_TRUE(facts->audio);
  EXPECT_TRUE(facts->video);
  EXPECT_EQ(facts->width, 1920u);
  EXPECT_EQ(facts->height, 1080u);
  EXPECT_DOUBLE_EQ(facts->duration.value_or(0), 7200.0);

  test::TempDir dir;
  const auto path = dir.write("wide.mp4", file);
  const auto from_file = read_mp4_header(path);
  ASSERT_TRUE(from_file);
  EXPECT_EQ(from_file->width, 1920u);
  EXPECT_DOUBLE_EQ(from_file->duration.value_or(0), 7200.0);
}

// Whatever cannot be read whole says nothing: the export then asks ffprobe,
// which fails on a broken file the same way it always did.
TEST(Mp4Header, RefusesWhatItCannotReadWhole) {
  // Version 0 uses 4-byte times: 3000 units at 1000 per second give 3.0 seconds.
  const std::string mvhd = box("mvhd", std::string(4, '\0') + be(0, 4) + be(0, 4) + be(1000, 4) + be(3000, 4));
  const std::string whole = file_type() + box("moov", mvhd + video_track(320, 240)) + box("mdat", "....");
  // The intact file must parse first; otherwise the refusals below could have some cause other
  // than the damage in each case.
  ASSERT_TRUE(parse_mp4_header(whole));
  EXPECT_DOUBLE_EQ(parse_mp4_header(whole)->duration.value_or(0), 3.0);
  // A time scale of zero would make the duration a division by zero.
  const std::string no_scale = box("mvhd", std::string(4, '\0') + be(0, 4) + be(0, 4) + be(0, 4) + be(3000, 4));
  const std::string empty_description = box(
      "trak", box("mdia", handler("vide") + box("minf", box("stbl", box("stsd", std::string(4, '\0') + be(0, 4))))));
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Cutting 30 bytes removes the 12-byte mdat box and 18 bytes of the movie box. The oversized box
  // claims 400 bytes but has 20 after its header, and the undersized one claims 4, less than its
  // own 8-byte header. The PNG needs its length of 16 spelled out because its bytes include zeros.
  const Case cases[] = {
      {"cut inside the movie box", whole.substr(0, whole.size() - 30)},
      {"no movie box", file_type() + box("mdat", "....")},
      {"no file type box", box("moov", mvhd + video_track(320, 240))},
      {"a box larger than its container", file_type() + box("moov", be(400, 4) + "mvhd" + std::string(20, '\0'))},
      {"a box smaller than its header", file_type() + be(4, 4) + "moov"},
      {"a movie without a time scale", file_type() + box("moov", no_scale + video_track(320, 240))},
      {"a video track without a sample description", file_type() + box("moov", mvhd + empty_description)},
      {"a PNG", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16)},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    EXPECT_FALSE(parse_mp4_header(c.bytes)) << c.name;
    // The same bytes go through the parser and through a file, so both ways in must refuse them.
    EXPECT_FALSE(read_mp4_header(dir.write("broken.mp4", c.bytes))) << c.name;
  }
  EXPECT_FALSE(read_mp4_header(dir / "missing.mp4"));
}
