// Reading text, plain or gzip, with isa-l's inflate: about five times as fast as zlib on the
// genomes users keep compressed, and reading is the first thing every run waits for.
#include "io/gzipinput.h"

#include <isa-l/igzip_lib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr size_t kCompressedBytes = size_t{1} << 20;

const char* inflate_error(int code) {
  switch (code) {
    case ISAL_INVALID_BLOCK: return "invalid deflate block";
    case ISAL_INVALID_SYMBOL: return "invalid deflate symbol";
    case ISAL_INVALID_LOOKBACK: return "invalid back-reference distance";
    case ISAL_INVALID_WRAPPER: return "invalid gzip header";
    case ISAL_UNSUPPORTED_METHOD: return "unknown compression method";
    case ISAL_INCORRECT_CHECKSUM: return "incorrect data check";
    case ISAL_NEED_DICT: return "needs a preset dictionary";
    default: return "unexpected inflate state";
  }
}

// Reads up to `n` bytes, retrying on interrupts; -1 is a read error.
ssize_t read_some(int fd, unsigned char* out, size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd, out, n);
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool has_gzip_magic(const unsigned char* p, size_t n) {
  return n >= 2 && p[0] == 0x1f && p[1] == 0x8b;
}

}  // namespace

TextInputResult read_text(int fd, size_t piece_bytes,
                          const std::function<bool(const char*, size_t)>& take) {
  TextInputResult result;
  std::vector<unsigned char> in, out;
  std::unique_ptr<inflate_state> state;
  try {
    in.resize(kCompressedBytes);
    out.resize(piece_bytes);
    state = std::make_unique<inflate_state>();
  } catch (const std::bad_alloc&) {
    result.fault = TextInputFault::out_of_memory;
    return result;
  }
  auto read_error = [&] {
    result.fault = TextInputFault::read_error;
    result.error_number = errno;
    return result;
  };
  // The first two bytes decide plain or gzip; a pipe may hand them over one at a time.
  size_t held = 0;
  while (held < 2) {
    const ssize_t got = read_some(fd, in.data() + held, in.size() - held);
    if (got < 0) return read_error();
    if (got == 0) break;
    held += static_cast<size_t>(got);
  }
  if (!has_gzip_magic(in.data(), held)) {
    // Plain text: the bytes read so far, then straight through in pieces.
    size_t offset = 0;
    while (offset < held) {
      const size_t n = std::min(held - offset, piece_bytes);
      if (!take(reinterpret_cast<const char*>(in.data()) + offset, n)) return result;
      offset += n;
    }
    if (held == 0) return result;
    for (;;) {
      const ssize_t got = read_some(fd, out.data(), out.size());
      if (got < 0) return read_error();
      if (got == 0) return result;
      if (!take(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(got))) return result;
    }
  }
  isal_inflate_init(state.get());
  state->crc_flag = ISAL_GZIP;
  state->next_in = in.data();
  state->avail_in = static_cast<uint32_t>(held);
  bool input_ended = false;
  bool in_member = true;  // bytes of the current member have been seen
  for (;;) {
    if (state->avail_in == 0 && !input_ended) {
      const ssize_t got = read_some(fd, in.data(), in.size());
      if (got < 0) return read_error();
      if (got == 0) input_ended = true;
      state->next_in = in.data();
      state->avail_in = static_cast<uint32_t>(got);
    }
    if (!in_member) {
      // Between members: another member only if its magic bytes follow.
      if (state->avail_in == 0) {
        if (input_ended) return result;
        continue;
      }
      if (state->avail_in < 2 && !input_ended) {
        // One byte at the end of a read: move it to the front and read behind it.
        in[0] = *state->next_in;
        const ssize_t got = read_some(fd, in.data() + 1, in.size() - 1);
        if (got < 0) return read_error();
        if (got == 0) input_ended = true;
        state->next_in = in.data();
        state->avail_in = static_cast<uint32_t>(1 + got);
        continue;
      }
      if (!has_gzip_magic(state->next_in, state->avail_in)) return result;
      unsigned char* next = state->next_in;
      const uint32_t avail = state->avail_in;
      isal_inflate_reset(state.get());
      state->crc_flag = ISAL_GZIP;
      state->next_in = next;
      state->avail_in = avail;
      in_member = true;
    }
    state->next_out = out.data();
    state->avail_out = static_cast<uint32_t>(out.size());
    const int code = isal_inflate(state.get());
    if (code != ISAL_DECOMP_OK) {
      result.fault = TextInputFault::damaged;
      result.why = inflate_error(code);
      return result;
    }
    const size_t produced = out.size() - state->avail_out;
    if (produced > 0 && !take(reinterpret_cast<const char*>(out.data()), produced)) return result;
    if (state->block_state == ISAL_BLOCK_FINISH) {
      in_member = false;
    } else if (input_ended && state->avail_in == 0 && produced == 0) {
      result.fault = TextInputFault::damaged;
      result.why = "unexpected end of file";
      return result;
    }
  }
}
