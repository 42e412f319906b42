// The handle types of the admin services' streams.
#ifndef CORVANE_CLIENT_ADMIN_STREAMS_H_
#define CORVANE_CLIENT_ADMIN_STREAMS_H_

#include "admin/v0/node_manager.rpc.h"
#include "admin/v1/node_manager_service.rpc.h"
#include "client/admin/call.h"

namespace corvane::client::admin {

// The version-0 PushSourceStream (bidirectional).
using PushSourceStream = Stream<::admin::StreamingPushSourceRequest, ::admin::StreamingPushSourceResponse>;

// The version-1 ReplaceEventPropertyValueConfigsStream (client stream).
using ReplaceEventPropertyValueConfigsStream =
    ClientStream<::corvane::admin::v1alpha::ReplaceEventPropertyValueConfigsStreamRequest, google::protobuf::Empty>;

}  // namespace corvane::client::admin

#endif  // CORVANE_CLIENT_ADMIN_STREAMS_H_
