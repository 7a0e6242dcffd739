// Reading a fuzzer's bytes as the values a target needs, and stopping the
// run when a property that must hold does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace lorvane::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return size_ == 0; }
  std::uint8_t byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  // At most `limit` bytes, fewer when the input runs out.
  std::string text(std::size_t limit) {
    const std::size_t n = limit < size_ ? limit : size_;
    std::string taken(reinterpret_cast<const char*>(data_), n);
    data_ += n;
    size_ -= n;
    return taken;
  }
  std::string rest() { return text(size_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// A broken property is a finding like a crash: the input is kept.
[[noreturn]] inline void propertyBroken(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}
#define LORVANE_FUZZ_REQUIRE(condition) \
  do {                                  \
    if (!(condition)) ::lorvane::fuzz::propertyBroken(#condition); \
  } while (false)

}  // namespace lorvane::fuzz
