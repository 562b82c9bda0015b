#include "standard_streams.hpp"

#include <ext/stdio_filebuf.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace orvek::console {

namespace {

// libstdc++'s buffer over a C stream writes and reads the descriptor itself
// (the C stream's own buffer is flushed once and then bypassed), in blocks
// of BUFSIZ, and answers in_avail() with what the descriptor has waiting: the
// same buffers std::cout, std::cerr and std::cin use after
// sync_with_stdio(false).
using DescriptorBuffer = __gnu_cxx::stdio_filebuf<char>;

struct OutputStreams {
  DescriptorBuffer out_buffer{stdout, std::ios_base::out};
  DescriptorBuffer err_buffer{stderr, std::ios_base::out};
  std::ostream out{&out_buffer};
  std::ostream err{&err_buffer};

  OutputStreams() {
    err.setf(std::ios_base::unitbuf);
    err.tie(&out);
  }
};

struct InputStream {
  DescriptorBuffer buffer{stdin, std::ios_base::in};
  std::istream in{&buffer};

  explicit InputStream(std::ostream& tied_to) { in.tie(&tied_to); }
};

std::atomic<const std::ostream*> g_error_stream{nullptr};

void flush_output_at_exit();

OutputStreams& output_streams() {
  // Made once and kept: never destroyed, flushed at exit instead.
  static OutputStreams* const made = [] {
    auto* streams = new OutputStreams;
    g_error_stream.store(&streams->err);
    std::atexit(flush_output_at_exit);
    return streams;
  }();
  return *made;
}

void flush_output_at_exit() {
  OutputStreams& streams = output_streams();
  streams.out.flush();
  streams.err.flush();
}

}  // namespace

std::ostream& standard_output() { return output_streams().out; }

std::ostream& standard_error() { return output_streams().err; }

std::istream& standard_input() {
  static InputStream* const made = new InputStream(standard_output());
  return made->in;
}

bool is_standard_error(const std::ostream& stream) { return &stream == g_error_stream.load(); }

}  // namespace orvek::console
