#include "lib/tracing/tracing.h"

#include <atomic>
#include <utility>

#include "lib/base/no_destructor.h"

namespace corvane::lib::tracing {
namespace {

std::atomic<std::shared_ptr<Tracer>>& Installed() {
  static base::NoDestructor<std::atomic<std::shared_ptr<Tracer>>> tracer;
  return *tracer;
}

}  // namespace

std::shared_ptr<Tracer> SetTracer(std::shared_ptr<Tracer> tracer) { return Installed().exchange(std::move(tracer)); }

std::unique_ptr<Span> StartSpan(std::string_view name, SpanKind kind, std::vector<Attribute> attributes) {
  std::shared_ptr<Tracer> tracer = Installed().load();
  if (tracer == nullptr) return nullptr;
  return tracer->Start(name, kind, std::move(attributes));
}

}  // namespace corvane::lib::tracing
