// Genome normalisation into the ".nu" and ".up" sequence files.
#include "count/normalise.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/largetable.h"
#include "io/fastagenome.h"
#include "io/outputfile.h"
#include "io/readback.h"

namespace {

// Bytes 0x61 to 0x7F lowered by 0x20; every other byte kept.
constexpr std::array<unsigned char, 256> kRaise = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = static_cast<unsigned char>(c >= 0x61 && c <= 0x7F ? c - 0x20 : c);
  return t;
}();

// Notes the carriage returns of the header bytes [from, stop) of a chunk that begins at
// `chunk`; `ended` when a line feed follows them.
void note_carriage_returns(const char* chunk, const char* from, const char* stop, bool ended,
                           FilterState& state) {
  auto lone = [&](const char* at) {
    if (!state.lone_carriage_return) state.lone_at = static_cast<size_t>(at - chunk);
    state.lone_carriage_return = true;
  };
  if (state.carriage_return && from < stop) lone(from);  // the last chunk's last byte
  state.carriage_return = false;
  for (const char* p = static_cast<const char*>(std::memchr(from, '\r', stop - from));
       p != nullptr;
       p = static_cast<const char*>(std::memchr(p + 1, '\r', static_cast<size_t>(stop - p - 1)))) {
    if (p + 1 < stop)
      lone(p);
    else if (!ended)
      state.carriage_return = true;  // the next chunk tells
  }
}

template <bool Upper>
size_t filter_chunk(const char* source, size_t size, char* target, FilterState& state) {
  size_t kept = 0;
  size_t i = 0;
  while (i < size) {
    if (state.header) {
      const char* end = static_cast<const char*>(std::memchr(source + i, '\n', size - i));
      note_carriage_returns(source, source + i, end != nullptr ? end : source + size,
                            end != nullptr, state);
      if (end == nullptr) return kept;  // the header goes on into the next chunk
      i = static_cast<size_t>(end - source) + 1;
      state.header = false;
      continue;
    }
    for (; i < size; ++i) {
      const unsigned char c = static_cast<unsigned char>(source[i]);
      if (c == '>') {
        state.header = true;
        state.carriage_return = false;
        ++i;
        break;
      }
      target[kept] = static_cast<char>(Upper ? kRaise[c] : c);
      kept += (c != '\n');
    }
  }
  return kept;
}

// One filtered chunk to the normalised file, with its progress line.
Status write_chunk(ReplacingFile& target, const char* data, size_t size, int64_t& total) {
  if (Status written = target.write(data, size); !written.ok())
    return std::move(written).with_message("Only write " + std::to_string(target.last_written()) +
                                           " data because of some error!\n");
  total += static_cast<int64_t>(size);
  std::printf("write %zu data.\n", size);
  return {};
}

// The chunk loop: read 1,000,000 bytes, filter, write, with progress.
Status transform(FILE* source, const std::string& source_name, ReplacingFile& target,
                 LetterCase letters) {
  // A genome smaller than a chunk is read whole by a buffer of its size: the same reads
  // and progress lines, without two chunk buffers for a small file.
  struct stat st {};
  size_t chunk = kNormaliseChunk;
  if (fstat(fileno(source), &st) == 0 && static_cast<uint64_t>(st.st_size) < kNormaliseChunk)
    chunk = static_cast<size_t>(st.st_size) + 1;
  ByteBuffer in, out;
  if (Status s = allocate_chunk_buffer(in, chunk); !s.ok()) return s;
  if (Status s = allocate_chunk_buffer(out, chunk); !s.ok()) return s;
  int64_t total = 0;
  int loop = 0;
  FilterState state;
  uint64_t lines = 0;  // line feeds before the chunk
  size_t got = chunk;
  std::printf("\n***************************\n\n");
  for (uint64_t offset = 0; got == chunk; offset += chunk) {
    std::printf("Loop %d:\n", ++loop);
    if (Status read = read_at(source, source_name, in.data(), offset, chunk, got); !read.ok())
      return read;
    if (got == kNormaliseChunk)
      std::printf("read %zu data.\n", got);
    else
      std::printf("only read %zu data because the end of the file!\n", got);
    const size_t kept = filter_fasta_chunk(in.data(), got, out.data(), state, letters);
    if (state.lone_carriage_return)
      return lone_carriage_return_failure(
          "the genome file '" + source_name + "'",
          lines + 1 + static_cast<uint64_t>(std::count(in.data(), in.data() + state.lone_at, '\n')));
    lines += static_cast<uint64_t>(std::count(in.data(), in.data() + got, '\n'));
    if (Status s = write_chunk(target, out.data(), kept, total); !s.ok()) return s;
    std::printf("\n");
  }
  std::printf("\n***************************\n\n");
  std::printf("Total %d Loops. \n", loop);
  std::printf("Total write %lld data. \n", static_cast<long long>(total));
  std::printf("\n\n");
  return {};
}

}  // namespace

size_t filter_fasta_chunk(const char* source, size_t size, char* target, FilterState& state,
                          LetterCase letters) {
  return letters == LetterCase::upper ? filter_chunk<true>(source, size, target, state)
                                      : filter_chunk<false>(source, size, target, state);
}

Status normalise_genome(const std::string& source, const std::string& target, LetterCase letters) {
  FilePtr in;
  if (Status opened = open_regular_file(source, "the genome file", in); !opened.ok())
    return std::move(opened).with_message(kFileNotOpened);
  ReplacingFile out;
  if (Status opened = out.open(target); !opened.ok())
    return std::move(opened).with_message(kFileNotOpened);
  if (Status s = transform(in.get(), source, out, letters); !s.ok()) return s;
  if (Status s = out.commit(); !s.ok()) return s;
  // The normalised genome follows from the genome alone: another run's copy will do.
  forget_file_put_in_place(target);
  return {};
}

Status open_normalised(const std::string& genome, const std::string& name, LetterCase letters,
                       FilePtr& file) {
  struct stat st {};
  if (stat(name.c_str(), &st) != 0 && errno == ENOENT) {
    std::printf("%s", kFileNotExist);
    if (Status made = normalise_genome(genome, name, letters); !made.ok()) return made;
  }
  if (Status opened = open_regular_file(name, "the normalised file", file); !opened.ok())
    return std::move(opened).with_message(kFileNotOpened);
  return {};
}
