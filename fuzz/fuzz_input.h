// Splits a fuzz input from the front: single bytes, texts preceded by their length byte, and
// the rest. Seeds are then easy to write by hand: a flag byte, a length, a name, the content.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzcheck {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // The next byte, 0 once the input is used up.
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // A length byte (taken modulo maxLength + 1), then that many bytes (fewer at the end).
  std::string Text(std::size_t maxLength) {
    const std::size_t n = std::min<std::size_t>(Byte() % (maxLength + 1), size_ - at_);
    std::string text(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return text;
  }
  std::vector<std::uint8_t> Rest() {
    std::vector<std::uint8_t> rest(data_ + at_, data_ + size_);
    at_ = size_;
    return rest;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace fuzzcheck
