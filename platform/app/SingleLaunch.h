// SingleLaunch: one running program per user and application signature.
//
// The first start of a program claims a per-user lock and listens on a
// Unix socket; a later start connects, hands its command line over and ends,
// so two processes never write the same settings and notes. The socket lives
// in $XDG_RUNTIME_DIR when that is a private folder of the user, else in the
// private folder ".flipquill-launch" (mode 0700) of the user settings
// directory. Both ends check the other's credentials (SO_PEERCRED): only the
// same user may hand over or answer.
//
// The running program receives a handed-over command line exactly as its own
// launch: the receiver its application object attaches
// (BApplication::DeliverArguments) turns the words into ArgvReceived and the
// documents (after "--open", and file:// URIs) into RefsReceived ("refs").
// SingleLaunch knows only that receiver, not the application object. The sender makes document
// paths absolute first, since the two processes need not share a working folder.
//
// Threads. Claim runs once, on the main thread, before the application object
// is built. The listener has a thread of its own; BApplication::Run calls
// Attach and Detach around its loop. Command lines that arrive before Attach
// wait and are delivered then.
//
// Wire format of one hand-over (all integers little-endian uint32):
//   "FQLI", the hand-over's id (kIdLength bytes), word count, then per word
//   its length and bytes (no NUL);
// or the same without an id after "FQL1" (earlier versions send this form);
// at most kMaxMessage bytes and kMaxWords words, nothing after the last
// word. The listener answers one byte, 'A', once the words are taken. A
// start sends the same id with every attempt; the listener takes an id once
// (it remembers the last 1024) and answers a repeat as taken, so an attempt
// that was given up while its answer was on the way never delivers twice.
//
// The listener serves its senders at once (poll): at most 16 at a time,
// each for at most 2 s and kMaxMessage bytes; more wait in the socket's
// queue. One slow or idle sender holds up no other.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "SupportDefs.h"

class SingleLaunch {
 public:
  enum Role {
    kFirst,       // this process runs the program (and listens for later starts)
    kHandedOver,  // a running program took the command line: exit 0
    kBusy,        // a running program holds the lock but does not answer
  };

  // Claims the program's single launch for `signature`, or hands argv
  // (argv[0] the program name) to the program that runs already. When no
  // private folder for the socket can be had, the process runs as kFirst
  // without listening.
  static Role Claim(const char* signature, int argc, char** argv);
  // The same with the command line as words (the program name first).
  static Role Claim(const char* signature, std::vector<std::string> words);

  // Takes a received command line (the program name first). Called with the
  // listener's lock held, on the listener's thread or in Attach: it must
  // only queue the words, never wait.
  using Receiver = std::function<void(const std::vector<std::string>& words)>;

  // Called by BApplication::Run: from Attach on, received command lines go to
  // `receive`; Detach by the same `owner` stops listening (a later start then
  // waits for this process to end and runs on its own).
  static void Attach(const void* owner, Receiver receive);
  static void Detach(const void* owner);

  // For a command that changes the program's files while it is not running
  // (restoring notes): true when no program for `signature` runs; the lock
  // is then held until this process ends, so none can start meanwhile (a
  // start waits, then says the program does not answer). False while one
  // runs. Nothing listens.
  static bool ClaimQuietly(const char* signature);

  // Where the socket for `signature` lives for this user; empty when no
  // private folder can be had.
  static std::string SocketPath(const std::string& signature);

  // The wire format (see above).
  static constexpr size_t kMaxMessage = 4 * 1024 * 1024;
  static constexpr size_t kMaxWords = 65536;
  static constexpr size_t kIdLength = 16;
  // With an id the "FQLI" form, without one the "FQL1" form.
  static std::string Encode(const std::vector<std::string>& words, const std::string& id = "");
  // `id` (when given) receives the hand-over's id, empty for the "FQL1" form.
  static bool Decode(const std::string& bytes, std::vector<std::string>* words,
                     std::string* id = nullptr);
  // A new random hand-over id.
  static std::string NewId();

  // Sends `words` to the listener at `socketPath` with the hand-over id `id`
  // (a new one when empty) and waits for its answer until `timeout`
  // (microseconds). B_OK once taken.
  static status_t HandOver(const std::string& socketPath, const std::vector<std::string>& words,
                           bigtime_t timeout, const std::string& id = "");
};
