// The message bus (Pub/Sub): errors, the zstd codecs of message payloads, the
// decode-failure counter and the subscription and topic name patterns.
#ifndef CORVANE_LIB_PUBSUB_PUBSUB_H_
#define CORVANE_LIB_PUBSUB_PUBSUB_H_

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <prometheus/counter.h>
#include <prometheus/registry.h>
#include <re2/re2.h>

#include "lib/errors/errors.h"

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

namespace corvane::lib::pubsub {

const errors::Error& ErrQueueFull();        // "queue is full"
const errors::Error& ErrQueueClosed();      // "queue is closed: event is lost"
const errors::Error& ErrMessageTooLarge();  // "pubsub: message too large"

// corvane_pubsub_zstd_decode_failures_total
prometheus::Counter& ZstdDecodeFailures();

// A zstd compressor with the codec's default settings; one shared instance,
// safe from any thread.
class ZstdEncoder {
 public:
  ZstdEncoder();
  ~ZstdEncoder();
  // One complete zstd frame holding `src`.
  std::string EncodeAll(std::string_view src) const;

 private:
  mutable std::mutex mu_;
  ZSTD_CCtx_s* ctx_;
};

class ZstdDecoder {
 public:
  ZstdDecoder();
  ~ZstdDecoder();
  // The content of one or more complete zstd frames.
  errors::Result<std::string> DecodeAll(std::string_view src) const;

 private:
  mutable std::mutex mu_;
  ZSTD_DCtx_s* ctx_;
};

const ZstdEncoder& Encoder();
const ZstdDecoder& Decoder();

// "projects/(<project>)/subscriptions/(<subscription>)", not anchored.
const RE2& SubscriptionNamePattern();
// "projects/(<project>)/topics/(<topic>)", not anchored.
const RE2& TopicNamePattern();

}  // namespace corvane::lib::pubsub

#endif  // CORVANE_LIB_PUBSUB_PUBSUB_H_
