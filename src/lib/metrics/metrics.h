// The process-wide metrics registry, with counters and histograms that have
// variable labels. Registering a name again with the same shape returns the
// family already registered, so packages can declare their metrics at
// start-up without coordinating.
#ifndef CORVANE_LIB_METRICS_METRICS_H_
#define CORVANE_LIB_METRICS_METRICS_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

#include "lib/errors/errors.h"

namespace corvane::lib::metrics {

// The process-wide registry.
const std::shared_ptr<prometheus::Registry>& Registry();

struct Opts {
  std::string ns;         // namespace
  std::string subsystem;
  std::string name;
  std::string help;
  std::map<std::string, std::string> const_labels;
};

// Joins the non-empty parts with "_"; empty when `name` is empty.
std::string FullName(const std::string& ns, const std::string& subsystem, const std::string& name);

template <typename T>
class Vec {
 public:
  Vec(prometheus::Family<T>* family, std::vector<std::string> label_names,
      prometheus::Histogram::BucketBoundaries buckets)
      : family_(family), label_names_(std::move(label_names)), buckets_(std::move(buckets)) {}

  // The series for these values of the variable labels, in declared order.
  errors::Result<T*> WithLabelValues(const std::vector<std::string>& values) const;

  prometheus::Family<T>& family() const { return *family_; }
  const std::vector<std::string>& label_names() const { return label_names_; }

 private:
  prometheus::Family<T>* family_;
  std::vector<std::string> label_names_;
  prometheus::Histogram::BucketBoundaries buckets_;  // histograms only
};

using CounterVec = Vec<prometheus::Counter>;
using HistogramVec = Vec<prometheus::Histogram>;

errors::Result<CounterVec> RegisterCounter(const Opts& opts, std::vector<std::string> label_names);
errors::Result<HistogramVec> RegisterHistogram(const Opts& opts, std::vector<std::string> label_names,
                                               prometheus::Histogram::BucketBoundaries buckets);

}  // namespace corvane::lib::metrics

#endif  // CORVANE_LIB_METRICS_METRICS_H_
