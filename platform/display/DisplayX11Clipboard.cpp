// X11Display: the CLIPBOARD and PRIMARY selections (ICCCM 2), as owner and
// as requestor, with INCR transfers for large texts, and the hand-over of the
// clipboard to a clipboard manager at exit (freedesktop ClipboardManager).
#include <X11/Xatom.h>

#include <algorithm>
#include <cstring>

#include "display/DisplayX11.h"

namespace display {

namespace {

// How long an INCR transfer waits for its requestor before giving up on a
// client that stopped reading (a paste's own wait is fConvertTimeout).
constexpr bigtime_t kOutgoingTimeout = 10000000;

// ICCCM: STRING is ISO 8859-1. Characters beyond it become '?'.
std::string Utf8ToLatin1(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint32 code;
    size_t length;
    if (c < 0x80) {
      code = c;
      length = 1;
    } else if ((c & 0xe0) == 0xc0) {
      code = c & 0x1f;
      length = 2;
    } else if ((c & 0xf0) == 0xe0) {
      code = c & 0x0f;
      length = 3;
    } else if ((c & 0xf8) == 0xf0) {
      code = c & 0x07;
      length = 4;
    } else {
      out += '?';
      i++;
      continue;
    }
    if (i + length > text.size()) {
      out += '?';
      break;
    }
    for (size_t k = 1; k < length; k++) code = (code << 6) | (text[i + k] & 0x3f);
    out += code < 0x100 ? char(code) : '?';
    i += length;
  }
  return out;
}

// text/plain without a charset is ASCII, as GTK programs serve it.
std::string Utf8ToAscii(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += char(c);
    } else if ((c & 0xc0) != 0x80) {
      out += '?';  // one per character: continuation bytes are skipped
    }
  }
  return out;
}

bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80             ? 1
                    : (c & 0xe0) == 0xc0 ? 2
                    : (c & 0xf0) == 0xe0 ? 3
                    : (c & 0xf8) == 0xf0 ? 4
                                         : 0;
    if (length == 0 || i + length > text.size() || (length == 2 && c < 0xc2)) return false;
    for (size_t k = 1; k < length; k++)
      if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
    i += length;
  }
  return true;
}

std::string Latin1ToUtf8(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += char(c);
    } else {
      out += char(0xc0 | (c >> 6));
      out += char(0x80 | (c & 0x3f));
    }
  }
  return out;
}

}  // namespace

Atom X11Display::SelectionAtom(Selection which) const {
  return which == Selection::Clipboard ? fA.CLIPBOARD : XA_PRIMARY;
}

int X11Display::SelectionIndex(Atom selection) const {
  if (selection == fA.CLIPBOARD) return 0;
  if (selection == XA_PRIMARY) return 1;
  return -1;
}

// ---- Calls from any thread ----

void X11Display::SetSelectionText(Selection which, const std::string& text) {
  int index = which == Selection::Clipboard ? 0 : 1;
  Post([this, index, text] { DoSetSelection(index, text); });
}

std::string X11Display::SelectionText(Selection which) {
  Atom selection = SelectionAtom(which);
  return Call<std::string>([this, selection] { return DoConvertSelection(selection); },
                           std::string());
}

// ---- Owner side ----

void X11Display::DoSetSelection(int index, const std::string& text) {
  Atom selection = index == 0 ? fA.CLIPBOARD : XA_PRIMARY;
  // ICCCM 2.1: ownership needs the time of the event that caused it.
  Time time = Now();
  XSetSelectionOwner(fX, selection, fLeader, time);
  if (XGetSelectionOwner(fX, selection) != fLeader) {
    // Another client took the selection after our last input event (the
    // server ignores an older time): a copy made without input, by a
    // command or a timer, still needs to win.
    time = ServerTime();
    XSetSelectionOwner(fX, selection, fLeader, time);
  }
  if (XGetSelectionOwner(fX, selection) != fLeader) {
    fOwnSelection[index] = false;
    return;
  }
  fSelectionText[index] = text;
  fOwnSelection[index] = true;
  fSelectionTime[index] = time;
}

