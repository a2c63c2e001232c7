// The request log line: what it names and what it never shows.
#include "server/http/RequestLog.h"
#include "server/http/Target.h"

#include <gtest/gtest.h>

namespace murvel::server {
namespace {

TEST(RequestLog, NamesTheEndpointsRowAndDropsQueryValues) {
  const auto route = routeRequest("POST", "/api/tasks/ab%2Fc/attachments?name=secret-plan.pdf");
  RequestLogEntry entry;
  entry.method = "POST";
  entry.target = "/api/tasks/ab%2Fc/attachments?name=secret-plan.pdf";
  entry.status = 201;
  entry.user = 7;
  entry.client = "127.0.0.1";
  entry.endpoint = route.endpoint;
  const std::string line = formatRequestLog(entry);
  EXPECT_NE(line.find(" POST /api/tasks/ab%2Fc/attachments?name 201 "), std::string::npos) << line;
  EXPECT_NE(line.find(" route=/tasks/{id}/attachments"), std::string::npos) << line;
  EXPECT_EQ(line.find("secret-plan"), std::string::npos) << line;

  // A request no row matched says so by naming none; the client's bytes stay printable.
  RequestLogEntry unknown;
  unknown.method = "GE\x01T";
  unknown.target = "/nowhere";
  unknown.endpoint = routeRequest("GET", "/nowhere").endpoint;
  const std::string other = formatRequestLog(unknown);
  EXPECT_EQ(other.find("route="), std::string::npos) << other;
  EXPECT_NE(other.find(" GE?T /nowhere "), std::string::npos) << other;
}

}  // namespace
}  // namespace murvel::server
