// A large mind map for the CDN, made on request instead of kept in the tree:
// the same size always gives the same text, so a test can compare what a page
// saw online with what it is answered offline.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace lorvane::sample {

// The largest map the CDN makes; asking for more is a bad request.
inline constexpr std::size_t kMaxLargeMapBytes = 256u * 1024 * 1024;

// A map of nested topics as compact JSON, at least `bytes` long and at most a
// topic longer. Titles mix ASCII, Chinese and emoji (characters outside the
// Basic Multilingual Plane), and notes hold quotes, backslashes and line
// breaks, so that every escaping path of JSON is taken.
std::string makeLargeMap(std::size_t bytes);

// makeLargeMap, kept for the size asked for last: a test asks for the same
// map again and again.
std::shared_ptr<const std::string> largeMap(std::size_t bytes);

// How many topics makeLargeMap(bytes) holds (the root included).
std::size_t largeMapTopicCount(std::size_t bytes);

}  // namespace lorvane::sample