void X11Display::OnSelectionRequest(const XSelectionRequestEvent& request) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = fX;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = None;

  int index = SelectionIndex(request.selection);
  // ICCCM 2.2: refuse requests for a time before we owned the selection.
  bool owned = index >= 0 && fOwnSelection[index] &&
               (request.time == CurrentTime || request.time >= fSelectionTime[index]);
  // Obsolete requestors give no property: use the target's name (ICCCM 2.2).
  Atom property = request.property == None ? request.target : request.property;
  if (owned) {
    if (request.target == fA.MULTIPLE) {
      // ICCCM 2.6.2: the property holds (target, property) pairs; a pair we
      // cannot convert gets its property replaced by None.
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (request.property != None &&
          XGetWindowProperty(fX, request.requestor, request.property, 0, 1024, False,
                             AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
          format == 32 && count % 2 == 0) {
        Atom* pairs = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < count; i += 2) {
          if (pairs[i + 1] == None ||
              !AnswerTarget(request.requestor, pairs[i], pairs[i + 1], index))
            pairs[i + 1] = None;
        }
        XChangeProperty(fX, request.requestor, request.property, type, 32, PropModeReplace, data,
                        int(count));
        reply.property = request.property;
      }
      if (data != nullptr) XFree(data);
    } else if (AnswerTarget(request.requestor, request.target, property, index)) {
      reply.property = property;
    }
  }
  XSendEvent(fX, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
}

bool X11Display::AnswerTarget(::Window requestor, Atom target, Atom property, int index) {
  if (target == fA.TARGETS) {
    std::vector<Atom> targets = {fA.TARGETS,     fA.MULTIPLE, fA.TIMESTAMP, fA.UTF8_STRING,
                                 fTextPlainUtf8, fTextPlain,  XA_STRING,    fA.TEXT};
    SetAtomsProperty(requestor, property, targets);
    return true;
  }
  if (target == fA.TIMESTAMP) {
    long time = long(fSelectionTime[index]);
    XChangeProperty(fX, requestor, property, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&time), 1);
    return true;
  }
  std::string data;
  Atom type;
  if (target == fA.UTF8_STRING || target == fA.TEXT) {
    // TEXT lets the owner choose the encoding: UTF-8 keeps every character.
    data = fSelectionText[index];
    type = fA.UTF8_STRING;
  } else if (target == fTextPlainUtf8) {
    data = fSelectionText[index];
    type = fTextPlainUtf8;
  } else if (target == fTextPlain) {
    data = Utf8ToAscii(fSelectionText[index]);
    type = fTextPlain;
  } else if (target == XA_STRING) {
    data = Utf8ToLatin1(fSelectionText[index]);
    type = XA_STRING;
  } else {
    return false;
  }
  if (data.size() <= fMaxChunk) {
    XChangeProperty(fX, requestor, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
    return true;
  }
  // ICCCM 2.7.2: INCR. Announce the size; each deletion of the property by
  // the requestor asks for the next piece, and a zero-length piece ends it.
  auto out = std::make_unique<Outgoing>();
  out->requestor = requestor;
  out->property = property;
  out->type = type;
  out->data = std::move(data);
  out->started = system_time();
  XSelectInput(fX, requestor, PropertyChangeMask);
  long size = long(out->data.size());
  XChangeProperty(fX, requestor, property, fA.INCR, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&size), 1);
  fOutgoing.push_back(std::move(out));
  return true;
}

void X11Display::ContinueOutgoing(Outgoing& out) {
  size_t piece = std::min(fMaxChunk, out.data.size() - out.sent);
  XChangeProperty(fX, out.requestor, out.property, out.type, 8, PropModeAppend,
                  reinterpret_cast<const unsigned char*>(out.data.data() + out.sent), int(piece));
  out.sent += piece;
  if (piece == 0) out.finished = true;
}

