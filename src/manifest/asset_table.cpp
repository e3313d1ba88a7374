#include "manifest/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace manifest {
namespace {

template <class T>
const T* find_by_path(std::span<const T> items, std::string_view path) {
  auto it = std::lower_bound(items.begin(), items.end(), path,
                             [](const T& item, std::string_view p) { return item.path < p; });
  if (it == items.end() || it->path != path) return nullptr;
  return &*it;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  // Most files shrink, so the stored size is a fair first guess that spares
  // regrowth for the incompressible ones.
  out.reserve(stream.size());
  const std::uint8_t* next_in = stream.data();
  std::size_t avail_in = stream.size();
  std::uint8_t chunk[4096];
  while (true) {
    std::uint8_t* next_out = chunk;
    std::size_t avail_out = sizeof chunk;
    BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                          &avail_out, &next_out, nullptr);
    out.insert(out.end(), chunk, next_out);
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean the stored value is not one stream.
      if (avail_in != 0) return std::nullopt;
      return out;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // error, or the input ended before the stream did
  }
}

const AssetEntry* AssetTable::find(std::string_view path) const {
  return find_by_path(assets_, path);
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view path) const {
  const AssetEntry* entry = find(path);
  if (!entry) return std::nullopt;
  return brotli_decode(entry->stored);
}

std::vector<PolicyHash> AssetTable::policy_hashes(std::string_view html_path) const {
  std::vector<PolicyHash> out(global_.begin(), global_.end());
  if (const PageHashes* page = find_by_path(pages_, html_path)) {
    out.insert(out.end(), page->hashes.begin(), page->hashes.end());
  }
  return out;
}

}  // namespace manifest
