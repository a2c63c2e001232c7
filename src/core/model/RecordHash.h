// The one way records are hashed: over every stored field, in declaration order. Each record
// type has a hashValue() overload built with FieldHasher, and RecordHash makes any of them the
// key of an unordered set or map:
//   std::unordered_set<RemoteTask, RecordHash> seen;
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace murvel {

/// Combines the hashes of a record's fields in the order they are added. A field that is a
/// record itself is hashed by its own hashValue().
class FieldHasher {
 public:
  template <class T>
  FieldHasher& add(const T& field) {
    if constexpr (requires { hashValue(field); }) {
      mix(hashValue(field));
    } else {
      mix(std::hash<T>{}(field));
    }
    return *this;
  }
  template <class Clock, class Duration>
  FieldHasher& add(const std::chrono::time_point<Clock, Duration>& instant) {
    return add(instant.time_since_epoch().count());
  }
  template <class T>
  FieldHasher& add(const std::optional<T>& field) {
    mix(field.has_value());
    if (field) add(*field);
    return *this;
  }
  template <class T>
  FieldHasher& add(const std::vector<T>& fields) {
    mix(fields.size());
    for (const T& field : fields) add(field);
    return *this;
  }

  std::size_t value() const { return hash_; }

 private:
  void mix(std::size_t h) { hash_ ^= h + 0x9e3779b97f4a7c15ULL + (hash_ << 6) + (hash_ >> 2); }

  std::size_t hash_ = 0;
};

/// The hash of an unordered container keyed by records: hashValue() of the record.
struct RecordHash {
  template <class Record>
  std::size_t operator()(const Record& record) const {
    return hashValue(record);
  }
};

}  // namespace murvel
