#include "lib/metrics/metrics.h"

#include <exception>
#include <mutex>
#include <variant>

#include <prometheus/check_names.h>

#include "lib/base/no_destructor.h"

namespace corvane::lib::metrics {
namespace {

// What a name was registered as; a later registration must match it.
struct Entry {
  bool histogram = false;
  std::vector<std::string> label_names;
  std::map<std::string, std::string> const_labels;
  prometheus::Histogram::BucketBoundaries buckets;
  void* family = nullptr;
};

struct Book {
  std::mutex mu;
  std::map<std::string, Entry> entries;
};

Book& Registered() {
  static base::NoDestructor<Book> book;
  return *book;
}

errors::Result<std::string> CheckNames(const Opts& opts, const std::vector<std::string>& label_names) {
  std::string name = FullName(opts.ns, opts.subsystem, opts.name);
  if (!prometheus::CheckMetricName(name)) return errors::Fail(errors::New("invalid metric name {:?}", name));
  for (const auto& [label, value] : opts.const_labels) {
    if (!prometheus::CheckLabelName(label)) return errors::Fail(errors::New("invalid label name {:?}", label));
  }
  for (const auto& label : label_names) {
    if (!prometheus::CheckLabelName(label) || opts.const_labels.contains(label)) {
      return errors::Fail(errors::New("invalid label name {:?}", label));
    }
  }
  return name;
}

template <typename T>
errors::Result<Vec<T>> Register(const Opts& opts, std::vector<std::string> label_names,
                                prometheus::Histogram::BucketBoundaries buckets) {
  constexpr bool kHistogram = std::is_same_v<T, prometheus::Histogram>;
  auto name = CheckNames(opts, label_names);
  if (!name) return errors::Fail(name.error());

  Book& book = Registered();
  std::lock_guard lock(book.mu);
  if (auto it = book.entries.find(*name); it != book.entries.end()) {
    const Entry& e = it->second;
    if (e.histogram != kHistogram || e.label_names != label_names || e.const_labels != opts.const_labels ||
        e.buckets != buckets) {
      return errors::Fail(errors::New(
          "metric {:?} is already registered with a different type, labels or buckets", *name));
    }
    return Vec<T>(static_cast<prometheus::Family<T>*>(e.family), std::move(label_names), std::move(buckets));
  }
  prometheus::Family<T>* family = nullptr;
  try {
    prometheus::detail::Builder<T> builder;
    family = &builder.Name(*name).Help(opts.help).Labels(opts.const_labels).Register(*Registry());
  } catch (const std::exception& ex) {
    return errors::Fail(errors::New("register metric {:?}: {}", *name, ex.what()));
  }
  book.entries[*name] = Entry{kHistogram, label_names, opts.const_labels, buckets, family};
  return Vec<T>(family, std::move(label_names), std::move(buckets));
}

}  // namespace

const std::shared_ptr<prometheus::Registry>& Registry() {
  static const base::NoDestructor<std::shared_ptr<prometheus::Registry>> registry(
      std::make_shared<prometheus::Registry>());
  return *registry;
}

std::string FullName(const std::string& ns, const std::string& subsystem, const std::string& name) {
  if (name.empty()) return "";
  std::string out;
  for (const std::string* part : {&ns, &subsystem, &name}) {
    if (part->empty()) continue;
    if (!out.empty()) out += '_';
    out += *part;
  }
  return out;
}

template <typename T>
errors::Result<T*> Vec<T>::WithLabelValues(const std::vector<std::string>& values) const {
  if (values.size() != label_names_.size()) {
    return errors::Fail(errors::New("inconsistent label cardinality: expected {} label values but got {}",
                                    label_names_.size(), values.size()));
  }
  prometheus::Labels labels;
  for (size_t i = 0; i < values.size(); ++i) labels[label_names_[i]] = values[i];
  try {
    if constexpr (std::is_same_v<T, prometheus::Histogram>) {
      return &family_->Add(labels, buckets_);
    } else {
      return &family_->Add(labels);
    }
  } catch (const std::exception& ex) {
    return errors::Fail(errors::New("metric series: {}", ex.what()));
  }
}

template class Vec<prometheus::Counter>;
template class Vec<prometheus::Histogram>;

errors::Result<CounterVec> RegisterCounter(const Opts& opts, std::vector<std::string> label_names) {
  return Register<prometheus::Counter>(opts, std::move(label_names), {});
}

errors::Result<HistogramVec> RegisterHistogram(const Opts& opts, std::vector<std::string> label_names,
                                               prometheus::Histogram::BucketBoundaries buckets) {
  return Register<prometheus::Histogram>(opts, std::move(label_names), std::move(buckets));
}

}  // namespace corvane::lib::metrics