void X11Display::OnSelectionClear(const XSelectionClearEvent& event) {
  int index = SelectionIndex(event.selection);
  if (index < 0 || event.window != fLeader) return;
  if (event.time != CurrentTime && event.time < fSelectionTime[index]) return;  // a stale clear
  fOwnSelection[index] = false;
  fSelectionText[index].clear();
}

// ---- Requestor side ----

std::string X11Display::DoConvertSelection(Atom selection) {
  int index = SelectionIndex(selection);
  if (index >= 0 && fOwnSelection[index] && XGetSelectionOwner(fX, selection) == fLeader)
    return fSelectionText[index];
  if (XGetSelectionOwner(fX, selection) == None) return std::string();
  // ICCCM 2.6.2: UTF-8 first; then ISO 8859-1 (STRING), then the owner's
  // choice of encoding (COMPOUND_TEXT, TEXT) for programs that know no other.
  for (Atom target : {fA.UTF8_STRING, Atom(XA_STRING), fA.COMPOUND_TEXT, fA.TEXT}) {
    Conversion conversion;
    conversion.selection = selection;
    conversion.target = target;
    if (RunConversion(conversion)) return DecodeText(conversion);
    // An owner that did not answer at all will not answer the next target
    // either: one timeout is enough.
    if (!conversion.answered) break;
  }
  return std::string();
}

std::string X11Display::DecodeText(const Conversion& conversion) {
  // The property's type says how the bytes are encoded, whatever target was
  // asked for: some owners answer UTF8_STRING with ISO 8859-1 STRING data.
  const std::string& bytes = conversion.data;
  Atom type = conversion.type;
  if (type == XA_STRING) return Latin1ToUtf8(bytes);
  if (type == fA.COMPOUND_TEXT && !bytes.empty()) {
    XTextProperty property;
    property.value = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
    property.encoding = type;
    property.format = 8;
    property.nitems = bytes.size();
    char** list = nullptr;
    int count = 0;
    std::string text;
    if (fLocaleOk && Xutf8TextPropertyToTextList(fX, &property, &list, &count) >= Success &&
        list != nullptr) {
      for (int i = 0; i < count; i++) text += list[i];
      XFreeStringList(list);
      return text;
    }
    if (list != nullptr) XFreeStringList(list);
    // Without a usable locale: compound text starts in ISO 8859-1.
    return Latin1ToUtf8(bytes);
  }
  // UTF8_STRING, text/plain;charset=utf-8 and the rest: UTF-8 when the bytes
  // are UTF-8, else taken for ISO 8859-1 rather than shown as garbage.
  return IsUtf8(bytes) ? bytes : Latin1ToUtf8(bytes);
}

bool X11Display::RunConversion(Conversion& conversion) {
  // A paste may run inside another one (a client pasting from its event
  // handler while the loop runs): each gets a property of its own.
  std::string name = "_FLIPQUILL_SELECTION";
  if (!fConversions.empty()) name += std::to_string(fConversions.size());
  conversion.property =
      fConversions.empty() ? fA._FLIPQUILL_SELECTION : XInternAtom(fX, name.c_str(), False);
  XDeleteProperty(fX, fLeader, conversion.property);
  XConvertSelection(fX, conversion.selection, conversion.target, conversion.property, fLeader,
                    Now());
  fConversions.push_back(&conversion);
  RunUntil([&] { return conversion.done; }, system_time() + fConvertTimeout);
  fConversions.erase(std::find(fConversions.begin(), fConversions.end(), &conversion));
  if (!conversion.done) XDeleteProperty(fX, fLeader, conversion.property);
  return conversion.done && conversion.ok;
}

