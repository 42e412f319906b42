// Tracing: spans started through the process's tracer, which records them.
// No tracer is installed unless someone installs one (a test does, to see the
// spans); without one a span is not even made, and nothing is recorded.
//
//   std::unique_ptr<tracing::Span> span = tracing::StartSpan(
//       "admin.NodeManager/GetAccount", tracing::SpanKind::kClient, {{"peer.service", "corvane-admin-api"}});
//   ...
//   if (span) span->End();
//
// Safe for concurrent use; a tracer must be too.
#ifndef CORVANE_LIB_TRACING_TRACING_H_
#define CORVANE_LIB_TRACING_TRACING_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::lib::tracing {

enum class SpanKind {
  kClient,  // a call to another service
};

struct Attribute {
  std::string key;
  std::string value;
};

// One span under way; End it once, when its operation is over.
class Span {
 public:
  virtual ~Span() = default;
  virtual void End() = 0;
};

class Tracer {
 public:
  virtual ~Tracer() = default;
  virtual std::unique_ptr<Span> Start(std::string_view name, SpanKind kind, std::vector<Attribute> attributes) = 0;
};

// Installs `tracer` as the process's (null: none) and returns the one it
// replaces. Spans started before stay with theirs.
std::shared_ptr<Tracer> SetTracer(std::shared_ptr<Tracer> tracer);

// A span of the process's tracer; null when none is installed.
std::unique_ptr<Span> StartSpan(std::string_view name, SpanKind kind, std::vector<Attribute> attributes);

}  // namespace corvane::lib::tracing

#endif  // CORVANE_LIB_TRACING_TRACING_H_
