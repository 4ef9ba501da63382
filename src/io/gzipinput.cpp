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

namespace {

using Take = std::function<bool(const char*, size_t)>;

// Plain text: the `held` bytes read so far, then straight through in pieces.
TextInputResult pass_plain(int fd, std::vector<unsigned char>& held_bytes, size_t held,
                           std::vector<unsigned char>& out, const Take& take) {
  TextInputResult result;
  for (size_t offset = 0; offset < held;) {
    const size_t n = std::min(held - offset, out.size());
    if (!take(reinterpret_cast<const char*>(held_bytes.data()) + offset, n)) return result;
    offset += n;
  }
  if (held == 0) return result;
  for (;;) {
    const ssize_t got = read_some(fd, out.data(), out.size());
    if (got < 0) {
      result.fault = TextInputFault::read_error;
      result.error_number = errno;
      return result;
    }
    if (got == 0 || !take(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(got)))
      return result;
  }
}

// The gzip members one after another, from the `held` bytes read so far on.
class MemberInflater {
 public:
  MemberInflater(int fd, std::vector<unsigned char>& in, std::vector<unsigned char>& out,
                 inflate_state& state)
      : fd_(fd), in_(in), out_(out), state_(state) {}

  TextInputResult run(size_t held, const Take& take) {
    isal_inflate_init(&state_);
    state_.crc_flag = ISAL_GZIP;
    state_.next_in = in_.data();
    state_.avail_in = static_cast<uint32_t>(held);
    bool in_member = true;  // bytes of the current member have been seen
    for (;;) {
      if (state_.avail_in == 0 && !ended_ && !refill(0)) return read_error();
      if (!in_member) {
        // Between members: another member only if its magic bytes follow.
        if (state_.avail_in == 0) return result_;
        if (state_.avail_in < 2 && !ended_) {
          // One byte at the end of a read: moved to the front, and read behind.
          in_[0] = *state_.next_in;
          if (!refill(1)) return read_error();
          continue;
        }
        if (!has_gzip_magic(state_.next_in, state_.avail_in)) return result_;
        unsigned char* next = state_.next_in;
        const uint32_t avail = state_.avail_in;
        isal_inflate_reset(&state_);
        state_.crc_flag = ISAL_GZIP;
        state_.next_in = next;
        state_.avail_in = avail;
        in_member = true;
      }
      state_.next_out = out_.data();
      state_.avail_out = static_cast<uint32_t>(out_.size());
      const int code = isal_inflate(&state_);
      if (code != ISAL_DECOMP_OK) return damaged(inflate_error(code));
      const size_t produced = out_.size() - state_.avail_out;
      if (produced > 0 && !take(reinterpret_cast<const char*>(out_.data()), produced))
        return result_;
      if (state_.block_state == ISAL_BLOCK_FINISH) {
        in_member = false;
      } else if (ended_ && state_.avail_in == 0 && produced == 0) {
        return damaged("unexpected end of file");
      }
    }
  }

 private:
  // Reads behind the first `kept` bytes of the input buffer; false on a read error.
  bool refill(size_t kept) {
    const ssize_t got = read_some(fd_, in_.data() + kept, in_.size() - kept);
    if (got < 0) return false;
    if (got == 0) ended_ = true;
    state_.next_in = in_.data();
    state_.avail_in = static_cast<uint32_t>(kept + static_cast<size_t>(got));
    return true;
  }
  TextInputResult read_error() {
    result_.fault = TextInputFault::read_error;
    result_.error_number = errno;
    return result_;
  }
  TextInputResult damaged(const char* why) {
    result_.fault = TextInputFault::damaged;
    result_.why = why;
    return result_;
  }

  int fd_;
  std::vector<unsigned char>& in_;
  std::vector<unsigned char>& out_;
  inflate_state& state_;
  bool ended_ = false;
  TextInputResult result_;
};

}  // namespace

TextInputResult read_text(int fd, size_t piece_bytes, const Take& take) {
  std::vector<unsigned char> in, out;
  std::unique_ptr<inflate_state> state;
  try {
    in.resize(kCompressedBytes);
    out.resize(piece_bytes);
    state = std::make_unique<inflate_state>();
  } catch (const std::bad_alloc&) {
    TextInputResult result;
    result.fault = TextInputFault::out_of_memory;
    return result;
  }
  // The first two bytes decide plain or gzip; a pipe may hand them over one at a time.
  size_t held = 0;
  while (held < 2) {
    const ssize_t got = read_some(fd, in.data() + held, in.size() - held);
    if (got < 0) {
      TextInputResult result;
      result.fault = TextInputFault::read_error;
      result.error_number = errno;
      return result;
    }
    if (got == 0) break;
    held += static_cast<size_t>(got);
  }
  if (!has_gzip_magic(in.data(), held)) return pass_plain(fd, in, held, out, take);
  return MemberInflater(fd, in, out, *state).run(held, take);
}
