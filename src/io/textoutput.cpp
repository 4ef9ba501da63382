// Plain and BGZF result files.
#include "io/textoutput.h"

#include <htslib/bgzf.h>

#include <algorithm>

namespace {

// Blocks compressed at once: enough for every thread to take several.
constexpr size_t kBlocksPerThread = 16;
// htslib's fastest level: the masked genome of a 3 Gb assembly would otherwise take
// minutes on one thread, and level 1 gives up little of the size on DNA.
constexpr int kLevel = 1;
// The empty block that ends a BGZF file, byte for byte as readers look for it.
constexpr unsigned char kEndOfFile[28] = {0x1f, 0x8b, 8, 4, 0, 0, 0, 0, 0, 0xff, 6, 0, 0x42, 0x43,
                                          2,    0,    0x1b, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};

void put_u64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

bool names_gzip_file(const std::string& path) {
  if (path.size() < 3) return false;
  const std::string_view end = std::string_view(path).substr(path.size() - 3);
  return end[0] == '.' && (end[1] == 'g' || end[1] == 'G') && (end[2] == 'z' || end[2] == 'Z');
}

std::string gzi_index(const std::vector<std::pair<uint64_t, uint64_t>>& starts) {
  std::string out;
  put_u64(out, starts.size());
  for (const auto& [compressed, uncompressed] : starts) {
    put_u64(out, compressed);
    put_u64(out, uncompressed);
  }
  return out;
}

Status TextOutput::open(const std::string& path) {
  path_ = path;
  gzip_ = names_gzip_file(path);
  return out_.open(path);
}

// Compresses the pending letters in blocks of BGZF_BLOCK_SIZE (all of them when `all`,
// else the whole blocks) and writes the blocks in order, noting where each starts.
bool TextOutput::compress_pending(bool all) {
  const size_t whole = pending_.size() / BGZF_BLOCK_SIZE;
  const size_t count = whole + (all && pending_.size() % BGZF_BLOCK_SIZE != 0 ? 1 : 0);
  if (count == 0) return true;
  blocks_.resize(count);
  std::vector<int> failed(count, 0);
  auto compress = [&](size_t b) {
    const size_t from = b * BGZF_BLOCK_SIZE;
    const size_t n = std::min<size_t>(BGZF_BLOCK_SIZE, pending_.size() - from);
    std::string& block = blocks_[b];
    block.resize(BGZF_MAX_BLOCK_SIZE);
    size_t length = block.size();
    failed[b] = bgzf_compress(block.data(), &length, pending_.data() + from, n, kLevel) != 0;
    block.resize(length);
  };
  if (pool_ != nullptr && pool_->threads() > 1 && count > 1)
    pool_->run(count, compress);
  else
    for (size_t b = 0; b < count; ++b) compress(b);
  for (size_t b = 0; b < count; ++b) {
    if (failed[b]) {
      status_ = Status::failure("the BGZF compression of '" + path_ + "' failed");
      return false;
    }
    if (!out_.write(blocks_[b].data(), blocks_[b].size())) return false;
    compressed_ += blocks_[b].size();
    blocked_ += std::min<size_t>(BGZF_BLOCK_SIZE, pending_.size() - b * BGZF_BLOCK_SIZE);
    starts_.push_back({compressed_, blocked_});
  }
  pending_.erase(0, std::min(pending_.size(), count * size_t{BGZF_BLOCK_SIZE}));
  return true;
}

bool TextOutput::write(const char* data, size_t size) {
  if (!status_.ok()) return false;
  written_ += size;
  if (!gzip_) return out_.write(data, size);
  const size_t batch =
      kBlocksPerThread * BGZF_BLOCK_SIZE * (pool_ != nullptr ? pool_->threads() : 1);
  while (size > 0) {
    const size_t piece = std::min(size, batch - std::min(batch, pending_.size()));
    pending_.append(data, piece);
    data += piece;
    size -= piece;
    if (pending_.size() >= batch && !compress_pending(false)) return false;
  }
  return true;
}

Status TextOutput::finish() {
  if (!status_.ok()) return status_;
  if (gzip_) {
    if (!compress_pending(true)) return status();
    // htslib's index has no entry for the end of the last block.
    if (!starts_.empty()) starts_.pop_back();
    if (!out_.write(reinterpret_cast<const char*>(kEndOfFile), sizeof kEndOfFile))
      return status();
  }
  return out_.finish();
}

Status TextOutput::commit() {
  if (Status finished = finish(); !finished.ok()) return finished;
  return put_in_place();
}