void X11Display::OnSelectionNotify(const XSelectionEvent& event) {
  if (event.requestor != fLeader) return;
  if (event.selection == fA.CLIPBOARD_MANAGER && event.target == fA.SAVE_TARGETS) {
    fHandedOver = true;
    return;
  }
  for (Conversion* conversion : fConversions) {
    if (conversion->done || conversion->selection != event.selection ||
        conversion->target != event.target)
      continue;
    conversion->answered = true;
    if (event.property == None) {
      conversion->done = true;  // the owner cannot give that target
      return;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Read the whole property and delete it (the deletion starts INCR).
    if (XGetWindowProperty(fX, fLeader, event.property, 0, 0x1fffffff, True, AnyPropertyType, &type,
                           &format, &count, &after, &data) != Success) {
      conversion->done = true;
      return;
    }
    if (type == fA.INCR) {
      conversion->incr = true;
      conversion->data.clear();
    } else {
      conversion->type = type;
      if (data != nullptr && format == 8)
        conversion->data.assign(reinterpret_cast<char*>(data), count);
      conversion->ok = format == 8 || count == 0;
      conversion->done = true;
    }
    if (data != nullptr) XFree(data);
    return;
  }
}

void X11Display::OnPropertyNotify(const XPropertyEvent& event) {
  if (event.window == fRoot) {
    if (event.atom == fA._NET_CURRENT_DESKTOP || event.atom == fA._NET_NUMBER_OF_DESKTOPS) {
      ReadDesktops();
    } else if (event.atom == fA._NET_SUPPORTED || event.atom == fA._NET_SUPPORTING_WM_CHECK) {
      fWmSupportedRead = false;
    } else if (event.atom == XA_RESOURCE_MANAGER) {
      ReadScale();
    }
    return;
  }
  if (event.window == fLeader) {
    // An INCR piece of a paste has arrived.
    if (event.state != PropertyNewValue) return;
    for (Conversion* conversion : fConversions) {
      if (!conversion->incr || conversion->done || conversion->property != event.atom) continue;
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(fX, fLeader, event.atom, 0, 0x1fffffff, True, AnyPropertyType, &type,
                             &format, &count, &after, &data) == Success) {
        if (count == 0) {
          conversion->ok = true;
          conversion->done = true;
        } else if (format == 8) {
          conversion->type = type;  // ICCCM 2.7.2: each piece has the data's type
          conversion->data.append(reinterpret_cast<char*>(data), count);
        }
      } else {
        conversion->done = true;
      }
      if (data != nullptr) XFree(data);
      return;
    }
    return;
  }
  // A requestor deleted the property of an INCR transfer: send on.
  if (event.state != PropertyDelete) return;
  bigtime_t now = system_time();
  for (auto it = fOutgoing.begin(); it != fOutgoing.end();) {
    Outgoing& out = **it;
    if (out.requestor == event.window && out.property == event.atom) {
      if (out.finished) {
        it = fOutgoing.erase(it);
        continue;
      }
      ContinueOutgoing(out);
    } else if (now - out.started > kOutgoingTimeout) {
      it = fOutgoing.erase(it);  // a requestor that stopped reading
      continue;
    }
    ++it;
  }
}

void X11Display::HandOverClipboard() {
  if (!fOwnSelection[0] || XGetSelectionOwner(fX, fA.CLIPBOARD) != fLeader) return;
  if (XGetSelectionOwner(fX, fA.CLIPBOARD_MANAGER) == None) return;
  // freedesktop ClipboardManager: ask the manager to SAVE_TARGETS and serve
  // its requests until it says it is done.
  std::vector<Atom> targets = {fA.UTF8_STRING, fTextPlainUtf8, XA_STRING};
  SetAtomsProperty(fLeader, fA._FLIPQUILL_SAVE, targets);
  fHandedOver = false;
  XConvertSelection(fX, fA.CLIPBOARD_MANAGER, fA.SAVE_TARGETS, fA._FLIPQUILL_SAVE, fLeader, Now());
  RunUntil([this] { return fHandedOver && fOutgoing.empty(); }, system_time() + fHandOverTimeout);
}

}  // namespace display
