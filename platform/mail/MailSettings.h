// MailSettings: the user's mail account, read from the mail settings file
// (~/.config/Flipquill/mail_settings, $XDG_CONFIG_HOME honoured). The file holds
// "key = value" lines: server, port, security, user, password, from. A file
// that holds a password must be readable by its owner only (mode 0600 or
// stricter); otherwise Load refuses it and says why. The password is kept in
// memory for the SMTP login and is never put into any text this class returns.
//
// A MailSettings is a plain value owned by whoever loaded it; Load may be
// called from any thread (it only reads the file and the environment).
#pragma once

#include <string>

#include "SupportDefs.h"

class MailSettings {
 public:
  enum class Security { StartTls, Tls, None };

  // Reads the settings file at `path` (DefaultPath() when empty). On failure
  // `why` holds a sentence for the user: the file is missing (B_ENTRY_NOT_FOUND),
  // its permissions are too loose (B_PERMISSION_DENIED), or a line is wrong
  // (B_BAD_DATA).
  status_t Load(std::string& why, const std::string& path = std::string());

  // $XDG_CONFIG_HOME/Flipquill/mail_settings, else $HOME/.config/Flipquill/...
  static std::string DefaultPath();
  // What the user is told when there is no settings file at all.
  static std::string SetupHelp(const std::string& path);

  // smtp://host:port/ or smtps://host:port/ as handed to libcurl (never holds
  // the user name or password).
  std::string Url() const;
  const std::string& Host() const { return fHost; }
  int Port() const { return fPort; }
  Security SecurityMode() const { return fSecurity; }
  const std::string& User() const { return fUser; }
  const std::string& Password() const { return fPassword; }
  // The From header value as written, e.g. "Ann <ann@example.org>".
  const std::string& From() const { return fFrom; }

 private:
  status_t Parse(const std::string& text, std::string& why, bool& hasPassword);
  status_t SetServer(const std::string& value, std::string& why);

  std::string fHost;
  int fPort = 0;
  bool fImplicitTls = false;
  Security fSecurity = Security::StartTls;
  std::string fUser;
  std::string fPassword;
  std::string fFrom;
};
