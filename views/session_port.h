// What the views read of the launcher's session with its service. The launcher hands them its
// session through LauncherSessionPort; tests hand them a scripted one.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "net/launcher_session.h"

namespace qlm {

class SessionPort {
 public:
  virtual ~SessionPort() = default;
  virtual bool Online() const = 0;
  virtual bool Connected() const = 0;
  virtual std::int32_t LatencyMs() const = 0;
  virtual bool Banned() const = 0;
  virtual bool PlayAllowed() const = 0;
  virtual std::vector<std::int32_t> CopyServerStates() const = 0;
  virtual std::vector<RankEntry> CopyRanks() const = 0;
  virtual BanDetails CopyBan() const = 0;
  virtual bool TakeKick(std::string& reason) = 0;
  virtual void RequestRanks() = 0;
  virtual void RequestLanguage(std::string code) = 0;
  // The language texts the service sent since the last call (moved out).
  virtual std::vector<LanguageReply> TakeLanguageReplies() { return {}; }
  // The machine identifier the session reports, shown on the ban overlay.
  virtual std::string Hwid() const { return {}; }
};

// The port over a real session.
class LauncherSessionPort final : public SessionPort {
 public:
  explicit LauncherSessionPort(LauncherSession& session, std::string hwid = {})
      : session_(session), hwid_(std::move(hwid)) {}
  bool Online() const override { return session_.Online(); }
  bool Connected() const override { return session_.Connected(); }
  std::int32_t LatencyMs() const override { return session_.LatencyMs(); }
  bool Banned() const override { return session_.Banned(); }
  bool PlayAllowed() const override { return session_.PlayAllowed(); }
  std::vector<std::int32_t> CopyServerStates() const override { return session_.CopyServerStates(); }
  std::vector<RankEntry> CopyRanks() const override { return session_.CopyRanks(); }
  BanDetails CopyBan() const override { return session_.CopyBan(); }
  bool TakeKick(std::string& reason) override { return session_.TakeKick(reason); }
  void RequestRanks() override { session_.RequestRanks(); }
  void RequestLanguage(std::string code) override { session_.RequestLanguage(std::move(code)); }
  std::vector<LanguageReply> TakeLanguageReplies() override { return session_.TakeLanguageReplies(); }
  std::string Hwid() const override { return hwid_; }

 private:
  LauncherSession& session_;
  std::string hwid_;
};

// The port the views use; null until the launcher (or a test) sets one, and then the views
// act as if the service were not reached yet and had sent nothing.
void SetSessionPort(SessionPort* port);
SessionPort* GetSessionPort();

}  // namespace qlm
