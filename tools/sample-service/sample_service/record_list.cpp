/*
 * Copies each record behind its sequence number into a deque and drops the oldest entries beyond
 * the capacity; clearing the list does not restart the numbering.
 */
#include "sample_service/record_list.h"

namespace lorvane::sample {

std::size_t RecordList::add(nlohmann::ordered_json record) {
  const std::size_t sequence = nextSequence_++;
  nlohmann::ordered_json entry = {{"seq", sequence}};
  // ordered_json keeps insertion order, so "seq" stays the first key.
  for (auto& [key, value] : record.items()) entry[key] = std::move(value);
  records_.push_back(std::move(entry));
  while (records_.size() > capacity_) records_.pop_front();
  return sequence;
}

nlohmann::ordered_json RecordList::toJson() const {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& record : records_) list.push_back(record);
  return list;
}

}  // namespace lorvane::sample
