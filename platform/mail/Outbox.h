// Outbox: the folder where every outgoing mail waits until a server has
// accepted it ($XDG_DATA_HOME/Flipquill/outbox, else
// ~/.local/share/Flipquill/outbox; mode 0700). One mail is three files named
// after its id (the time it was stored, then random digits, so that names sort
// oldest first):
//   <id>.envelope  "from <address>", "rcpt <address>" lines and "keep 1"
//                  when a copy goes to the sent folder after delivery
//   <id>.eml       the whole message, CRLF line ends; written last, so its
//                  presence marks a complete entry
//   <id>.status    the last failed attempt, if any: attempts, last_attempt,
//                  error, state (waiting: tried again at next_attempt, a
//                  time_t, or at the next send; failed: refused for good;
//                  unsure: may have been delivered), next_attempt
// An entry that cannot be read is moved to <outbox>/set-aside, out of the
// way of the others.
// Every file is written to a temporary name, flushed and renamed, so a crash
// or a full disk never leaves half a message.
//
// An Outbox is a small value naming a folder; any thread may use one. Two
// submissions (threads or processes) are kept apart by Lock().
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "SupportDefs.h"

struct OutboxStatus {
  enum class State { Waiting, Failed, Unsure };
  int attempts = 0;
  State state = State::Waiting;
  std::time_t nextAttempt = 0;  // 0: at once
  std::string error;
};

struct MailEnvelope {
  std::string from;  // addr-spec; empty when the sender is not known yet
  std::vector<std::string> recipients;
  bool keepWhenSent = false;
};

class Outbox {
 public:
  explicit Outbox(std::string folder = DefaultPath());

  // $XDG_DATA_HOME/Flipquill/outbox, else $HOME/.local/share/Flipquill/outbox.
  static std::string DefaultPath();
  // The folder beside the outbox where delivered mail is kept ("sent").
  std::string SentPath() const;
  const std::string& Path() const { return fFolder; }

  // Stores one message; `id` receives its name. `error` says why not.
  status_t Store(const std::string& message, const MailEnvelope& envelope, std::string& id,
                 std::string& error);
  // The ids of the complete entries, oldest first.
  std::vector<std::string> List() const;
  status_t Load(const std::string& id, std::string& message, MailEnvelope& envelope,
                std::string& error) const;
  // Replaces the stored message and envelope (the sender filled in later).
  status_t Rewrite(const std::string& id, const std::string& message, const MailEnvelope& envelope,
                   std::string& error);
  // The server accepted it: remove it, keeping a copy in SentPath() when the
  // envelope asks for one.
  status_t Delivered(const std::string& id, bool keep);
  // One more failed attempt: the error, what state the entry is left in and,
  // while waiting, when it is due again (0: at once).
  status_t RecordFailure(const std::string& id, const std::string& error,
                         OutboxStatus::State state = OutboxStatus::State::Waiting,
                         std::time_t nextAttempt = 0);
  OutboxStatus ReadStatus(const std::string& id) const;
  // The user asks for another try: a failed or unsure entry waits again,
  // due at once (its attempts are kept).
  status_t Release(const std::string& id);
  // Moves whatever files of the entry exist to SetAsidePath(); it is no
  // longer listed. `error` says why when it could not be moved.
  status_t SetAside(const std::string& id, std::string& error);
  std::string SetAsidePath() const { return fFolder + "/set-aside"; }
  // The text of <id>.status, empty when there is none.
  std::string Status(const std::string& id) const;

  // Holds an exclusive lock on the outbox for one submission run (flock on
  // <outbox>/.lock, which also keeps two threads of one process apart).
  class Lock {
   public:
    explicit Lock(const Outbox& outbox);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool Held() const { return fFd >= 0; }

   private:
    int fFd = -1;
  };

 private:
  status_t EnsureFolder(const std::string& folder, std::string& error) const;
  status_t WriteFile(const std::string& name, const std::string& data, std::string& error) const;

  std::string fFolder;
};
