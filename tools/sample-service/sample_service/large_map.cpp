#include "sample_service/large_map.h"

#include <mutex>

namespace lorvane::sample {
namespace {

constexpr std::size_t kChildrenPerTopic = 6;
constexpr std::size_t kDepth = 8;  // below the root; 6^8 topics is far more than any size asks for

// Writes topics depth first until the text is long enough. Every topic is
// written whole, and every array and object that was opened is closed, so
// the text is always valid JSON.
class MapWriter {
 public:
  explicit MapWriter(std::size_t bytes) : target_(bytes) { text_.reserve(bytes + 4096); }

  std::string finish(std::size_t& topics) {
    text_ += R"({"id":"large-map","title":"Large map \u5927\u578b\u5bfc\u56fe","version":3,"root":)";
    topic(0, "0");
    text_ += "}";
    topics = topics_;
    return std::move(text_);
  }

 private:
  void topic(std::size_t depth, const std::string& path) {
    const std::size_t n = topics_++;
    text_ += R"({"id":"t)" + std::to_string(n) + R"(","title":"Topic )" + path +
             " \xe6\x80\x9d\xe8\x80\x83 \xf0\x9f\x8c\xb3" +  // Chinese "thinking" and a tree emoji
             R"(","note":"Line one of topic )" + std::to_string(n) +
             R"(\nA \"quoted\" word, a back\\slash and a tab\t.","done":)" + (n % 3 == 0 ? "true" : "false") +
             R"(,"weight":)" + std::to_string(n % 97) + R"(,"children":[)";
    if (depth < kDepth) {
      for (std::size_t i = 0; i < kChildrenPerTopic && text_.size() < target_; ++i) {
        if (i > 0) text_ += ",";
        topic(depth + 1, path + "." + std::to_string(i));
      }
    }
    text_ += "]}";
  }

  std::size_t target_;
  std::size_t topics_ = 0;
  std::string text_;
};

}  // namespace

std::string makeLargeMap(std::size_t bytes) {
  std::size_t topics = 0;
  return MapWriter(bytes).finish(topics);
}

std::size_t largeMapTopicCount(std::size_t bytes) {
  std::size_t topics = 0;
  MapWriter(bytes).finish(topics);
  return topics;
}

std::shared_ptr<const std::string> largeMap(std::size_t bytes) {
  // Only the last size is kept: a test asks for one size many times, and a
  // map may be hundreds of megabytes.
  static std::mutex mutex;
  static std::size_t lastBytes = 0;
  static std::shared_ptr<const std::string> last;
  std::lock_guard lock(mutex);
  if (!last || lastBytes != bytes) {
    last = std::make_shared<const std::string>(makeLargeMap(bytes));
    lastBytes = bytes;
  }
  return last;
}

}  // namespace lorvane::sample
