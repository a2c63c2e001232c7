// Replies whose body is a record of the service's, written with the client's own codecs.
#pragma once

#include "core/remote/RemoteRecordText.h"
#include "core/text/JsonWriters.h"
#include "server/service/Api.h"

#include <utility>

namespace murvel::server {

/// A reply whose body is a small JSON object.
inline ApiReply reply(const json::object& body, unsigned status = 200) {
  return ApiReply{status, json::compact(body), 0, {}, {}};
}

/// A reply made of record text: one piece goes out as the body, several as pieces.
inline ApiReply reply(RecordText text, unsigned status = 200) {
  ApiReply r{status, {}, 0, {}, {}};
  if (text.size() == 1) {
    r.body = std::move(text.front());
  } else {
    r.pieces = std::move(text);
  }
  return r;
}

/// The service's records go out as text written straight from them.
template <class Record>
ApiReply reply(const Record& record, unsigned status = 200) {
  return reply(recordText(record), status);
}

}  // namespace murvel::server
