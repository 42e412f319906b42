#include "lib/bqx/bqx.h"

#include <atomic>
#include <memory>

#include "lib/resource/resource.h"
#include "lib/setup/slot.h"

namespace corvane::lib::bqx {
namespace {

struct Values {
  std::shared_ptr<const RE2> dataset_name = resource::MustCompile("^[a-zA-Z_]+[a-zA-Z0-9_]+$");
  errors::Error dataset_not_found = errors::New("dataset not found");
  errors::Error expected_2_parts = errors::New("expected 2 parts");
  errors::Error missing_dataset_name = errors::New("missing dataset name");
  errors::Error no_rows_found = errors::New("no rows found");
  std::vector<errors::Code> retry_codes = {errors::Code::kAborted, errors::Code::kCanceled,
                                           errors::Code::kDeadlineExceeded, errors::Code::kInternal,
                                           errors::Code::kUnavailable};
};

constinit setup::Slot<Values> values("bqx", setup::MakeDefault<Values>);

// Set once by Setup, before any thread reads it.
constinit std::atomic<const std::string*> user_agent{nullptr};

}  // namespace

std::string QuoteLiteral(std::string_view text) {
  std::string out = "'";
  out.reserve(text.size() + 2);
  for (char c : text) {
    switch (c) {
      case '\'': out += "\\'"; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\x00"; break;
      default: out += c;
    }
  }
  out += '\'';
  return out;
}

std::string EscapeName(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '`' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

const RE2& DatasetNamePattern() { return *values.Get().dataset_name; }
const errors::Error& ErrDatasetNotFound() { return values.Get().dataset_not_found; }
const errors::Error& ErrExpected2Parts() { return values.Get().expected_2_parts; }
const errors::Error& ErrMissingDatasetName() { return values.Get().missing_dataset_name; }
const errors::Error& ErrNoRowsFound() { return values.Get().no_rows_found; }
const std::string& UserAgent() {
  const std::string* agent = user_agent.load(std::memory_order_acquire);
  if (agent == nullptr) errors::Panic(errors::New("bqx: user agent read before bqx::Setup"));
  return *agent;
}
const std::vector<errors::Code>& ReadRetryCodes() { return values.Get().retry_codes; }

void Setup(std::string_view version) {
  auto* agent = new std::string("corvane-bqx/" + std::string(version));  // lives until the process ends
  if (user_agent.exchange(agent, std::memory_order_acq_rel) != nullptr) {
    errors::Panic(errors::New("bqx: set up twice"));
  }
}

}  // namespace corvane::lib::bqx
