// The Api over the store and the data folder: the request router and body reader in
// front of Service.
#pragma once

#include "server/service/Api.h"
#include "server/service/AttachmentStore.h"
#include "server/service/Secrets.h"
#include "server/service/Service.h"
#include "server/store/ServiceStore.h"

#include <memory>

namespace murvel::server {

// Owns everything the service runs on. JSON requests enter through handle, which turns exceptions
// into replies; file transfers, sign-in and upkeep have their own entry points and bypass the
// router, so a caller of those must expect exceptions wherever the method does not catch them.
class ServiceApi final : public Api {
 public:
  explicit ServiceApi(const ApiOptions& options);

  ApiReply handle(const ApiRequest& request) override;
  std::optional<std::int64_t> authenticate(std::string_view bearer) override;
  std::optional<SessionRef> signIn(std::string_view bearer) override;
  std::int64_t currentSeq() override;
  std::optional<std::int64_t> helloSeq(const SessionRef& session) override;
  std::vector<SessionEnd> endedAmong(const std::vector<SessionRef>& sessions) override;
  ApiReply checkUpload(std::int64_t user, std::string_view taskId, std::string_view name) override;
  // Second step of an upload: checkUpload first, then the bytes are written to this path, then
  // commitUpload takes it over and removes what is left of it.
  std::filesystem::path newUploadTemp() override;
  ApiReply commitUpload(std::int64_t user, std::string_view taskId, std::string_view name, std::string_view mime,
                        const std::filesystem::path& tempPath, std::int64_t size) override;
  std::variant<Download, ApiReply> openDownload(std::int64_t user, std::string_view attachmentId) override;
  void setChangeSink(ChangeSink sink) override;
  void setSessionEndSink(SessionEndSink sink) override;
  void setOutsideChangeSink(OutsideChangeSink sink) override;
  std::string makeInvite(int days) override;
  std::int64_t backupTo(const std::filesystem::path& target) override;
  SweepReport housekeep() override;
  bool deleteUser(const std::string& username) override;

 private:
  // Lets unexpected exceptions escape, so it is called only through handle.
  ApiReply route(const ApiRequest& request);

  // Keep service_ last: it is built from the three members above it and must be destroyed before
  // them.
  std::unique_ptr<ServiceStore> store_;
  std::unique_ptr<AttachmentStore> files_;
  PasswordHasher hasher_;
  Service service_;
};

}  // namespace murvel::server
