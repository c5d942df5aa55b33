#include "Clipboard.h"

namespace {

constexpr const char* kTextType = "text/plain";
// MIME-typed clipboard data carries this type code.
constexpr type_code kMimeType = FourCC("MIME");

// The clipboard lives as long as the process: window threads may still copy
// or paste while static objects are being destroyed at exit, so nothing here
// is ever destroyed.
struct ClipboardState {
  std::mutex backendMutex;
  std::mutex localMutex;
  std::string localText;  // the clipboard while no display provides one
};
ClipboardState& State() {
  static ClipboardState* state = new ClipboardState;
  return *state;
}

BClipboard::Backend& TheBackend() {
  static BClipboard::Backend& backend = *new BClipboard::Backend{
      [](const std::string& text) {
        std::lock_guard<std::mutex> l(State().localMutex);
        State().localText = text;
      },
      [] {
        std::lock_guard<std::mutex> l(State().localMutex);
        return State().localText;
      },
  };
  return backend;
}

}  // namespace

BClipboard* be_clipboard = new BClipboard("system");

BClipboard::BClipboard(const char* name) {}

BClipboard::~BClipboard() = default;

bool BClipboard::Lock() {
  fLock.lock();
  std::function<std::string()> getText;
  {
    std::lock_guard<std::mutex> l(State().backendMutex);
    getText = TheBackend().getText;
  }
  // Called without the backend mutex: the display's selection may take a
  // round trip to the owner of the clipboard.
  std::string text = getText ? getText() : std::string();
  fData.MakeEmpty();
  if (!text.empty()) fData.AddData(kTextType, kMimeType, text.data(), ssize_t(text.size()));
  return true;
}

void BClipboard::Unlock() { fLock.unlock(); }

status_t BClipboard::Clear() {
  std::lock_guard<std::recursive_mutex> l(fLock);
  fData.MakeEmpty();
  return B_OK;
}

status_t BClipboard::Commit() {
  std::lock_guard<std::recursive_mutex> l(fLock);
  const void* data = nullptr;
  ssize_t size = 0;
  std::string text;
  if (fData.FindData(kTextType, B_ANY_TYPE, &data, &size) == B_OK)
    text.assign(static_cast<const char*>(data), size_t(size));
  std::function<void(const std::string&)> setText;
  {
    std::lock_guard<std::mutex> b(State().backendMutex);
    setText = TheBackend().setText;
  }
  // The display, under the clipboard's lock. Lock order: settings/SettingsLock.h.
  if (setText) setText(text);
  return B_OK;
}

BMessage* BClipboard::Data() { return &fData; }

void BClipboard::SetText(const std::string& text) {
  if (!Lock()) return;
  Clear();
  fData.AddData(kTextType, kMimeType, text.data(), ssize_t(text.size()));
  Commit();
  Unlock();
}

std::string BClipboard::Text() {
  if (!Lock()) return std::string();
  const void* data = nullptr;
  ssize_t size = 0;
  std::string text;
  if (fData.FindData(kTextType, B_ANY_TYPE, &data, &size) == B_OK)
    text.assign(static_cast<const char*>(data), size_t(size));
  Unlock();
  return text;
}

void BClipboard::SetBackend(Backend backend) {
  std::lock_guard<std::mutex> l(State().backendMutex);
  TheBackend() = std::move(backend);
}
