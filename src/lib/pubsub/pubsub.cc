#include "lib/pubsub/pubsub.h"

#include <zstd.h>

#include <fmt/format.h>

#include "lib/metrics/metrics.h"
#include "lib/resource/resource.h"
#include "lib/servermetrics/counters.h"
#include "lib/setup/slot.h"

namespace corvane::lib::pubsub {
namespace {

constexpr const char* kProjectID = "[a-z][-a-z0-9]{4,28}[a-z0-9]";
constexpr const char* kSubscriptionID = "[a-zA-Z][-a-zA-Z0-9]{2,254}";
constexpr const char* kTopicID = "[a-zA-Z][-_a-zA-Z0-9]{2,254}";

struct Values {
  errors::Error queue_full, queue_closed;
  prometheus::Counter* decode_failures = nullptr;
  ZstdEncoder encoder;
  ZstdDecoder decoder;
  std::shared_ptr<const RE2> subscription, topic;
  errors::Error message_too_large;
};

// The counter goes into the process-wide registry.
std::unique_ptr<const Values> Build() {
  auto v = std::make_unique<Values>();
  v->queue_full = errors::New("queue is full");
  v->queue_closed = errors::New("queue is closed: event is lost");
  v->decode_failures = &servermetrics::RegisterZstdDecodeFailures(*metrics::Registry());
  v->subscription = resource::MustCompile(fmt::format("projects/({})/subscriptions/({})", kProjectID, kSubscriptionID));
  v->topic = resource::MustCompile(fmt::format("projects/({})/topics/({})", kProjectID, kTopicID));
  v->message_too_large = errors::New("pubsub: message too large");
  return v;
}

constinit setup::Slot<Values> values("pubsub", Build);

}  // namespace

ZstdEncoder::ZstdEncoder() : ctx_(ZSTD_createCCtx()) {}
ZstdEncoder::~ZstdEncoder() { ZSTD_freeCCtx(ctx_); }

std::string ZstdEncoder::EncodeAll(std::string_view src) const {
  std::string out(ZSTD_compressBound(src.size()), '\0');
  std::lock_guard lock(mu_);
  size_t n = ZSTD_compress2(ctx_, out.data(), out.size(), src.data(), src.size());
  if (ZSTD_isError(n)) errors::Panic(errors::New("zstd: compress: {}", ZSTD_getErrorName(n)));
  out.resize(n);
  return out;
}

ZstdDecoder::ZstdDecoder() : ctx_(ZSTD_createDCtx()) {}
ZstdDecoder::~ZstdDecoder() { ZSTD_freeDCtx(ctx_); }

errors::Result<std::string> ZstdDecoder::DecodeAll(std::string_view src) const {
  std::lock_guard lock(mu_);
  ZSTD_DCtx_reset(ctx_, ZSTD_reset_session_only);
  std::string out;
  std::string chunk(ZSTD_DStreamOutSize(), '\0');
  ZSTD_inBuffer in{src.data(), src.size(), 0};
  size_t pending = 0;
  while (in.pos < in.size) {
    ZSTD_outBuffer o{chunk.data(), chunk.size(), 0};
    pending = ZSTD_decompressStream(ctx_, &o, &in);
    if (ZSTD_isError(pending)) return errors::Fail(errors::New("zstd: {}", ZSTD_getErrorName(pending)));
    out.append(chunk.data(), o.pos);
  }
  // Flush what the decoder still holds of the last frame.
  while (pending != 0) {
    ZSTD_outBuffer o{chunk.data(), chunk.size(), 0};
    pending = ZSTD_decompressStream(ctx_, &o, &in);
    if (ZSTD_isError(pending)) return errors::Fail(errors::New("zstd: {}", ZSTD_getErrorName(pending)));
    out.append(chunk.data(), o.pos);
    if (o.pos == 0 && pending != 0) return errors::Fail(errors::New("zstd: truncated frame"));
  }
  return out;
}

const errors::Error& ErrQueueFull() { return values.Get().queue_full; }
const errors::Error& ErrQueueClosed() { return values.Get().queue_closed; }
const errors::Error& ErrMessageTooLarge() { return values.Get().message_too_large; }
prometheus::Counter& ZstdDecodeFailures() { return *values.Get().decode_failures; }
const ZstdEncoder& Encoder() { return values.Get().encoder; }
const ZstdDecoder& Decoder() { return values.Get().decoder; }
const RE2& SubscriptionNamePattern() { return *values.Get().subscription; }
const RE2& TopicNamePattern() { return *values.Get().topic; }

}  // namespace corvane::lib::pubsub
