// Genome normalisation into the ".nu" and ".up" sequence files.
#include "genomehandle.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "stringhandle.h"

namespace {

// Bytes 0x61 to 0x7F lowered by 0x20; every other byte kept.
constexpr std::array<unsigned char, 256> kRaise = [] {
  std::array<unsigned char, 256> t{};
  // The range runs past 'z': 'a' (0x61) becomes 'A' (0x41), but '{' (0x7B) also becomes '['
  // (0x5B).
  for (int c = 0; c < 256; ++c)
    t[c] = static_cast<unsigned char>(c >= 0x61 && c <= 0x7F ? c - 0x20 : c);
  return t;
}();

// Upper is fixed at compile time, so both variants share one header logic. With header false,
// ">a\nAC\nG" skips to offset 3, keeps "ACG" and returns 3.
template <bool Upper>
size_t filter_chunk(const char* source, size_t size, char* target, bool& header) {
  size_t kept = 0;
  size_t i = 0;
  while (i < size) {
    if (header) {
      const void* end = std::memchr(source + i, '\n', size - i);
      if (end == nullptr) return kept;  // the header goes on into the next chunk
      i = static_cast<size_t>(static_cast<const char*>(end) - source) + 1;
      header = false;
      continue;
    }
    for (; i < size; ++i) {
      // The unsigned value indexes kRaise; plain char may be signed, and a byte from 0x80 up would
      // then give a negative index.
      const unsigned char c = static_cast<unsigned char>(source[i]);
      if (c == '>') {
        header = true;
        // If '>' is the chunk's last byte, the outer loop ends with header set, and the next call
        // resumes by looking for the line feed.
        ++i;
        break;
      }
      // Each byte is stored, but kept advances only past those that stay, so the next byte
      // overwrites a line feed. As kept never exceeds i, the output fits in size bytes.
      target[kept] = static_cast<char>(Upper ? kRaise[c] : c);
      kept += (c != '\n');
    }
  }
  return kept;
}

using Filter = size_t (*)(const char*, size_t, char*, bool&);

int writesequencefile(ReplacingFile& target, const char* data, size_t size, int64_t& total) {
  if (!target.write(data, size)) {
    std::printf("Only write %zu data because of some error!\n", target.last_written());
    return 0;
  }
  total += static_cast<int64_t>(size);
  std::printf("write %zu data.\n", size);
  return 1;
}

// The chunk loop of both variants: read 1,000,000 bytes, filter, write, with progress.
int transform(FILE* source, const std::string& source_name, ReplacingFile& target, Filter filter) {
  std::vector<char> in, out;
  try {
    in.resize(kNormaliseChunk);
    out.resize(kNormaliseChunk);
  } catch (const std::bad_alloc&) {
    std::printf("%s", kNoMemory);
    report_error("cannot allocate the normalisation buffers");
    return 0;
  }
  int64_t total = 0;
  int loop = 0;
  bool header = false;
  // Starting at 2 makes the loop run at least once. 2 asks for another chunk, 0 is a failed read,
  // and the other outcome is the end of the file, whose last bytes are still filtered and written
  // before the loop stops.
  int status = 2;
  std::printf("\n***************************\n\n");
  for (int64_t offset = 0; status == 2; offset += static_cast<int64_t>(kNormaliseChunk)) {
    std::printf("Loop %d:\n", ++loop);
    size_t got = 0;
    status = readfromfile(source, in.data(), offset, kNormaliseChunk, got);
    if (status == 0) {
      report_error("cannot read " + describe_file_error(source_name));
      return 0;
    }
    if (status == 2)
      std::printf("read %zu data.\n", got);
    else
      std::printf("only read %zu data because the end of the file!\n", got);
    const size_t kept = filter(in.data(), got, out.data(), header);
    if (!writesequencefile(target, out.data(), kept, total)) return 0;
    std::printf("\n");
  }
  std::printf("\n***************************\n\n");
  std::printf("Total %d Loops. \n", loop);
  std::printf("Total write %lld data. \n", static_cast<long long>(total));
  std::printf("\n\n");
  return 1;
}

// The source is opened first, so a genome that cannot be opened fails before any output is
// started.
int normalise(const std::string& source, const std::string& target, Filter filter) {
  FilePtr in = open_file(source, "rb");
  if (!in) {
    std::printf("%s", kFileNotOpened);
    report_error("cannot open genome file " + describe_file_error(source));
    return 0;
  }
  ReplacingFile out;
  if (!out.open(target)) {
    std::printf("%s", kFileNotOpened);
    return 0;
  }
  // Leaving without commit() keeps a half-written result from taking the target name.
  if (transform(in.get(), source, out, filter) != 1) return 0;
  return out.commit() ? 1 : 0;
}

}  // namespace

size_t sequenceprehandle(const char* source, size_t size, char* target, bool& header) {
  return filter_chunk<false>(source, size, target, header);
}

size_t sequenceuppercase(const char* source, size_t size, char* target, bool& header) {
  return filter_chunk<true>(source, size, target, header);
}

int handleformat(const std::string& source, const std::string& target) {
  return normalise(source, target, sequenceprehandle);
}

int handleuppercase(const std::string& source, const std::string& target) {
  return normalise(source, target, sequenceuppercase);
}

FilePtr open_normalised(const std::string& genome, Normalised variant, std::string& name) {
  name = strreplaceright(genome, normalised_suffix(variant));
  // Keeps the genome from being read as its own normalised copy: "x.nu" with the plain variant
  // maps to itself, while "x.fa" gives "x.nu".
  if (same_file(name, genome)) {
    report_error("the normalised file name '" + name + "' is the genome file itself; " +
                 "give the genome file a name with a three-letter extension such as .fa");
    return nullptr;
  }
  FilePtr file = open_file(name, "rb");
  if (file) return file;
  // Only a missing file leads to making one. errno still comes from the open above, so another
  // cause, such as denied permission, stops here instead of replacing an existing file.
  if (errno != ENOENT) {
    std::printf("%s", kFileNotOpened);
    report_error("cannot open normalised file " + describe_file_error(name));
    return nullptr;
  }
  std::printf("%s", kFileNotExist);
  const int made =
      variant == Normalised::plain ? handleformat(genome, name) : handleuppercase(genome, name);
  if (made != 1) return nullptr;
  file = open_file(name, "rb");
  if (!file) {
    std::printf("%s", kFileNotOpened);
    report_error("cannot open normalised file " + describe_file_error(name));
  }
  return file;
}
